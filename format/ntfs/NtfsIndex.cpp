/*
 * Reads the fixed headers of index structures from raw bytes. The decoders check that a header
 * fits, not that its contents make sense, so callers must bound the returned offsets and lengths
 * themselves.
 */
#include "format/ntfs/NtfsIndex.h"

namespace ntfs {

std::optional<IndexRoot> decodeIndexRoot(platform::Bytes value) {
    // Asks for 32 bytes though only 12 are read here, so that the node header at 16 is present
    // too.
    if (value.size() < kIndexRootHeaderAt + 16) return std::nullopt;
    return IndexRoot{*platform::le32(value, 0), *platform::le32(value, 4), *platform::le32(value, 8)};
}

std::optional<IndexNodeHeader> decodeIndexNodeHeader(platform::Bytes bytes, std::size_t at) {
    if (!platform::fits(bytes.size(), at, 16)) return std::nullopt;
    return IndexNodeHeader{*platform::le32(bytes, at), *platform::le32(bytes, at + 4), *platform::le32(bytes, at + 8),
                           bytes[at + 12]};
}

std::optional<IndexEntryHeader> decodeIndexEntryHeader(platform::Bytes bytes, std::size_t at) {
    if (!platform::fits(bytes.size(), at, kIndexEntryHeaderBytes)) return std::nullopt;
    return IndexEntryHeader{*platform::le16(bytes, at + 8), *platform::le16(bytes, at + 10),
                            *platform::le16(bytes, at + 12)};
}

std::optional<std::int64_t> indexEntryChildVcn(platform::Bytes bytes, std::size_t at, const IndexEntryHeader& entry) {
    if (entry.length < kIndexEntryHeaderBytes + 8) return std::nullopt;
    // An entry at 0x40 of length 0x60 has its VCN at 0x98. The child flag is not tested here;
    // callers must do that first.
    const auto vcn = platform::le64(bytes, at + entry.length - 8);
    if (!vcn) return std::nullopt;
    return static_cast<std::int64_t>(*vcn);
}

}  // namespace ntfs
