/*
 * Records presses on the maps in shared flags and works out keyboard moves. A press on a bar
 * stores start sector 0 for the whole disk, a press on a block its own start.
 */
#include "controls/DiskMapPick.h"

#include <algorithm>

std::uint8_t g_bMapPicked = 0;
int g_nMapCurDisk = 0;
std::uint64_t g_nMapStartSector = 0;
std::uint8_t g_bRangeDiskPicked = 0;
std::uint8_t g_bRecoverDiskPicked = 0;
std::uint8_t g_bDiskMapLocked = 0;
std::uint8_t g_bPartitionPickEnabled = 0;

bool PickMapBlock(bool blockSelectable, int disk, std::uint64_t start) {
    if (!blockSelectable || g_bDiskMapLocked) return false;
    // Cleared before the next test, so a block press withdraws a whole-disk pick even when
    // partitions can't be picked.
    g_bRangeDiskPicked = 0;
    g_bRecoverDiskPicked = 0;
    if (!g_bPartitionPickEnabled) return false;
    g_bMapPicked = 1;
    g_nMapCurDisk = disk;
    g_nMapStartSector = start;
    return true;
}

void PickMapDisk(bool barSelectable, int disk) {
    if (!barSelectable || g_bDiskMapLocked) return;
    g_bRangeDiskPicked = 1;
    g_bMapPicked = 1;
    g_bRecoverDiskPicked = 1;
    g_nMapCurDisk = disk;
    g_nMapStartSector = 0;
}

// Sets only the two flags; disk and start sector keep what the last press stored.
void DoubleClickMapDisk(bool barSelectable) {
    if (!barSelectable || g_bDiskMapLocked) return;
    g_bRangeDiskPicked = 1;
    g_bRecoverDiskPicked = 1;
}

int KeyedMapBlock(MapKey key, int current, int count) {
    if (count <= 0) return -1;
    const int last = count - 1;
    // An index past the end counts as no pick: with 5 blocks, Previous then gives 4 and Next 0.
    const bool none = current < 0 || current > last;
    switch (key) {
        case MapKey::First: return 0;
        case MapKey::Last: return last;
        case MapKey::Previous: return none ? last : std::max(current - 1, 0);
        case MapKey::Next: return none ? 0 : std::min(current + 1, last);
    }
    return -1;
}
