// The proposed layout of the Partition Recovery wizard: the ticked found
// partitions of a disk in start order with the free space around them, kept
// in the disk engine's found-partition list. The review map draws it and
// Finish queues it; both show and write the same partitions, kinds and
// drive letters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMyPartition;

// One ticked row of the wizard's result list: its label (column 0), file
// system (column 2) and first and last sector (columns 3 and 4).
struct TickedRow {
    std::string label;
    std::string fileSystem;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// The first sector the review and the writers use on every disk.
inline constexpr std::uint64_t kFirstUsableSector = 2048;
// Free space between two chosen partitions is shown from this many sectors
// on (next start - end above it).
inline constexpr std::uint64_t kShownGapSectors = 4000;

// Rebuilds the found-partition list of `disk` from the ticked rows, in row
// order (`diskStyle`: the style of the table the recovery writes, as
// CMyPartition::RecoveryTableStyle answers it). Returns 0, or
// -1 for a negative disk after the box "Invalid disk ID." captioned "Error!",
// the list unchanged. No tick leaves one unallocated record from sector 2048
// to the disk's end. Reads the disk, never writes it.
int BuildNewLayout(CMyPartition& engine, int disk, const std::vector<TickedRow>& ticked, int diskStyle);
