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

// A block's head, from its check value to its size field, when the check
// value is the low half of the CRC-32 of the head's bytes after it. The
// marker block at the archive's start is a fixed signature: its check value
// is none.
std::optional<Bytes> RarHead(DeepScanReader& r, std::uint64_t q) {
    auto size = r.Le16(q + 5);
    if (!size || *size < kRarEndBlockBytes) return std::nullopt;
    auto head = r.Get(q, *size);
    if (!head || (q != 0 && platform::le16(*head, 0) != (platform::part::crc32(head->subspan(2)) & 0xFFFF)))
        return std::nullopt;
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
