// The consistency check of one MFT record as read from the disk: its header,
// its update-sequence protection and the walk over its attribute records.
// Every field is read through the bounded accessors, so a record of any bytes
// and any length is taken apart without leaving its buffer.
#include <cstdarg>
#include <cstdio>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLibEdit.h"

namespace ntfs {

namespace {

using edit::rd16;
using edit::rd32;
using edit::rd64;
using edit::rd8;

// Any bit above the low four makes the value exceed 15, so a plain `>` is enough to find an
// unknown flag.
constexpr std::uint16_t kKnownRecordFlags = 15;
constexpr std::uint32_t kHighestStandardType = 0xFF;
constexpr std::uint32_t kLoggedUtilityStream = 0x100;
// Bits 8 to 13. An attribute whose flags stay in the low byte or in the top two bits passes:
// 0x8001 & 0x3F00 is 0, 0x0100 & 0x3F00 is not.
constexpr std::uint16_t kUnknownAttrFlags = 0x3F00;
constexpr std::uint8_t kKnownResidentFlags = 1;
// Room for the type and for the type and length of an attribute record.
constexpr std::int64_t kTypeBytes = 4;
constexpr std::int64_t kTypeAndLengthBytes = 8;

long long asLL(std::uint64_t v) { return static_cast<long long>(v); }
unsigned asU(std::uint64_t v) { return static_cast<unsigned>(v); }

}  // namespace

// Every fault goes through here, so `check_findings` rises by one for each logged line. Text
// longer than the buffer is cut by vsnprintf. The finished text is logged through "%s", because a
// path in it may hold percent signs that must not be read as a format again.
void CNtfsEngine::check_finding(const char* format, ...) {
    char text[fslog::kErrorMessageBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fslog::LogMessage("%s", text);
    ++check_findings;
}

// Returns 1 on a fault, so that a caller can chain the assertions with || and stop at the first,
// or ignore the result and go on. The comparison uses all 64 bits; the message shows the low 32.
int CNtfsEngine::ntfs_assert_equal(std::uint64_t actual, std::uint64_t expected, const char* name) {
    if (actual == expected) return 0;
    check_finding("Assertion failed for '%lld:%s'. should be 0x%x, was 0x%x.\n", asLL(check_record), name,
                  asU(expected), asU(actual));
    return 1;
}

int CNtfsEngine::ntfs_assert_not_equal(std::uint64_t actual, std::uint64_t value, const char* name) {
    if (actual != value) return 0;
    check_finding("Assertion failed for '%lld:%s'. should not be 0x%x.\n", asLL(check_record), name, asU(value));
    return 1;
}

int CNtfsEngine::ntfs_assert_at_most(std::uint64_t a, std::uint64_t b, const char* name) {
    if (a <= b) return 0;
    check_finding("Assertion failed for '%s'. 0x%x > 0x%x\n", name, asU(a), asU(b));
    return 1;
}

int CNtfsEngine::ntfs_assert_below(std::uint64_t a, std::uint64_t b, const char* name) {
    if (a < b) return 0;
    check_finding("Assertion failed for '%s'. 0x%x >= 0x%x\n", name, asU(a), asU(b));
    return 1;
}

// Returns 0 when the walk reaches the end marker and 1 when the layout stops it. A 0 does not mean
// a sound record: faults that leave the walk possible, such as a bad fixup or unknown flags, only
// raise `check_findings`. The fixups are undone in the caller's buffer, so the record is changed
// by the check.
int CNtfsEngine::ntfs_check_record(std::span<std::uint8_t> record) {
    const std::uint64_t length = record.size();
    ntfs_assert_equal(rd32(record, 0), kFileMagic, "FILE record magic");
    const std::uint16_t usaOfs = rd16(record, mrec::kUsaOffset), usaCount = rd16(record, mrec::kUsaCount);
    const std::uint16_t attrsOfs = rd16(record, mrec::kAttrsOffset);
    const std::uint32_t inUse = rd32(record, mrec::kBytesInUse), allocated = rd32(record, mrec::kBytesAllocated);
    // The array holds one 16-bit word per entry, so it ends 2 x count bytes on.
    if (ntfs_assert_at_most(usaOfs + 2u * usaCount, attrsOfs, "usa_ofs+usa_count <= attrs_offset") ||
        ntfs_assert_below(attrsOfs, inUse, "attrs_offset < bytes_in_use") ||
        ntfs_assert_at_most(inUse, allocated, "bytes_in_use <= bytes_allocated") ||
        ntfs_assert_at_most(allocated, length, "bytes_allocated <= max_record_size"))
        return 1;
    const std::uint16_t flags = rd16(record, mrec::kFlags);
    if (flags > kKnownRecordFlags) check_finding("Unknown MFT record flags (0x%x).\n", asU(flags));
    // The update sequence guards every 512 bytes, whatever the sector size.
    ntfs_assert_equal(usaCount - 1u, length / kUpdateSequenceStride, "USA length");
    // The first word of the array is the number itself and one saved word follows for each 512
    // bytes, hence the count less one above: a 1024-byte record has 1024 / 512 = 2 strides and
    // needs a count of 3.
    const std::uint16_t usn = rd16(record, usaOfs);
    for (std::uint64_t i = 1; i < usaCount; ++i) {
        // With the array at 48 and i = 2, the word at 1022 must equal the number and is then
        // replaced by the word saved at 52. The replacement is made even after a mismatch, so the
        // attribute walk sees the saved bytes.
        const std::uint64_t end = i * kUpdateSequenceStride, saved = usaOfs + 2 * i;
        // The count comes from the disk and may promise more strides than the buffer holds.
        if (end > length || saved + 2 > length) break;
        ntfs_assert_equal(rd16(record, end - 2), usn, "fixup");
        edit::wr16(record, end - 2, rd16(record, saved));
    }
    // Offset and length are signed here so that `len - kTypeBytes` goes negative for a very short
    // record, and the loop is not entered, instead of wrapping to a huge value.
    std::int64_t at = attrsOfs;
    const auto len = static_cast<std::int64_t>(length);
    while (at <= len - kTypeBytes) {
        const std::uint32_t type = rd32(record, static_cast<std::size_t>(at));
        if (type == attr::kEnd) return 0;
        // The end marker may stand in the last four bytes with no length after it, so the room for
        // a length is asked for only once the type proves to be something else.
        if (at > len - kTypeAndLengthBytes) {
            check_finding("Attribute 0x%x is not AT_END, yet no room for the length field.\n", asU(type));
            return 1;
        }
        const auto next = ntfs_check_attr(static_cast<std::size_t>(at), record);
        if (!next) return 1;
        at = static_cast<std::int64_t>(*next);
    }
    // The attributes ran to the end of the buffer without an end marker.
    return 1;
}

// Returns the offset of the next attribute, or nullopt when the walk cannot go on. The next offset
// depends on the length field alone, so most faults inside an attribute are logged and the walk
// still moves past it.
std::optional<std::size_t> CNtfsEngine::ntfs_check_attr(std::size_t a, std::span<const std::uint8_t> record) {
    const std::uint32_t type = rd32(record, a + afield::kType), n = rd32(record, a + afield::kLength);
    // The sum is taken in 64 bits so that a huge length cannot wrap. An attribute that ends
    // exactly at the end of the buffer is refused too, since an end marker must still follow it.
    if (std::uint64_t{a} + n >= record.size()) {
        check_finding("Attribute (0x%x) is larger than FILE record (%lld).\n", asU(type), asLL(check_record));
        return std::nullopt;
    }
    // A zero length would never move the walk on.
    const std::optional<std::size_t> next = n == 0 ? std::nullopt : std::optional<std::size_t>(a + n);
    // Standard types are multiples of 16 up to 0xFF: 0x80 passes, 0x85 and 0x110 do not. 0x100 is
    // the one type accepted above that range.
    if (type != kLoggedUtilityStream && (type > kHighestStandardType || type % 16 != 0)) {
        check_finding("Unknown attribute type 0x%x.\n", asU(type));
        return next;
    }
    // The fields read further down lie within this header, so a shorter attribute would have its
    // neighbour's bytes taken for its own. A zero length of a known type also ends up here, with
    // `next` empty.
    if (n < afield::kResidentHeaderBytes) {
        check_finding("Attribute %lld:0x%x Length too short (%u).\n", asLL(check_record), asU(type), n);
        return next;
    }
    // Only a base record must open with $STANDARD_INFORMATION, and may hold it nowhere else. An
    // extension record carries whatever attributes were moved to it, so neither rule applies.
    if (rd64(record, mrec::kBaseReference) == 0) {
        if (a == rd16(record, mrec::kAttrsOffset))
            ntfs_assert_equal(type, attr::kStandardInformation, "First attribute type");
        else ntfs_assert_not_equal(type, attr::kStandardInformation, "Not-first attribute type");
    }
    const std::uint16_t flags = rd16(record, a + afield::kFlags);
    if ((flags & kUnknownAttrFlags) != 0)
        check_finding("Attribute %lld:0x%x Unknown flags (0x%x).\n", asLL(check_record), asU(type), asU(flags));
    const std::uint8_t nonResident = rd8(record, a + afield::kNonResident);
    // Without a valid flag it is unknown which of the two header layouts follows, so nothing more
    // of this attribute is checked.
    if (nonResident > 1) {
        check_finding("Attribute %lld:0x%x Unknown non-resident flag (0x%x).\n", asLL(check_record), asU(type),
                      asU(nonResident));
        return next;
    }
    // The compression unit lies in the non-resident header, so it is looked at only after the
    // length has been found to cover that header.
    if (nonResident == 1) {
        if (n < afield::kNonResidentHeaderBytes)
            check_finding("Non-resident attribute %lld:0x%x too short (%u).\n", asLL(check_record), asU(type), n);
        else if (rd8(record, a + afield::kCompressionUnit) != 0 && n < afield::kCompressedHeaderBytes)
            check_finding("Compressed attribute %lld:0x%x too short (%u).\n", asLL(check_record), asU(type), n);
        return next;
    }
    return ntfs_check_resident(a, record) ? next : std::nullopt;
}

// Returns false, which ends the walk, only when the value runs out of its attribute. The name and
// flag faults are logged and leave the result true.
bool CNtfsEngine::ntfs_check_resident(std::size_t a, std::span<const std::uint8_t> record) {
    const std::uint32_t type = rd32(record, a + afield::kType), n = rd32(record, a + afield::kLength);
    const std::uint8_t nameLength = rd8(record, a + afield::kNameLength);
    const std::uint16_t nameOffset = rd16(record, a + afield::kNameOffset);
    const std::uint16_t valueOffset = rd16(record, a + afield::kValueOffset);
    const std::uint32_t valueLength = rd32(record, a + afield::kValueLength);
    if (nameLength != 0 && nameOffset < afield::kResidentHeaderBytes)
        check_finding("Resident attribute with name intersecting header.\n");
    // The name takes two bytes per character.
    if (nameLength != 0 && valueOffset < nameOffset + 2u * nameLength)
        check_finding("Named resident attribute with value before name.\n");
    // With a length of 96 and a value at 24, 72 bytes just fit (72 + 24 = 96) and 73 do not. The
    // sum is widened so that a length near 2^32 cannot wrap to a small one.
    if (std::uint64_t{valueLength} + valueOffset > n) {
        check_finding("value_length(%d)+value_offset(%d)>length(%d) for attribute 0x%x.\n",
                      static_cast<int>(valueLength), static_cast<int>(valueOffset), static_cast<int>(n), asU(type));
        return false;
    }
    const std::uint8_t residentFlags = rd8(record, a + afield::kResidentFlags);
    if (residentFlags > kKnownResidentFlags)
        check_finding("Unknown resident flags (0x%x) for attribute 0x%x.\n", asU(residentFlags), asU(type));
    // Only $FILE_NAME attributes are entered in an index from a resident value's flag, so any
    // other type with the flag set is a fault.
    if (residentFlags != 0 && type != attr::kFileName)
        check_finding("Resident flags mark attribute 0x%x as indexed.\n", asU(type));
    // The byte after the resident flags only pads the header: NTFS drivers
    // neither read it nor always write it as 0, so any value there is sound.
    return true;
}

}  // namespace ntfs
