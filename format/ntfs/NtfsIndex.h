// Index structures: the $INDEX_ROOT value, the node header that both the root
// and an "INDX" block carry, and the index entries of a node.
#pragma once

#include <cstdint>
#include <optional>

#include "format/ByteReader.h"

namespace ntfs {

// Collation rules of an index.
namespace collation {
inline constexpr std::uint32_t kBinary = 0x00;
inline constexpr std::uint32_t kFileName = 0x01;
inline constexpr std::uint32_t kUnicodeString = 0x02;
inline constexpr std::uint32_t kNtofsUlong = 0x10;
inline constexpr std::uint32_t kNtofsSid = 0x11;
inline constexpr std::uint32_t kNtofsSecurityHash = 0x12;
inline constexpr std::uint32_t kNtofsUlongs = 0x13;
}  // namespace collation

// The node header sits at 16 in an $INDEX_ROOT value and at 24 in an "INDX"
// block; its offsets count from the header itself.
inline constexpr std::size_t kIndexRootHeaderAt = 16;
inline constexpr std::size_t kIndexBlockHeaderAt = 24;
inline constexpr std::size_t kIndexBlockVcnAt = 16;
inline constexpr std::size_t kIndexEntryHeaderBytes = 16;

struct IndexRoot {
    std::uint32_t indexedType = 0;
    std::uint32_t collationRule = 0;
    std::uint32_t blockSize = 0;
};
std::optional<IndexRoot> decodeIndexRoot(platform::Bytes value);

struct IndexNodeHeader {
    std::uint32_t entriesOffset = 0;  // first entry, from the header
    std::uint32_t bytesInUse = 0;     // end of the last entry, from the header
    std::uint32_t allocatedSize = 0;
    std::uint8_t flags = 0;
    bool hasChildren() const { return (flags & 1) != 0; }
};
std::optional<IndexNodeHeader> decodeIndexNodeHeader(platform::Bytes bytes, std::size_t at);

// Index entry flags.
inline constexpr std::uint16_t kIndexEntryHasChild = 1;
inline constexpr std::uint16_t kIndexEntryLast = 2;

struct IndexEntryHeader {
    std::uint16_t length = 0;
    std::uint16_t keyLength = 0;
    std::uint16_t flags = 0;
    bool hasChild() const { return (flags & kIndexEntryHasChild) != 0; }
    bool isLast() const { return (flags & kIndexEntryLast) != 0; }
};
// The 16-byte header of the entry at `at`; nothing is judged.
std::optional<IndexEntryHeader> decodeIndexEntryHeader(platform::Bytes bytes, std::size_t at);

// The child node's VCN of an entry with a child: its last 8 bytes.
std::optional<std::int64_t> indexEntryChildVcn(platform::Bytes bytes, std::size_t at, const IndexEntryHeader& entry);

}  // namespace ntfs
