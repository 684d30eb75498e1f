/*
 * Collects the file names held in a folder index, from the root value or from a separate index
 * block. Both entry points check their own wrapper and then share one node walk, which steps from
 * entry to entry by the stored lengths and appends to the caller's list. A block has its fix-up
 * applied in place before its node is read, so its buffer must be writable.
 */
#include "fs/ntfs/NtfsIndexWalk.h"

#include <algorithm>
#include <bit>

#include "format/ntfs/NtfsIndex.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

namespace {

// A $FILE_NAME holds 66 bytes before its name.
constexpr std::size_t kFileNameKeyMinBytes = 66;
// The upper 16 bits of a file reference are a sequence number, not part of the record number.
constexpr std::uint64_t kMftRecordMask = 0x0000'FFFF'FFFF'FFFFull;

}  // namespace

bool saneIndexBlockSize(std::uint32_t bytes) {
    return bytes >= kMinIndexBlockBytes && bytes <= kMaxIndexBlockBytes && std::has_single_bit(bytes);
}

bool walkIndexNode(platform::Bytes node, std::size_t headerAt, std::vector<IndexedFile>& out) {
    const auto header = decodeIndexNodeHeader(node, headerAt);
    if (!header || header->entriesOffset < 16 || header->entriesOffset > node.size() - headerAt) return false;
    // The end entry closes the node; the used length only narrows where the
    // walk may go when it is believable.
    std::size_t end = node.size();
    if (header->bytesInUse >= header->entriesOffset && header->bytesInUse <= node.size() - headerAt)
        end = headerAt + header->bytesInUse;
    std::size_t at = headerAt + header->entriesOffset;
    while (platform::fits(end, at, kIndexEntryHeaderBytes)) {
        const auto entry = decodeIndexEntryHeader(node, at);
        // A length below the header size is refused because a zero length would never advance
        // `at`.
        if (!entry || entry->length < kIndexEntryHeaderBytes || !platform::fits(end, at, entry->length)) break;
        if (entry->isLast()) break;
        const std::size_t keyBytes = entry->keyLength;
        // An unfit key only skips its entry: with a 16-byte header, a 66-byte key needs an entry
        // of at least 82.
        if (keyBytes >= kFileNameKeyMinBytes && keyBytes <= entry->length - kIndexEntryHeaderBytes) {
            const auto key = decodeFileName(node.subspan(at + kIndexEntryHeaderBytes, keyBytes));
            if (key) out.push_back(IndexedFile{*platform::le64(node, at) & kMftRecordMask, *key});
        }
        at += entry->length;
    }
    return true;
}

bool walkIndexRootValue(platform::Bytes value, std::uint32_t& blockSize, std::vector<IndexedFile>& out) {
    const auto root = decodeIndexRoot(value);
    blockSize = root ? root->blockSize : 0;
    return root && walkIndexNode(value, kIndexRootHeaderAt, out);
}

bool walkIndexBlock(std::span<std::uint8_t> block, std::vector<IndexedFile>& out) {
    const auto header = decodeRecordHeader(block);
    if (!header || header->magic != kIndxMagic || ntfs_mst_post_read_fixup(block) != 0) return false;
    const auto node = decodeIndexNodeHeader(block, kIndexBlockHeaderAt);
    // The allocated size counts from the node header, so a 4096-byte block must give 4072 here.
    if (!node || std::size_t{node->allocatedSize} + kIndexBlockHeaderAt != block.size()) return false;
    return walkIndexNode(block, kIndexBlockHeaderAt, out);
}

}  // namespace ntfs
