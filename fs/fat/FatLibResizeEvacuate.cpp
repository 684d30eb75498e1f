#include "fs/fat/FatLibResizeEvacuate.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "format/fat/FatDirEntry.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibAccount.h"
#include "fs/fat/FatLibClusters.h"
#include "fs/fat/FatLibDir.h"

namespace fat {

namespace {

constexpr std::int64_t kMaxRunClusters = 64;

bool isDotName(std::span<const std::uint8_t> raw, bool two) {
    return raw[0] == '.' && raw[1] == (two ? '.' : ' ') && raw[2] == ' ';
}

// An entry that may name a chain: in use, neither a long-name piece nor the label.
bool namesChain(std::span<const std::uint8_t> raw) {
    const std::uint8_t attributes = raw[11];
    return raw[0] != 0 && raw[0] != kDeletedMarker && (attributes & kAttrLongNameMask) != kAttrLongName &&
           (attributes & kAttrVolumeLabel) == 0;
}

// The state of one move: which cluster goes where, and which directory
// each moved directory cluster belongs to.
struct Move {
    FatResizeStages& stages;
    FatVolume& volume;
    const FatChainIndex& index;
    std::unordered_map<std::int64_t, std::int64_t> to;              // moved -> target
    std::unordered_map<std::int64_t, const FatChainRecord*> dirOf;  // moved directory cluster -> its directory
    std::vector<bool> dirty;                                        // FAT sectors to write

    std::int64_t mapped(std::int64_t cluster) const {
        const auto it = to.find(cluster);
        return it == to.end() ? cluster : it->second;
    }
    bool moves(std::int64_t cluster) const { return to.count(cluster) != 0; }
    int ss() const { return stages.sector_size; }
};

// The directories that own moved clusters, cluster by cluster.
void findMovedDirectories(Move& move) {
    const FatEntryTable& table = *move.volume.info.table;
    for (const FatChainRecord& record : move.index.chains) {
        if (!record.directory) continue;
        std::uint64_t c = static_cast<std::uint64_t>(record.first);
        for (std::int64_t steps = 0; steps <= move.volume.info.cluster_count && !fat_table_is_eof(table, c); ++steps) {
            if (c < 2 || c >= static_cast<std::uint64_t>(move.volume.info.cluster_count) + 2) break;
            const auto cluster = static_cast<std::int64_t>(c);
            if (move.moves(cluster)) move.dirOf[cluster] = &record;
            c = fat_table_get(table, cluster);
        }
    }
}

// A moved directory cluster's entries point at the moved clusters' copies.
void turnEntries(const Move& move, const FatChainRecord& dir, std::span<std::uint8_t> cluster) {
    for (std::size_t at = 0; at + kDirEntryBytes <= cluster.size(); at += kDirEntryBytes) {
        const auto raw = cluster.subspan(at, kDirEntryBytes);
        if (!namesChain(raw)) continue;
        const auto entry = decodeDirEntry(raw, 0);
        if (!entry) continue;
        std::int64_t now = fat_dir_entry_cluster(*entry, move.volume);
        if (isDotName(raw, false)) now = dir.first;
        else if (isDotName(raw, true)) now = dir.parent;
        if (now == 0 || !move.moves(now)) continue;
        fat_dir_entry_store_cluster(raw, move.volume, move.mapped(now));
    }
}

// Step 1: every moved cluster's bytes at its target, a run at a time.
FatError copyClusters(Move& move, const std::vector<std::int64_t>& moved, const std::vector<std::int64_t>& targets) {
    const FatVolume& volume = move.volume;
    const auto clusterBytes = static_cast<std::size_t>(volume.info.cluster_size);
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = 0; i < moved.size();) {
        std::size_t j = i + 1;
        while (j < moved.size() && static_cast<std::int64_t>(j - i) < kMaxRunClusters && moved[j] == moved[j - 1] + 1 &&
               targets[j] == targets[j - 1] + 1)
            ++j;
        const auto count = static_cast<std::int64_t>(j - i);
        buffer.assign(static_cast<std::size_t>(count) * clusterBytes, 0);
        if (!fat_clusters_read(volume, buffer, moved[i], count)) return FatError::ReadFailed;
        for (std::size_t k = i; k < j; ++k) {
            const auto dir = move.dirOf.find(moved[k]);
            if (dir == move.dirOf.end()) continue;
            turnEntries(move, *dir->second, std::span(buffer).subspan((k - i) * clusterBytes, clusterBytes));
        }
        if (!fat_clusters_write(volume, buffer, targets[i], count)) return fat_log_error(FatError::WriteFailed);
        i = j;
    }
    return FatError::None;
}

void setEntry(Move& move, std::int64_t cluster, std::uint64_t value) {
    FatEntryTable& table = *move.volume.info.table;
    if (fat_table_get(table, cluster) == value) return;
    fat_table_set(table, cluster, value);
    const std::int64_t width = table.kind == FatType::Fat32 ? 4 : 2;
    move.dirty[static_cast<std::size_t>(cluster * width / move.ss())] = true;
}

// Writes the FAT sectors changed since the last flush, a run at a time.
FatError flushFat(Move& move) {
    auto& dirty = move.dirty;
    for (std::size_t s = 0; s < dirty.size();) {
        if (!dirty[s]) {
            ++s;
            continue;
        }
        std::size_t e = s;
        while (e < dirty.size() && dirty[e]) dirty[e++] = false;
        if (!fat_stage_write_old_fat(move.stages, static_cast<std::int64_t>(s), static_cast<std::int64_t>(e)))
            return fat_log_error(FatError::WriteFailed);
        s = e;
    }
    return FatError::None;
}

std::uint64_t mappedValue(const Move& move, std::uint64_t value) {
    const std::int64_t count = move.volume.info.cluster_count;
    if (value < 2 || value >= static_cast<std::uint64_t>(count) + 2) return value;
    return static_cast<std::uint64_t>(move.mapped(static_cast<std::int64_t>(value)));
}

// Step 3: the directory entries outside the moved clusters that name a moved
// first cluster, one directory cluster (or root sector) per write.
FatError turnDirectoryEntries(Move& move) {
    FatVolume& volume = move.volume;
    const FatVolumeInfo& info = volume.info;
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<const FatChainRecord*>> bySector;
    for (const FatChainRecord& record : move.index.chains) {
        if (record.entry < 0 || !move.moves(record.first) || move.moves(record.entry_cluster)) continue;
        const std::int64_t perSector = move.ss() / static_cast<std::int64_t>(kDirEntryBytes);
        // A directory cluster is rewritten whole; the FAT16 root area a sector at a time.
        const std::int64_t part = record.entry_cluster == 0 ? record.entry / perSector : 0;
        bySector[{record.entry_cluster, part}].push_back(&record);
    }
    for (const auto& [where, records] : bySector) {
        const auto [cluster, part] = where;
        const bool rootArea = cluster == 0;
        const std::int64_t perSector = move.ss() / static_cast<std::int64_t>(kDirEntryBytes);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(rootArea ? move.ss() : info.cluster_size));
        const std::int64_t sector = info.root_dir_start + part;
        const bool read =
            rootArea ? fat_range_read(volume.range, buffer, sector, 1) : fat_cluster_read(volume, buffer, cluster);
        if (!read) return FatError::ReadFailed;
        for (const FatChainRecord* record : records) {
            const std::int64_t at = (rootArea ? record->entry % perSector : record->entry) * kDirEntryBytes;
            const auto raw = std::span(buffer).subspan(static_cast<std::size_t>(at), kDirEntryBytes);
            fat_dir_entry_store_cluster(raw, volume, move.mapped(record->first));
        }
        const bool written = rootArea ? fat_range_write(volume.range, buffer, sector, 1) == move.ss()
                                      : fat_cluster_write(volume, buffer, cluster) == 1;
        if (!written) return fat_log_error(FatError::WriteFailed);
    }
    return FatError::None;
}

}  // namespace

std::optional<FatChainIndex> fat_chain_index(FatVolume& volume, int sector_size) {
    const FatVolumeInfo& info = volume.info;
    const bool fat32 = info.kind == FatType::Fat32;
    FatChainIndex index;
    if (fat32) index.chains.push_back({info.root_cluster, 0, 0, -1, true});
    struct Open {
        FatDirCursorPtr cursor;
        std::int64_t first;  // as ".." names it: 0 for the root directory
    };
    std::vector<Open> open;
    FatDirCursorPtr root =
        fat_dir_open(volume, fat32 ? static_cast<std::uint64_t>(info.root_cluster) : 0, "\\", sector_size);
    if (!root) return std::nullopt;
    open.push_back({std::move(root), 0});
    while (!open.empty()) {
        FatDirCursor& dir = *open.back().cursor;
        const std::int64_t parent = open.back().first;
        const auto raw = fat_dir_next(dir);
        if (raw.empty()) {
            if (dir.failed) return std::nullopt;
            open.pop_back();
            continue;
        }
        const auto entry = decodeDirEntry(raw, 0);
        if (!entry || !namesChain(raw) || raw[0] == '.' || (!entry->isFile() && !entry->isDirectory())) continue;
        const std::int64_t first = fat_dir_entry_cluster(*entry, volume);
        if (first < 2 || first >= info.cluster_count + 2) continue;
        const std::int64_t where = dir.fixed_root ? 0 : static_cast<std::int64_t>(dir.cluster);
        index.chains.push_back({first, parent, where, dir.entry, entry->isDirectory()});
        if (!entry->isDirectory()) continue;
        FatDirCursorPtr sub = fat_dir_open_sub(dir, *entry, sector_size);
        if (!sub) return std::nullopt;
        open.push_back({std::move(sub), first});
    }
    return index;
}

std::vector<std::int64_t> fat_evacuation_closure(const FatChainIndex& index, const FatVolume& volume,
                                                 std::vector<std::int64_t> clusters) {
    std::unordered_set<std::int64_t> in(clusters.begin(), clusters.end());
    std::multimap<std::int64_t, const FatChainRecord*> children;  // by the parent's first cluster
    std::vector<const FatChainRecord*> todo;
    for (const FatChainRecord& record : index.chains) {
        if (!record.directory) continue;
        if (record.parent != 0) children.emplace(record.parent, &record);
        if (record.entry >= 0 && in.count(record.first) != 0) todo.push_back(&record);
    }
    const FatEntryTable& table = *volume.info.table;
    const auto count = static_cast<std::uint64_t>(volume.info.cluster_count);
    while (!todo.empty()) {
        const FatChainRecord* dir = todo.back();
        todo.pop_back();
        const auto [from, to] = children.equal_range(dir->first);
        if (from == to) continue;
        // The entries naming its subdirectories change with it in one
        // switch: the whole directory moves.
        std::uint64_t c = static_cast<std::uint64_t>(dir->first);
        for (std::uint64_t steps = 0; steps <= count && c >= 2 && c < count + 2; ++steps) {
            in.insert(static_cast<std::int64_t>(c));
            c = fat_table_get(table, static_cast<std::int64_t>(c));
        }
        for (auto it = from; it != to; ++it) {
            in.insert(it->second->first);
            todo.push_back(it->second);
        }
        children.erase(from, to);
    }
    clusters.assign(in.begin(), in.end());
    std::sort(clusters.begin(), clusters.end());
    return clusters;
}

FatError fat_resize_evacuate(FatResizeStages& stages, const FatChainIndex& index,
                             const std::vector<std::int64_t>& moved, const std::vector<std::int64_t>& targets) {
    if (moved.empty()) return FatError::None;
    FatVolume& volume = *stages.old_volume;
    FatEntryTable& table = *volume.info.table;
    Move move{stages, volume, index, {}, {}, std::vector<bool>(static_cast<std::size_t>(volume.info.fat_sectors))};
    for (std::size_t i = 0; i < moved.size(); ++i) move.to[moved[i]] = targets[i];
    findMovedDirectories(move);
    // Lost clusters taken as targets (a stopped resize's marks) are freed
    // first, every lost one with them: none then leads into a moved chain's
    // copy. The flush after the chains puts the frees on the medium before
    // anything points at the copies.
    if (std::any_of(targets.begin(), targets.end(), [&](std::int64_t t) { return fat_cluster_is_lost(volume, t); })) {
        for (std::int64_t c = 2; c < volume.info.cluster_count + 2; ++c)
            if (fat_cluster_is_lost(volume, c)) setEntry(move, c, 0);
    }
    if (const FatError copied = copyClusters(move, moved, targets); copied != FatError::None) return copied;
    // Step 2: the copies chained like the clusters they copy, owned by nothing yet.
    for (const std::int64_t m : moved) setEntry(move, move.mapped(m), mappedValue(move, fat_table_get(table, m)));
    if (const FatError chained = flushFat(move); chained != FatError::None) return chained;
    // The copies and their chains are on the medium before anything points at them.
    if (!fat_stage_flush(stages)) return fat_log_error(FatError::WriteFailed);
    // Step 3: every pointer to a moved cluster turned to its copy.
    for (std::int64_t x = 2; x < volume.info.cluster_count + 2; ++x) {
        if (move.moves(x)) continue;
        const std::uint64_t value = fat_table_get(table, x);
        if (mappedValue(move, value) != value) setEntry(move, x, mappedValue(move, value));
    }
    if (const FatError turned = flushFat(move); turned != FatError::None) return turned;
    if (const FatError entries = turnDirectoryEntries(move); entries != FatError::None) return entries;
    if (volume.info.kind == FatType::Fat32 && move.moves(volume.info.root_cluster)) {
        volume.info.root_cluster = move.mapped(volume.info.root_cluster);
        if (!fat_stage_switch(stages, FatStage::OldOneFat)) return fat_log_error(FatError::WriteFailed);
    }
    // No pointer to a moved cluster is left on the medium before the
    // cluster is freed. The frees themselves may land late: until then the
    // clusters are only lost ones, which nothing names.
    if (!fat_stage_flush(stages)) return fat_log_error(FatError::WriteFailed);
    // Step 4: the clusters left behind freed.
    for (const std::int64_t m : moved) setEntry(move, m, 0);
    return flushFat(move);
}

}  // namespace fat
