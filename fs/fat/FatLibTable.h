// One FAT held in memory with its free and bad cluster counts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fs/fat/FatType.h"

namespace fat {

struct FatVolume;

struct FatEntryTable {
    std::vector<std::uint8_t> entries;  // little-endian entries by cluster number
    std::int64_t capacity = 0;          // entries
    int buffer_size = 0;                // bytes
    FatType kind = FatType::Fat16;
    std::int64_t cluster_count = 0;     // valid clusters are 2 .. cluster_count + 1
    std::int64_t free_count = 0;
    std::int64_t bad_count = 0;
    std::int64_t last_alloc = 1;
};
using FatEntryTablePtr = std::unique_ptr<FatEntryTable>;

// Room for `entries` rounded up to whole sectors; null for a bad sector size.
FatEntryTablePtr fat_table_create(FatType kind, std::uint64_t entries, int sector_size);
void fat_table_zero(FatEntryTable& table);
int fat_table_recount(FatEntryTable& table);
// The entry of a cluster; a cluster beyond the table is logged and reads as 0.
std::uint64_t fat_table_get(const FatEntryTable& table, std::int64_t cluster);
int fat_table_set(FatEntryTable& table, std::int64_t cluster, std::uint64_t value);
// Loads FAT copy `copy` of the volume; 1 or 0 (logged).
int fat_table_load(FatEntryTable& table, const FatVolume& volume, int copy, int sector_size);

}  // namespace fat
