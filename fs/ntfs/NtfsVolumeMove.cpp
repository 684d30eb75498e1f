#include "fs/ntfs/NtfsVolumeMove.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "format/ntfs/NtfsBootSector.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsClusterAccount.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "fs/ntfs/NtfsSystemFiles.h"
#include "platform/Win32Error.h"

namespace ntfs {

namespace {

constexpr std::uint64_t kSector = 512;
constexpr const char* kOpenFailed = "Open device failed in move ntfs volume.";
constexpr const char* kBiggerThanPartition = "The size of the file system is bigger than that in the partition table.";

// start x bytes per sector, false when it does not fit a signed 64-bit offset.
bool byteOffset(std::uint64_t start, std::uint32_t bytes_per_sector, std::uint64_t& offset) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();
    if (bytes_per_sector == 0 || start > kMost / bytes_per_sector) return false;
    offset = start * bytes_per_sector;
    return true;
}

std::uint64_t usedClusters(const ntfs_lcn_bitmap& bitmap, std::int64_t clusters) {
    std::uint64_t used = 0;
    for (std::int64_t c = 0; c < clusters; ++c)
        used += ntfs_lcn_bit_get(bitmap.bm, static_cast<std::uint64_t>(c)) == 1 ? 1 : 0;
    return used;
}

// Mounts at `offset` and counts the used clusters; a code with a message
// when either fails.
NtfsError account(ntfs_device dev, std::uint64_t offset, ntfs_volume_ptr& vol, ntfs_cluster_check& check) {
    const auto po = static_cast<std::int64_t>(offset);
    vol = ntfs_mount(dev, po);
    if (!vol) {
        const NtfsError why = ntfs_mount_error(dev);
        fslog::LogMessage("%s", kOpenFailed);
        return why;
    }
    if (ntfs_check_cluster_allocation(vol.get(), check, po) != 0) {
        const NtfsError unsound = ntfs_log_error(NtfsError::Corrupt);
        ntfs_umount(vol, po);
        return unsound;
    }
    return NtfsError::None;
}

struct Batch {
    std::int64_t first = -1;  // lowest cluster of the batch
    std::uint64_t clusters = 0;
};

struct Mover {
    ntfs_device from;  // the volume's bytes at the old place
    ntfs_device to;    // and at the new one
    std::uint32_t cluster_bytes;
    std::uint64_t sectors_per_cluster;
    std::uint64_t old_offset, new_offset;
    std::vector<std::uint8_t> buffer;
    ntfs_move_progress& progress;

    // None, or whether the batch's read or its write failed.
    NtfsError flush(Batch& b) {
        if (b.clusters == 0) return NtfsError::None;
        const std::uint64_t bytes = b.clusters * cluster_bytes;
        // A cluster larger than the buffer moves in pieces, in the order that
        // reads each piece before any write reaches it: from its start when
        // the volume moves down, from its end when it moves up.
        const std::uint64_t piece = buffer.size();
        const std::uint64_t pieces = (bytes + piece - 1) / piece;
        for (std::uint64_t k = 0; k < pieces; ++k) {
            const std::uint64_t at = (new_offset <= old_offset ? k : pieces - 1 - k) * piece;
            g_dwLastWriteError = 0;
            if (ntfs_move_chunk(from, to, static_cast<std::uint64_t>(b.first), cluster_bytes,
                                std::min(piece, bytes - at), old_offset + at, new_offset + at, buffer) == 0)
                return g_dwLastWriteError != 0 ? NtfsError::WriteFailed : NtfsError::ReadFailed;
        }
        progress.step += b.clusters * sectors_per_cluster;
        progress.accumulator += b.clusters * sectors_per_cluster;
        b = Batch{};
        return NtfsError::None;
    }
};

// The backup boot sector lies past the last cluster, where no file reaches;
// it is one whole sector of the volume's own size.
bool moveBackupBoot(const Mover& m, std::span<const std::uint8_t> backup, std::uint64_t at) {
    if (backup.empty()) return true;
    const auto bytes = static_cast<std::int64_t>(backup.size());
    return ntfs_pwrite(m.to, static_cast<std::int64_t>(m.new_offset + at), bytes, backup.data(), 0) == bytes;
}

std::vector<std::uint8_t> readBackupBoot(const ntfs_device& dev, std::uint64_t old_offset, std::uint64_t& at) {
    std::vector<std::uint8_t> boot(kSector);
    if (ntfs_pread(dev, static_cast<std::int64_t>(old_offset), kSector, boot.data(), 0) != kSector ||
        !ntfs_boot_sector_is_ntfs(boot))
        return {};
    const auto decoded = decodeBootSector(boot);
    if (!decoded) return {};
    const std::uint16_t sector = decoded->bytesPerSector;
    at = decoded->totalSectors * sector;
    std::vector<std::uint8_t> backup(sector);
    const auto bytes = static_cast<std::int64_t>(sector);
    if (ntfs_pread(dev, static_cast<std::int64_t>(old_offset + at), bytes, backup.data(), 0) != bytes ||
        !ntfs_boot_sector_is_ntfs(backup))
        return {};
    return backup;
}

// Logs where the move stopped and answers `code`.
NtfsError stopMove(NtfsError code, std::int64_t failed_at, std::int64_t* stopped_at) {
    fslog::LogMessage("%s", NtfsErrorText(NtfsError::WriteFailed));
    fslog::LogMessage("The move stopped at cluster %lld.", static_cast<long long>(failed_at));
    if (stopped_at != nullptr) *stopped_at = failed_at;
    return code;
}

}  // namespace

std::uint64_t ntfs_move_chunk(const ntfs_device& from, const ntfs_device& to, std::uint64_t first,
                              std::uint32_t cluster_bytes, std::uint64_t bytes, std::uint64_t src_offset,
                              std::uint64_t dst_offset, std::span<std::uint8_t> buffer) {
    const std::uint64_t src = first * cluster_bytes + src_offset;
    const std::uint64_t dst = first * cluster_bytes + dst_offset;
    bytes = (bytes + kSector - 1) / kSector * kSector;
    if (bytes > buffer.size() || dst == 0) return 0;  // the first sector of the disk is never written
    const auto count = static_cast<std::int64_t>(bytes);
    std::fill(buffer.begin(), buffer.begin() + count, std::uint8_t{0});
    // ntfs_pread retries sector by sector by itself; a short read leaves part
    // of the buffer unread, and that part must never reach the destination.
    if (ntfs_pread(from, static_cast<std::int64_t>(src), count, buffer.data(), 0) != count) return 0;
    g_dwLastWriteError = 0;
    if (ntfs_pwrite(to, static_cast<std::int64_t>(dst), count, buffer.data(), 0) != count) {
        g_dwLastWriteError = platform::GetLastError();
        return 0;
    }
    return bytes;
}

NtfsError ntfs_move_volume(ntfs_device dev, std::uint64_t new_start, std::uint64_t old_start,
                           std::uint64_t partition_sectors, std::uint32_t bytes_per_sector,
                           std::uint32_t sectors_per_cluster, ntfs_move_progress& progress, std::int64_t* stopped_at) {
    if (stopped_at != nullptr) *stopped_at = -1;
    std::uint64_t old_offset = 0, new_offset = 0, partition_bytes = 0;
    if (!byteOffset(old_start, bytes_per_sector, old_offset) || !byteOffset(new_start, bytes_per_sector, new_offset) ||
        !byteOffset(partition_sectors, bytes_per_sector, partition_bytes)) {
        return ntfs_log_error(NtfsError::OutsideDisk);
    }
    ntfs_volume_ptr vol;
    ntfs_cluster_check check;
    const ntfs_device partition =
        ntfs_device_window(dev, static_cast<std::int64_t>(old_offset), static_cast<std::int64_t>(partition_bytes));
    if (const NtfsError refused = account(partition, old_offset, vol, check); refused != NtfsError::None)
        return refused;
    // The volume keeps its length: the whole of it must fit the disk at the
    // new place before anything is written, and no write may leave it. Its
    // length never passes its partition's end, and a volume whose clusters
    // do (its boot sector claims more than the partition holds) is refused.
    const ntfs_device from = vol->dev;
    const std::int64_t length = from.end - from.first;
    if (vol->nr_clusters > length / vol->cluster_size) {
        fslog::LogMessage("%s", kBiggerThanPartition);
        ntfs_umount(vol, static_cast<std::int64_t>(old_offset));
        return NtfsError::Corrupt;
    }
    const ntfs_device to = ntfs_device_window(dev, static_cast<std::int64_t>(new_offset), length);
    if (to.first != static_cast<std::int64_t>(new_offset) || to.end - to.first != length) {
        const NtfsError outside = ntfs_log_error(NtfsError::OutsideDisk);
        ntfs_umount(vol, static_cast<std::int64_t>(old_offset));
        return outside;
    }
    const std::int64_t clusters = vol->nr_clusters;
    std::uint64_t total = usedClusters(check.bitmap, clusters) * sectors_per_cluster;
    progress.total = total + static_cast<std::uint64_t>(static_cast<double>(total) * 0.2);
    std::uint64_t backup_at = 0;
    const auto backup = readBackupBoot(from, old_offset, backup_at);
    Mover m{from,
            to,
            vol->cluster_size,
            sectors_per_cluster,
            old_offset,
            new_offset,
            std::vector<std::uint8_t>(kMoveBatchBytes),
            progress};
    ntfs_umount(vol, static_cast<std::int64_t>(old_offset));
    // At least one cluster, however large: flush moves it piece by piece.
    const std::uint64_t batch_limit = std::max<std::uint64_t>(kMoveBatchBytes / m.cluster_bytes, 1);
    const bool ascending = new_start <= old_start;
    Batch b;
    for (std::int64_t k = 0; k < clusters; ++k) {
        const std::int64_t c = ascending ? k : clusters - 1 - k;
        const bool used = ntfs_lcn_bit_get(check.bitmap.bm, static_cast<std::uint64_t>(c)) == 1;
        if (used && b.clusters < batch_limit) {
            b.first = ascending && b.clusters != 0 ? b.first : c;
            ++b.clusters;
            continue;
        }
        const std::int64_t failed_at = b.first;
        if (const NtfsError failed = m.flush(b); failed != NtfsError::None)
            return stopMove(failed, failed_at, stopped_at);
        if (used) b = Batch{c, 1};
    }
    const std::int64_t failed_at = b.first;
    if (const NtfsError failed = m.flush(b); failed != NtfsError::None) return stopMove(failed, failed_at, stopped_at);
    if (!moveBackupBoot(m, backup, backup_at)) return stopMove(NtfsError::WriteFailed, failed_at, stopped_at);
    return NtfsError::None;
}

NtfsError ntfs_estimate_move(ntfs_device dev, std::uint64_t start, std::uint32_t bytes_per_sector,
                             std::uint32_t bytes_per_cluster, std::uint64_t& used_bytes, std::uint64_t& accumulator) {
    const std::uint64_t offset = start * bytes_per_sector;
    ntfs_volume_ptr vol;
    ntfs_cluster_check check;
    if (const NtfsError refused = account(dev, offset, vol, check); refused != NtfsError::None) return refused;
    used_bytes = usedClusters(check.bitmap, vol->nr_clusters) * bytes_per_cluster;
    used_bytes += static_cast<std::uint64_t>(static_cast<double>(used_bytes) * 0.2);
    accumulator += used_bytes;
    ntfs_umount(vol, static_cast<std::int64_t>(offset));
    return NtfsError::None;
}

}  // namespace ntfs
