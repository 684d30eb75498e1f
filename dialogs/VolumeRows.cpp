#include "dialogs/VolumeRows.h"

#include "engine/disk/MyPartition.h"
#include "engine/recovery/FileRecovery.h"

#include <algorithm>

std::string VolumeCapacityText(std::uint64_t bytes) {
    std::string text;
    return CMyPartition::FormatSize(text, static_cast<double>(bytes));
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
