// The consistency check's account of the clusters: every cluster a file's
// runs claim must be marked in use in $Bitmap, and claimed once; every
// cluster marked in use must belong to some file. Each fault names its file
// by its path.
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsFolderIndex.h"

namespace ntfs {

void CNtfsEngine::ntfs_check_cluster_bitmap(ntfs_volume* vol, std::int64_t partition_offset) {
    if (!check_tally.started) return;
    for (const auto& [record, f] : check_tally.faults) {
        const std::string path = ntfs_record_path(vol, record, partition_offset);
        const auto at = static_cast<long long>(record);
        if (f.bad_runs != 0)
            check_finding("%s (record %lld): %u attributes have corrupt mapping pairs.\n", path.c_str(), at,
                          f.bad_runs);
        if (f.beyond != 0)
            check_finding("%s (record %lld): %lld clusters lie beyond the end of the volume.\n", path.c_str(), at,
                          static_cast<long long>(f.beyond));
        if (f.claimed_twice != 0)
            check_finding("%s (record %lld): %lld clusters are also used by another file.\n", path.c_str(), at,
                          static_cast<long long>(f.claimed_twice));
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
