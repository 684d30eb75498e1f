#include "dialogs/VolumeRows.h"

#include "engine/recovery/FileRecovery.h"

#include <algorithm>

namespace {

struct CapacityUnit {
    std::uint64_t below;  // sizes under this use the unit
    std::uint64_t divisor;
    const char* suffix;
};

// The units of every size the program shows (the wizards, the disk maps, the
// selected size): each 1,024 times the one before, so that a volume has one
// size wherever it is shown.
constexpr std::uint64_t kKilo = 1024;
constexpr std::uint64_t kMega = kKilo * 1024;
constexpr std::uint64_t kGiga = kMega * 1024;
constexpr std::uint64_t kTera = kGiga * 1024;
constexpr std::uint64_t kPeta = kTera * 1024;

constexpr CapacityUnit kUnits[] = {
    {kKilo, 1, " bite"}, {kMega, kKilo, " KB"}, {kGiga, kMega, " MB"}, {kTera, kGiga, " GB"}, {kPeta, kTera, " TB"},
};

}  // namespace

std::optional<std::string> VolumeCapacityText(std::uint64_t bytes) {
    for (const CapacityUnit& unit : kUnits) {
        if (bytes < unit.below) return std::to_string(bytes / unit.divisor) + unit.suffix;
    }
    return std::nullopt;
}

std::vector<VolumeRow> ReadVolumeRows(const CFileRecovery& engine) {
    const int count = std::clamp(engine.GetDriveCount(), 0, kDriveTableEntries);
    std::vector<VolumeRow> rows;
    for (int i = 0; i < count; ++i) {
        VolumeRow row;
        engine.GetDriveLetter(i, row.volume);
        engine.GetDriveLabel(i, row.name);
        engine.GetDriveFileSystem(i, row.fileSystem);
        std::uint64_t total = 0;
        engine.GetDriveTotalBytes(i, total);
        row.capacity = VolumeCapacityText(total);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::array<int, 4> VolumeColumnWidths(int clientWidth) {
    const int w = std::max(clientWidth, 0);
    return {w / 3, w / 5, w / 5, w - w / 3 - w / 5 - w / 5};
}
