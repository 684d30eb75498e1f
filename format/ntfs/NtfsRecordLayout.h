// Where the fields of MFT records and attribute records lie, for the code that
// writes them, and the layouts the writers build: an empty MFT record and an
// attribute-list entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "format/ByteReader.h"

namespace ntfs {

// MFT record header.
namespace mrec {
inline constexpr std::size_t kUsaOffset = 0x04;
inline constexpr std::size_t kUsaCount = 0x06;
inline constexpr std::size_t kLogSequence = 0x08;
inline constexpr std::size_t kSequenceNumber = 0x10;
inline constexpr std::size_t kLinkCount = 0x12;
inline constexpr std::size_t kAttrsOffset = 0x14;
inline constexpr std::size_t kFlags = 0x16;
inline constexpr std::size_t kBytesInUse = 0x18;
inline constexpr std::size_t kBytesAllocated = 0x1C;
inline constexpr std::size_t kBaseReference = 0x20;
inline constexpr std::size_t kNextInstance = 0x28;
inline constexpr std::size_t kRecordNumber = 0x2C;
// The end marker: type 0xFFFFFFFF and four more bytes, counted in bytes in use.
inline constexpr std::uint32_t kEndMarkerBytes = 8;
}  // namespace mrec

// Attribute record header.
namespace afield {
inline constexpr std::size_t kType = 0x00;
inline constexpr std::size_t kLength = 0x04;
inline constexpr std::size_t kNonResident = 0x08;
inline constexpr std::size_t kNameLength = 0x09;
inline constexpr std::size_t kNameOffset = 0x0A;
inline constexpr std::size_t kFlags = 0x0C;
inline constexpr std::size_t kInstance = 0x0E;
// Resident.
inline constexpr std::size_t kValueLength = 0x10;
inline constexpr std::size_t kValueOffset = 0x14;
inline constexpr std::size_t kResidentFlags = 0x16;
inline constexpr std::size_t kReserved = 0x17;
// Non-resident.
inline constexpr std::size_t kLowestVcn = 0x10;
inline constexpr std::size_t kHighestVcn = 0x18;
inline constexpr std::size_t kMappingPairsOffset = 0x20;
inline constexpr std::size_t kCompressionUnit = 0x22;
inline constexpr std::size_t kReserved5 = 0x23;
inline constexpr std::size_t kAllocatedSize = 0x28;
inline constexpr std::size_t kDataSize = 0x30;
inline constexpr std::size_t kInitializedSize = 0x38;
inline constexpr std::size_t kCompressedSize = 0x40;

inline constexpr std::uint32_t kResidentHeaderBytes = 24;
inline constexpr std::uint32_t kNonResidentHeaderBytes = 64;
inline constexpr std::uint32_t kCompressedHeaderBytes = 72;
// $FILE_NAME records are marked indexed.
inline constexpr std::uint8_t kResidentIndexed = 1;
}  // namespace afield

// Attribute-list entry.
namespace alfield {
inline constexpr std::size_t kType = 0x00;
inline constexpr std::size_t kLength = 0x04;
inline constexpr std::size_t kNameLength = 0x06;
inline constexpr std::size_t kNameOffset = 0x07;
inline constexpr std::size_t kLowestVcn = 0x08;
inline constexpr std::size_t kReference = 0x10;
inline constexpr std::size_t kInstance = 0x18;
inline constexpr std::uint8_t kNameAt = 0x1A;
}  // namespace alfield

constexpr std::uint32_t roundUp8(std::uint64_t n) { return static_cast<std::uint32_t>((n + 7) & ~std::uint64_t{7}); }

// An MFT reference of a record number and its sequence number.
constexpr std::uint64_t makeReference(std::uint64_t record, std::uint16_t sequence) {
    return (record & 0x0000'FFFF'FFFF'FFFFULL) | (std::uint64_t{sequence} << 48);
}

// The update-sequence offset and first-attribute offset of an empty record:
// the older layout (version 3.0 and before) has no record number field.
struct RecordGeometry {
    std::uint16_t usaOffset = 0;
    std::uint16_t usaCount = 0;
    std::uint16_t attrsOffset = 0;
};
RecordGeometry emptyRecordGeometry(std::size_t recordSize, bool withRecordNumber);

// Lays out an empty, unused MFT record in `m` (its whole size): "FILE", the
// update-sequence array with sequence number 1, sequence number 1, no
// attributes but the end marker, the rest zero. The low 32 bits of the record
// number are stored only `withRecordNumber`.
void layoutEmptyRecord(platform::MutableBytes m, std::uint64_t recordNumber, bool withRecordNumber);

// The bytes an attribute-list entry with a name of `nameLength` characters
// takes: 30 + 2 x nameLength rounded up to 8.
std::uint16_t attributeListEntryBytes(std::size_t nameLength);

// Writes an attribute-list entry at the start of `dst` (attributeListEntryBytes
// long), zero-filled past the name. False when it does not fit.
bool encodeAttributeListEntry(platform::MutableBytes dst, std::uint32_t type, std::u16string_view name,
                              std::int64_t lowestVcn, std::uint64_t reference, std::uint16_t instance);

}  // namespace ntfs
