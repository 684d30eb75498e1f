// The disk engine's two fixed tables for other windows: the overview rows
// that the copy wizards show and the disks held open while a queued operation
// runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/ListTarget.h"
#include "platform/Device.h"

inline constexpr int kOverviewRows = 8192;

// A list control in report view: items with texts in further columns.
class ReportListTarget : public ListTarget {
public:
    virtual void SetItemText(int item, int column, std::string_view text) = 0;
};

// One row of the overview: a separator, a disk or one record of a disk's list.
struct OverviewRow {
    std::string name;
    std::int32_t diskNumber = 0;
    std::uint8_t inLayout = 0;
    std::string fileSystemName;
    std::uint64_t tableSector = 0;
    std::uint64_t startSector = 0;
    std::uint64_t endSector = 0;
    std::uint64_t sectorCount = 0;  // a disk row: the disk's size in bytes
    std::uint64_t usedSectors = 0;
    std::uint64_t freeSectors = 0;
    std::string sizeText;
    std::string usedText;
    std::string freeText;
    std::string bootText;
    std::string kindText;
    std::int32_t kind = 0;
    std::uint64_t startSectorCopy = 0;
    std::int32_t partitionNumber = 0;
    std::string styleText;
};

// A disk held open for the executor of a queued operation; entry i serves
// disk i.
struct LockedDiskEntry {
    std::int32_t diskNumber = -1;  // -1: free
    platform::DeviceHandle handle;
};

// Set by the rescan worker as its last step; the wizards wait for it.
extern std::atomic<std::uint8_t> g_bRescanDone;
// The disk and start sector last picked in a disk map.
extern std::int32_t g_nSelectedDisk;
extern std::uint64_t g_nSelectedStartSector;
// Set by the queue when the copy a wizard asked for was queued.
extern std::uint8_t g_bCopyConfirm;
