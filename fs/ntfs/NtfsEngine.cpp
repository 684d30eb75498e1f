#include "fs/ntfs/NtfsEngine.h"

#include <algorithm>
#include <vector>

#include "format/ntfs/NtfsBitmap.h"
#include "format/ntfs/NtfsBootSector.h"
#include "format/ntfs/NtfsRunList.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsResize.h"
#include "fs/ntfs/NtfsResizeConstraints.h"
#include "fs/ntfs/NtfsSpareRoom.h"
#include "fs/ntfs/NtfsSystemFiles.h"

namespace ntfs {

CNtfsEngine g_NtfsEngine;

namespace {

constexpr std::int64_t kIoBlockBytes = 409600;
constexpr std::int64_t kBootReadBytes = 1024;

bool readExactly(ntfs_device dev, std::int64_t pos, std::span<std::uint8_t> buf, std::int64_t partition_offset) {
    return ntfs_pread(dev, pos, static_cast<std::int64_t>(buf.size()), buf.data(), partition_offset) ==
           static_cast<std::int64_t>(buf.size());
}

// The runs of $Bitmap's data, found through record 6 at the start of $MFT.
std::optional<std::vector<Run>> bitmapRuns(ntfs_device dev, const BootSector& boot, std::int64_t partition_offset) {
    const auto recordSize = sizeFromClustersCode(boot.recordSizeCode, boot.clusterSize);
    if (!recordSize || *recordSize < 512 || *recordSize > kMaxRecordSize) return std::nullopt;
    const std::uint64_t clusterBytes = boot.clusterSize;
    if (boot.mftLcn > (static_cast<std::uint64_t>(INT64_MAX) / 2) / std::max<std::uint64_t>(clusterBytes, 1))
        return std::nullopt;
    std::vector<std::uint8_t> record(*recordSize);
    const auto pos = static_cast<std::int64_t>(boot.mftLcn * clusterBytes + kBitmapRecord * *recordSize);
    if (!readExactly(dev, pos, record, partition_offset)) return std::nullopt;
    RecordHeader header;
    if (openFileRecord(record, header) != Fault::None) return std::nullopt;
    const auto data = findAttribute(record, header, attr::kData);
    std::vector<Run> runs;
    if (!data || decodeRunList(*data, runs) != Fault::None) return std::nullopt;
    return runs;
}

// Free clusters among the first `clusters` bits; nullopt when any part of the
// bitmap could not be read, so unreadable sectors never count as free.
std::optional<std::uint64_t> countFree(ntfs_device dev, const std::vector<Run>& runs, std::uint64_t clusters,
                                       std::uint64_t clusterBytes, std::int64_t partition_offset) {
    std::vector<std::uint8_t> chunk(kIoBlockBytes);
    std::uint64_t free = 0, covered = 0;
    for (const Run& run : runs) {
        if (covered >= clusters) break;
        const auto limit = static_cast<std::uint64_t>(INT64_MAX / 2) / clusterBytes;
        if (run.isHole() || static_cast<std::uint64_t>(run.lcn) > limit || run.length > limit) return std::nullopt;
        const std::uint64_t runBytes = run.length * clusterBytes;
        for (std::uint64_t at = 0; at < runBytes && covered < clusters; at += kIoBlockBytes) {
            const std::uint64_t want = std::min<std::uint64_t>(kIoBlockBytes, runBytes - at);
            const std::span<std::uint8_t> piece(chunk.data(), want);
            if (!readExactly(dev, static_cast<std::int64_t>(run.lcn * clusterBytes + at), piece, partition_offset))
                return std::nullopt;
            const std::uint64_t bits = std::min<std::uint64_t>(want * 8, clusters - covered);
            free += countFreeClusters(piece, bits);
            covered += bits;
        }
    }
    return free;
}

}  // namespace

std::int64_t CNtfsEngine::GetUsedSectors(ntfs_device dev, int /*disk*/, std::int64_t partition_offset,
                                         std::int64_t partition_sectors, std::uint32_t /*sectors_per_cluster*/,
                                         std::uint32_t /*bytes_per_sector*/, std::int64_t& fs_sectors) const {
    std::vector<std::uint8_t> boot(kBootReadBytes);
    if (!readExactly(dev, 0, boot, partition_offset)) return partition_sectors;
    const auto decoded = decodeBootSector(boot);
    if (!decoded || std::string_view(reinterpret_cast<const char*>(decoded->oemId.data()), 4) != "NTFS")
        return partition_sectors;
    // A count past the signed range is past every partition.
    fs_sectors = static_cast<std::int64_t>(std::min<std::uint64_t>(decoded->totalSectors, INT64_MAX));
    const std::int64_t spc = decoded->sectorsPerCluster;
    if (fs_sectors < 0 || fs_sectors > partition_sectors || spc == 0 || decoded->clusterSize == 0)
        return partition_sectors;
    const auto runs = bitmapRuns(dev, *decoded, partition_offset);
    if (!runs) return fs_sectors;
    const auto free =
        countFree(dev, *runs, static_cast<std::uint64_t>(fs_sectors / spc), decoded->clusterSize, partition_offset);
    if (!free) return fs_sectors;
    const auto freeSectors = static_cast<std::int64_t>(*free) * spc;
    return freeSectors < fs_sectors ? fs_sectors - freeSectors : fs_sectors;
}

NtfsError CNtfsEngine::CanOpenVolume(ntfs_device dev, std::int64_t, std::int64_t, std::int64_t, std::uint32_t,
                                     std::uint32_t, int, std::uint64_t&, std::int64_t&, int& status,
                                     std::int64_t partition_offset) const {
    status = kVolumeStatusFailed;
    if (!dev.valid()) return NtfsError::InvalidArgument;
    ntfs_volume_ptr vol = ntfs_mount(dev, partition_offset);
    if (!vol) return ntfs_mount_error(dev);
    ntfs_umount(vol, partition_offset);
    status = kVolumeStatusMounted;
    return NtfsError::None;
}

NtfsResult<std::int64_t> CNtfsEngine::GetMinimumSize(ntfs_device dev, std::int64_t /*size_a*/, std::int64_t size_b,
                                                     std::int64_t used_clusters, std::uint32_t /*sectors_per_cluster*/,
                                                     std::uint32_t bytes_per_sector, int flag, std::uint64_t& min_units,
                                                     std::int64_t& fallback_size, int& status,
                                                     std::int64_t partition_offset) const {
    status = kVolumeStatusFailed;
    if (!dev.valid()) return {kMinimumSizeNoStart, NtfsError::InvalidArgument};
    ntfs_resize_context ctx;
    ntfs_volume_ptr vol = ntfs_mount(dev, partition_offset);
    if (!vol) {
        const NtfsError why = ntfs_mount_error(dev);
        fslog::LogMessage("Couldn't open the volume.");
        return {0, why};
    }
    ctx.volume = vol.get();
    ctx.new_size = size_b;
    ctx.shrinking = flag;
    ctx.used_clusters = used_clusters;
    if (ntfs_set_resize_constraints(ctx, partition_offset) != 0)
        return {0, ntfs_device_failure_or(dev, NtfsError::Corrupt)};
    ntfs_raise_min_cluster(ctx);
    if (ntfs_raise_min_for_switch(ctx, partition_offset) != 0)
        return {0, ntfs_device_failure_or(dev, NtfsError::Corrupt)};
    // A volume that reaches past its partition cannot be read whole through
    // it, so no resize of it can be planned: it keeps the partition's size.
    if (bytes_per_sector != 0 && size_b > 0 &&
        static_cast<std::uint64_t>(vol->nr_clusters) * static_cast<std::uint64_t>(vol->cluster_size) >
            static_cast<std::uint64_t>(size_b) * bytes_per_sector) {
        min_units = static_cast<std::uint64_t>(size_b);
        status = kVolumeStatusMounted;
        return {vol->nr_clusters, NtfsError::None};
    }
    // The answer is the size the resize accepts, planned as the resize plans
    // it, and the volume's own where it shrinks no further. Neither the
    // constraints' advice nor $Bitmap's count may stand in for it: a stopped
    // resize leaves clusters marked in use that the next resize frees, so
    // they would answer too much, or no shrink at all.
    // The plan counts in the volume's own sectors, which need not be the
    // disk's (a volume formatted with 4,096-byte sectors on a 512-byte disk).
    const auto perCluster = static_cast<std::uint32_t>(vol->cluster_size / vol->sector_size);
    const std::int64_t clusterBytes = vol->cluster_size;
    const auto volumeSector = static_cast<std::uint64_t>(vol->sector_size);
    ntfs_umount(vol, partition_offset);
    if (bytes_per_sector == 0) return {0, NtfsError::InvalidArgument};
    const auto partitionBytes = static_cast<std::uint64_t>(size_b) * bytes_per_sector;
    ntfs_smallest_size answer;
    if (const NtfsError refused =
            ntfs_find_smallest_size(dev, partition_offset, static_cast<std::int64_t>(partitionBytes / volumeSector),
                                    perCluster, static_cast<std::uint32_t>(volumeSector), answer);
        refused != NtfsError::None) {
        fallback_size = size_b;
        return {0, refused};
    }
    if (!answer.shrinks) fslog::LogMessage("The volume cannot shrink as it stands: %s.", answer.reason.c_str());
    const std::uint64_t bytes = answer.sectors * volumeSector;
    min_units =
        std::min<std::uint64_t>((bytes + bytes_per_sector - 1) / bytes_per_sector, static_cast<std::uint64_t>(size_b));
    status = kVolumeStatusMounted;
    const auto clusters = static_cast<std::int64_t>(min_units * bytes_per_sector - 1) / clusterBytes;
    return {std::max(ctx.min_last_cluster, clusters + 1), NtfsError::None};
}

}  // namespace ntfs
