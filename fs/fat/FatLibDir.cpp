/*
 * Walks a directory through a cursor that holds one buffer: opening fills it, fat_dir_next hands
 * out windows into it and loads the next cluster of the chain when it runs out. Changes stay in
 * the buffer until a flush, which happens at the buffer's end or on closing, and there only if the
 * cursor was marked dirty. Dropping a cursor without fat_dir_close therefore loses the last
 * changes. After an empty span, `failed` tells an error from the end.
 */
#include "fs/fat/FatLibDir.h"

#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibClusters.h"

namespace fat {

namespace {

std::int64_t fsSectorSize(const FatVolumeInfo& info) { return info.cluster_size / info.cluster_sectors; }

}  // namespace

FatDirCursorPtr fat_dir_open(FatVolume& volume, std::uint64_t first_cluster, const std::string& path,
                             int /*sector_size*/) {
    const FatVolumeInfo& info = volume.info;
    auto cursor = std::make_unique<FatDirCursor>();
    cursor->volume = &volume;
    cursor->path = path;
    // On FAT32 a first cluster of 0 falls through to fat_dir_load_next and is refused, so its root
    // must be opened by its real cluster number.
    if (info.kind != FatType::Fat32 && first_cluster == 0) {
        cursor->fixed_root = true;
        cursor->buffer.resize(static_cast<std::size_t>(info.root_dir_sectors * fsSectorSize(info)));
        const std::int64_t factor = info.logical_factor;
        if (!cursor->buffer.empty() &&
            !fat_range_read(volume.range, cursor->buffer, info.root_dir_start * factor, info.root_dir_sectors * factor))
            return nullptr;
        return cursor;
    }
    cursor->buffer.resize(static_cast<std::size_t>(info.cluster_size));
    // The first cluster is queued like any later one, so it gets the same range and loop checks.
    cursor->next_cluster = first_cluster;
    if (!fat_dir_load_next(*cursor)) return nullptr;
    return cursor;
}

int fat_dir_load_next(FatDirCursor& cursor) {
    const FatVolumeInfo& info = cursor.volume->info;
    const std::uint64_t next = cursor.next_cluster;
    // Also stops a chain that runs into a free mark, as 0 is below 2.
    if (next < 2 || next >= static_cast<std::uint64_t>(info.cluster_count) + 2) {
        fslog::LogMessage("Cluster %lld in directory %s is outside filesystem!", static_cast<long long>(next),
                          cursor.path.c_str());
        return 0;
    }
    // On a volume of 100 clusters the 101st load is refused, since some cluster must have come up
    // twice.
    if (++cursor.clusters_read > info.cluster_count) {
        fslog::LogMessage("Directory %s loops back on itself.", cursor.path.c_str());
        return 0;
    }
    cursor.cluster = next;
    cursor.next_cluster = fat_table_get(*info.table, static_cast<std::int64_t>(next));
    // fat_dir_next steps before it reads, so -1 makes entry 0 the first one after opening.
    cursor.entry = -1;
    return fat_cluster_read(*cursor.volume, cursor.buffer, static_cast<std::int64_t>(next));
}

std::span<std::uint8_t> fat_dir_next(FatDirCursor& cursor) {
    if (cursor.at_end) return {};
    ++cursor.entry;
    // A 512-byte buffer holds entries 0 to 15: entry 15 needs 16 * 32 = 512 bytes and fits, entry
    // 16 needs 544.
    if (static_cast<std::size_t>(cursor.entry + 1) * kDirEntryBytes > cursor.buffer.size()) {
        const FatEntryTable& table = *cursor.volume->info.table;
        // Set ahead of the steps that can fail, so each early return leaves the walk finished; a
        // successful load takes it back.
        cursor.at_end = true;
        // The flush must precede the load, which replaces both the buffer and the cluster number
        // the flush writes to.
        if (cursor.dirty && !fat_dir_flush(cursor)) {
            cursor.failed = true;
            return {};
        }
        if (cursor.fixed_root || fat_table_is_eof(table, cursor.next_cluster)) return {};
        if (!fat_dir_load_next(cursor)) {
            cursor.failed = true;
            return {};
        }
        cursor.at_end = false;
        cursor.entry = 0;
    }
    // The window points into the buffer and is overwritten by the next load. Deleted entries and
    // end marks are handed out like the rest, for the caller to judge.
    return std::span<std::uint8_t>(cursor.buffer)
        .subspan(static_cast<std::size_t>(cursor.entry) * kDirEntryBytes, kDirEntryBytes);
}

FatDirCursorPtr fat_dir_open_sub(const FatDirCursor& cursor, const DirEntry& entry, int sector_size) {
    const std::int64_t first = fat_dir_entry_cluster(entry, *cursor.volume);
    // A FAT16 ".." entry with cluster 0 opens the root area here, so a recursive walk has to skip
    // the dot entries or it would never end.
    return fat_dir_open(*cursor.volume, static_cast<std::uint64_t>(first),
                        cursor.path + fat_dir_entry_name(entry) + "\\", sector_size);
}

void fat_dir_mark_dirty(FatDirCursor& cursor) { cursor.dirty = true; }

int fat_dir_flush(FatDirCursor& cursor) {
    const FatVolume& volume = *cursor.volume;
    const FatVolumeInfo& info = volume.info;
    int written = 0;
    if (cursor.fixed_root) {
        const std::int64_t factor = info.logical_factor;
        written = fat_range_write(volume.range, cursor.buffer, info.root_dir_start * factor,
                                  info.root_dir_sectors * factor) == static_cast<std::int64_t>(cursor.buffer.size());
    } else {
        written = fat_cluster_write(volume, cursor.buffer, static_cast<std::int64_t>(cursor.cluster));
    }
    // After a failure the mark stays, so a later fat_dir_close tries the write again.
    if (written) cursor.dirty = false;
    return written;
}

int fat_dir_close(FatDirCursorPtr& cursor) {
    if (cursor && cursor->dirty && !fat_dir_flush(*cursor)) return 0;
    cursor.reset();
    return 1;
}

std::string fat_dir_entry_name(const DirEntry& entry) {
    const auto part = [&](std::size_t from, std::size_t count) {
        std::string text;
        for (std::size_t i = from; i < from + count && entry.name[i] != ' ' && entry.name[i] != 0; ++i)
            text += static_cast<char>(entry.name[i]);
        return text;
    };
    std::string name = part(0, 8);
    // No extension, no dot: "BOOT    INI" gives "BOOT.INI", "DATA" padded with blanks gives
    // "DATA".
    if (entry.name[8] != ' ' && entry.name[8] != 0) {
        // Appended in two steps: "." + a temporary trips a false -Wrestrict of mingw's g++ 12 at -O3.
        name += '.';
        name += part(8, 3);
    }
    return name;
}

std::int64_t fat_dir_entry_cluster(const DirEntry& entry, const FatVolume& volume) {
    return entry.firstCluster(volume.info.kind == FatType::Fat32);
}

void fat_dir_entry_store_cluster(std::span<std::uint8_t> entry, const FatVolume& volume, std::int64_t cluster) {
    const auto value = static_cast<std::uint32_t>(cluster);
    // Cluster 0x00012345 is stored as 0x2345 at offset 26 and, on FAT32, 0x0001 at offset 20.
    platform::putLe16(entry, 26, static_cast<std::uint16_t>(value));
    if (volume.info.kind == FatType::Fat32) platform::putLe16(entry, 20, static_cast<std::uint16_t>(value >> 16));
}

int fat_clear_root_dir(FatVolume& volume) {
    const FatVolumeInfo& info = volume.info;
    // A FAT32 root is an ordinary cluster chain, so there is no fixed area to clear and this
    // counts as success.
    if (info.kind == FatType::Fat32) return 1;
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(fsSectorSize(info)), 0);
    const std::int64_t factor = info.logical_factor;
    for (std::int64_t s = 0; s < info.root_dir_sectors; ++s) {
        if (fat_range_write(volume.range, zeros, (info.root_dir_start + s) * factor, factor) ==
            static_cast<std::int64_t>(zeros.size()))
            continue;
        // A root area left half old is no root area: the caller stops.
        fat_report(kFatSeverityError, kFatAnswerIgnore | kFatAnswerCancel, "Error writing to the root directory.");
        return 0;
    }
    return 1;
}

}  // namespace fat
