// Helpers of the FAT scan tests: fixture images as disks, the scans as the
// main window runs them, the FAT tree by path, and what fls and istat say.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/recovery/ResultNodes.h"

namespace fatscantest {

// A file of $VELMARIS_TEST_DATA/<folder>.
std::string fixture(const std::string& folder, const std::string& name);

// One fls line: "r/r * 29:\tDocs/name\t<mtime>\t<atime>\t<ctime>\t<crtime>\t<size>..."
struct FlsEntry {
    char type = 'r';  // 'r' file, 'd' folder
    bool deleted = false;
    std::uint64_t inode = 0;
    std::string path;                  // in the ANSI code page, as the engine names nodes
    std::vector<std::string> columns;  // the -l columns after the path
};
// Entries of an fls listing without volume labels, virtual files and orphans.
std::vector<FlsEntry> readFls(const std::string& path);

// "2026-12-13 14:29:10 (UTC)" as year, month, day, hour, minute, second.
DateTime6 flsTime(const std::string& column);

// The sectors istat lists for a file.
std::vector<std::uint64_t> istatSectors(const std::string& path);

// The first drive letter whose volume carries `fileSystem`; 0 when none.
char volumeLetter(const std::string& fileSystem);

// Fast Scan of `device` as the Fast Scan command runs it, folders unopened.
// Returns the volume node.
FatTreeNode* fastScan(const std::string& device, bool fat32);

// Fast Scan of disk 0 (the first image) through `device`, then every folder
// opened as a user would, depth first. Returns the volume node.
FatTreeNode* fastScanAll(const std::string& device, bool fat32);

// Full Scan of `device` from `start`, run to its one end (its tree complete
// when its busy flag clears, and nothing touched after); `beforeStart` runs
// after the scan's reset, where the search-filter dialog would. With
// `stopBeforeStart`, a stop is raised before the worker's first step.
FatTreeNode* fullScan(const std::string& device, const std::string& volumeName, std::uint64_t start, bool fat32,
                      const std::function<void()>& beforeStart = {}, bool stopBeforeStart = false);

// True when `ours` names the same place as `theirs`, a "$Dir" name of ours
// standing for the namesake it renamed.
bool samePath(const std::string& ours, const std::string& theirs);

// An entry by its path and its kind ('d' folder, 'r' file; a caller may
// mark more, such as deletion, in the kind).
struct Listed {
    std::string path;
    char type;
};

// The entries of `theirs` none of `ours` stands for ("- path" lines), then
// those of ours left over ("+ path"); a "$Dir" name stands for the namesake
// it renamed.
std::string unmatched(std::vector<Listed> ours, const std::vector<Listed>& theirs);

// The nodes below `top` by path ("Docs/Deeper/TWO.BIN"); a path that two
// nodes share keeps both.
std::multimap<std::string, const FatTreeNode*> pathsBelow(const FatTreeNode* top);

// The first node at `path` below `top` ("" is `top`); null when none.
const FatTreeNode* nodeAt(const FatTreeNode* top, const std::string& path);

}  // namespace fatscantest
