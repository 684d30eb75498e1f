// Facts the start-up scan gathers about the system and its disks (a rescan
// reads a disk's geometry again), read by other subsystems too.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/disk/DiskTable.h"

// One disk's geometry as the last scan of the disk read it.
struct DiskGeometryEntry {
    std::uint64_t cylinders = 0;
    std::uint32_t tracksPerCylinder = 0;
    std::uint32_t sectorsPerTrack = 0;
    std::uint32_t bytesPerSector = 0;
    std::uint64_t totalSectors = 0;
};

extern std::int32_t g_nOsMajorVersion;
extern std::int32_t g_nOsMinorVersion;
extern std::int32_t g_nOsServicePackMajor;
extern std::uint8_t g_bGptSupported;
extern std::int32_t g_b64BitOs;
extern std::int32_t g_nPartitionStyle[kDiskSlots];
extern DiskGeometryEntry g_DiskGeometry[kDiskSlots];
extern char g_chSystemDrive;
extern char g_chProgramDrive;
extern std::int32_t g_nSystemDisk;
extern std::int32_t g_nProgramDisk;
extern std::atomic<std::uint8_t> g_bScanDone;
