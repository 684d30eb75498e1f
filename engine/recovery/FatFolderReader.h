// Turning the entries of one FAT folder into result-tree nodes below it: the
// folder readers of Fast Scan (deleted files and every folder) and Full Scan
// (every file and folder, with the size range and the search filter).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/recovery/FatVolumeReader.h"
#include "engine/recovery/ResultNodes.h"
#include "engine/recovery/SearchFilter.h"
#include "format/fat/FatDirectory.h"

// Full Scan keeps files below this size only.
inline constexpr std::uint64_t kMaxListedFileBytes = 8000000000ULL;

struct FatListingRules {
    bool liveFiles = false;           // Full Scan: files in use are listed too
    bool sizeRangeAndFilter = false;  // Full Scan below the root folder
    const SearchFilter* filter = nullptr;
    std::uint8_t checked = 0;                           // every new node is born with it
    std::atomic<std::uint64_t>* workCounter = nullptr;  // Full Scan progress, in sectors
};

// The node an entry becomes (not yet linked): its long name when a valid one
// precedes it, else its 8.3 name with a deleted first character shown as "_".
OwnedNode<FatTreeNode> NewFatNode(const fat::DirItem& item, bool fat32, bool parentDeleted);

// Renames every later namesake of a folder (and every folder that repeats an
// earlier name) in the sibling list from `first` to "$Dir" and a counter from
// 0, comparing without regard to case as item paths are followed, so each path
// leads to one node. Files of one name keep it.
void RenameFatNamesakes(FatTreeNode* first);

// Reads `folder` (the root folder when `root`) and hangs its kept entries
// below it. A folder that is not the root is read only when its first cluster
// still begins with its own "." and ".." entries, and only when it has no
// children yet. Sub-folders whose first cluster is that of the folder, of an
// ancestor or of the root are passed over, so no folder is hung below itself.
// Returns the number of nodes added.
std::size_t ListFatFolder(FatVolumeReader& reader, FatTreeNode* folder, bool root, const FatListingRules& rules);

// Frees every node below `root` and leaves it without links.
void EmptyFatTree(FatTreeNode* root);
