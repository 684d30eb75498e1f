// The consistency check's account of the clusters: every cluster a file's
// runs claim must be marked in use in $Bitmap, and claimed once; every
// cluster marked in use must belong to some file. Each fault names its file
// by its path.
#include <algorithm>

#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsFolderIndex.h"

namespace ntfs {

std::map<std::int64_t, std::vector<std::uint64_t>> CNtfsEngine::ntfs_check_owners(
    ntfs_volume* vol, const std::set<std::int64_t>& clusters, std::int64_t partition_offset) {
    std::map<std::int64_t, std::vector<std::uint64_t>> owners;
    if (clusters.empty()) return owners;
    const auto records = static_cast<std::uint64_t>(vol->mft_na->initialized_size) >> vol->mft_record_size_bits;
    std::vector<std::uint8_t> buffer;
    const std::vector<std::uint64_t>& unmarked = check_tally.marked_free;
    for (std::uint64_t r = 0; r < records; ++r) {
        const bool read = ntfs_check_mft_bit(r) != 0 || std::binary_search(unmarked.begin(), unmarked.end(), r);
        if (read && ntfs_check_read_record(vol, r, buffer, partition_offset))
            ntfs_tally_owners(vol, r, buffer, clusters, owners);
    }
    return owners;
}

void CNtfsEngine::ntfs_check_log_shared(ntfs_volume* vol, std::uint64_t record, const std::string& path,
                                    const NtfsClusterFaults& f,
                                    const std::map<std::int64_t, std::vector<std::uint64_t>>& owners,
                                    std::int64_t partition_offset) {
    const auto at = static_cast<long long>(record);
    const auto count = static_cast<long long>(f.claimed_twice);
    // The other file that claims the first shared cluster; none when the
    // file's own runs claim it twice.
    std::optional<std::uint64_t> other;
    if (const auto found = owners.find(f.first_twice); found != owners.end())
        for (const std::uint64_t owner : found->second)
            if (owner != record) {
                other = owner;
                break;
            }
    if (!other) {
        check_finding("%s (record %lld): %lld clusters are claimed twice by its own runs.\n", path.c_str(), at, count);
        return;
    }
    check_finding("%s (record %lld): %lld clusters are also used by %s (record %lld).\n", path.c_str(), at, count,
                  ntfs_record_path(vol, *other, partition_offset).c_str(), static_cast<long long>(*other));
}

void CNtfsEngine::ntfs_check_cluster_bitmap(ntfs_volume* vol, std::int64_t partition_offset) {
    if (!check_tally.started) return;
    // Who else claims a shared cluster is learnt by reading the records
    // again, only when some cluster is shared.
    std::set<std::int64_t> shared;
    for (const auto& [record, f] : check_tally.faults)
        if (f.claimed_twice != 0) shared.insert(f.first_twice);
    const auto owners = ntfs_check_owners(vol, shared, partition_offset);
    for (const auto& [record, f] : check_tally.faults) {
        const std::string path = ntfs_record_path(vol, record, partition_offset);
        const auto at = static_cast<long long>(record);
        if (f.bad_runs != 0)
            check_finding("%s (record %lld): %u attributes have corrupt mapping pairs.\n", path.c_str(), at,
                          f.bad_runs);
        if (f.beyond != 0)
            check_finding("%s (record %lld): %lld clusters lie beyond the end of the volume.\n", path.c_str(), at,
                          static_cast<long long>(f.beyond));
        if (f.claimed_twice != 0) ntfs_check_log_shared(vol, record, path, f, owners, partition_offset);
        if (f.marked_free != 0)
            check_finding("%s (record %lld): %lld clusters in use are marked free in $Bitmap.\n", path.c_str(), at,
                          static_cast<long long>(f.marked_free));
    }
    // Clusters of a record that could not be read are not claimed: with such
    // a record the count says nothing.
    if (check_errors != 0) return;
    if (const std::int64_t lost = ntfs_tally_unclaimed(vol, check_tally); lost != 0)
        check_finding("%lld clusters are marked in use in $Bitmap but belong to no file.\n",
                      static_cast<long long>(lost));
}

}  // namespace ntfs
