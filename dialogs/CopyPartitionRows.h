// The row texts of the Copy Partition wizard's list: per present disk a blank
// row, the disk's name row, a blank separator row, then one row per partition
// record of the disk, in the same order as the disk engine's overview table.
#pragma once

#include <array>
#include <string>

inline constexpr int kCopyPartitionRows = 1024;
inline constexpr int kCopyPartitionColumns = 7;

struct CopyPartitionRow {
    std::array<std::string, kCopyPartitionColumns> texts;
    bool bold = false;
};

struct CopyPartitionRows {
    std::array<CopyPartitionRow, kCopyPartitionRows> rows;
    int count = 0;
};
