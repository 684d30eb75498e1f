/*
 * Builds the bytes of an empty MFT record and of an attribute-list entry in buffers the caller
 * supplies. The record's offsets are computed from its size first, and the layout step then places
 * its fields by them. The finished record is in working form, with zeros at the stride ends, so
 * protectBlock has to run before it is written.
 */
#include "format/ntfs/NtfsRecordLayout.h"

#include <algorithm>

#include "format/ntfs/NtfsRecord.h"

namespace ntfs {
namespace {

constexpr std::uint16_t kOldUsaOffset = 0x2A;
constexpr std::uint16_t kNewUsaOffset = 0x30;
constexpr std::uint32_t kEndType = 0xFFFFFFFF;

}  // namespace

RecordGeometry emptyRecordGeometry(std::size_t recordSize, bool withRecordNumber) {
    RecordGeometry g;
    g.usaOffset = withRecordNumber ? kNewUsaOffset : kOldUsaOffset;
    // 1024 bytes give 3 words; a record smaller than one stride gets only the sequence number.
    g.usaCount =
        static_cast<std::uint16_t>(recordSize < kUpdateSequenceStride ? 1 : recordSize / kUpdateSequenceStride + 1);
    // For 1024 bytes the array ends at 0x36 in the newer layout, which rounds up to 0x38; in the
    // older one it ends at 0x30, already aligned.
    g.attrsOffset = static_cast<std::uint16_t>((g.usaOffset + 2u * g.usaCount + 7u) & ~7u);
    return g;
}

void layoutEmptyRecord(platform::MutableBytes m, std::uint64_t recordNumber, bool withRecordNumber) {
    std::fill(m.begin(), m.end(), std::uint8_t{0});
    const RecordGeometry g = emptyRecordGeometry(m.size(), withRecordNumber);
    platform::putLe32(m, 0, kFileMagic);
    platform::putLe16(m, mrec::kUsaOffset, g.usaOffset);
    platform::putLe16(m, mrec::kUsaCount, g.usaCount);
    platform::putLe16(m, mrec::kSequenceNumber, 1);
    platform::putLe16(m, mrec::kAttrsOffset, g.attrsOffset);
    // With attributes at 0x38 this stores 0x40, the offset just past the end marker.
    platform::putLe32(m, mrec::kBytesInUse, g.attrsOffset + mrec::kEndMarkerBytes);
    platform::putLe32(m, mrec::kBytesAllocated, static_cast<std::uint32_t>(m.size()));
    if (withRecordNumber) platform::putLe32(m, mrec::kRecordNumber, static_cast<std::uint32_t>(recordNumber));
    platform::putLe16(m, g.usaOffset, 1);
    platform::putLe32(m, g.attrsOffset, kEndType);
}

std::uint16_t attributeListEntryBytes(std::size_t nameLength) {
    // An empty name gives 30, rounded to 32; four characters give 38, rounded to 40.
    return static_cast<std::uint16_t>(roundUp8(30 + 2 * nameLength));
}

bool encodeAttributeListEntry(platform::MutableBytes dst, std::uint32_t type, std::u16string_view name,
                              std::int64_t lowestVcn, std::uint64_t reference, std::uint16_t instance) {
    const std::uint16_t length = attributeListEntryBytes(name.size());
    // The name length is stored in one byte, hence the limit of 255. Both tests precede the first
    // write, so a refusal leaves dst unchanged.
    if (dst.size() < length || name.size() > 0xFF) return false;
    std::fill_n(dst.begin(), length, std::uint8_t{0});
    platform::putLe32(dst, alfield::kType, type);
    platform::putLe16(dst, alfield::kLength, length);
    dst[alfield::kNameLength] = static_cast<std::uint8_t>(name.size());
    dst[alfield::kNameOffset] = alfield::kNameAt;
    platform::putLe64(dst, alfield::kLowestVcn, static_cast<std::uint64_t>(lowestVcn));
    platform::putLe64(dst, alfield::kReference, reference);
    platform::putLe16(dst, alfield::kInstance, instance);
    for (std::size_t i = 0; i < name.size(); ++i) platform::putLe16(dst, alfield::kNameAt + 2 * i, name[i]);
    return true;
}

}  // namespace ntfs
