// A tick or untick of one file-list row carried back into the engine's
// result tree and the folder tree's check boxes: the row's node takes the
// mark, the listed folder and its ancestors are marked while something below
// them is, and the folder items show checked, unchecked or partly checked.
#pragma once

#include <string>

#include "engine/recovery/ResultNodes.h"
#include "engine/recovery/ResultTreeControl.h"

namespace treesync {

// What the synchronisers read of the clicked row.
struct ListedRow {
    std::string name;      // column 0
    std::string location;  // column 3: first cluster, MFT record or byte offset
    bool ticked = false;
};

// `current` is the engine's current node (the listed folder, or the listed
// file itself for a row that stands for the clicked item); `folderItem` the
// tree item of the listing, 0 when none. Nothing happens when the list has no
// rows, or when no file of the listing matches the row. Each returns true
// when the row's file changed its mark, and only then moves g_nSelectedFiles
// (never below 0).
bool SyncFatChecks(FatTreeNode* current, int rowCount, const ListedRow& row, ResultTreeControl& tree,
                   ResultTreeControl::Item folderItem);
bool SyncNtfsChecks(NtfsTreeNode* current, int rowCount, const ListedRow& row, ResultTreeControl& tree,
                    ResultTreeControl::Item folderItem);
// Carved files are matched by name alone.
bool SyncCarvedChecks(CarvedFileNode* current, int rowCount, const ListedRow& row, ResultTreeControl& tree,
                      ResultTreeControl::Item folderItem);

}  // namespace treesync
