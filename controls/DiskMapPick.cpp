#include "controls/DiskMapPick.h"

std::uint8_t g_bMapPicked = 0;
int g_nMapCurDisk = 0;
std::uint64_t g_nMapStartSector = 0;
std::uint8_t g_bRangeDiskPicked = 0;
std::uint8_t g_bRecoverDiskPicked = 0;
std::uint8_t g_bDiskMapLocked = 0;
std::uint8_t g_bPartitionPickEnabled = 0;

void PickMapBlock(bool blockSelectable, int disk, std::uint64_t start) {
    if (!blockSelectable || g_bDiskMapLocked) return;
    g_bRangeDiskPicked = 0;
    g_bRecoverDiskPicked = 0;
    if (!g_bPartitionPickEnabled) return;
    g_bMapPicked = 1;
    g_nMapCurDisk = disk;
    g_nMapStartSector = start;
}

void PickMapDisk(bool barSelectable, int disk) {
    if (!barSelectable || g_bDiskMapLocked) return;
    g_bRangeDiskPicked = 1;
    g_bMapPicked = 1;
    g_bRecoverDiskPicked = 1;
    g_nMapCurDisk = disk;
    g_nMapStartSector = 0;
}

void DoubleClickMapDisk(bool barSelectable) {
    if (!barSelectable || g_bDiskMapLocked) return;
    g_bRangeDiskPicked = 1;
    g_bRecoverDiskPicked = 1;
}
