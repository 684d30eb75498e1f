/*
 * Turns raw attribute values into plain structs. The fixed-layout decoders test the value's size
 * once, up front, and the field reads that follow dereference their results unchecked on the
 * strength of that test. decodeFileName adds the text conversion to what decodeFileNameHeader
 * extracts. AttributeListWalker instead keeps its position between calls and checks each entry
 * before moving past it.
 */
#include "format/ntfs/NtfsAttributeValues.h"

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"

namespace ntfs {
namespace {

using platform::Bytes;

// Least bytes a value must have: the last field read ends here, such as the 4 bytes at 0x20 that
// give 0x24. Longer values are accepted and the rest is ignored.
constexpr std::size_t kStandardInformationBytes = 0x24;
constexpr std::size_t kFileNameHeader = 0x42;
constexpr std::size_t kListEntryHeader = 0x1A;
constexpr std::size_t kVolumeInformationBytes = 0x0C;

}  // namespace

std::optional<StandardInformation> decodeStandardInformation(Bytes value) {
    if (value.size() < kStandardInformationBytes) return std::nullopt;
    StandardInformation si;
    si.created = *platform::le64(value, 0x00);
    si.modified = *platform::le64(value, 0x08);
    si.mftChanged = *platform::le64(value, 0x10);
    si.accessed = *platform::le64(value, 0x18);
    si.fileAttributes = *platform::le32(value, 0x20);
    return si;
}

std::uint64_t FileName::parentRecord() const { return recordNumberOf(parentReference); }

std::optional<FileName> decodeFileName(Bytes value) {
    Bytes name;
    auto fn = decodeFileNameHeader(value, &name);
    if (fn) fn->name = utf16FromBytes(name);
    return fn;
}

// `nameBytes` must not be null. It is written only on success, and it views the caller's buffer,
// so it is valid only as long as `value` is.
std::optional<FileName> decodeFileNameHeader(Bytes value, Bytes* nameBytes) {
    if (value.size() < kFileNameHeader) return std::nullopt;
    const std::uint8_t length = value[0x40];
    const std::uint8_t space = value[0x41];
    // The length byte counts UTF-16 units: 5 of them need 10 bytes after the 0x42-byte header, so
    // a value of at least 76 bytes.
    const auto name = platform::slice(value, kFileNameHeader, std::size_t{length} * 2);
    // Testing the name space here keeps the cast below from producing a value that is no
    // enumerator.
    if (!name || space > static_cast<std::uint8_t>(NameSpace::Win32AndDos)) return std::nullopt;
    FileName fn;
    fn.parentReference = *platform::le64(value, 0x00);
    fn.created = *platform::le64(value, 0x08);
    fn.modified = *platform::le64(value, 0x10);
    fn.mftChanged = *platform::le64(value, 0x18);
    fn.accessed = *platform::le64(value, 0x20);
    fn.allocatedSize = *platform::le64(value, 0x28);
    fn.dataSize = *platform::le64(value, 0x30);
    fn.fileAttributes = *platform::le32(value, 0x38);
    fn.reparseTag = *platform::le32(value, 0x3C);
    fn.nameSpace = static_cast<NameSpace>(space);
    *nameBytes = *name;
    return fn;
}

std::optional<AttributeListEntry> AttributeListWalker::next() {
    if (done_ || offset_ == value_.size()) {
        done_ = true;
        return std::nullopt;
    }
    // Set in advance so that each fault return below leaves the walk finished; only a fully
    // checked entry clears it again.
    done_ = true;
    const auto header = platform::slice(value_, offset_, kListEntryHeader);
    if (!header) {
        fault_ = Fault::PastEnd;
        return std::nullopt;
    }
    AttributeListEntry e;
    e.type = *platform::le32(*header, 0x00);
    e.length = *platform::le16(*header, 0x04);
    e.nameLength = (*header)[0x06];
    e.nameOffset = (*header)[0x07];
    e.lowestVcn = *platform::le64(*header, 0x08);
    e.reference = *platform::le64(*header, 0x10);
    e.instance = *platform::le16(*header, 0x18);
    // Tested ahead of the other short lengths so that it reports ZeroLength instead of BadField.
    if (e.length == 0) {
        fault_ = Fault::ZeroLength;
        return std::nullopt;
    }
    const auto entry = platform::slice(value_, offset_, e.length);
    // Cut from the entry and not from the whole value, so a name cannot run into the next entry.
    // With length 0x20 and a name of 4 units at 0x1A, the name would end at 0x22 and the walk
    // stops with PastEnd.
    const auto name = entry ? platform::slice(*entry, e.nameOffset, std::size_t{e.nameLength} * 2) : std::nullopt;
    if (e.length < kListEntryHeader || !entry || !name) {
        fault_ = e.length < kListEntryHeader ? Fault::BadField : Fault::PastEnd;
        return std::nullopt;
    }
    e.name = e.nameLength ? *name : Bytes{};
    // The entry was found to fit, so offset_ cannot pass the value's size, and the equality test
    // at the top is enough to see the end.
    offset_ += e.length;
    done_ = false;
    return e;
}

std::optional<std::u16string> decodeVolumeName(Bytes value) {
    if (value.size() % 2 != 0) return std::nullopt;
    return utf16FromBytes(value);
}

std::optional<VolumeInformation> decodeVolumeInformation(Bytes value) {
    if (value.size() < kVolumeInformationBytes) return std::nullopt;
    // The braces fill the members by position, so the struct must keep the order major, minor,
    // flags. The first 8 bytes of the value are not decoded.
    return VolumeInformation{value[0x08], value[0x09], *platform::le16(value, 0x0A)};
}

}  // namespace ntfs
