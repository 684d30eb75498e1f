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
    if (!vol) return ntfs_mount_failure(dev, kOpenFailed);
    // A record the disk would not give owns clusters the count cannot see:
    // a move would leave them behind.
    if (ntfs_check_cluster_allocation(vol.get(), check, po) != 0 || ntfs_device_failures_seen(dev).read) {
        const NtfsError unsound = ntfs_log_error(ntfs_device_failure_or(dev, NtfsError::Corrupt));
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
    const ntfs_lcn_bitmap& used;  // the clusters the volume uses at its old place
    std::uint64_t backup_at = 0;  // its backup boot sector there, from its start (0: none)
    bool overwrote_old = false;   // a write reached a cluster the old place's volume uses
    // The volume's first sector, read with cluster 0 and written at the new
    // place only once every other cluster is on the medium: until then no
    // boot sector there names a volume whose clusters are not all there.
    std::vector<std::uint8_t> boot{};

    // Notes whether the disk bytes [at, at + bytes) hold something of the
    // volume at its old place: a cluster it uses, or its backup boot sector.
    void noteWrite(std::uint64_t at, std::uint64_t bytes) {
        const std::uint64_t end = at + bytes;
        if (end <= old_offset) return;
        const std::uint64_t lo = at > old_offset ? at - old_offset : 0, hi = end - old_offset;
        if (backup_at != 0 && lo <= backup_at && backup_at < hi) overwrote_old = true;
        for (std::uint64_t c = lo / cluster_bytes; c < (hi + cluster_bytes - 1) / cluster_bytes && !overwrote_old; ++c)
            overwrote_old = ntfs_lcn_bit_get(used.bm, c) == 1;
    }

    // None, or whether the batch's read or its write failed.
    NtfsError moveBatch(Batch& b) {
        if (b.clusters == 0) return NtfsError::None;
        const std::uint64_t bytes = b.clusters * cluster_bytes;
        // A cluster larger than the buffer moves in pieces, in the order that
        // reads each piece before any write reaches it: from its start when
        // the volume moves down, from its end when it moves up.
        const std::uint64_t piece = buffer.size();
        const std::uint64_t pieces = (bytes + piece - 1) / piece;
        for (std::uint64_t k = 0; k < pieces; ++k) {
            const std::uint64_t at = (new_offset <= old_offset ? k : pieces - 1 - k) * piece;
            const std::uint64_t length = std::min(piece, bytes - at);
            const std::uint64_t hold = b.first == 0 && at == 0 ? std::min<std::uint64_t>(boot.size(), length) : 0;
            g_dwLastWriteError = 0;
            std::uint64_t written = 0;
            const std::uint64_t moved =
                ntfs_move_chunk(from, to, static_cast<std::uint64_t>(b.first), cluster_bytes, length, old_offset + at,
                                new_offset + at, buffer, &written, hold);
            noteWrite(static_cast<std::uint64_t>(b.first) * cluster_bytes + new_offset + at + hold, written);
            if (moved == 0) return g_dwLastWriteError != 0 ? NtfsError::WriteFailed : NtfsError::ReadFailed;
            if (hold != 0) boot.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(hold));
        }
        progress.step += b.clusters * sectors_per_cluster;
        progress.accumulator += b.clusters * sectors_per_cluster;
        b = Batch{};
        return NtfsError::None;
    }
};

// The backup boot sector lies past the last cluster, where no file reaches;
// it is one whole sector of the volume's own size.
bool moveBackupBoot(Mover& m, std::span<const std::uint8_t> backup, std::uint64_t at) {
    if (backup.empty()) return true;
    const auto bytes = static_cast<std::int64_t>(backup.size());
    const std::uint64_t to = m.new_offset + at;
    const std::int64_t put = ntfs_pwrite(m.to, static_cast<std::int64_t>(to), bytes, backup.data(), 0);
    m.noteWrite(to, static_cast<std::uint64_t>(std::max<std::int64_t>(put, 0)));
    return put == bytes;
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

// What a move that had copied every cluster but the boot sector failed at.
enum class FinalStep {
    none,     // a batch failed before
    flush,    // the flush that puts the clusters on the medium
    boot,     // the boot sector at the new place
    backup,   // and its backup
    confirm,  // the flush after them
};

// Where a move stopped: its failed batch, or past the last one.
struct Stop {
    NtfsError code;
    Batch batch;  // clusters 0: every cluster had moved
    FinalStep step = FinalStep::none;
};

// What the new place holds when a move stopped after its last batch.
const char* finalStopText(FinalStep step) {
    switch (step) {
        case FinalStep::flush:
            return "Every cluster is written at the new place, but the disk did not confirm that they reached it, "
                   "and no boot sector was written there.";
        case FinalStep::boot:
            return "Every cluster but the boot sector is written at the new place; the disk refused the boot sector, "
                   "so no boot sector was written there.";
        case FinalStep::backup:
            return "Every cluster is at the new place with its boot sector: the new place holds the whole volume, "
                   "but not its backup boot sector, which the disk refused.";
        default:
            return "Every cluster and the boot sector are written at the new place, but the disk did not confirm "
                   "that they reached it: the new place holds the whole volume, or all of it but its boot sector.";
    }
}

// Logs where the move stopped and which place still holds the volume, and
// answers the code. A stop after the last batch says what the new place
// holds; one before it, which cluster it had reached.
NtfsError stopMove(const Mover& m, const Stop& stop, bool ascending, std::int64_t* stopped_at) {
    const auto first = static_cast<long long>(stop.batch.first);
    const bool finishing = stop.step != FinalStep::none;
    fslog::LogMessage("%s", NtfsErrorText(stop.code));
    if (finishing) fslog::LogMessage("%s", finalStopText(stop.step));
    else fslog::LogMessage("The move stopped at cluster %lld.", first);
    if (stopped_at != nullptr) *stopped_at = finishing ? -1 : stop.batch.first;
    const bool newHoldsIt = stop.step == FinalStep::backup || stop.step == FinalStep::confirm;
    if (!m.overwrote_old)
        fslog::LogMessage("The volume at its old place is whole: no write reached a cluster it uses.");
    else if (finishing && newHoldsIt) fslog::LogMessage("The move has partly overwritten the old place.");
    else if (finishing)
        fslog::LogMessage("The move has partly overwritten the old place: neither place holds the whole volume.");
    else if (ascending)
        fslog::LogMessage(
            "Clusters below %lld are at the new place and the rest at the old one, which the move has "
            "partly overwritten: neither place holds the whole volume.",
            first);
    else
        fslog::LogMessage(
            "Clusters above %lld are at the new place and the rest at the old one, which the move has "
            "partly overwritten: neither place holds the whole volume.",
            static_cast<long long>(stop.batch.first + static_cast<std::int64_t>(stop.batch.clusters) - 1));
    return stop.code;
}

// After the last batch: the clusters on the medium, then the boot sector and
// its backup at the new place, and those on the medium too. The step that
// failed, or none.
FinalStep finishMove(Mover& m, std::span<const std::uint8_t> backup, std::uint64_t backup_at) {
    if (ntfs_device_flush(m.to) != 0) return FinalStep::flush;
    const auto bytes = static_cast<std::int64_t>(m.boot.size());
    const std::int64_t put = ntfs_pwrite(m.to, static_cast<std::int64_t>(m.new_offset), bytes, m.boot.data(), 0);
    m.noteWrite(m.new_offset, static_cast<std::uint64_t>(std::max<std::int64_t>(put, 0)));
    if (put != bytes) return FinalStep::boot;
    if (!moveBackupBoot(m, backup, backup_at)) return FinalStep::backup;
    return ntfs_device_flush(m.to) == 0 ? FinalStep::none : FinalStep::confirm;
}

}  // namespace

std::uint64_t ntfs_move_chunk(const ntfs_device& from, const ntfs_device& to, std::uint64_t first,
                              std::uint32_t cluster_bytes, std::uint64_t bytes, std::uint64_t src_offset,
                              std::uint64_t dst_offset, std::span<std::uint8_t> buffer, std::uint64_t* written,
                              std::uint64_t hold) {
    if (written != nullptr) *written = 0;
    const std::uint64_t src = first * cluster_bytes + src_offset;
    const std::uint64_t dst = first * cluster_bytes + dst_offset;
    bytes = (bytes + kSector - 1) / kSector * kSector;
    if (bytes > buffer.size() || dst == 0 || hold > bytes) return 0;  // the first sector of the disk is never written
    const auto count = static_cast<std::int64_t>(bytes);
    std::fill(buffer.begin(), buffer.begin() + count, std::uint8_t{0});
    // ntfs_pread retries sector by sector by itself; a short read leaves part
    // of the buffer unread, and that part must never reach the destination.
    if (ntfs_pread(from, static_cast<std::int64_t>(src), count, buffer.data(), 0) != count) return 0;
    if (hold == bytes) return bytes;
    const auto held = static_cast<std::int64_t>(hold);
    g_dwLastWriteError = 0;
    const std::int64_t put =
        ntfs_pwrite(to, static_cast<std::int64_t>(dst) + held, count - held, buffer.data() + held, 0);
    if (written != nullptr) *written = static_cast<std::uint64_t>(std::max<std::int64_t>(put, 0));
    if (put != count - held) {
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
            progress,
            check.bitmap,
            backup.empty() ? 0 : backup_at};
    m.boot.resize(std::max<std::uint64_t>({kSector, vol->sector_size, to.sector_size}));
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
        const Batch batch = b;
        if (const NtfsError failed = m.moveBatch(b); failed != NtfsError::None)
            return stopMove(m, {failed, batch}, ascending, stopped_at);
        if (used) b = Batch{c, 1};
    }
    const Batch batch = b;
    if (const NtfsError failed = m.moveBatch(b); failed != NtfsError::None)
        return stopMove(m, {failed, batch}, ascending, stopped_at);
    if (const FinalStep failed = finishMove(m, backup, backup_at); failed != FinalStep::none)
        return stopMove(m, {NtfsError::WriteFailed, {batch.first, 0}, failed}, ascending, stopped_at);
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
