// The clusters the new volume uses, kept as a sorted list of extents instead
// of a bitmap (which would take up to 512 MiB), the scattered allocation for
// attribute data, and the placement of the fixed system data.
#include <algorithm>

#include "fs/ntfs/NtfsFormatState.h"

namespace ntfs {

namespace {

constexpr std::int64_t kBootAreaBytes = 8192;
constexpr std::int64_t kMftMinimumStart = 16384;

// The second element, of length 0, is the terminator at which ntfs_fmt_release_runlist stops.
runlist oneRun(std::int64_t lcn, std::int64_t length) { return {{0, lcn, length}, {length, LCN_ENOENT, 0}}; }

// Appends cluster `lcn` to the runlist being built.
void appendCluster(runlist& rl, std::int64_t lcn, std::int64_t taken) {
    // A cluster that directly follows the last run lengthens it. Otherwise a new run opens with
    // `taken` as its first VCN, so `taken` must equal the number of clusters already in the list.
    if (!rl.empty() && rl.back().lcn + rl.back().length == lcn) {
        ++rl.back().length;
        return;
    }
    rl.push_back({taken, lcn, 1});
}

}  // namespace

// Keeps the list sorted by first cluster. Returns 0 when the range overlaps a neighbour, but
// records it in that case too; an empty range succeeds and changes nothing. With {0,2} in the
// list, adding 2,3 gives {0,5}. Only the extent before is merged, so touching extents can still
// occur.
int ntfs_fmt_extent_add(NtfsFormatState& st, std::int64_t first, std::int64_t count) {
    if (count == 0) return 1;
    auto& list = st.fmt_used_extents;
    // The first extent that starts after `first`; the one before it (if any) is P.
    auto next = std::upper_bound(list.begin(), list.end(), first,
                                 [](std::int64_t s, const NtfsUsedExtent& e) { return s < e.first; });
    int result = 1;
    if (next != list.begin() && std::prev(next)->first + std::prev(next)->count > first) result = 0;
    if (next != list.end() && first + count > next->first) result = 0;
    if (next != list.begin() && std::prev(next)->first + std::prev(next)->count == first) {
        std::prev(next)->count += count;
        return result;
    }
    list.insert(next, NtfsUsedExtent{first, count});
    return result;
}

// Removes each extent that meets the range and puts back the parts outside it: releasing 12,3 from
// {10,10} leaves {10,2} and {15,5}. Clusters not in use are ignored. The search starts afresh each
// time because the erase and the adds change the list.
int ntfs_fmt_extent_release(NtfsFormatState& st, std::int64_t first, std::int64_t count) {
    const std::int64_t end = first + count;
    auto& list = st.fmt_used_extents;
    for (;;) {
        const auto hit = std::find_if(list.begin(), list.end(), [&](const NtfsUsedExtent& e) {
            return e.first < end && e.first + e.count > first;
        });
        if (hit == list.end()) return 1;
        const NtfsUsedExtent e = *hit;
        list.erase(hit);
        if (e.first < first && !ntfs_fmt_extent_add(st, e.first, first - e.first)) return 0;
        if (e.first + e.count > end && !ntfs_fmt_extent_add(st, end, e.first + e.count - end)) return 0;
    }
}

void ntfs_fmt_release_runlist(NtfsFormatState& st, const runlist& rl) {
    for (const runlist_element& run : rl) {
        if (run.length == 0) break;
        // Holes own no clusters. A list still under construction has no terminator and is walked
        // to its end.
        if (run.lcn != LCN_HOLE) ntfs_fmt_extent_release(st, run.lcn, run.length);
    }
}

// Returns 1 if the cluster was already in use; otherwise takes it and returns 0. A `value` other
// than 1 leaves the list alone.
int ntfs_fmt_cluster_test_and_take(NtfsFormatState& st, std::int64_t cluster, int value) {
    if (value != 1) return 0;
    const auto& list = st.fmt_used_extents;
    const auto next = std::upper_bound(list.begin(), list.end(), cluster,
                                       [](std::int64_t s, const NtfsUsedExtent& e) { return s < e.first; });
    if (next != list.begin() && std::prev(next)->first + std::prev(next)->count > cluster) return 1;
    ntfs_fmt_extent_add(st, cluster, 1);
    return 0;
}

// Scans from the cursor to the end of the volume, then ever lower windows: from a cursor of 100
// these are 50 to 99, 25 to 49, 12 to 24 and so on down to cluster 0. The halved cursor stays in
// the state, so later calls start there. If the volume can't supply `count`, the clusters taken
// are released and the result is nullopt.
std::optional<runlist> ntfs_fmt_alloc_clusters(NtfsFormatState& st, std::int64_t count) {
    runlist rl;
    std::int64_t taken = 0;
    std::int64_t start = st.fmt_alloc_cursor, end = st.vol()->nr_clusters;
    for (;;) {
        for (std::int64_t lcn = start; lcn < end && taken < count; ++lcn) {
            if (ntfs_fmt_cluster_test_and_take(st, lcn, 1) != 0) continue;
            appendCluster(rl, lcn, taken++);
        }
        if (taken == count) {
            rl.push_back({count, LCN_ENOENT, 0});
            return rl;
        }
        // Then the clusters below the former start, in halves.
        end = start;
        st.fmt_alloc_cursor /= 2;
        start = st.fmt_alloc_cursor;
        if (end <= 0) break;
    }
    ntfs_fmt_release_runlist(st, rl);
    return std::nullopt;
}

void ntfs_fmt_bitmap_from_extents(const NtfsFormatState& st, std::span<std::uint8_t> buffer, std::int64_t first_bit,
                                  std::int64_t bits) {
    const std::size_t bytes = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(fmtCeilDiv(bits, 8)));
    std::fill_n(buffer.begin(), bytes, std::uint8_t{0});
    const std::int64_t window_end = first_bit + std::min<std::int64_t>(bits, static_cast<std::int64_t>(bytes) * 8);
    for (const NtfsUsedExtent& e : st.fmt_used_extents) {
        // Positions are relative to the window; an extent outside it yields from >= to and sets
        // nothing. Bits up to a byte boundary are set singly, whole bytes are filled, then the
        // rest follows: bits 3 to 22 become five single bits, one 0xFF byte and seven single bits.
        std::int64_t from = std::max(e.first, first_bit) - first_bit;
        const std::int64_t to = std::min(e.first + e.count, window_end) - first_bit;
        for (; from < to && (from & 7) != 0; ++from) buffer[from >> 3] |= std::uint8_t(1u << (from & 7));
        if (to - from >= 8) {
            std::fill_n(buffer.begin() + (from >> 3), (to - from) >> 3, std::uint8_t{0xFF});
            from += (to - from) & ~std::int64_t{7};
        }
        for (; from < to; ++from) buffer[from >> 3] |= std::uint8_t(1u << (from & 7));
    }
}

int ntfs_fmt_plan_bitmaps(NtfsFormatState& st) {
    const ntfs_volume* vol = st.vol();
    const std::int64_t cluster = vol->cluster_size;
    // 1,000,000 clusters need 125,000 bytes, rounded up to 125,440, which leaves 3,520 padding
    // bits.
    st.fmt_lcn_bitmap_size = static_cast<std::int32_t>(fmtRoundUp(fmtRoundUp((vol->nr_clusters + 7) / 8, 8), 512));
    // The padding bits past the last cluster read as used.
    if (!ntfs_fmt_extent_add(st, vol->nr_clusters, std::int64_t{st.fmt_lcn_bitmap_size} * 8 - vol->nr_clusters))
        return 0;
    st.fmt_mft_size =
        static_cast<std::int32_t>(std::max<std::int64_t>(kFmtSystemRecords * vol->mft_record_size, cluster));
    st.fmt_mft_bitmap_size =
        static_cast<std::int32_t>(fmtRoundUp(fmtRoundUp((st.fmt_mft_size / vol->mft_record_size + 7) / 8, 8), 512));
    st.fmt_mft_bitmap.assign(static_cast<std::size_t>(st.fmt_mft_bitmap_size), 0);
    // The first cluster past the boot area: 2 with 4096-byte clusters, 1 with 65536-byte ones.
    st.fmt_rl_mft_bitmap = oneRun((cluster + kBootAreaBytes - 1) / cluster, 1);
    return ntfs_fmt_extent_add(st, st.fmt_rl_mft_bitmap[0].lcn, 1);
}

// Needs ntfs_fmt_plan_bitmaps to have run, for the bitmap's position and the size of the MFT.
int ntfs_fmt_plan_mft(NtfsFormatState& st, std::uint64_t sectors) {
    const ntfs_volume* vol = st.vol();
    const std::int64_t cluster = vol->cluster_size;
    st.fmt_mft_lcn = st.fmt_rl_mft_bitmap[0].lcn + 1;
    // With 4096-byte clusters the MFT would begin at cluster 3, byte 12288, so it moves up to
    // cluster 4.
    if (st.fmt_mft_lcn * cluster < kMftMinimumStart) st.fmt_mft_lcn = (cluster + kMftMinimumStart - 1) / cluster;
    st.fmt_alloc_cursor = st.fmt_mft_lcn;
    st.fmt_rl_mft = oneRun(st.fmt_mft_lcn, fmtCeilDiv(st.fmt_mft_size, cluster));
    if (!ntfs_fmt_extent_add(st, st.fmt_mft_lcn, st.fmt_rl_mft[0].length)) return 0;
    // The middle of the partition, counted in 512-byte units.
    st.fmt_mftmirr_lcn = static_cast<std::int64_t>(sectors * 512 / 2) / cluster;
    const std::int64_t mirror = fmtCeilDiv(4 * std::int64_t{vol->mft_record_size}, cluster);
    st.fmt_rl_mftmirr = oneRun(st.fmt_mftmirr_lcn, mirror);
    st.fmt_logfile_lcn = st.fmt_mftmirr_lcn + mirror;
    return ntfs_fmt_extent_add(st, st.fmt_mftmirr_lcn, mirror);
}

// Places the log right behind the MFT mirror, so ntfs_fmt_plan_mft must run first. The wanted size
// goes by volume size, from 256 KiB below 2 MiB to 64 MiB above 200 MiB.
int ntfs_fmt_plan_logfile(NtfsFormatState& st) {
    const ntfs_volume* vol = st.vol();
    const std::int64_t cluster = vol->cluster_size;
    const std::int64_t volumeBytes = vol->nr_clusters * cluster;
    std::int64_t size = 67108864;
    if (volumeBytes < 2097152) size = 262144;
    else if (volumeBytes < 4000000) size = 524288;
    else if (volumeBytes <= 209715200) size = 2097152;
    while (size > 0 && st.fmt_logfile_lcn + size / cluster >= vol->nr_clusters) size /= 2;
    size = fmtRoundUp(size, cluster);
    // The halving may have gone below 256 KiB, the smallest log accepted; the plan then fails.
    if (size < 262144) return 0;
    st.fmt_logfile_size = static_cast<std::int32_t>(size);
    st.fmt_rl_logfile = oneRun(st.fmt_logfile_lcn, size / cluster);
    return ntfs_fmt_extent_add(st, st.fmt_logfile_lcn, size / cluster);
}

int ntfs_fmt_plan_boot(NtfsFormatState& st) {
    const std::int64_t cluster = st.vol()->cluster_size;
    st.fmt_rl_boot = oneRun(0, (cluster + kBootAreaBytes - 1) / cluster);
    return ntfs_fmt_extent_add(st, 0, st.fmt_rl_boot[0].length);
}

// Runs after the other plans, as it counts what they have claimed. 4140 and 262396 are the sizes
// that ntfs_fmt_root_sd and ntfs_fmt_build_sds produce, and must change with them.
int ntfs_fmt_check_space(const NtfsFormatState& st) {
    const ntfs_volume* vol = st.vol();
    const std::int64_t c = vol->cluster_size;
    // Everything the system files may place outside their records, counted
    // as if none of it stayed resident.
    const std::int64_t needed = fmtCeilDiv(4140, c) + fmtCeilDiv(vol->indx_record_size, c) +
                                fmtCeilDiv(kFmtAttrDefBytes, c) + fmtCeilDiv(st.fmt_lcn_bitmap_size, c) +
                                fmtCeilDiv(262396, c) + fmtCeilDiv(std::int64_t{kFmtUpcaseUnits} * 2, c);
    std::int64_t used = 0;
    // Clamped at the volume's end, so that the padding bits are not counted as used clusters.
    for (const NtfsUsedExtent& e : st.fmt_used_extents)
        used += std::max<std::int64_t>(0, std::min(e.first + e.count, vol->nr_clusters) - e.first);
    return vol->nr_clusters - used >= needed ? 1 : 0;
}

int ntfs_fmt_plan_badclus(NtfsFormatState& st) {
    // One hole spans the whole volume: the stream owns no cluster, so no extent is added.
    st.fmt_rl_bad = {{0, LCN_HOLE, st.vol()->nr_clusters}, {st.vol()->nr_clusters, LCN_ENOENT, 0}};
    return 1;
}

}  // namespace ntfs
