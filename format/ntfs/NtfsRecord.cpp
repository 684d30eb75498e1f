/*
 * Decodes the header at the start of an MFT record or index block and converts the block between
 * its stored form, where each stride ends in the sequence number, and its working form, where
 * those words hold real data. applyFixup and protectBlock do the two conversions behind the same
 * bounds check, so their unchecked word reads stay inside the block. openFileRecord chains
 * decoding, the signature test, the fix-up and range checks on the header.
 */
#include "format/ntfs/NtfsRecord.h"

namespace ntfs {
namespace {

using platform::Bytes;
using platform::MutableBytes;

// Ends right after the two bytes of nextInstance at 0x28. The record number lies beyond it and is
// read separately.
constexpr std::size_t kHeaderBytes = 0x2A;
constexpr std::size_t kRecordNumberOffset = 0x2C;
constexpr std::size_t kWordBytes = 2;

// Whether the update-sequence array of `block` fits the block and the stride.
bool sequenceArrayFits(std::size_t size, std::size_t stride, const RecordHeader& h) {
    if (stride < 2 * kWordBytes || size == 0 || size % stride != 0) return false;
    if (h.usaOffset % kWordBytes != 0 || h.usaCount < 2) return false;
    // A 1024-byte block with a 512-byte stride has two strides, so the count must be 3: the
    // sequence number and two saved words.
    if (std::size_t{h.usaCount} - 1 != size / stride) return false;
    // The array must not overlap the first stride's own protected last word.
    return std::size_t{h.usaOffset} + kWordBytes * h.usaCount <= stride - kWordBytes;
}

// Dereferences without a check, so the offset must already be proved in range. sequenceArrayFits
// does that for the array and the stride ends.
std::uint16_t word(Bytes b, std::size_t off) { return *platform::le16(b, off); }

}  // namespace

std::optional<RecordHeader> decodeRecordHeader(Bytes record) {
    if (record.size() < kHeaderBytes) return std::nullopt;
    RecordHeader h;
    h.magic = *platform::le32(record, 0x00);
    h.usaOffset = *platform::le16(record, 0x04);
    h.usaCount = *platform::le16(record, 0x06);
    h.logSequence = *platform::le64(record, 0x08);
    h.sequenceNumber = *platform::le16(record, 0x10);
    h.linkCount = *platform::le16(record, 0x12);
    h.attributesOffset = *platform::le16(record, 0x14);
    h.flags = *platform::le16(record, 0x16);
    h.bytesInUse = *platform::le32(record, 0x18);
    h.bytesAllocated = *platform::le32(record, 0x1C);
    h.baseReference = *platform::le64(record, 0x20);
    h.nextInstance = *platform::le16(record, 0x28);
    // With an array at 0x2A and a count of 3, bytes 0x2A to 0x2F are array words, so reading a
    // number at 0x2C would return part of the array.
    if (h.usaOffset >= kRecordNumberOffset + 4) {
        if (auto number = platform::le32(record, kRecordNumberOffset)) {
            h.recordNumber = *number;
            h.hasRecordNumber = true;
        }
    }
    return h;
}

Fault applyFixup(MutableBytes block, std::size_t stride) {
    const auto h = decodeRecordHeader(block);
    if (!h) return Fault::Truncated;
    if (!sequenceArrayFits(block.size(), stride, *h)) return Fault::BadUpdateSequence;
    const std::uint16_t usn = word(block, h->usaOffset);
    const std::size_t strides = block.size() / stride;
    // Compares every stride before the second loop writes any, so a torn block is returned
    // unmodified.
    for (std::size_t i = 0; i < strides; ++i) {
        if (word(block, (i + 1) * stride - kWordBytes) != usn) return Fault::TornSector;
    }
    for (std::size_t i = 0; i < strides; ++i) {
        const std::uint16_t saved = word(block, h->usaOffset + kWordBytes * (i + 1));
        platform::putLe16(block, (i + 1) * stride - kWordBytes, saved);
    }
    return Fault::None;
}

Fault protectBlock(MutableBytes block, std::size_t stride) {
    const auto h = decodeRecordHeader(block);
    if (!h) return Fault::Truncated;
    if (!sequenceArrayFits(block.size(), stride, *h)) return Fault::BadUpdateSequence;
    std::uint16_t usn = word(block, h->usaOffset);
    // 0xFFFD still advances to 0xFFFE, but the next step wraps to 1, so neither 0 nor 0xFFFF is
    // stored.
    usn = (usn >= 0xFFFE) ? 1 : static_cast<std::uint16_t>(usn + 1);
    platform::putLe16(block, h->usaOffset, usn);
    const std::size_t strides = block.size() / stride;
    for (std::size_t i = 0; i < strides; ++i) {
        const std::size_t tail = (i + 1) * stride - kWordBytes;
        // The real word must reach the array before the next line overwrites it.
        platform::putLe16(block, h->usaOffset + kWordBytes * (i + 1), word(block, tail));
        platform::putLe16(block, tail, usn);
    }
    return Fault::None;
}

Fault openFileRecord(MutableBytes record, RecordHeader& header, std::size_t stride) {
    const auto decoded = decodeRecordHeader(record);
    if (!decoded) return Fault::Truncated;
    header = *decoded;
    if (header.magic != kFileMagic) return Fault::BadMagic;
    if (const Fault f = applyFixup(record, stride); f != Fault::None) return f;
    // A stride shorter than the header puts restored words inside it: with 32 bytes, the upper
    // half of bytesAllocated at 0x1E. The fields are therefore decoded again.
    header = *decodeRecordHeader(record);
    const std::size_t arrayEnd = std::size_t{header.usaOffset} + kWordBytes * header.usaCount;
    // A BadHeader from here on leaves the record already fixed up.
    if (header.bytesInUse > record.size()) return Fault::BadHeader;
    // An array at 0x30 with 3 words ends at 0x36, so the first aligned offset that passes is 0x38.
    if (header.attributesOffset < arrayEnd || header.attributesOffset % 8 != 0) return Fault::BadHeader;
    // The first attribute (or at least the end marker) lies within the bytes in use.
    if (std::size_t{header.attributesOffset} + 4 > header.bytesInUse) return Fault::BadHeader;
    return Fault::None;
}

}  // namespace ntfs
