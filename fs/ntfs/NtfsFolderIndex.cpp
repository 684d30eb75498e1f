/*
 * Reads a folder's index through its attributes, for two uses with different strictness. One
 * gathers file name keys and passes over whatever it cannot read; the other judges each in-use
 * index block and reports what is wrong with it. In both, the index root has to be read first,
 * because it gives the block size that the block count, the bitmap and the block offsets depend
 * on. The volume check runs the second use over the folder records, and turns the first damaged
 * folder into log lines with a path built by climbing from parent to parent.
 */
#include "fs/ntfs/NtfsFolderIndex.h"

#include <algorithm>
#include <optional>
#include <set>

#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsIndex.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsRecordWindow.h"
#include "platform/System.h"

namespace ntfs {

namespace {

// An $INDEX_ROOT lives in one MFT record; anything claiming more is damaged.
constexpr std::int64_t kMaxIndexRootBytes = 65536;
// One bit per index block: 2^27 blocks are far more than any folder needs.
constexpr std::int64_t kMaxIndexBitmapBytes = std::int64_t{1} << 24;
constexpr std::size_t kChildVcnBytes = 8;
constexpr std::size_t kEntryAlignment = 8;
// The MFT record of the volume's root directory, where the climb through the parents ends.
constexpr std::uint64_t kRootFolderRecord = 5;
// No real tree is this deep; a longer chain of parents is a loop.
constexpr std::size_t kMaxPathDepth = 1024;

// The attributes of one folder's index, closed on every way out.
struct OpenIndex {
    // Whatever readRoot and readBitmap open is kept here, so it stays open after they return and
    // is closed when the caller's OpenIndex goes.
    ntfs_attr_ptr root, allocation, bitmap;
    std::int64_t offset = 0;
    ~OpenIndex() {
        ntfs_attr_close(bitmap);
        ntfs_attr_close(allocation);
        ntfs_attr_close(root);
    }
};

// The $INDEX_ROOT value, or nullopt when it cannot be read whole.
std::optional<std::vector<std::uint8_t>> readRoot(OpenIndex& open, ntfs_inode* ni) {
    open.root = ntfs_attr_open(ni, attr::kIndexRoot, kFolderIndexName, open.offset);
    // The size is tested before the buffer is made, so a damaged size cannot ask for a huge
    // allocation. An empty value is refused as well.
    if (!open.root || open.root->data_size <= 0 || open.root->data_size > kMaxIndexRootBytes) return std::nullopt;
    std::vector<std::uint8_t> value(static_cast<std::size_t>(open.root->data_size));
    if (ntfs_attr_pread(open.root.get(), 0, open.root->data_size, value.data(), open.offset) != open.root->data_size)
        return std::nullopt;
    return value;
}

// The in-use bits of `blocks` index blocks, as far as $BITMAP could be read
// (bits past what was read count as unused); nullopt without a $BITMAP.
std::optional<std::vector<std::uint8_t>> readBitmap(OpenIndex& open, ntfs_inode* ni, std::int64_t blocks,
                                                    bool& shortRead) {
    open.bitmap = ntfs_attr_open(ni, attr::kBitmap, kFolderIndexName, open.offset);
    if (!open.bitmap) return std::nullopt;
    // Takes the smaller of what the bitmap holds and what the blocks need, rounded up to whole
    // bytes: 10 blocks need (10 + 7) / 8 = 2 bytes. The clamp turns a negative size into 0 and
    // caps the buffer.
    const std::int64_t bytes = std::clamp<std::int64_t>(std::min(open.bitmap->data_size, (blocks + 7) / 8), 0,
                                                        kMaxIndexBitmapBytes);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(bytes));
    const std::int64_t got = ntfs_attr_pread(open.bitmap.get(), 0, bytes, bits.data(), open.offset);
    // Compared with the bytes asked for, not with what the blocks need: a bitmap that is merely
    // smaller is no short read, and the blocks past its end count as unused.
    shortRead = got != bytes;
    // A failed read gives a negative count, which leaves the bits empty, so that no block counts
    // as in use.
    bits.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    return bits;
}

// Bits run from the lowest of each byte: block 10 is bit 2 of byte 1. A block past the end of the
// bits is not in use.
bool inUse(const std::vector<std::uint8_t>& bits, std::int64_t block) {
    const auto byte = static_cast<std::size_t>(block / 8);
    return byte < bits.size() && (bits[byte] >> (block % 8) & 1) != 0;
}

// What is wrong with the entries of a node, or null when nothing is.
const char* entriesFault(std::span<const std::uint8_t> block, const IndexNodeHeader& node) {
    // The node header's offsets count from the node header itself, not from the start of the
    // block, so both the end and the first entry are shifted by its position.
    const std::size_t end = kIndexBlockHeaderAt + node.bytesInUse;
    for (std::size_t at = kIndexBlockHeaderAt + node.entriesOffset;;) {
        const auto e = decodeIndexEntryHeader(block, at);
        // Refusing a length below the entry header's also keeps the loop moving: each pass either
        // returns or goes on by at least that much, so a zero length cannot hold it in place.
        if (!e || e->length < kIndexEntryHeaderBytes || e->length % kEntryAlignment != 0 ||
            !platform::fits(end, at, e->length))
            return "an entry runs past the node";
        if (e->hasChild() != node.hasChildren()) return "an entry's child pointer disagrees with its node";
        // The last entry must stop exactly where the bytes in use do. Its key is not looked at, as
        // the entry only marks the end.
        if (e->isLast()) return at + e->length == end ? nullptr : "the last entry does not end the node";
        const std::size_t room = e->length - kIndexEntryHeaderBytes - (e->hasChild() ? kChildVcnBytes : 0);
        if (e->keyLength > room) return "an entry's key runs past the entry";
        if (!decodeFileName(block.subspan(at + kIndexEntryHeaderBytes, e->keyLength)))
            return "an entry's key is not a file name";
        at += e->length;
    }
}

// What is wrong with block `vcn` as read (fixed up here), or null.
const char* blockFault(std::span<std::uint8_t> block, std::int64_t vcn) {
    const auto header = decodeRecordHeader(block);
    if (!header || header->magic != kIndxMagic) return "it has no INDX signature";
    // The fixup puts back the bytes that the update sequence replaced at the end of each sector,
    // and does so in the caller's buffer. It has to come before the VCN, the node header and the
    // entries are read, or those could hold sequence numbers instead of data.
    if (applyFixup(block) != Fault::None) return "its update sequence does not match";
    // Catches a block that is intact in itself but belongs at another place in the index.
    if (edit::rd64(block, kIndexBlockVcnAt) != vcn) return "it names another VCN";
    const auto node = decodeIndexNodeHeader(block, kIndexBlockHeaderAt);
    if (!node || std::size_t{node->allocatedSize} + kIndexBlockHeaderAt != block.size())
        return "its allocated size is not the block's";
    // entriesFault relies on these bounds: with the size check above, they put the first entry no
    // later than the end, and the end inside the block.
    if (node->entriesOffset < kIndexEntryHeaderBytes || node->entriesOffset > node->bytesInUse ||
        node->bytesInUse > node->allocatedSize)
        return "its entries lie outside it";
    return entriesFault(block, *node);
}

// The name a folder listing shows for the record: its long name, its DOS
// name only when it has no other.
std::optional<FileName> preferredName(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset) {
    ntfs_inode_ptr ni = ntfs_inode_open(vol, record, partition_offset);
    if (!ni) return std::nullopt;
    std::optional<FileName> best;
    auto ctx = ntfs_attr_get_search_ctx(ni.get());
    // The search context remembers its place, so each lookup gives the next name attribute until
    // none is left or the lookup fails.
    while (ctx && ntfs_attr_lookup(attr::kFileName, {}, false, 0, {}, *ctx, partition_offset) == 0) {
        const auto a = ntfs_attr_current(*ctx);
        if (!a || a->nonResident) continue;
        const auto name = decodeFileName(a->value);
        if (!name) continue;
        // The first readable name is taken whatever its kind, and a later one replaces it only if
        // the first is DOS-only. A file with several long names therefore shows the first of them.
        if (!best || (best->isDosOnly() && !name->isDosOnly())) best = name;
        if (!best->isDosOnly()) break;
    }
    // The search context works on the inode's record, so it is released before the inode is
    // closed.
    ctx.reset();
    ntfs_inode_close(ni, partition_offset);
    return best;
}

bool isFolderRecord(ntfs_volume* vol, ntfs_record_window& window, std::uint64_t record,
                    std::vector<std::uint8_t>& buffer, std::int64_t partition_offset) {
    if (window.file_record(vol, record, buffer, partition_offset) != 0) return false;
    const auto header = decodeRecordHeader(buffer);
    // An extension record has a base reference and is passed over, so a folder is judged once,
    // through its base record. The caller goes on to use the record left in `buffer`.
    return header && header->inUse() && header->baseReference == 0 && header->isDirectory();
}

}  // namespace

void ntfs_folder_keys(ntfs_volume* vol, std::uint64_t record, std::vector<IndexedFile>& keys,
                      std::int64_t partition_offset) {
    ntfs_inode_ptr ni = ntfs_inode_open(vol, record, partition_offset);
    if (!ni) return;
    {
        // The inner scope closes these attributes before the inode they were opened from is closed
        // below.
        OpenIndex open;
        open.offset = partition_offset;
        const auto root = readRoot(open, ni.get());
        std::uint32_t blockSize = 0;
        if (root) walkIndexRootValue(*root, blockSize, keys);
        open.allocation = ntfs_attr_open(ni.get(), attr::kIndexAllocation, kFolderIndexName, partition_offset);
        // The order matters: the block size is checked before anything is divided by it, and the
        // whole runlist is mapped before the loop reads through it.
        if (root && open.allocation && open.allocation->nonResident() && saneIndexBlockSize(blockSize) &&
            ntfs_attr_map_whole_runlist(open.allocation.get(), partition_offset) == 0) {
            const std::int64_t blocks = open.allocation->allocated_size / blockSize;
            bool shortRead = false;
            const auto bits = readBitmap(open, ni.get(), blocks, shortRead);
            std::vector<std::uint8_t> block(blockSize);
            // Unlike the fault check, this ignores a short bitmap read: the blocks whose bits did
            // arrive are still listed, and the loop ends with those bits.
            for (std::int64_t i = 0; bits && i < blocks && i / 8 < static_cast<std::int64_t>(bits->size()); ++i) {
                if (!inUse(*bits, i) || ntfs_rl_pread(vol, open.allocation->rl, i * blockSize, blockSize,
                                                      block.data(), partition_offset) != blockSize)
                    continue;
                walkIndexBlock(block, keys);
            }
        }
    }
    ntfs_inode_close(ni, partition_offset);
}

ntfs_index_faults ntfs_folder_index_faults(ntfs_volume* vol, ntfs_inode* ni, std::int64_t partition_offset,
                                           std::size_t most) {
    ntfs_index_faults faults;
    OpenIndex open;
    open.offset = partition_offset;
    open.allocation = ntfs_attr_open(ni, attr::kIndexAllocation, kFolderIndexName, partition_offset);
    if (!open.allocation) return faults;  // the whole index lies in its root
    const auto root = readRoot(open, ni);
    const auto decoded = root ? decodeIndexRoot(*root) : std::nullopt;
    const std::uint32_t size = decoded ? decoded->blockSize : 0;
    // A block size that is not sane gives a count of 0 instead of being divided by; the test below
    // then reports the index as uncheckable.
    const std::int64_t count = saneIndexBlockSize(size) ? open.allocation->data_size / size : 0;
    bool shortRead = false;
    const auto bits = decoded ? readBitmap(open, ni, count, shortRead) : std::nullopt;
    if (!decoded || !saneIndexBlockSize(size) || !bits || shortRead) {
        faults.uncheckable = true;
        return faults;
    }
    // A block VCN counts clusters, or 512-byte units when blocks are smaller than clusters.
    const auto vcnUnit =
        static_cast<std::int64_t>(size >= vol->cluster_size ? vol->cluster_size : kUpdateSequenceStride);
    std::vector<std::uint8_t> block(size);
    // Stops as soon as `most` faults are noted, so a caller that only needs to know whether the
    // folder is sound can pass 1 and spare the remaining reads.
    for (std::int64_t n = 0; n < count && faults.blocks.size() < most; ++n) {
        if (!inUse(*bits, n)) continue;
        // With 4096-byte blocks, block 3 has VCN 3 where clusters are 4096 bytes, 12 where they
        // are 1024, and 3 * 4096 / 512 = 24 where they are 65536.
        const std::int64_t vcn = n * size / vcnUnit;
        // A block the disk would not give: nothing is known of its bytes.
        if (ntfs_attr_pread(open.allocation.get(), n * size, size, block.data(), partition_offset) != size)
            faults.blocks.push_back({vcn, nullptr});
        else if (const char* fault = blockFault(block, vcn)) faults.blocks.push_back({vcn, fault});
    }
    return faults;
}

std::string ntfs_record_path(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset) {
    std::vector<std::string> names;
    std::set<std::uint64_t> seen;
    // Names are gathered from the record upwards and joined in reverse: a.txt, then its parent
    // Docs, give "\Docs\a.txt". For the root folder itself the loop does not run, and the path is
    // a single backslash.
    for (std::uint64_t at = record; at != kRootFolderRecord;) {
        // A record met twice means the parents form a loop. The "..." then stands at the front of
        // the path, in place of the part that could not be followed.
        if (!seen.insert(at).second || names.size() >= kMaxPathDepth) {
            names.push_back("...");
            break;
        }
        const auto name = preferredName(vol, at, partition_offset);
        if (!name) {
            // Without a name there is no parent reference either, so the climb ends here and the
            // path starts at this record.
            names.push_back("<record " + std::to_string(at) + ">");
            break;
        }
        names.push_back(platform::Utf16ToOem(name->name));
        at = name->parentRecord();
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += "\\" + *it;
    return path.empty() ? "\\" : path;
}

std::vector<std::string> ntfs_index_fault_lines(const std::string& path, std::uint64_t record,
                                                const ntfs_index_faults& faults) {
    const std::string folder = "Folder " + path + " (record " + std::to_string(record) + "): ";
    std::vector<std::string> lines;
    if (faults.uncheckable) lines.push_back(folder + "its index blocks cannot be checked.\n");
    for (const ntfs_index_block_fault& f : faults.blocks) {
        const std::string block = "index block at VCN " + std::to_string(f.vcn);
        lines.push_back(folder + block +
                        (f.what == nullptr ? " cannot be read" : std::string(" is corrupt: ") + f.what) +
                        ".\n");
    }
    return lines;
}

int ntfs_check_folder_indexes(ntfs_volume* vol, std::int64_t partition_offset) {
    if (vol == nullptr || !vol->mft_na) return -1;
    // Counts only the initialized part of the MFT; records past it are not looked at.
    const std::int64_t records = vol->mft_na->initialized_size / vol->mft_record_size;
    std::vector<std::uint8_t> buffer;
    // Every record is looked at: read a window at a time.
    ntfs_record_window window;
    for (std::int64_t n = 0; n < records; ++n) {
        const auto record = static_cast<std::uint64_t>(n);
        // A record that cannot be read is the cluster accounting's to judge.
        if (!isFolderRecord(vol, window, record, buffer, partition_offset)) continue;
        // Opens the inode from the record isFolderRecord has just read into `buffer`, so the two
        // calls must stay in this order.
        ntfs_inode_ptr ni = ntfs_inode_open_record(vol, record, buffer, partition_offset);
        if (!ni) continue;
        // One fault is enough, since the first damaged folder ends the check.
        const ntfs_index_faults faults = ntfs_folder_index_faults(vol, ni.get(), partition_offset, 1);
        ntfs_inode_close(ni, partition_offset);
        if (faults.sound()) continue;
        const std::string path = ntfs_record_path(vol, record, partition_offset);
        // The line goes in as an argument, not as the format, because a folder name may contain a
        // percent sign.
        for (const std::string& line : ntfs_index_fault_lines(path, record, faults))
            fslog::LogMessage("%s", line.c_str());
        return -1;
    }
    return 0;
}

}  // namespace ntfs
