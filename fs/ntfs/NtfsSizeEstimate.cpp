// The disk listing's question about an NTFS partition: does the volume mount,
// and how small could it be, as the constraints of $MFT's own record and the
// clusters in use put it. It asks this of every NTFS partition whenever the
// disks are listed (at start-up, after every operation), so it reads no more
// than the mount does: the runs it walks are those of $MFT's record, which
// the mount holds, and the clusters in use are the listing's own count of
// $Bitmap. The exact smallest size a resize accepts is planned only where a
// resize is asked for (GetMinimumSize, the resize).
#include <algorithm>
#include <array>
#include <cstdint>

#include "format/ntfs/NtfsBootSector.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsResizeConstraints.h"

namespace ntfs {

namespace {

constexpr std::uint64_t kMftRecord = 0;

// Whether the boot sector counts more sectors than `partition_sectors` of
// `bytes_per_sector`: its own count may be damaged (up to 2^64 - 1), so
// nothing is sized by it and the volume is not mounted.
bool pastPartition(ntfs_device dev, std::int64_t partition_sectors, std::uint32_t bytes_per_sector,
                   std::int64_t partition_offset) {
    std::array<std::uint8_t, kBootSectorBytes> sector{};
    if (ntfs_pread(dev, 0, kBootSectorBytes, sector.data(), partition_offset) !=
        static_cast<std::int64_t>(kBootSectorBytes))
        return false;  // the mount says why
    const auto boot = decodeBootSector(sector);
    const auto sectors = static_cast<std::uint64_t>(partition_sectors);
    if (!boot || boot->bytesPerSector == 0 || sectors > UINT64_MAX / bytes_per_sector) return false;
    return boot->totalSectors > sectors * bytes_per_sector / boot->bytesPerSector;
}

// `clusters` clusters in units of `unit` bytes, rounded up, at most `most`.
std::uint64_t unitsOf(const ntfs_volume& vol, std::int64_t clusters, std::uint32_t unit, std::int64_t most) {
    const auto bytes = static_cast<std::uint64_t>(clusters) * vol.cluster_size;
    return std::min<std::uint64_t>((bytes + unit - 1) / unit, static_cast<std::uint64_t>(most));
}

// The size-check road: the fixed runs of $MFT's own record (the first run
// of its data), then the clusters in use. The record is the one the mounted
// volume holds: nothing is read again.
int estimate(ntfs_resize_context& ctx, ntfs_volume& vol, std::int64_t partition_offset) {
    ctx.inode = vol.mft_ni.get();
    ctx.record_no = kMftRecord;
    const int walked = ntfs_collect_inode_constraints(ctx, partition_offset);
    ctx.inode = nullptr;
    if (walked != 0) return -1;
    ntfs_raise_min_cluster(ctx);
    return 0;
}

}  // namespace

NtfsResult<std::int64_t> CNtfsEngine::EstimateMinimumSize(ntfs_device dev, std::int64_t partition_sectors,
                                                          std::int64_t used_clusters, std::uint32_t bytes_per_sector,
                                                          std::uint64_t& min_units, int& status,
                                                          std::int64_t partition_offset) const {
    status = kVolumeStatusFailed;
    if (!dev.valid() || bytes_per_sector == 0 || partition_sectors <= 0)
        return {kMinimumSizeNoStart, NtfsError::InvalidArgument};
    // A damaged count, or a partition cut short: no size of it is known.
    if (pastPartition(dev, partition_sectors, bytes_per_sector, partition_offset)) return {0, NtfsError::TooBig};
    ntfs_volume_ptr vol = ntfs_mount(dev, partition_offset);
    if (!vol) return {0, ntfs_mount_error(dev)};  // the mount logged why
    NtfsResult<std::int64_t> answer{0, NtfsError::None};
    ntfs_resize_context ctx;
    ctx.volume = vol.get();
    ctx.new_size = partition_sectors;
    ctx.shrinking = 1;
    ctx.used_clusters = std::clamp<std::int64_t>(used_clusters, 0, vol->nr_clusters);
    if (estimate(ctx, *vol, partition_offset) != 0) {
        answer.error = ntfs_device_failure_or(dev, NtfsError::Corrupt);
    } else if (ctx.min_last_cluster + 2 > vol->nr_clusters) {
        // A full volume cannot shrink: its smallest size is its own, with the
        // cluster after it that keeps the backup boot sector.
        min_units = unitsOf(*vol, vol->nr_clusters + 1, bytes_per_sector, partition_sectors);
        answer.value = vol->nr_clusters + 1;
    } else {
        std::uint64_t count = 0;
        ntfs_advise_min_size(ctx, bytes_per_sector, count);  // fits: the volume has the clusters
        min_units = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(partition_sectors));
        answer.value = ctx.min_last_cluster;
    }
    ntfs_umount(vol, partition_offset);
    if (answer.error == NtfsError::None) status = kVolumeStatusMounted;
    return answer;
}

}  // namespace ntfs
