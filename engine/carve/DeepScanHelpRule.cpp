#include "engine/carve/DeepScanHelpRule.h"

namespace engine {

namespace {

constexpr std::uint32_t kHelpMagic = 0x00035F3F;
constexpr std::uint64_t kHeaderBytes = 16;
constexpr std::uint32_t kNoFreeBlock = 0xFFFFFFFF;
// The directory is an internal file: a 9-byte file header, then the header
// of its B+ tree (38 bytes), which opens with this magic.
constexpr std::uint64_t kFileHeaderBytes = 9;
constexpr std::uint64_t kDirectoryHeadBytes = kFileHeaderBytes + 38;
constexpr std::uint16_t kTreeMagic = 0x293B;

}  // namespace

// "?_" 03 00 starts one sector in four billion of random-looking data; the
// size field after it would have the scan pass over up to 4 GB.
std::uint32_t GetHlpFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    auto header = r.Get(0, kHeaderBytes);
    if (!header || platform::le32(*header, 0) != kHelpMagic) return 0;
    const std::uint64_t directory = *platform::le32(*header, 4);
    const std::uint32_t firstFree = *platform::le32(*header, 8);
    const std::uint64_t size = *platform::le32(*header, 12);
    if (size < kHeaderBytes + kDirectoryHeadBytes || !device.Holds(offset, size)) return 0;
    if (directory < kHeaderBytes || directory > size - kDirectoryHeadBytes) return 0;
    if (firstFree != kNoFreeBlock && (firstFree < kHeaderBytes || firstFree >= size)) return 0;
    if (r.Le16(directory + kFileHeaderBytes) != kTreeMagic) return 0;
    return static_cast<std::uint32_t>(size);
}

}  // namespace engine
