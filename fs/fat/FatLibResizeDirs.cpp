// The resize's directory rewrite: the root entries carried into the new root
// (area or chain), then every entry's first cluster turned into its new one,
// directory by directory down the tree.
#include <algorithm>
#include <vector>

#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibDir.h"
#include "fs/fat/FatLibResize.h"

namespace fat {

namespace {

bool isLongNamePiece(std::span<const std::uint8_t> raw) { return (raw[11] & kAttrLongNameMask) == kAttrLongName; }

// The first cluster as the old file system stored it (FAT16 keeps other data
// in the high word): every entry was copied from there unchanged.
std::int64_t oldClusterOf(const FatResizeContext& context, std::span<const std::uint8_t> raw) {
    const std::int64_t low = *platform::le16(raw, 26);
    const std::int64_t high = *platform::le16(raw, 20);
    return context.old_volume->info.kind == FatType::Fat32 ? (high << 16) | low : low;
}

// The new first cluster for an old one; -1 to leave the entry as it is.
std::int64_t newClusterFor(const FatResizeContext& context, std::int64_t cluster) {
    const FatVolumeInfo& old = context.old_volume->info;
    const FatVolumeInfo& info = context.new_volume->info;
    // ".." of a top folder may name the FAT32 root, which a FAT16 root is not.
    if (old.kind == FatType::Fat32 && cluster == old.root_cluster)
        return info.kind == FatType::Fat32 ? info.root_cluster : 0;
    if (cluster < 2 || cluster >= old.cluster_count + 2) return -1;
    return fat_resize_new_cluster(context, cluster);
}

bool isSubdirectory(std::span<const std::uint8_t> raw) {
    const std::uint8_t attributes = raw[11];
    return raw[0] != kDeletedMarker && raw[0] != '.' && (attributes & kAttrDirectory) != 0 &&
           (attributes & kAttrVolumeLabel) == 0;
}

// Remaps one entry; the new cluster of a folder to walk into, else 0.
std::int64_t remapEntry(FatResizeContext& context, FatDirCursor& dir, std::span<std::uint8_t> raw) {
    if (isLongNamePiece(raw)) return 0;
    const bool converted = context.old_volume->info.kind != context.new_volume->info.kind;
    const std::int64_t cluster = oldClusterOf(context, raw);
    const std::int64_t mapped = cluster == 0 ? 0 : newClusterFor(context, cluster);
    if (mapped < 0 || (cluster == 0 && !converted)) return 0;
    fat_dir_entry_store_cluster(raw, *context.new_volume, mapped);
    // The high word means nothing on FAT16; a FAT32 reader must find it clear.
    if (converted) platform::putLe16(raw, 20, static_cast<std::uint16_t>(mapped >> 16));
    fat_dir_mark_dirty(dir);
    return isSubdirectory(raw) && mapped >= 2 ? mapped : 0;
}

void clearEntry(FatDirCursor& dir, std::span<std::uint8_t> raw) {
    for (std::uint8_t& b : raw) {
        if (b == 0) continue;
        b = 0;
        fat_dir_mark_dirty(dir);
    }
}

// Every directory below `root` with its entries' first clusters made new,
// and whatever follows a directory's end entry cleared to its last entry.
int remapTree(FatResizeContext& context, FatDirCursorPtr root) {
    if (!root) return 0;
    struct Open {
        FatDirCursorPtr cursor;
        bool ended = false;
    };
    std::vector<Open> open;
    open.push_back({std::move(root), false});
    while (!open.empty()) {
        Open& top = open.back();
        FatDirCursor& dir = *top.cursor;
        const std::span<std::uint8_t> raw = fat_dir_next(dir);
        if (raw.empty()) {
            if (dir.failed || !fat_dir_close(top.cursor)) return 0;
            open.pop_back();
            continue;
        }
        if (top.ended || raw[0] == 0) {
            clearEntry(dir, raw);
            top.ended = true;
            continue;
        }
        const std::int64_t sub = remapEntry(context, dir, raw);
        if (sub == 0) continue;
        const auto entry = decodeDirEntry(raw, 0);
        FatDirCursorPtr cursor = fat_dir_open(*context.new_volume, static_cast<std::uint64_t>(sub),
                                              dir.path + fat_dir_entry_name(*entry) + "\\", context.sector_size);
        if (!cursor) return 0;
        open.push_back({std::move(cursor), false});
    }
    return 1;
}

// The old root's entries written into the new FAT16 root area.
int fillRootArea(FatResizeContext& context) {
    const FatVolume& fresh = *context.new_volume;
    const FatVolumeInfo& info = fresh.info;
    std::vector<std::uint8_t> area(static_cast<std::size_t>(info.root_dir_sectors * context.sector_size), 0);
    const auto& entries = context.old_root_entries;
    std::copy_n(entries.begin(), std::min(entries.size(), area.size()), area.begin());
    return fat_range_write(fresh.range, area, info.root_dir_start, info.root_dir_sectors) ==
                   static_cast<std::int64_t>(area.size())
               ? 1
               : 0;
}

// The old root's entries written into the new FAT32 root chain.
int fillRootChain(FatResizeContext& context) {
    FatVolume& fresh = *context.new_volume;
    FatDirCursorPtr root =
        fat_dir_open(fresh, static_cast<std::uint64_t>(fresh.info.root_cluster), "\\", context.sector_size);
    if (!root) return 0;
    const auto& entries = context.old_root_entries;
    for (std::size_t at = 0; at < entries.size(); at += kDirEntryBytes) {
        const std::span<std::uint8_t> raw = fat_dir_next(*root);
        if (raw.empty()) return 0;
        std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>(at), kDirEntryBytes, raw.begin());
        fat_dir_mark_dirty(*root);
    }
    return fat_dir_close(root);
}

}  // namespace

int fat_resize_rewrite_dirs(FatResizeContext& context) {
    FatVolume& fresh = *context.new_volume;
    const FatType from = context.old_volume->info.kind, to = fresh.info.kind;
    if (to == FatType::Fat16) {
        if (!fillRootArea(context)) return 0;
        return remapTree(context, fat_dir_open(fresh, 0, "\\", context.sector_size));
    }
    if (from == FatType::Fat16 && !fillRootChain(context)) return 0;
    return remapTree(
        context, fat_dir_open(fresh, static_cast<std::uint64_t>(fresh.info.root_cluster), "\\", context.sector_size));
}

}  // namespace fat
