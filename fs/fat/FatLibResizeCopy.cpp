// The resize's data copy: every fragment that cannot stay where it is (all
// directories, and file data outside the new data area) goes to a newly
// allocated cluster of the new file system. Only free space of the old file
// system is written here, so a failure leaves the old one whole.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibAccount.h"
#include "fs/fat/FatLibClusters.h"
#include "fs/fat/FatLibResize.h"

namespace fat {

namespace {

constexpr std::size_t kMaxBadClusters = 64;

// A new cluster for a copy, ended in the new FAT; 0 (logged) when none is free.
std::int64_t takeCluster(FatResizeContext& context) {
    FatEntryTable& table = *context.new_volume->info.table;
    const std::int64_t cluster = fat_table_alloc(table);
    if (cluster != 0) fat_table_mark_end(table, cluster);
    return cluster;
}

std::int64_t firstFragmentOf(const FatVolumeInfo& info, std::int64_t cluster) {
    return (cluster - 2) * info.fragments_per_cluster;
}

std::size_t fragmentBytes(const FatResizeContext& context) {
    return static_cast<std::size_t>(context.fragment_sectors * context.sector_size);
}

void advance(const FatResizeContext& context, std::int64_t fragments) {
    const auto sectors = static_cast<std::uint64_t>(fragments * context.fragment_sectors);
    if (context.progress.done != nullptr) *context.progress.done += sectors;
    if (context.progress.copy_progress != nullptr) *context.progress.copy_progress += sectors;
}

// Reads the marked fragments of one span into the old volume's work buffer,
// in one read when that goes, else one by one. A fragment that cannot be read
// stops the resize: its copy would hold something else than the file's data.
bool readSpan(FatResizeContext& context, const std::vector<std::int64_t>& marked) {
    const FatVolume& old = *context.old_volume;
    std::vector<std::uint8_t>& buffer = context.old_volume->info.work_buffer;
    const std::int64_t first = marked.front();
    fat_reports_suppress();
    const int whole = fat_fragments_read(old, buffer, first, marked.back() - first + 1);
    fat_reports_resume();
    if (whole) return true;
    const std::size_t bytes = fragmentBytes(context);
    for (const std::int64_t f : marked) {
        const auto part = std::span<std::uint8_t>(buffer).subspan(static_cast<std::size_t>(f - first) * bytes, bytes);
        if (fat_fragments_read(old, part, f, 1)) continue;
        fslog::LogMessage("Cluster %lld cannot be read.",
                          static_cast<long long>(f / old.info.fragments_per_cluster + 2));
        return false;
    }
    return true;
}

// Writes one fragment; a place that cannot be written is marked bad in the
// new FAT and the fragment goes to another. A device that keeps refusing
// writes is failing, not spotted with bad sectors: the resize stops there
// instead of trying every free cluster.
bool writeOne(FatResizeContext& context, std::span<const std::uint8_t> data, std::int64_t& place) {
    const FatVolume& fresh = *context.new_volume;
    while (!fat_fragments_write(fresh, data, place, 1)) {
        if (context.new_bad.size() >= kMaxBadClusters) {
            fat_fail(FatErrorText(FatError::WriteFailed));
            return false;
        }
        const std::int64_t bad = place / fresh.info.fragments_per_cluster + 2;
        fat_table_mark_bad(*fresh.info.table, bad);
        context.new_bad.push_back(bad);
        context.refused_sectors.push_back(fresh.range.device->refused_sector);
        const std::int64_t cluster = takeCluster(context);
        if (cluster == 0) return false;
        place = firstFragmentOf(fresh.info, cluster);
    }
    return true;
}

// Writes the marked fragments to their new places, one write per run of
// consecutive places, each run gathered in the new volume's work buffer.
bool writeSpan(FatResizeContext& context, const std::vector<std::int64_t>& marked, std::vector<std::int64_t>& places) {
    const std::size_t bytes = fragmentBytes(context);
    const std::vector<std::uint8_t>& source = context.old_volume->info.work_buffer;
    std::vector<std::uint8_t>& staging = context.new_volume->info.work_buffer;
    const std::int64_t first = marked.front();
    const auto sourceOf = [&](std::size_t k) {
        return std::span<const std::uint8_t>(source).subspan(static_cast<std::size_t>(marked[k] - first) * bytes,
                                                             bytes);
    };
    for (std::size_t i = 0; i < marked.size();) {
        std::size_t j = i;
        while (j + 1 < marked.size() && places[j + 1] == places[j] + 1) ++j;
        if ((j - i + 1) * bytes > staging.size()) return false;
        for (std::size_t k = i; k <= j; ++k) std::memcpy(staging.data() + (k - i) * bytes, sourceOf(k).data(), bytes);
        const auto run = static_cast<std::int64_t>(j - i + 1);
        if (!fat_fragments_write(*context.new_volume, staging, places[i], run)) {
            for (std::size_t k = i; k <= j; ++k)
                if (!writeOne(context, sourceOf(k), places[k])) return false;
        }
        advance(context, run);
        i = j + 1;
    }
    return true;
}

FatError copySpan(FatResizeContext& context, const std::vector<std::int64_t>& marked) {
    if (!readSpan(context, marked)) return FatError::ReadFailed;
    std::vector<std::int64_t> places;
    for (std::size_t k = 0; k < marked.size(); ++k) {
        const std::int64_t cluster = takeCluster(context);
        if (cluster == 0) return FatError::NoSpace;
        places.push_back(firstFragmentOf(context.new_volume->info, cluster));
    }
    if (!writeSpan(context, marked, places)) return FatError::WriteFailed;
    for (std::size_t k = 0; k < marked.size(); ++k)
        context.fragment_map[static_cast<std::size_t>(marked[k])] = places[k];
    context.copied += static_cast<std::int64_t>(marked.size());
    return FatError::None;
}

}  // namespace

FatError fat_resize_copy_data(FatResizeContext& context) {
    const FatVolume& old = *context.old_volume;
    const std::int64_t count = old.info.fragment_count;
    context.fragment_map.assign(static_cast<std::size_t>(count), -1);
    std::vector<bool> needed(static_cast<std::size_t>(count), false);
    std::int64_t total = 0;
    for (std::int64_t f = 0; f < count; ++f) {
        const auto at = static_cast<std::size_t>(f);
        context.fragment_map[at] = fat_resize_map_fragment(context, f);
        const std::uint32_t owner = fat_fragment_owner(old, f);
        needed[at] = owner == kOwnerDirectory || (owner == kOwnerFile && context.fragment_map[at] < 0);
        total += needed[at];
    }
    fat_timer_set_stage(context.progress.timer, "moving data");
    const auto first = std::find(needed.begin(), needed.end(), true) - needed.begin();
    std::vector<std::int64_t> marked;
    for (context.buffer_place = first; context.buffer_place < count; context.buffer_place += context.buffer_fragments) {
        const std::int64_t end = std::min(count, context.buffer_place + context.buffer_fragments);
        marked.clear();
        for (std::int64_t f = context.buffer_place; f < end; ++f)
            if (needed[static_cast<std::size_t>(f)]) marked.push_back(f);
        if (marked.empty()) continue;
        fat_timer_update(context.progress.timer, static_cast<float>(context.copied) / static_cast<float>(total));
        if (const FatError stopped = copySpan(context, marked); stopped != FatError::None) return stopped;
    }
    fat_timer_update(context.progress.timer, 1.0f);
    return FatError::None;
}

FatError fat_resize_make_root(FatResizeContext& context) {
    const FatVolumeInfo& old = context.old_volume->info;
    FatVolume& fresh = *context.new_volume;
    if (old.kind != FatType::Fat16 || fresh.info.kind != FatType::Fat32) return FatError::None;
    const std::int64_t c = fresh.info.cluster_sectors;
    const std::int64_t clusters = (std::max<std::int64_t>(old.root_dir_sectors, 16) + c - 1) / c;
    std::vector<std::uint8_t> probe(static_cast<std::size_t>(fresh.info.cluster_size));
    for (std::int64_t i = 0; i < clusters; ++i) {
        std::int64_t cluster = takeCluster(context);
        // A cluster that cannot be read is no place for the root directory.
        while (cluster != 0 && !fat_cluster_read(fresh, probe, cluster)) {
            if (context.new_bad.size() >= kMaxBadClusters) return fat_log_error(FatError::ReadFailed);
            fat_table_mark_bad(*fresh.info.table, cluster);
            context.new_bad.push_back(cluster);
            cluster = takeCluster(context);
        }
        if (cluster == 0) return FatError::NoSpace;
        if (!fat_zero_cluster(fresh, cluster)) return fat_log_error(FatError::WriteFailed);
        context.new_root_clusters.push_back(cluster);
    }
    fresh.info.root_cluster = context.new_root_clusters.front();
    return FatError::None;
}

}  // namespace fat
