// The attribute-definition table ($AttrDef's data): one 160-byte entry per
// attribute type, sorted by type, ended by an entry of type 0 or the table's end.
#pragma once

#include <cstdint>
#include <optional>

#include "format/ByteReader.h"

namespace ntfs {

inline constexpr std::size_t kAttrDefEntryBytes = 160;
// Flag of a type that must stay resident.
inline constexpr std::uint32_t kAttrDefMustBeResident = 0x40;

struct AttrDefEntry {
    std::uint32_t type = 0;
    std::uint32_t displayRule = 0;
    std::uint32_t collationRule = 0;
    std::uint32_t flags = 0;
    std::int64_t minSize = 0;
    std::int64_t maxSize = 0;
};

// Entry `index` of the table; nullopt when the table ends before it.
std::optional<AttrDefEntry> decodeAttrDefEntry(platform::Bytes table, std::size_t index);

}  // namespace ntfs
