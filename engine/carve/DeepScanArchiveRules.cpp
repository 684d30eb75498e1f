#include "engine/carve/DeepScanArchiveRules.h"

#include "engine/carve/DeepScanTypes.h"
#include "platform/part/Crc32.h"

#include <optional>

namespace engine {

using platform::Bytes;

namespace {

constexpr std::uint64_t kRarLimit = 500000000;
constexpr std::uint64_t kRarEndBlockBytes = 7;
constexpr std::uint8_t kRarEndBlock = 0x7B;

constexpr std::uint8_t kRarArchiveHead = 0x73;
constexpr std::uint8_t kRarFileHead = 0x74;
constexpr std::uint8_t kRarOldAuthenticity = 0x76;
constexpr std::uint8_t kRarAuthenticity = 0x79;
constexpr std::uint16_t kRarArchiveComment = 0x0002;  // archive head flag
constexpr std::uint16_t kRarFileComment = 0x0008;     // file head flag
constexpr std::uint16_t kRarLargeFile = 0x0100;       // file head flag: 64-bit sizes
constexpr std::size_t kRarArchiveHeadBytes = 13;
constexpr std::size_t kRarFileHeadBytes = 32;

// True when a head's check value is the low half of the CRC-32 of its bytes
// after it. RAR 2 keeps an archive's or a file's comment inside the head, and
// the check value covers the fields before it only: the archive head's 13
// bytes, a file head's fields and name. Authenticity blocks carry a check
// value that their writers never set right.
bool RarCheckHolds(Bytes head) {
    const std::uint16_t check = *platform::le16(head, 0);
    const auto covers = [&](std::size_t bytes) {
        return bytes >= 2 && bytes <= head.size() &&
               check == (platform::part::crc32(head.subspan(2, bytes - 2)) & 0xFFFF);
    };
    if (covers(head.size())) return true;
    const std::uint8_t type = head[2];
    const std::uint16_t flags = *platform::le16(head, 3);
    if (type == kRarArchiveHead && (flags & kRarArchiveComment) != 0) return covers(kRarArchiveHeadBytes);
    if (type == kRarFileHead && (flags & kRarFileComment) != 0) {
        const auto nameBytes = platform::le16(head, 26);
        const std::size_t large = (flags & kRarLargeFile) != 0 ? 8 : 0;
        return nameBytes && covers(kRarFileHeadBytes + large + *nameBytes);
    }
    return type == kRarOldAuthenticity || type == kRarAuthenticity;
}

// A block's head, from its check value to its size field, when its check
// value holds. The marker block at the archive's start is a fixed signature:
// its check value is none.
std::optional<Bytes> RarHead(DeepScanReader& r, std::uint64_t q) {
    auto size = r.Le16(q + 5);
    if (!size || *size < kRarEndBlockBytes) return std::nullopt;
    auto head = r.Get(q, *size);
    if (!head || (q != 0 && !RarCheckHolds(*head))) return std::nullopt;
    return head;
}

}  // namespace

// Blocks of types 72 to 7A; the walk stops at the end-of-archive block (7B)
// or at whatever follows the archive, and the 7-byte end block is counted in.
// A block is the archive's own when another block follows it, and so is the
// end block.
WalkedLength MeasureRarFile(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    std::uint64_t q = 0;
    std::uint64_t own = 0;
    while (q <= kRarLimit) {
        auto head = RarHead(r, q);
        if (!head) break;
        const std::uint8_t type = (*head)[2];
        if (type == kRarEndBlock) own = q + kRarEndBlockBytes;
        if (type < 0x72 || type > 0x7A) break;
        own = q;
        const std::uint64_t headBytes = head->size();
        const bool hasData = type == 0x74 || type == 0x77 || type == 0x7A;
        const std::uint64_t dataBytes = hasData ? r.Le32(q + 7).value_or(0) : 0;
        q += headBytes + dataBytes;
    }
    return {ClampCarvedSize(q + kRarEndBlockBytes), ClampCarvedSize(own)};
}

std::uint32_t GetRarFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureRarFile(device, offset).bytes;
}

}  // namespace engine
