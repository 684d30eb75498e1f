// One FAT held in memory with its free and bad cluster counts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "format/fat/FatType.h"

namespace fat {

struct FatVolume;

struct FatEntryTable {
    std::vector<std::uint8_t> entries;  // little-endian entries by cluster number
    std::int64_t capacity = 0;          // entries
    int buffer_size = 0;                // bytes
    FatType kind = FatType::Fat16;
    std::int64_t cluster_count = 0;  // valid clusters are 2 .. cluster_count + 1
    std::int64_t free_count = 0;
    std::int64_t bad_count = 0;
    std::int64_t last_alloc = 1;
};
using FatEntryTablePtr = std::unique_ptr<FatEntryTable>;

// Room for `entries` rounded up to whole sectors; null for a bad sector size.
FatEntryTablePtr fat_table_create(FatType kind, std::uint64_t entries, int sector_size);
void fat_table_zero(FatEntryTable& table);
// Takes `count` clusters (0 when they would not fit the capacity) and recounts.
int fat_table_resize(FatEntryTable& table, std::int64_t count);
int fat_table_recount(FatEntryTable& table);
// The entry of a cluster; a cluster beyond the table is logged and reads as 0.
std::uint64_t fat_table_get(const FatEntryTable& table, std::int64_t cluster);
int fat_table_set(FatEntryTable& table, std::int64_t cluster, std::uint64_t value);
// What a value means: free, the bad mark, or end of chain (the bad mark and
// everything above it).
bool fat_table_is_free(std::uint64_t value);
bool fat_table_is_bad(const FatEntryTable& table, std::uint64_t value);
bool fat_table_is_eof(const FatEntryTable& table, std::uint64_t value);
// What a cluster's entry says of it.
bool fat_table_is_available(const FatEntryTable& table, std::int64_t cluster);
bool fat_table_cluster_is_bad(const FatEntryTable& table, std::int64_t cluster);
bool fat_table_is_in_use(const FatEntryTable& table, std::int64_t cluster);

// In-memory markers (nothing reaches the disk); 0 on FAT12 tables.
int fat_table_mark_end(FatEntryTable& table, std::int64_t cluster);
int fat_table_mark_bad(FatEntryTable& table, std::int64_t cluster);
int fat_table_set_free(FatEntryTable& table, std::int64_t cluster);
// A free cluster after the last one handed out, or 0 (logged) when none is.
std::int64_t fat_table_alloc(FatEntryTable& table);
// 1 when both describe the same clusters with the same entries.
int fat_table_equal(const FatEntryTable& a, const FatEntryTable& b);

// Loads FAT copy `copy` of the volume; 1 or 0 (logged).
int fat_table_load(FatEntryTable& table, const FatVolume& volume, int copy, int sector_size);
// Writes the table as FAT copy `copy` of the volume; 1, or 0 when the FAT
// does not fit the table or the write fails.
int fat_table_store_copy(const FatEntryTable& table, const FatVolume& volume, int copy, int sector_size);
// Writes every copy in order, stopping at the first that fails.
int fat_table_store_all(const FatEntryTable& table, const FatVolume& volume, int sector_size);
// 1 when every further FAT copy loads and equals the loaded table.
int fat_compare_copies(const FatVolume& volume, int sector_size);

}  // namespace fat
