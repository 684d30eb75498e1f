// A directory of an open FAT volume read one cluster (or the whole FAT16 root
// area) at a time, with its entries changed in place and written back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "format/fat/FatDirEntry.h"
#include "fs/fat/FatLibVolume.h"

namespace fat {

struct FatDirCursor {
    FatVolume* volume = nullptr;
    std::string path;  // ends with '\'
    bool fixed_root = false;
    bool dirty = false;
    bool at_end = false;
    std::vector<std::uint8_t> buffer;
    std::int64_t entry = -1;
    std::uint64_t cluster = 0;
    std::uint64_t next_cluster = 0;
    std::int64_t clusters_read = 0;  // a chain never holds more than the volume
    bool failed = false;             // the walk ended on an error, not at the end
};
using FatDirCursorPtr = std::unique_ptr<FatDirCursor>;

// First cluster 0 on a FAT16 volume opens the root area; null (logged) when
// the first cluster cannot be read.
FatDirCursorPtr fat_dir_open(FatVolume& volume, std::uint64_t first_cluster, const std::string& path, int sector_size);
// The next 32-byte entry, or an empty span at the end or after an error. A
// changed entry must be marked with fat_dir_mark_dirty before moving on.
std::span<std::uint8_t> fat_dir_next(FatDirCursor& cursor);
int fat_dir_load_next(FatDirCursor& cursor);
FatDirCursorPtr fat_dir_open_sub(const FatDirCursor& cursor, const DirEntry& entry, int sector_size);
void fat_dir_mark_dirty(FatDirCursor& cursor);
// Writes the root area or the buffer's cluster back; 1 or 0.
int fat_dir_flush(FatDirCursor& cursor);
// Flushes a changed buffer and frees the cursor; 0, with the cursor kept,
// when the flush fails.
int fat_dir_close(FatDirCursorPtr& cursor);

// "NAME.EXT" from the raw 8.3 field, each part cut at its first blank or 0.
std::string fat_dir_entry_name(const DirEntry& entry);
std::int64_t fat_dir_entry_cluster(const DirEntry& entry, const FatVolume& volume);
// Stores a first cluster into a raw 32-byte entry (the high word on FAT32 only).
void fat_dir_entry_store_cluster(std::span<std::uint8_t> entry, const FatVolume& volume, std::int64_t cluster);

// Writes zeros over the FAT16 root area; 1, or 0 when a sector could not be
// written.
int fat_clear_root_dir(FatVolume& volume);

}  // namespace fat
