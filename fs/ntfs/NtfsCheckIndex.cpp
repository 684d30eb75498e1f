// The consistency check of the folders' index blocks: every block that a
// folder's $I30 bitmap marks in use must be an intact "INDX" block at its own
// VCN, whose entries lie inside it, carry file names as keys, agree with
// their node on child pointers and end with the last entry where the node
// says it ends. A block that is not is logged with the folder's path.
#include "format/ntfs/NtfsIndex.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsIndexWalk.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsLibEdit.h"

namespace ntfs {

namespace {

constexpr std::u16string_view kFolderIndex = u"$I30";
constexpr std::size_t kChildVcnBytes = 8;
constexpr std::size_t kEntryAlignment = 8;

// What is wrong with the entries of a node, or null when nothing is.
const char* entriesFault(std::span<const std::uint8_t> block, const IndexNodeHeader& node) {
    const std::size_t end = kIndexBlockHeaderAt + node.bytesInUse;
    for (std::size_t at = kIndexBlockHeaderAt + node.entriesOffset;;) {
        const auto e = decodeIndexEntryHeader(block, at);
        if (!e || e->length < kIndexEntryHeaderBytes || e->length % kEntryAlignment != 0 ||
            !platform::fits(end, at, e->length))
            return "an entry runs past the node";
        if (e->hasChild() != node.hasChildren()) return "an entry's child pointer disagrees with its node";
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
    if (applyFixup(block) != Fault::None) return "its update sequence does not match";
    if (edit::rd64(block, kIndexBlockVcnAt) != vcn) return "it names another VCN";
    const auto node = decodeIndexNodeHeader(block, kIndexBlockHeaderAt);
    if (!node || std::size_t{node->allocatedSize} + kIndexBlockHeaderAt != block.size())
        return "its allocated size is not the block's";
    if (node->entriesOffset < kIndexEntryHeaderBytes || node->entriesOffset > node->bytesInUse ||
        node->bytesInUse > node->allocatedSize)
        return "its entries lie outside it";
    return entriesFault(block, *node);
}

// The bytes of a named attribute of the folder, or nullopt when it has none.
std::optional<std::vector<std::uint8_t>> readIndexAttribute(ntfs_inode* ni, std::uint32_t type, bool& unreadable,
                                                            std::int64_t partition_offset) {
    ntfs_attr_ptr na = ntfs_attr_open(ni, type, kFolderIndex, partition_offset);
    if (!na) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(na->data_size, 0)));
    const auto want = static_cast<std::int64_t>(bytes.size());
    unreadable = ntfs_attr_pread(na.get(), 0, want, bytes.data(), partition_offset) != want;
    ntfs_attr_close(na);
    return bytes;
}

}  // namespace

void CNtfsEngine::ntfs_check_indexes(ntfs_volume* vol, std::int64_t partition_offset) {
    for (const std::uint64_t folder : check_tally.folders) ntfs_check_folder_index(vol, folder, partition_offset);
}

void CNtfsEngine::ntfs_check_folder_index(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset) {
    ntfs_inode_ptr ni = ntfs_inode_open(vol, record, partition_offset);
    if (!ni) return;  // the record's own check has spoken
    bool unreadable = false;
    const auto root = readIndexAttribute(ni.get(), attr::kIndexRoot, unreadable, partition_offset);
    const auto decoded = root && !unreadable ? decodeIndexRoot(*root) : std::nullopt;
    ntfs_attr_ptr blocks = ntfs_attr_open(ni.get(), attr::kIndexAllocation, kFolderIndex, partition_offset);
    if (!blocks || !decoded) {
        ntfs_inode_close(ni, partition_offset);
        return;
    }
    const std::uint32_t size = decoded->blockSize;
    const auto bitmap = readIndexAttribute(ni.get(), attr::kBitmap, unreadable, partition_offset);
    const std::string path = ntfs_check_path(vol, record, partition_offset);
    const auto at = static_cast<long long>(record);
    if (!saneIndexBlockSize(size) || !bitmap || unreadable) {
        check_finding("Folder %s (record %lld): its index blocks cannot be checked.\n", path.c_str(), at);
    } else {
        // A block VCN counts clusters, or 512-byte units when blocks are smaller than clusters.
        const auto vcnUnit =
            static_cast<std::int64_t>(size >= vol->cluster_size ? vol->cluster_size : kUpdateSequenceStride);
        std::vector<std::uint8_t> block(size);
        const std::int64_t count = blocks->data_size / size;
        for (std::int64_t n = 0; n < count; ++n) {
            if (static_cast<std::size_t>(n / 8) >= bitmap->size() || ((*bitmap)[n / 8] >> (n % 8) & 1) == 0) continue;
            const std::int64_t vcn = n * size / vcnUnit;
            const char* fault = ntfs_attr_pread(blocks.get(), n * size, size, block.data(), partition_offset) == size
                                    ? blockFault(block, vcn)
                                    : "it cannot be read";
            if (fault != nullptr)
                check_finding("Folder %s (record %lld): index block at VCN %lld is corrupt: %s.\n", path.c_str(), at,
                              static_cast<long long>(vcn), fault);
        }
    }
    ntfs_attr_close(blocks);
    ntfs_inode_close(ni, partition_offset);
}

}  // namespace ntfs
