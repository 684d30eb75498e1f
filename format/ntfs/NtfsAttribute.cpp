/*
 * Decodes NTFS attributes from a record and walks or searches them in order. `decodeAttribute`
 * validates the common header and then fills either the resident or the non-resident fields;
 * `AttributeWalker` advances by each decoded length, and `findAttribute` runs a walker until type
 * and name match. The decoded spans view the record's bytes, so the record must outlive the
 * attributes.
 */
#include "format/ntfs/NtfsAttribute.h"

#include <algorithm>

namespace ntfs {
namespace {

using platform::Bytes;

constexpr std::size_t kCommonHeader = 0x10;
constexpr std::size_t kResidentHeader = 0x18;
constexpr std::size_t kNonResidentHeader = 0x40;
constexpr std::size_t kCompressedHeader = 0x48;

Fault decodeResident(Attribute& a) {
    // `a.bytes` is exactly `length` bytes long, so this test is what makes the unchecked field
    // reads below valid.
    if (a.length < kResidentHeader) return Fault::BadField;
    a.valueLength = *platform::le32(a.bytes, 0x10);
    a.valueOffset = *platform::le16(a.bytes, 0x14);
    const auto value = platform::slice(a.bytes, a.valueOffset, a.valueLength);
    if (!value) return Fault::PastEnd;
    a.value = *value;
    return Fault::None;
}

Fault decodeNonResident(Attribute& a) {
    if (a.length < kNonResidentHeader) return Fault::BadField;
    a.lowestVcn = *platform::le64(a.bytes, 0x10);
    a.highestVcn = *platform::le64(a.bytes, 0x18);
    a.mappingPairsOffset = *platform::le16(a.bytes, 0x20);
    a.compressionUnit = a.bytes[0x22];
    a.allocatedSize = *platform::le64(a.bytes, 0x28);
    a.dataSize = *platform::le64(a.bytes, 0x30);
    a.initializedSize = *platform::le64(a.bytes, 0x38);
    if (a.mappingPairsOffset < kNonResidentHeader) return Fault::BadField;
    if (a.mappingPairsOffset > a.length) return Fault::PastEnd;
    // The compressed size takes the eight bytes at 0x40, so it exists only if the mapping pairs
    // start at 0x48 or later. When they start at 0x40, those bytes already belong to them.
    if (a.mappingPairsOffset >= kCompressedHeader) a.compressedSize = *platform::le64(a.bytes, 0x40);
    a.mappingPairs = a.bytes.subspan(a.mappingPairsOffset);
    return Fault::None;
}

}  // namespace

std::u16string utf16FromBytes(Bytes raw) {
    // An odd last byte is dropped: 5 bytes give 2 units.
    std::u16string text(raw.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = *platform::le16(raw, 2 * i);
    return text;
}

bool hasName(const Attribute& attribute, std::u16string_view name) {
    // Equal lengths keep the reads below inside the name. The match is exact, including case, and
    // an empty `name` matches only unnamed attributes.
    if (attribute.nameLength != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (*platform::le16(attribute.name, 2 * i) != name[i]) return false;
    }
    return true;
}

Fault decodeAttribute(Bytes area, std::size_t offset, std::optional<Attribute>& out) {
    out.reset();
    const auto type = platform::le32(area, offset);
    if (!type) return Fault::PastEnd;
    // The end marker returns no fault but leaves `out` empty, so callers must test `out` to tell
    // it from an attribute. It is tested before the common header because its four bytes may be
    // the last in the area.
    if (*type == attr::kEnd) return Fault::None;
    if (!platform::fits(area.size(), offset, kCommonHeader)) return Fault::PastEnd;
    const std::uint32_t length = *platform::le32(area, offset + 4);
    if (length == 0) return Fault::ZeroLength;
    // Shorter than the common header, the attribute's own fields would be read
    // from whatever follows it in the record.
    if (length < kCommonHeader) return Fault::BadField;
    const auto whole = platform::slice(area, offset, length);
    if (!whole) return Fault::PastEnd;
    if ((*whole)[0x08] > 1) return Fault::BadField;
    // Filled in place: a scan decodes every attribute of most records, and a
    // copy of the whole record of fields would cost it more than the decoding.
    Attribute& a = out.emplace();
    a.offset = offset;
    a.type = *type;
    a.length = length;
    a.bytes = *whole;
    a.nonResident = a.bytes[0x08] != 0;
    a.nameLength = a.bytes[0x09];
    a.nameOffset = *platform::le16(a.bytes, 0x0A);
    a.flags = *platform::le16(a.bytes, 0x0C);
    a.instance = *platform::le16(a.bytes, 0x0E);
    Fault fault = a.nonResident ? decodeNonResident(a) : decodeResident(a);
    const auto name = platform::slice(a.bytes, a.nameOffset, std::size_t{a.nameLength} * 2);
    if (fault == Fault::None && !name) fault = Fault::PastEnd;
    if (fault != Fault::None) {
        // Clears the half-filled attribute, so a fault never comes with a value.
        out.reset();
        return fault;
    }
    a.name = a.nameLength ? *name : Bytes{};
    return Fault::None;
}

AttributeWalker::AttributeWalker(Bytes area, std::size_t firstOffset) : area_(area), offset_(firstOffset) {}

// The area is cut to the bytes in use, so leftovers behind them are not walked, and a header that
// claims more than the buffer holds is limited to the buffer.
AttributeWalker::AttributeWalker(Bytes record, const RecordHeader& header)
    : area_(record.first(std::min<std::size_t>(record.size(), header.bytesInUse))), offset_(header.attributesOffset) {}

std::optional<Attribute> AttributeWalker::next() {
    if (done_) return std::nullopt;
    // Landing exactly on the end without an end marker counts as a normal finish; an offset beyond
    // it goes on to the decoder and is reported as a fault.
    if (offset_ == area_.size()) {
        done_ = true;
        return std::nullopt;
    }
    std::optional<Attribute> a;
    fault_ = decodeAttribute(area_, offset_, a);
    if (!a) {
        done_ = true;
        return std::nullopt;
    }
    offset_ += a->length;
    return a;
}

std::optional<Attribute> findAttribute(Bytes record, const RecordHeader& header, std::uint32_t type,
                                       std::u16string_view name, Fault* fault) {
    AttributeWalker walker(record, header);
    while (auto a = walker.next()) {
        if (a->type == type && hasName(*a, name)) {
            if (fault) *fault = Fault::None;
            return a;
        }
    }
    // No fault here means the walk finished and the attribute is absent; any other value means the
    // walk broke off, so the attribute may lie further on.
    if (fault) *fault = walker.fault();
    return std::nullopt;
}

}  // namespace ntfs
