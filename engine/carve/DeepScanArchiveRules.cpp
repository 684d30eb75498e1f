#include "engine/carve/DeepScanArchiveRules.h"

#include "engine/carve/DeepScanTypes.h"

#include <optional>

namespace engine {

using platform::Bytes;

namespace {

constexpr std::uint64_t kRarLimit = 500000000;
constexpr std::uint64_t kRarEndBlockBytes = 7;

}  // namespace

// Blocks of types 72 to 7A; the walk stops at the end-of-archive block (7B)
// or at whatever follows the archive, and the 7-byte end block is counted in.
std::uint32_t GetRarFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    std::uint64_t q = 0;
    while (q <= kRarLimit) {
        auto head = r.Get(q, 11);
        if (!head) break;
        const std::uint8_t type = (*head)[2];
        if (type < 0x72 || type > 0x7A) break;
        const std::uint64_t headBytes = *platform::le16(*head, 5);
        const bool hasData = type == 0x74 || type == 0x77 || type == 0x7A;
        const std::uint64_t dataBytes = hasData ? *platform::le32(*head, 7) : 0;
        if (headBytes + dataBytes == 0) break;
        q += headBytes + dataBytes;
    }
    return ClampCarvedSize(q + kRarEndBlockBytes);
}

}  // namespace engine
