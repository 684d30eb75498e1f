// The row texts of the Copy Partition wizard's list: per present disk a blank
// row, the disk's name row, a blank separator row, then one row per partition
// record of the disk, in the same order as the disk engine's overview table,
// so a list row is also an overview row.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"

inline constexpr int kCopyPartitionColumns = 7;

struct CopyPartitionRow {
    std::array<std::string, kCopyPartitionColumns> texts;
    bool bold = false;
};

// The table holds as many rows as the disks need, so no system with many
// partitions runs past its end.
struct CopyPartitionRows {
    std::vector<CopyPartitionRow> rows;
    // Per disk number: its blank first row, name row and separator row; -1
    // for a disk that is not present.
    std::array<int, kDiskSlots> blankRow{};
    std::array<int, kDiskSlots> nameRow{};
    std::array<int, kDiskSlots> separatorRow{};

    // The text of a cell; empty outside the table.
    const std::string& Text(int row, int column) const;
};

// Fills the table from the disk engine's newest layout.
void FillCopyPartitionRows(CMyPartition& engine, CopyPartitionRows& table);
