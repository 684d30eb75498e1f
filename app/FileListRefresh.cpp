/*
 * Picks a road from the recovery mode and the file system, then uses it to choose which finder of
 * the global recovery engine looks up the clicked node. LookUpListedNode takes the result of
 * ListRoadOf, so the two must be called in that order.
 */
#include "app/FileListRefresh.h"

#include "engine/recovery/FileRecovery.h"

namespace filelist {
namespace {

bool IsFatName(std::string_view fs) { return fs == "FAT32" || fs == "FAT16" || fs == "FAT"; }

}  // namespace

ListRoad ListRoadOf(std::string_view mode, std::string_view fileSystem) {
    const bool fast = mode == kModeFastScan;
    // Fast Scan with FAT16 gives QuickFat and Full Scan with NTFS gives LostNtfs; another file
    // system gives None.
    if (fast || mode == kModeFullScan) {
        if (IsFatName(fileSystem)) return fast ? ListRoad::QuickFat : ListRoad::LostFat;
        if (fileSystem == "NTFS") return fast ? ListRoad::QuickNtfs : ListRoad::LostNtfs;
        return ListRoad::None;
    }
    if (mode == kModeDeepVolume || mode == kModeDeepDisk) return ListRoad::Carved;
    return ListRoad::None;
}

bool IsFatRoad(ListRoad road) { return road == ListRoad::QuickFat || road == ListRoad::LostFat; }

bool IsNtfsRoad(ListRoad road) { return road == ListRoad::QuickNtfs || road == ListRoad::LostNtfs; }

int LookUpListedNode(ListRoad road, int& attribute) {
    // Cleared first because the carved lookup and the no-road case do not write it.
    attribute = 0;
    if (IsFatRoad(road)) return g_FileRecovery.FindFatNode(attribute);
    if (IsNtfsRoad(road)) return g_FileRecovery.FindNtfsNode(attribute);
    if (road == ListRoad::Carved) return g_FileRecovery.FindCarvedNode();
    return -1;
}

}  // namespace filelist
