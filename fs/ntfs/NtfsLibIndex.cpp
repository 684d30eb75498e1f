// Index lookup: the walk from the root through the index blocks to the entry
// of a key, and the write-back of the entry's node.
#include <algorithm>
#include <cstring>

#include "format/ntfs/NtfsIndex.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibIndex.h"
#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

namespace {

using edit::fail;

// No NTFS index is nearly this deep; a deeper walk is a loop of child pointers.
constexpr int kMaxIndexDepth = 32;

// Before covers both the first entry that sorts after the key and the end entry. With keys A, C,
// F, key D stops Before F and key H stops Before the end entry; if that entry has a child, the
// descent goes on there.
enum class Walk { Found, Before, Corrupt, CollationError };

// Where a walk over one node stopped.
struct NodeStop {
    // A default NodeStop is Corrupt, so walkNode reports a failed bounds check with a plain
    // `return {}`; entry and header mean something only for the other outcomes.
    Walk walk = Walk::Corrupt;
    std::size_t entry = 0;  // offset in the node's buffer
    IndexEntryHeader header;
};

// Walks the entries of the node whose header lies at `headerAt` of `buf`.
NodeStop walkNode(std::span<std::uint8_t> buf, std::size_t headerAt, std::span<const std::uint8_t> key,
                  const ntfs_volume* vol, std::uint32_t rule) {
    const auto node = decodeIndexNodeHeader(buf, headerAt);
    if (!node) return {};
    const std::size_t end = headerAt + node->bytesInUse;
    if (end > buf.size() || node->bytesInUse < node->entriesOffset) return {};
    for (std::size_t at = headerAt + node->entriesOffset;;) {
        const auto e = decodeIndexEntryHeader(buf, at);
        if (!e || at + kIndexEntryHeaderBytes > end || e->length < kIndexEntryHeaderBytes || at + e->length > end)
            return {};
        if (e->isLast()) return {Walk::Before, at, *e};
        if (kIndexEntryHeaderBytes + std::size_t{e->keyLength} > e->length) return {};
        const std::span<const std::uint8_t> entryKey(buf.data() + at + kIndexEntryHeaderBytes, e->keyLength);
        // Identical bytes count as found without asking the collation, which may also call
        // different bytes equal, as the order == 0 case below allows.
        if (entryKey.size() == key.size() && std::equal(key.begin(), key.end(), entryKey.begin()))
            return {Walk::Found, at, *e};
        const int order = ntfs_collate(vol, rule, key, entryKey);
        if (order == kCollateError) return {Walk::CollationError, at, *e};
        if (order == 0) return {Walk::Found, at, *e};
        if (order < 0) return {Walk::Before, at, *e};
        // The length was checked to be at least an entry header, so the walk moves forward at each
        // step and cannot spin on a zero length.
        at += e->length;
    }
}

// ictx.data becomes a view of the entry's key inside `buf`, not a copy, so it holds only while
// that buffer stays in place.
void describeEntry(ntfs_index_context& ictx, std::span<std::uint8_t> buf, const NodeStop& stop) {
    ictx.has_entry = true;
    ictx.entry = stop.entry;
    ictx.data_len = stop.header.keyLength;
    ictx.data = buf.subspan(stop.entry + kIndexEntryHeaderBytes, stop.header.keyLength);
}

// Reads the block at `vcn` into ictx.ia and checks it.
int readBlock(ntfs_index_context& ictx, std::int64_t vcn, std::int64_t partition_offset) {
    const std::uint64_t mft_no = ictx.ni->mft_no;
    if (ntfs_attr_mst_pread(ictx.ia_na.get(), vcn * ictx.vcn_size, 1, ictx.block_size, ictx.ia.data(),
                            partition_offset) != 1)
        return fail(kErrIo);
    if (edit::rd32(ictx.ia, 0) != kIndxMagic)
        return fail(kErrIo, (std::string("Index record with vcn is corrupt. ") + edit::kCheckAdvice + "\n").c_str());
    // The block stores its own VCN; a mismatch means that another block was read than the child
    // pointer named.
    if (edit::rd64(ictx.ia, kIndexBlockVcnAt) != vcn) return fail(kErrIo);
    const auto node = decodeIndexNodeHeader(ictx.ia, kIndexBlockHeaderAt);
    // allocatedSize counts from the node header, so it must fill exactly the rest of the block.
    // The sum is done in 64 bits so that a huge value from the disk cannot wrap around and pass.
    if (!node || std::uint64_t{node->allocatedSize} + kIndexBlockHeaderAt != ictx.block_size) {
        fslog::LogMessage("error malloc %d.\n", static_cast<int>(ictx.block_size));
        return fail(kErrIo);
    }
    if (kIndexBlockHeaderAt + std::uint64_t{node->bytesInUse} > ictx.block_size) {
        fslog::LogMessage("Size of index buffer (VCN 0x%llx) of inode 0x%llx exceeds maximum size.\n",
                          static_cast<unsigned long long>(vcn), static_cast<unsigned long long>(mft_no));
        return fail(kErrIo);
    }
    return 0;
}

// The descent through the index blocks from the child of the root's entry.
int lookupInBlocks(std::span<const std::uint8_t> key, ntfs_index_context& ictx, std::uint32_t rule, std::int64_t vcn,
                   std::int64_t partition_offset) {
    const ntfs_volume* vol = ictx.ni->vol;
    ictx.ia_na = ntfs_attr_open(ictx.ni, attr::kIndexAllocation, ictx.name, partition_offset);
    if (!ictx.ia_na) return fail(kErrIo);
    // One buffer serves every level: each block read replaces its parent, and only the block where
    // the walk ends remains, with its VCN in ia_vcn for the write-back.
    ictx.ia.assign(ictx.block_size, 0);
    for (int depth = 0; depth < kMaxIndexDepth; ++depth) {
        if (readBlock(ictx, vcn, partition_offset) != 0) return -1;
        const NodeStop stop = walkNode(ictx.ia, kIndexBlockHeaderAt, key, vol, rule);
        if (stop.walk == Walk::Corrupt) {
            fslog::LogMessage("Index entry out of bounds in inode 0x%llx.\n",
                              static_cast<unsigned long long>(ictx.ni->mft_no));
            return fail(kErrIo);
        }
        if (stop.walk == Walk::CollationError)
            return fail(kErrRange, "Collation error. Probably filename .contain invalid characters.\n");
        ictx.ia_vcn = vcn;
        // A miss in a leaf still describes the entry the key would stand before, and returns -1
        // with kErrNotFound.
        if (stop.walk == Walk::Found || !stop.header.hasChild()) {
            if (stop.walk != Walk::Found) fslog::LogMessage("Entry not found.\n");
            describeEntry(ictx, ictx.ia, stop);
            return stop.walk == Walk::Found ? 0 : fail(kErrNotFound);
        }
        const auto node = decodeIndexNodeHeader(ictx.ia, kIndexBlockHeaderAt);
        if (!node->hasChildren()) return fail(kErrIo, "Index entry with child node found in a leaf node in inode.\n");
        const auto child = indexEntryChildVcn(ictx.ia, stop.entry, stop.header);
        if (!child || *child < 0) return fail(kErrIo);
        vcn = *child;
    }
    return fail(kErrIo, "Index is corrupt: its child pointers form a loop.\n");
}

void forgetLookup(ntfs_index_context& ictx) {
    ictx.has_entry = false;
    ictx.data = {};
    ictx.data_len = 0;
    ictx.actx.reset();
    ictx.ia_na.reset();
    ictx.ia.clear();
}

}  // namespace

ntfs_index_context_ptr ntfs_index_ctx_get(ntfs_inode* ni, std::u16string_view name) {
    if (ni == nullptr) {
        fail(kErrInvalid);
        return nullptr;
    }
    auto ictx = std::make_unique<ntfs_index_context>();
    ictx->ni = edit::baseOf(ni);
    ictx->name = std::u16string(name);
    return ictx;
}

// Fills a fresh context and moves it into `ictx` only when the key was found or is absent; after
// any other failure `ictx` keeps its earlier result. An absent key also leaves an entry described,
// so has_entry alone does not mean a match.
int ntfs_index_lookup(std::span<const std::uint8_t> key, ntfs_index_context& ictx, std::int64_t partition_offset) {
    if (key.empty() || ictx.ni == nullptr) return fail(kErrInvalid);
    ntfs_index_context found;
    found.ni = ictx.ni;
    found.name = ictx.name;
    found.actx = ntfs_attr_get_search_ctx(found.ni);
    // A missing index root becomes kErrIo, because kErrNotFound from this function means only that
    // the key is absent.
    if (ntfs_attr_lookup(attr::kIndexRoot, found.name, false, 0, {}, *found.actx, partition_offset) != 0)
        return fail(g_ntfs_errno == kErrNotFound ? kErrIo : g_ntfs_errno);
    const ntfs_volume* vol = found.ni->vol;
    const edit::Record m = found.actx->mrec;
    const std::size_t a = found.actx->attr;
    found.ir = a + edit::valueOffset(m, a);
    const std::size_t value_len = edit::valueLength(m, a);
    if (edit::attrNonResident(m, a) || found.ir + value_len > m.size()) return fail(kErrIo);
    const std::span<std::uint8_t> root = m.subspan(found.ir, value_len);
    const auto ir = decodeIndexRoot(root);
    if (!ir) return fail(kErrIo);
    found.block_size = ir->blockSize;
    // The unit of child VCNs is the cluster, unless it is larger than a block. With 4,096-byte
    // blocks, 4,096-byte clusters give 4,096, while 65,536-byte clusters and 512-byte sectors give
    // 512, so VCN 8 then starts at byte 4,096.
    found.vcn_size = vol->cluster_size <= found.block_size ? vol->cluster_size : vol->sector_size;
    if (!ntfs_is_collation_rule_supported(ir->collationRule)) return fail(kErrNotSupported);
    const NodeStop stop = walkNode(root, kIndexRootHeaderAt, key, vol, ir->collationRule);
    if (stop.walk == Walk::Corrupt) return fail(kErrIo);
    if (stop.walk == Walk::CollationError) return fail(kErrRange);
    int result = 0;
    if (stop.walk == Walk::Found || !stop.header.hasChild()) {
        found.is_in_root = 1;
        describeEntry(found, root, stop);
        found.entry += found.ir;  // within the record
        result = stop.walk == Walk::Found ? 0 : fail(kErrNotFound);
    } else {
        const auto child = indexEntryChildVcn(root, stop.entry, stop.header);
        // The child's VCN is taken before the search context is released, since `root` is a view
        // of the record reached through it.
        found.actx.reset();
        if (!child || *child < 0 || found.block_size == 0 || found.block_size % 512 != 0) return fail(kErrIo);
        result = lookupInBlocks(key, found, ir->collationRule, *child, partition_offset);
        if (result != 0 && g_ntfs_errno != kErrNotFound) return -1;
    }
    // The code is saved across the release of the old attribute and buffers, so that the caller
    // sees the lookup's own code.
    const int code = g_ntfs_errno;
    forgetLookup(ictx);
    ictx = std::move(found);
    g_ntfs_errno = code;
    return result;
}

// An entry in the root marks its inode dirty, while a changed block is written only by
// ntfs_index_ctx_put; a new lookup that completes on the same context before that discards the
// block.
void ntfs_index_entry_mark_dirty(ntfs_index_context& ictx) {
    if (ictx.is_in_root) {
        if (ictx.actx) ntfs_inode_mark_dirty(ictx.actx->ntfs_ino);
    } else {
        ictx.ia_dirty = 1;
    }
}

// Frees the context and sets the pointer to null even when the write fails, so the block's changes
// cannot be written again through it. A null pointer returns 0.
int ntfs_index_ctx_put(ntfs_index_context_ptr& ictx, std::int64_t partition_offset) {
    if (!ictx) return 0;
    int result = 0;
    if (ictx->has_entry && !ictx->is_in_root && ictx->ia_dirty &&
        ntfs_attr_mst_pwrite(ictx->ia_na.get(), ictx->ia_vcn * ictx->vcn_size, 1, ictx->block_size, ictx->ia.data(),
                             partition_offset) != 1) {
        fslog::LogMessage("Failed to write out index block.\n");
        result = -1;
    }
    ictx.reset();
    return result;
}

}  // namespace ntfs
