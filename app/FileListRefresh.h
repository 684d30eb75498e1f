// Which result tree and which filler serve a click in the folder tree, by the
// recovery mode and the scanned file system, and the lookup of the clicked
// item's node in that tree.
#pragma once

#include <string_view>

namespace filelist {

enum class ListRoad { None, QuickFat, QuickNtfs, LostFat, LostNtfs, Carved };

// Exact, case-sensitive names: the mode first, then the file system (the
// deep-scan modes do not look at it).
ListRoad ListRoadOf(std::string_view mode, std::string_view fileSystem);

bool IsFatRoad(ListRoad road);
bool IsNtfsRoad(ListRoad road);

// Follows the engine's item path through the road's result tree and leaves
// the node found as the engine's current one: 0 found, 1 not found, 99 an
// empty tree, -1 for no road. `attribute` gets the found FAT or NTFS node's
// attribute (16 folder, 32 file), 0 otherwise.
int LookUpListedNode(ListRoad road, int& attribute);

}  // namespace filelist
