/*
 * Decodes one fixed-size attribute definition by index, leaving it to the caller to stop at type
 * 0.
 */
#include "format/ntfs/NtfsAttrDef.h"

namespace ntfs {

std::optional<AttrDefEntry> decodeAttrDefEntry(platform::Bytes table, std::size_t index) {
    const std::size_t at = index * kAttrDefEntryBytes;
    // The division bounds `index` first, because a huge one could wrap the product into a small
    // offset that fits.
    if (index > table.size() / kAttrDefEntryBytes || !platform::fits(table.size(), at, kAttrDefEntryBytes))
        return std::nullopt;
    AttrDefEntry e;
    e.type = *platform::le32(table, at + 128);
    e.displayRule = *platform::le32(table, at + 132);
    e.collationRule = *platform::le32(table, at + 136);
    e.flags = *platform::le32(table, at + 140);
    e.minSize = static_cast<std::int64_t>(*platform::le64(table, at + 144));
    e.maxSize = static_cast<std::int64_t>(*platform::le64(table, at + 152));
    return e;
}

}  // namespace ntfs
