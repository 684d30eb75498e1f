// MFT file records and the update-sequence protection of multi-sector blocks
// (MFT records and index blocks).
#pragma once

#include <cstdint>
#include <optional>

#include "format/ByteReader.h"
#include "format/ntfs/NtfsFault.h"

namespace ntfs {

// Signatures as little-endian 32-bit values of their four letters.
inline constexpr std::uint32_t kFileMagic = 0x454C4946;  // "FILE"
inline constexpr std::uint32_t kIndxMagic = 0x58444E49;  // "INDX"
inline constexpr std::uint32_t kBaadMagic = 0x44414142;  // "BAAD"

// NTFS protects every 512 bytes of a block, whatever the sector size.
inline constexpr std::size_t kUpdateSequenceStride = 512;

inline constexpr std::uint16_t kRecordInUse = 0x0001;
inline constexpr std::uint16_t kRecordIsDirectory = 0x0002;

// An MFT reference: the record number in the low 48 bits, its sequence number above.
constexpr std::uint64_t recordNumberOf(std::uint64_t reference) { return reference & 0x0000'FFFF'FFFF'FFFFULL; }
constexpr std::uint16_t sequenceOf(std::uint64_t reference) { return static_cast<std::uint16_t>(reference >> 48); }

struct RecordHeader {
    std::uint32_t magic = 0;
    std::uint16_t usaOffset = 0;         // 0x04
    std::uint16_t usaCount = 0;          // 0x06: the sequence number plus one word per stride
    std::uint64_t logSequence = 0;       // 0x08
    std::uint16_t sequenceNumber = 0;    // 0x10
    std::uint16_t linkCount = 0;         // 0x12
    std::uint16_t attributesOffset = 0;  // 0x14
    std::uint16_t flags = 0;             // 0x16
    std::uint32_t bytesInUse = 0;        // 0x18
    std::uint32_t bytesAllocated = 0;    // 0x1C
    std::uint64_t baseReference = 0;     // 0x20: 0 for a base record
    std::uint16_t nextInstance = 0;      // 0x28
    std::uint32_t recordNumber = 0;      // 0x2C, held only when usaOffset >= 0x30
    bool hasRecordNumber = false;

    bool inUse() const { return (flags & kRecordInUse) != 0; }
    bool isDirectory() const { return (flags & kRecordIsDirectory) != 0; }
};

// The header fields of a multi-sector block or MFT record; nullopt when the span
// is shorter than a header. Nothing is judged.
std::optional<RecordHeader> decodeRecordHeader(platform::Bytes record);

// Checks the update sequence of a block as read and puts each stride's saved
// last word back. The array must lie inside the first stride, hold one word per
// stride of the block, and every stride must end with the sequence number;
// otherwise the block is left exactly as it was (BadUpdateSequence, TornSector).
Fault applyFixup(platform::MutableBytes block, std::size_t stride = kUpdateSequenceStride);

// The reverse, before a block is written: advances the sequence number (1 after
// 0xFFFE and 0xFFFF), saves each stride's last word into the array and puts the
// number in its place.
Fault protectBlock(platform::MutableBytes block, std::size_t stride = kUpdateSequenceStride);

// Makes one MFT record as read ready for its attributes to be walked: "FILE"
// signature, update-sequence fix-up of every stride, and a header whose bytes in
// use and first attribute lie inside the record. A signature or update-sequence
// fault leaves the record as read; `header` holds whatever could be decoded.
Fault openFileRecord(platform::MutableBytes record, RecordHeader& header, std::size_t stride = kUpdateSequenceStride);

}  // namespace ntfs
