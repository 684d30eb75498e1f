// The resize's new FAT: every old chain followed fragment by fragment and
// linked again through the fragments' new places.
#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibAccount.h"
#include "fs/fat/FatLibResize.h"

namespace fat {

namespace {

// A place counts fragments from the start of the new data area, and clusters are numbered from 2.
// With 8 fragments per cluster, places 16 to 23 all give 16 / 8 + 2 = 4. Negative places must be
// caught before the call: -1 / 8 truncates to 0 and would pass for cluster 2.
std::int64_t newClusterOf(const FatResizeContext& context, std::int64_t place) {
    return place / context.new_volume->info.fragments_per_cluster + 2;
}

// The fragment that follows `fragment` in its chain: the next one of the same
// old cluster while that holds data, else the first of the next old cluster;
// -1 at the chain's end, -2 for a chain that leaves the old volume.
std::int64_t nextFragment(const FatResizeContext& context, std::int64_t fragment) {
    const FatVolume& old = *context.old_volume;
    const std::int64_t perCluster = old.info.fragments_per_cluster;
    // With 4 fragments per old cluster, cluster 3 holds fragments 4 to 7. After 5 comes 6 if it
    // has an owner; after 7, or where 6 has none, the old FAT entry of 7 / 4 + 2 = 3 decides.
    if ((fragment + 1) % perCluster != 0 && fat_fragment_owner(old, fragment + 1) != kOwnerNone) return fragment + 1;
    const FatEntryTable& table = *old.info.table;
    const std::uint64_t next = fat_table_get(table, fragment / perCluster + 2);
    // End marks lie above the valid cluster numbers too, so they are tested before the range
    // check. A zero entry in mid-chain counts as leaving the volume.
    if (fat_table_is_eof(table, next)) return -1;
    if (next < 2 || next >= static_cast<std::uint64_t>(old.info.cluster_count) + 2) return -2;
    return (static_cast<std::int64_t>(next) - 2) * perCluster;
}

// Sets just the one new entry of the cluster holding this fragment, from the map and the old FAT
// alone, so fragments may be linked in any order.
int linkFragment(FatResizeContext& context, std::int64_t fragment) {
    FatEntryTable& table = *context.new_volume->info.table;
    const std::int64_t place = context.fragment_map[static_cast<std::size_t>(fragment)];
    if (place < 0) return fat_fail("A cluster in use has no place in the new file system.");
    const std::int64_t cluster = newClusterOf(context, place);
    const std::int64_t next = nextFragment(context, fragment);
    if (next == -1) return fat_table_mark_end(table, cluster);
    // A chain that leaves the old volume (-2) gets no place here and fails like an unmapped
    // fragment.
    const std::int64_t nextPlace = next >= 0 ? context.fragment_map[static_cast<std::size_t>(next)] : -1;
    if (nextPlace < 0) return fat_fail("A cluster in use has no place in the new file system.");
    const std::int64_t nextCluster = newClusterOf(context, nextPlace);
    // With 4 fragments per new cluster, places 8 and 9 both give cluster 4, whose entry would then
    // point to itself and never end.
    if (nextCluster == cluster)
        return fat_fail("Two clusters of a chain fall into one cluster of the new file system.");
    return fat_table_set(table, cluster, static_cast<std::uint64_t>(nextCluster));
}

// A FAT16 root lives in its fixed area: the clusters that held the FAT32 root
// are free in the new file system.
void freeOldRoot(FatResizeContext& context) {
    const FatVolume& old = *context.old_volume;
    const FatEntryTable& table = *old.info.table;
    FatEntryTable& fresh = *context.new_volume->info.table;
    std::uint64_t cluster = static_cast<std::uint64_t>(old.info.root_cluster);
    // The step limit ends the walk even if the old root chain loops.
    for (std::int64_t steps = 0; steps < old.info.cluster_count && !fat_table_is_eof(table, cluster); ++steps) {
        if (cluster < 2 || cluster >= static_cast<std::uint64_t>(old.info.cluster_count) + 2) return;
        const std::int64_t first = (static_cast<std::int64_t>(cluster) - 2) * old.info.fragments_per_cluster;
        for (std::int64_t f = first; f < first + old.info.fragments_per_cluster; ++f) {
            const std::int64_t place = context.fragment_map[static_cast<std::size_t>(f)];
            if (place >= 0) fat_table_set_free(fresh, newClusterOf(context, place));
        }
        cluster = fat_table_get(table, static_cast<std::int64_t>(cluster));
    }
}

}  // namespace

// Looks up the cluster's first fragment, where its data begins: with 4 per cluster, old cluster 5
// starts at fragment 12. 0 stands for both an invalid number and a missing place.
std::int64_t fat_resize_new_cluster(const FatResizeContext& context, std::int64_t cluster) {
    const FatVolumeInfo& old = context.old_volume->info;
    if (cluster < 2 || cluster >= old.cluster_count + 2) return 0;
    const std::int64_t place =
        context.fragment_map[static_cast<std::size_t>((cluster - 2) * old.fragments_per_cluster)];
    return place >= 0 ? newClusterOf(context, place) : 0;
}

int fat_resize_build_fat(FatResizeContext& context) {
    const FatVolume& old = *context.old_volume;
    FatVolumeInfo& info = context.new_volume->info;
    FatEntryTable& table = *info.table;
    fat_table_zero(table);
    for (std::int64_t f = 0; f < old.info.fragment_count; ++f) {
        const std::uint32_t owner = fat_fragment_owner(old, f);
        if (owner == kOwnerNone) continue;
        if (owner == kOwnerBad) {
            const std::int64_t place = context.fragment_map[static_cast<std::size_t>(f)];
            if (place >= 0) fat_table_mark_bad(table, newClusterOf(context, place));
            continue;
        }
        if (!linkFragment(context, f)) return 0;
    }
    // Clusters found bad on the way stay out of use.
    for (const std::int64_t bad : context.new_bad) fat_table_mark_bad(table, bad);
    const FatType from = old.info.kind, to = info.kind;
    if (from == FatType::Fat32 && to == FatType::Fat32) {
        info.root_cluster = fat_resize_new_cluster(context, old.info.root_cluster);
        if (info.root_cluster == 0) return fat_fail("The root directory has no place in the new file system.");
    } else if (from == FatType::Fat16 && to == FatType::Fat32) {
        const auto& root = context.new_root_clusters;
        // Clusters 2, 3, 4 become 2 to 3, 3 to 4, and 4 the end. The list must not be empty, as
        // back() needs an element.
        for (std::size_t i = 0; i + 1 < root.size(); ++i)
            fat_table_set(table, root[i], static_cast<std::uint64_t>(root[i + 1]));
        fat_table_mark_end(table, root.back());
    } else if (from == FatType::Fat32 && to == FatType::Fat16) {
        // This has to follow the fragment loop, which links the old root's clusters like any other
        // chain.
        freeOldRoot(context);
    }
    return fat_table_recount(table);
}

}  // namespace fat
