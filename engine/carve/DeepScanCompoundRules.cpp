#include "engine/carve/DeepScanCompoundRules.h"

#include "engine/carve/DeepScanTypes.h"

#include <array>
#include <limits>

namespace engine {

namespace {

constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEntriesPerTableSector = kSectorBytes / 4;
// One table sector maps 128 sectors of 512 bytes.
constexpr std::uint64_t kBytesPerTableSector = kEntriesPerTableSector * kSectorBytes;
// The header lists this many table sectors; more need the extension chain.
constexpr std::uint32_t kHeaderTableSlots = 109;

}  // namespace

std::uint32_t CountCompoundFatEntries(DeepScanByteSource& device, std::uint64_t offset) {
    std::array<std::uint8_t, kSectorBytes> table{};
    const platform::Bytes read(table.data(), device.ReadAt(offset, table));
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < kEntriesPerTableSector; ++i) {
        auto entry = platform::le32(read, 4 * i);
        if (!entry) break;
        if (*entry != kFreeSector) used = i + 1;
    }
    return used;
}

CompoundFileLength MeasureCompoundFile(DeepScanByteSource& device, std::uint64_t offset) {
    std::array<std::uint8_t, kSectorBytes> header{};
    const platform::Bytes h(header.data(), device.ReadAt(offset, header));
    const std::uint64_t tableSectors = platform::le32(h, 44).value_or(0);
    if (tableSectors == 0) return {static_cast<std::uint32_t>(kBytesPerTableSector)};
    if (tableSectors >= kHeaderTableSlots) return {ClampCarvedSize(tableSectors * kBytesPerTableSector)};
    auto last = platform::le32(h, 76 + 4 * (tableSectors - 1));
    if (!last) return {};
    const std::uint64_t lastAt = (std::uint64_t{*last} + 1) * kSectorBytes;
    if (offset > std::numeric_limits<std::uint64_t>::max() - lastAt) return {};
    const std::uint64_t used = CountCompoundFatEntries(device, offset + lastAt);
    return {ClampCarvedSize((tableSectors - 1) * kBytesPerTableSector + used * kSectorBytes + kSectorBytes), true};
}

std::uint32_t GetCompoundFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureCompoundFile(device, offset).bytes;
}

}  // namespace engine
