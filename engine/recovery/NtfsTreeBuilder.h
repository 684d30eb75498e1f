// Turning the MFT scan's entry table into the NTFS result tree.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/recovery/NtfsScanTypes.h"

// Builds the volume node below `root`, with "Lost Files" first and then the
// root folder's entries; consumes slot 5. 2: built; 0: the table has no slot
// for the root folder (the volume node stays without children).
int BuildNtfsTopLevel(NtfsTreeNode* root, NtfsEntryTable& table, const std::string& volumeNodeName);

// Makes a folder's children from the slot of its own record and consumes the
// slot. Returns 1 (0 when the table has no slot at all).
int ExpandNtfsFolder(NtfsTreeNode* folder, NtfsEntryTable& table, std::uint8_t checked,
                     std::atomic<std::uint64_t>& progress);

// Gathers the deleted files that no folder took below "Lost Files", one
// "$Dir" folder per missing parent, and empties the table. Returns 1 (0 when
// the table has no slot).
int GatherLostNtfsFiles(NtfsTreeNode* lostFiles, NtfsEntryTable& table, std::uint8_t checked,
                        std::atomic<std::uint64_t>& progress);

// How many files of `folder`'s listing the search filter of the Full Scan
// that filled `table` kept out: the root folder's for the volume node, a
// folder's own for a folder; none for "Lost Files" and its "$Dir" folders,
// which hold only what no folder took.
std::uint64_t FilterHiddenFiles(const NtfsEntryTable& table, const NtfsTreeNode& folder);

// The name of a "$Dir" folder below "Lost Files": "$Dir0000001" for n = 1.
std::string LostFolderName(std::uint64_t n);

// The whole build on the worker thread: top level, every reachable folder,
// the listed flags and the lost files. 2: done; 0: stopped (the tree built so
// far stays consistent, the entries not consumed stay in the table).
int BuildNtfsTree(const ScanThreadParams& params, const std::string& volumeNodeName);
