// Attribute records of an MFT record and a bounded walk over them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/ByteReader.h"
#include "format/ntfs/NtfsFault.h"
#include "format/ntfs/NtfsRecord.h"

namespace ntfs {

namespace attr {
inline constexpr std::uint32_t kStandardInformation = 0x10;
inline constexpr std::uint32_t kAttributeList = 0x20;
inline constexpr std::uint32_t kFileName = 0x30;
inline constexpr std::uint32_t kObjectId = 0x40;
inline constexpr std::uint32_t kSecurityDescriptor = 0x50;
inline constexpr std::uint32_t kVolumeName = 0x60;
inline constexpr std::uint32_t kVolumeInformation = 0x70;
inline constexpr std::uint32_t kData = 0x80;
inline constexpr std::uint32_t kIndexRoot = 0x90;
inline constexpr std::uint32_t kIndexAllocation = 0xA0;
inline constexpr std::uint32_t kBitmap = 0xB0;
inline constexpr std::uint32_t kReparsePoint = 0xC0;
inline constexpr std::uint32_t kEnd = 0xFFFFFFFF;

// Attribute flags (offset 0x0C).
inline constexpr std::uint16_t kCompressionMask = 0x00FF;
inline constexpr std::uint16_t kEncrypted = 0x4000;
inline constexpr std::uint16_t kSparse = 0x8000;
}  // namespace attr

// One attribute record. Every span lies inside the attribute, which lies inside
// the area it was walked in.
struct Attribute {
    std::size_t offset = 0;  // from the start of the walked record
    std::uint32_t type = 0;
    std::uint32_t length = 0;
    bool nonResident = false;
    std::uint8_t nameLength = 0;  // in UTF-16 units
    std::uint16_t nameOffset = 0;
    std::uint16_t flags = 0;
    std::uint16_t instance = 0;
    platform::Bytes bytes;  // the whole attribute record
    platform::Bytes name;   // UTF-16LE, nameLength x 2 bytes

    // Resident only.
    std::uint32_t valueLength = 0;
    std::uint16_t valueOffset = 0;
    platform::Bytes value;

    // Non-resident only.
    std::uint64_t lowestVcn = 0;
    std::uint64_t highestVcn = 0;  // all ones for an attribute without clusters
    std::uint16_t mappingPairsOffset = 0;
    std::uint8_t compressionUnit = 0;
    std::uint64_t allocatedSize = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t initializedSize = 0;
    std::uint64_t compressedSize = 0;  // compressed or sparse attributes only
    platform::Bytes mappingPairs;      // to the end of the attribute

    bool isNamed() const { return nameLength != 0; }
    bool isCompressed() const { return (flags & attr::kCompressionMask) != 0; }
    bool isEncrypted() const { return (flags & attr::kEncrypted) != 0; }
    bool isSparse() const { return (flags & attr::kSparse) != 0; }
};

// UTF-16LE bytes as code units (a trailing odd byte is dropped).
std::u16string utf16FromBytes(platform::Bytes raw);

// Whether an attribute's name equals `name` exactly.
bool hasName(const Attribute& attribute, std::u16string_view name);

// Decodes the attribute at `offset` of `area`. Fault::None with the attribute;
// the end marker gives nullopt with Fault::None.
Fault decodeAttribute(platform::Bytes area, std::size_t offset, std::optional<Attribute>& out);

// Walks the attributes of a record from its first attribute up to the end marker.
// Each step moves on by the attribute's length, so the walk always ends: at the
// marker (fault() None), or at the first attribute that does not lie inside the
// area or whose length is 0 (fault() says why). Reaching the end of the area
// without a marker also ends the walk cleanly.
class AttributeWalker {
public:
    AttributeWalker(platform::Bytes area, std::size_t firstOffset);
    // The attributes of an opened record, within its bytes in use.
    AttributeWalker(platform::Bytes record, const RecordHeader& header);

    std::optional<Attribute> next();
    Fault fault() const { return fault_; }

private:
    platform::Bytes area_;
    std::size_t offset_;
    Fault fault_ = Fault::None;
    bool done_ = false;
};

// The first attribute of `type` with the given name (empty: unnamed) in an opened
// record. nullopt when there is none or the walk met a fault first (see `fault`).
std::optional<Attribute> findAttribute(platform::Bytes record, const RecordHeader& header, std::uint32_t type,
                                       std::u16string_view name = {}, Fault* fault = nullptr);

}  // namespace ntfs
