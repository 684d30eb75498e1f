// The format's geometry checks, time stamps and small record helpers.
#include <bit>
#include <ctime>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsFormatState.h"
#include "fs/ntfs/NtfsLibEdit.h"

namespace ntfs {

namespace {

constexpr std::int64_t kMinVolumeBytes = 1048576;
constexpr std::int64_t kMaxClusterBytes = 65536;
constexpr std::int64_t kMaxClusters = std::int64_t{1} << 32;
constexpr std::uint64_t kMaxGeometryField = 65535;
// The 100 ns units between 1601, where NTFS time starts, and 1970.
constexpr std::int64_t kNtfsEpochOffset = 116444736000000000;

int log2Of(std::uint32_t v) { return std::countr_zero(v); }

// Step 8 of the checks: the smallest cluster from 4 KiB (or the sector) up
// that keeps the count below 2^32.
std::int64_t chooseClusterSize(std::int64_t volumeBytes, std::uint32_t sectorBytes) {
    // 16 TiB in 4096-byte clusters would be exactly 2^32 clusters, so the size doubles to 8192. A
    // result of 0 tells the caller that no size was found.
    std::int64_t cluster = std::max<std::int64_t>(4096, sectorBytes);
    while (volumeBytes / cluster >= kMaxClusters) {
        cluster *= 2;
        if (cluster > kMaxClusterBytes - 1) return 0;
    }
    return cluster;
}

int checkClusterSize(std::int64_t cluster, std::uint32_t sectorBytes) {
    // The sign test comes first because the cast would turn a negative size into a large positive
    // one.
    if (cluster <= 0 || !std::has_single_bit(static_cast<std::uint64_t>(cluster)))
        return ntfs_fmt_refuse("The cluster size is invalid.  It must be a power of two, e.g. 1024, 4096.\n");
    if (cluster < sectorBytes)
        return ntfs_fmt_refuse("The cluster size is invalid.  It must be equal to, or larger than, the sector size.\n");
    // With 512-byte sectors this limit equals the 65536 below; with 256-byte sectors it is
    // stricter, at 32768.
    if (cluster > 128 * std::int64_t{sectorBytes})
        return ntfs_fmt_refuse(
            "The cluster size is invalid.  It cannot be more that 128 times the size of the sector size.\n");
    if (cluster > kMaxClusterBytes)
        return ntfs_fmt_refuse("The cluster size is invalid.  The maximum cluster size is 65536 bytes (64kiB).\n");
    return 1;
}

int checkPlacement(NtfsFormatState& st, std::int64_t start_sector) {
    // Stored before the tests, so a refused call can leave fields of the state already set.
    st.fmt_start_sector = start_sector;
    if (start_sector < 0) return ntfs_fmt_refuse("The partition start sector specified < 0");
    if (start_sector >= kMaxClusters)
        return ntfs_fmt_refuse("Invalid partition start sector.  Maximum is 4294967295 (2^32-1).\n");
    if (st.request.sectors_per_track > kMaxGeometryField)
        return ntfs_fmt_refuse("Invalid number of sectors per track.  Maximum is 65535.\n");
    st.fmt_sectors_per_track = static_cast<std::int64_t>(st.request.sectors_per_track);
    if (st.request.heads > kMaxGeometryField) return ntfs_fmt_refuse("Invalid number of heads.  Maximum is 65535.\n");
    st.fmt_heads = static_cast<std::int64_t>(st.request.heads);
    return 1;
}

// Steps 10 to 13: compression, the cluster count and the record sizes.
int finishGeometry(NtfsFormatState& st, std::int64_t volumeBytes, std::int64_t sectors, std::uint32_t sectorBytes) {
    ntfs_volume* vol = st.vol();
    if (vol->cluster_size > 4096 && st.fmt_enable_compression) {
        if (!st.fmt_force)
            return ntfs_fmt_refuse("Windows cannot use compression when the cluster size is larger than 4096 bytes.\n");
        // Under force the compression is given up and the larger cluster kept.
        st.fmt_enable_compression = false;
    }
    // Rounds down: 10,000,000 bytes in 4096-byte clusters give 2441, and the last 1664 bytes
    // belong to no cluster.
    vol->nr_clusters = volumeBytes / vol->cluster_size;
    if (sectors * sectorBytes / vol->cluster_size != vol->nr_clusters || volumeBytes / sectorBytes != sectors ||
        volumeBytes / vol->cluster_size != vol->nr_clusters)
        return ntfs_fmt_refuse("Illegal combination of volume/cluster/sector size and/or cluster/sector number.\n");
    // Reached only with a cluster size set beforehand, as chooseClusterSize stays below this
    // count. At 65536 there is no larger size to suggest, hence the two messages.
    if (vol->nr_clusters >= kMaxClusters) {
        if (vol->cluster_size >= kMaxClusterBytes)
            return ntfs_fmt_refuse("Device is too large to hold an NTFS volume (maximum size is 256TiB).\n");
        return ntfs_fmt_refuse(
            "Number of clusters exceeds 32 bits.  Please try again with a larger\ncluster size or leave the cluster "
            "size unspecified and the smallest possible cluster size for the size of the device will be used.\n");
    }
    // Neither record size falls below a sector: 512-byte sectors give 1024 and 4096, while
    // 4096-byte sectors give 4096 for both.
    vol->mft_record_size = std::max<std::uint32_t>(1024, sectorBytes);
    vol->mft_record_size_bits = log2Of(vol->mft_record_size);
    vol->indx_record_size = std::max<std::uint32_t>(4096, sectorBytes);
    vol->indx_record_size_bits = log2Of(vol->indx_record_size);
    vol->sector_size = sectorBytes;
    return 1;
}

}  // namespace

// Returns 0, the failure value of the checks, so that a check can log and refuse in one return
// statement.
int ntfs_fmt_refuse(const char* message) {
    fslog::LogMessage("%s", message);
    return 0;
}

// Returns 1 once the volume's geometry fields are filled in, or 0 after logging the first rule
// that is broken. The cluster size must be settled before finishGeometry, which divides by it.
int ntfs_fmt_check_geometry(NtfsFormatState& st, std::int64_t start_sector, std::uint32_t bytes_per_sector,
                            std::int64_t sectors) {
    ntfs_volume* vol = st.vol();
    if (bytes_per_sector < 256 || bytes_per_sector > 4096 || !std::has_single_bit(bytes_per_sector))
        return ntfs_fmt_refuse(
            "The sector size is invalid.  The minimum size is 256 bytes and the maximum is 4096 bytes.");
    if (sectors < 0) return ntfs_fmt_refuse("Couldn't determine the size of 0.\n");
    // The backup boot sector takes the partition's last sector (or 512 bytes).
    sectors -= backupSectors(bytes_per_sector);
    if (!checkPlacement(st, start_sector)) return 0;
    const std::int64_t volumeBytes = sectors * std::int64_t{bytes_per_sector};
    if (volumeBytes < kMinVolumeBytes)
        return ntfs_fmt_refuse("Device is too small.  Minimum NTFS volume size is 7MB.\n");
    std::int64_t cluster = vol->cluster_size;
    // Zero means that the size was left open and is chosen here.
    if (cluster == 0) {
        cluster = chooseClusterSize(volumeBytes, bytes_per_sector);
        if (cluster == 0)
            return ntfs_fmt_refuse("Device is too large to hold an NTFS volume (maximum size is 256TiB).\n");
    }
    if (!checkClusterSize(cluster, bytes_per_sector)) return 0;
    // Narrowed only after the check has limited the value to 65536.
    vol->cluster_size = static_cast<std::uint32_t>(cluster);
    vol->cluster_size_bits = log2Of(vol->cluster_size);
    return finishGeometry(st, volumeBytes, sectors, bytes_per_sector);
}

// Anything finer than 100 ns is cut off: 1 second and 250 ns add 10,000,002 to the offset.
std::int64_t ntfs_fmt_time_from_seconds(std::int64_t seconds, std::int32_t nanoseconds) {
    return seconds * 10000000 + nanoseconds / 100 + kNtfsEpochOffset;
}

// A clock in the request takes the place of the system time; both count whole seconds, so the
// stamps carry no fraction.
std::int64_t ntfs_fmt_now(const NtfsFormatState& st) {
    const std::int64_t seconds = st.request.clock ? st.request.clock() : static_cast<std::int64_t>(std::time(nullptr));
    return ntfs_fmt_time_from_seconds(seconds, 0);
}

// Steps the update sequence number back by one in the record itself. Returns -1 with g_ntfs_errno
// set when the record is empty or the number would lie beyond its end.
int fmt_ntfs_mft_usn_dec(std::span<std::uint8_t> record) {
    if (record.empty()) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    const std::size_t at = edit::rd16(record, mrec::kUsaOffset);
    if (at + 2 > record.size()) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    const std::uint16_t usn = edit::rd16(record, at);
    // 0 and 1 both go to 0xFFFE, so the result stays between 1 and 0xFFFE and is never 0 or
    // 0xFFFF.
    edit::wr16(record, at, usn <= 1 ? 0xFFFE : static_cast<std::uint16_t>(usn - 1));
    return 0;
}

void ntfs_fmt_advance(const NtfsFormatState& st, std::uint64_t steps) {
    // Without a progress counter in the request the steps are dropped.
    if (st.request.progress != nullptr) st.request.progress->fetch_add(steps);
}

}  // namespace ntfs
