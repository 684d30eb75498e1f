#include "fs/fat/FatLibAccount.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <vector>

#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibClusters.h"

namespace fat {

namespace {

bool allZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Raises an Error report with Ignore and Cancel whose text names the file;
// true when it is ignored. Any other answer fails the walk with the text in
// the error log.
bool ignored(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

bool ignored(const char* format, ...) {
    char text[fslog::kErrorMessageBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (fat_report(kFatSeverityError, kFatAnswerIgnore | kFatAnswerCancel, text) == kFatAnswerIgnore) return true;
    fat_fail(text);
    return false;
}

// A file's data needs exactly the clusters that hold its size: a chain that
// stops short loses the end of the file, one that runs on holds clusters the
// file does not use. Both are reported; true when the walk may go on.
bool chainFitsSize(const FatVolumeInfo& info, const std::string& path, std::int64_t size_sectors,
                   std::int64_t counted) {
    const std::int64_t needed = (size_sectors + info.cluster_sectors - 1) / info.cluster_sectors;
    if (needed == counted) return true;
    const std::int64_t sector_bytes = sectorSizeOf(info);
    const auto kib = [sector_bytes](std::int64_t sectors) {
        return static_cast<long long>(sectors * sector_bytes / 1024);
    };
    return ignored("%s is %lldk, but it has %lld clusters (%lldk).", path.c_str(), kib(size_sectors),
                   static_cast<long long>(counted), kib(counted * info.cluster_sectors));
}

// The part of a file's last cluster its data uses, in 64ths; a full cluster
// is 0 (64 does not fit the six bits and would spill into the owner).
std::uint32_t usedUnits(std::int64_t size_sectors, std::int64_t cluster_sectors) {
    std::int64_t rest = size_sectors % cluster_sectors;
    if (rest == 0) rest = cluster_sectors;
    return static_cast<std::uint32_t>((rest * 64 + cluster_sectors - 1) / cluster_sectors) & kUsedMask;
}

// Whether the chain from `first` reaches `cluster` within `steps` clusters
// (a chain that runs outside the volume or ends stops the search).
bool chainReaches(const FatVolumeInfo& info, std::uint64_t first, std::int64_t steps, std::uint64_t cluster) {
    const FatEntryTable& table = *info.table;
    const auto count = static_cast<std::uint64_t>(info.cluster_count);
    std::uint64_t c = first;
    for (std::int64_t i = 0; i < steps && c >= 2 && c < count + 2; ++i) {
        if (c == cluster) return true;
        c = fat_table_get(table, static_cast<std::int64_t>(c));
    }
    return false;
}

// The path of the first file or directory, in the order the accounting
// walks them, whose chain holds `cluster`; "" when none does. Only reads.
std::string holderOf(FatVolume& volume, std::uint64_t cluster) {
    const FatVolumeInfo& info = volume.info;
    const bool fat32 = info.kind == FatType::Fat32;
    const std::int64_t steps = info.cluster_count;
    const auto root = static_cast<std::uint64_t>(info.root_cluster);
    if (fat32 && chainReaches(info, root, steps, cluster)) return "\\";
    const int sectorSize = sectorSizeOf(info);
    // Each directory is opened once, by its first cluster: the accounting
    // stopped at a cluster claimed twice, so the tree may lead back into
    // itself, and a walk that followed it would never end.
    std::set<std::uint64_t> opened{fat32 ? root : 0};
    std::vector<FatDirCursorPtr> open;
    if (FatDirCursorPtr top = fat_dir_open(volume, fat32 ? root : 0, "\\", sectorSize)) open.push_back(std::move(top));
    while (!open.empty()) {
        FatDirCursor& dir = *open.back();
        const auto raw = fat_dir_next(dir);
        if (raw.empty() || allZero(raw)) {
            open.pop_back();
            continue;
        }
        const auto entry = decodeDirEntry(raw, 0);
        if (!entry || entry->name[0] == 0 || entry->name[0] == kDeletedMarker || entry->name[0] == '.') continue;
        if (!entry->isFile() && !entry->isDirectory()) continue;
        const auto first = static_cast<std::uint64_t>(fat_dir_entry_cluster(*entry, volume));
        if (chainReaches(info, first, steps, cluster)) return dir.path + fat_dir_entry_name(*entry);
        if (!entry->isDirectory() || !opened.insert(first).second) continue;
        if (FatDirCursorPtr sub = fat_dir_open_sub(dir, *entry, sectorSize)) open.push_back(std::move(sub));
    }
    return "";
}

// A cluster claimed twice: by this chain before (a loop), or by another file.
int claimedTwice(FatVolume& volume, const std::string& path, std::int64_t first, std::int64_t counted,
                 std::uint64_t cluster) {
    if (chainReaches(volume.info, static_cast<std::uint64_t>(first), counted, cluster)) {
        fslog::LogMessage(
            "Bad FAT: the chain of %s loops back to its cluster %lld.  You should run dosfsck or scandisk.",
            path.c_str(), static_cast<long long>(cluster));
        return 0;
    }
    const std::string other = holderOf(volume, cluster);
    fslog::LogMessage("Bad FAT: cluster %lld is cross-linked for %s and %s.  You should run dosfsck or scandisk.",
                      static_cast<long long>(cluster), path.c_str(), other.empty() ? "another file" : other.c_str());
    return 0;
}

}  // namespace

int fat_account_chain(FatVolume& volume, const std::string& path, std::int64_t first, std::uint32_t owner,
                      std::int64_t size_sectors) {
    FatVolumeInfo& info = volume.info;
    if (!info.table || info.cluster_info.size() != static_cast<std::size_t>(info.cluster_count) + 2) return 0;
    const FatEntryTable& table = *info.table;
    if (fat_table_is_eof(table, static_cast<std::uint64_t>(first)))
        return ignored("Bad directory entry for %s: first cluster is the end of file marker.", path.c_str()) ? 1 : 0;
    std::int64_t counted = 0;
    std::int64_t last = 0;
    // Every cluster is claimed as it is passed, so a chain that loops meets
    // its own claim: at most cluster count steps.
    for (std::uint64_t c = static_cast<std::uint64_t>(first); !fat_table_is_eof(table, c);) {
        if (c == 0) {
            fslog::LogMessage("Bad FAT: unterminated chain for %s. " FSLOG_CHECK_ADVICE "\n", path.c_str());
            return 0;
        }
        if (c < 2 || c >= static_cast<std::uint64_t>(info.cluster_count) + 2) {
            fslog::LogMessage(
                "Bad FAT: cluster %lld outside filesystem in chain for %s.  You should run dosfsck or "
                "scandisk.",
                static_cast<long long>(c), path.c_str());
            return 0;
        }
        if (fat_cluster_owner(volume, static_cast<std::int64_t>(c)) != kOwnerNone)
            return claimedTwice(volume, path, first, counted, c);
        if (owner == kOwnerDirectory) ++info.dir_clusters;
        info.cluster_info[c] = owner << kOwnerShift;
        ++counted;
        last = static_cast<std::int64_t>(c);
        c = fat_table_get(table, static_cast<std::int64_t>(c));
    }
    if (owner == kOwnerFile && !chainFitsSize(info, path, size_sectors, counted)) return 0;
    if (last != 0) info.cluster_info[static_cast<std::size_t>(last)] |= usedUnits(size_sectors, info.cluster_sectors);
    return 1;
}

int fat_account_directory(FatDirCursorPtr cursor, int sector_size) {
    if (!cursor || sector_size <= 0) return 0;
    FatVolume& volume = *cursor->volume;
    // Depth first as the tree nests, held on the heap: the depth of a
    // hostile tree is bounded by its directory clusters, not by the stack.
    std::vector<FatDirCursorPtr> open;
    open.push_back(std::move(cursor));
    while (!open.empty()) {
        FatDirCursor& dir = *open.back();
        const auto raw = fat_dir_next(dir);
        if (volume.maint_done != nullptr) ++*volume.maint_done;
        if (raw.empty() || allZero(raw)) {
            if (dir.failed) return 0;
            open.pop_back();
            continue;
        }
        const auto entry = decodeDirEntry(raw, 0);
        if (!entry || entry->name[0] == 0 || entry->name[0] == kDeletedMarker || entry->name[0] == '.') continue;
        if (!entry->isFile() && !entry->isDirectory()) continue;
        const std::int64_t first = fat_dir_entry_cluster(*entry, volume);
        if (first == 0 || fat_table_is_eof(*volume.info.table, static_cast<std::uint64_t>(first))) continue;
        const std::string path = dir.path + fat_dir_entry_name(*entry);
        if (entry->isFile()) {
            const std::int64_t sectors = (std::int64_t{entry->size} + sector_size - 1) / sector_size;
            if (!fat_account_chain(volume, path, first, kOwnerFile, sectors)) return 0;
            continue;
        }
        if (!fat_account_chain(volume, path, first, kOwnerDirectory, 0)) return 0;
        FatDirCursorPtr sub = fat_dir_open_sub(dir, *entry, sector_size);
        if (!sub) return 0;
        open.push_back(std::move(sub));
    }
    return 1;
}

int fat_account_all(FatVolume& volume, int sector_size) {
    FatVolumeInfo& info = volume.info;
    if (!info.table || info.cluster_count < 1) return 0;
    info.cluster_info.assign(static_cast<std::size_t>(info.cluster_count) + 2, 0);
    info.dir_clusters = 0;
    const bool fat32 = info.kind == FatType::Fat32;
    if (fat32 && !fat_account_chain(volume, "\\", info.root_cluster, kOwnerDirectory, 0)) return 0;
    FatDirCursorPtr root =
        fat_dir_open(volume, fat32 ? static_cast<std::uint64_t>(info.root_cluster) : 0, "\\", sector_size);
    if (!root || !fat_account_directory(std::move(root), sector_size)) return 0;
    info.lost_clusters = 0;
    // A cluster whose own entry is the bad mark but whose data a file still
    // holds keeps that owner.
    for (std::int64_t c = 2; c < info.cluster_count + 2; ++c) {
        if (fat_table_cluster_is_bad(*info.table, c) && fat_cluster_owner(volume, c) == kOwnerNone)
            info.cluster_info[static_cast<std::size_t>(c)] = kOwnerBad << kOwnerShift;
        info.lost_clusters += fat_cluster_is_lost(volume, c) ? 1 : 0;
    }
    return 1;
}

std::uint32_t fat_cluster_owner(const FatVolume& volume, std::int64_t cluster) {
    const auto& words = volume.info.cluster_info;
    if (cluster < 0 || static_cast<std::uint64_t>(cluster) >= words.size()) return kOwnerNone;
    return (words[static_cast<std::size_t>(cluster)] >> kOwnerShift) & 3;
}

bool fat_cluster_is_lost(const FatVolume& volume, std::int64_t cluster) {
    return fat_table_is_in_use(*volume.info.table, cluster) && fat_cluster_owner(volume, cluster) == kOwnerNone;
}

std::int64_t fat_cluster_used_sectors(const FatVolume& volume, std::int64_t cluster) {
    if (fat_cluster_owner(volume, cluster) == kOwnerNone) return 0;
    std::uint32_t units = volume.info.cluster_info[static_cast<std::size_t>(cluster)] & kUsedMask;
    if (units == 0) units = 64;
    return units * volume.info.cluster_sectors / 64;
}

std::uint32_t fat_fragment_owner(const FatVolume& volume, std::int64_t fragment) {
    const FatVolumeInfo& info = volume.info;
    if (info.fragment_sectors <= 0 || fragment < 0 || fragment >= info.fragment_count) return kOwnerNone;
    const std::int64_t sector = info.data_start + fragment * info.fragment_sectors;
    const std::int64_t cluster = fat_sector_owner_cluster(volume, sector);
    const std::uint32_t owner = fat_cluster_owner(volume, cluster);
    if (owner != kOwnerFile && owner != kOwnerDirectory) return owner;
    const std::int64_t place = (sector - fat_cluster_first_sector(volume, cluster)) / info.fragment_sectors;
    const std::int64_t used = fat_cluster_used_sectors(volume, cluster);
    return (used - 1) / info.fragment_sectors < place ? kOwnerNone : owner;
}

}  // namespace fat
