// The NTFS format's driver: every check and the whole layout first, then the
// old boot sectors cleared, the system files, the root directory's index
// block, the MFT with its mirror, the final cluster bitmap and last the boot
// sectors.
#include <limits>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsFormatState.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsNameConversion.h"

namespace ntfs {

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;

// The partition's length in bytes, or -1 when it does not lie wholly on the
// disk (or its length cannot be told).
std::int64_t partitionBytes(const NtfsFormatRequest& q) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();
    if (q.bytes_per_sector == 0 || q.sectors > kMost / q.bytes_per_sector || q.partition_offset > kMost) return -1;
    const std::uint64_t bytes = q.sectors * q.bytes_per_sector;
    if (q.partition_offset > kMost - bytes) return -1;
    if (!ntfs_device_covers(q.dev, static_cast<std::int64_t>(q.partition_offset), static_cast<std::int64_t>(bytes)))
        return -1;
    return static_cast<std::int64_t>(bytes);
}

// Steps 2 to 5: the volume record with its version, label and tables.
int prepareVolume(NtfsFormatState& st) {
    const NtfsFormatRequest& q = st.request;
    if (!q.dev.valid()) return ntfs_fmt_refuse("Could not create volume");
    st.fmt_volume = std::make_unique<ntfs_volume>();
    ntfs_volume* vol = st.vol();
    vol->dev = q.dev;
    vol->major_ver = 3;
    vol->minor_ver = 1;
    if (!q.label.empty()) {
        if (ntfs_mbs_to_ucs_alloc(q.label, st.label) < 0)
            return ntfs_fmt_refuse("The volume label is not valid text.\n");
        if (st.label.size() > kFmtMaxLabelChars)
            return ntfs_fmt_refuse("The volume label is too long.  The maximum is 128 characters.\n");
        vol->vol_name = q.label;
    }
    vol->cluster_size = q.cluster_size;
    vol->upcase.assign(kFmtUpcaseUnits, 0);
    vol->upcase_len = kFmtUpcaseUnits;
    ntfs_upcase_table_build(vol->upcase);
    vol->attrdef = ntfs_fmt_attrdef_table();
    vol->attrdef_len = static_cast<std::int32_t>(vol->attrdef.size());
    return 1;
}

// Steps 6 to 8 and the boot sector: everything that can refuse the request,
// before anything is written.
NtfsError planVolume(NtfsFormatState& st) {
    constexpr NtfsError kRefused = NtfsError::InvalidArgument;
    const NtfsFormatRequest& q = st.request;
    ntfs_fmt_advance(st, 5);
    if (!ntfs_fmt_check_geometry(st, q.start_sector, q.bytes_per_sector, static_cast<std::int64_t>(q.sectors)))
        return kRefused;
    const std::int64_t bytes = partitionBytes(q);
    if (bytes < 0) return ntfs_log_error(NtfsError::OutsideDisk);
    // Every write of the format lands inside the partition, whatever the
    // layout computes.
    st.vol()->dev = ntfs_device_window(q.dev, static_cast<std::int64_t>(q.partition_offset), bytes);
    ntfs_fmt_advance(st, 5);
    if (!ntfs_fmt_plan_bitmaps(st)) return kRefused;
    ntfs_fmt_advance(st, 5);
    if (!ntfs_fmt_plan_mft(st, q.sectors) || !ntfs_fmt_plan_logfile(st) || !ntfs_fmt_plan_boot(st)) return kRefused;
    st.fmt_mft_buf.assign(static_cast<std::size_t>(st.fmt_mft_size), 0);
    if (!ntfs_fmt_plan_badclus(st)) return kRefused;
    if (!ntfs_fmt_check_space(st)) {
        ntfs_fmt_refuse("The volume is too small to hold the NTFS system files.\n");
        return NtfsError::NoSpace;
    }
    if (!ntfs_fmt_build_boot(st, q.sectors, q.bytes_per_sector)) return kRefused;
    ntfs_fmt_advance(st, 5);
    return NtfsError::None;
}

// Step 11: $Bitmap rewritten with every cluster taken after it was created.
int writeFinalBitmap(NtfsFormatState& st) {
    ntfs_inode& bitmap = *st.records[6];
    ntfs_attr_search_ctx ctx;
    ntfs_attr_init_search_ctx(ctx, &bitmap, bitmap.mrec);
    if (ntfs_attr_find(attr::kData, {}, false, {}, ctx) != 0)
        return ntfs_fmt_refuse("BUG: $DATA attribute not found.\n");
    ntfs_fmt_advance(st, 5);
    const auto a = ntfs_attr_current(ctx);
    if (!a || !a->nonResident) return ntfs_fmt_refuse("Error : the global bitmap is resident\n");
    const auto rl = ntfs_runpairs_to_runlist(st.vol(), *a, nullptr);
    if (!rl) return ntfs_fmt_refuse("ntfs runpairs to runlist failed\n");
    const std::int64_t size = st.fmt_lcn_bitmap_size;
    return ntfs_fmt_runlist_write(st, *rl, {}, size, FmtWriteMode::Bitmap) >= size ? 1 : 0;
}

constexpr const char* kNoVolumeYet =
    "The partition's boot sector is cleared: it holds no volume until a format completes.";

// The boot sector refused: the backup written before it is cleared again,
// so that no boot sector names the new volume and the partition holds none,
// as a failure before the backup leaves it. Where the disk does not take that
// either, the message says what the backup names.
NtfsError bootSectorRefused(const NtfsFormatState& st, bool backup) {
    const NtfsFormatRequest& q = st.request;
    fslog::LogMessage("%s", kNoVolumeYet);
    if (!backup) return NtfsError::WriteFailed;
    if (ntfs_fmt_clear_backup_boot(st, q.sectors, q.bytes_per_sector) != 0)
        fslog::LogMessage(
            "Its backup boot sector, at the partition's end, names the new volume, which the disk holds whole.");
    else if (ntfs_device_flush(st.vol()->dev) != 0)
        fslog::LogMessage(
            "Its backup boot sector, at the partition's end, may still name the new volume, which the disk holds "
            "whole.");
    return NtfsError::WriteFailed;
}

// The last writes: everything else on the medium first, so that the boot
// sector never names structures the disk does not hold, then the backup boot
// sector and the rest of $Boot, on the medium before the boot sector, so that
// the new volume never has the old volume's backup, and the boot sector on
// the medium too.
NtfsError writeBootSectors(NtfsFormatState& st) {
    const NtfsFormatRequest& q = st.request;
    const ntfs_device& dev = st.vol()->dev;
    if (ntfs_device_flush(dev) != 0) {
        fslog::LogMessage("%s", kNoVolumeYet);
        return NtfsError::WriteFailed;
    }
    // The volume works without its backup: the format goes on, and says so.
    const bool backup = ntfs_fmt_write_backup_boot(st, q.sectors, q.bytes_per_sector) == 0;
    if (ntfs_fmt_write_boot_loader(st, q.bytes_per_sector) != 0 || ntfs_device_flush(dev) != 0)
        return bootSectorRefused(st, backup);
    if (ntfs_fmt_write_boot(st, q.bytes_per_sector) != 0) return bootSectorRefused(st, backup);
    if (ntfs_device_flush(dev) != 0) {
        fslog::LogMessage(
            "The disk did not confirm the new boot sector: the partition holds the new volume, or no volume until a "
            "format completes.");
        return NtfsError::WriteFailed;
    }
    if (backup) return NtfsError::None;
    fslog::LogMessage("The new volume is written and mounts, but its backup boot sector could not be written.");
    return NtfsError::WriteFailed;
}

// The format's writes after the old boot sectors are cleared, the boot
// sector that makes the volume last.
NtfsError writeVolume(NtfsFormatState& st) {
    constexpr NtfsError kWriteFailed = NtfsError::WriteFailed;
    // The step that failed has logged what it logs; the message says what
    // the partition holds.
    if (!ntfs_fmt_create_system_files(st)) {
        fslog::LogMessage("%s", kNoVolumeYet);
        return kWriteFailed;
    }
    ntfs_fmt_advance(st, 40);
    if (!ntfs_fmt_write_root_index_block(st, *st.records[5], u"$I30") || !ntfs_fmt_write_mft(st)) {
        fslog::LogMessage("%s", kNoVolumeYet);
        return kWriteFailed;
    }
    if (!writeFinalBitmap(st)) {
        fslog::LogMessage("%s", kNoVolumeYet);
        return kWriteFailed;
    }
    const NtfsError written = writeBootSectors(st);
    if (written == NtfsError::None) ntfs_fmt_advance(st, 35);
    return written;
}

NtfsError runFormat(NtfsFormatState& st) {
    const NtfsFormatRequest& q = st.request;
    if (!prepareVolume(st)) return NtfsError::InvalidArgument;
    st.random.seed(q.seed ? *q.seed : static_cast<std::uint32_t>(ntfs_fmt_now(st) / kTicksPerSecond));
    if (const NtfsError refused = planVolume(st); refused != NtfsError::None) return refused;
    // From here on the disk is written; a failure leaves what was written,
    // and no boot sector names it. The old boot sectors are gone from the
    // medium before anything of the old volume is overwritten.
    if (ntfs_fmt_clear_old_boot(st, q.sectors, q.bytes_per_sector) != 0) {
        fslog::LogMessage("The volume the partition held keeps its boot sector.");
        return NtfsError::WriteFailed;
    }
    if (ntfs_device_flush(st.vol()->dev) != 0) {
        fslog::LogMessage(
            "The disk did not confirm that the old boot sectors were cleared; nothing else of the volume the "
            "partition held was overwritten.");
        return NtfsError::WriteFailed;
    }
    return writeVolume(st);
}

}  // namespace

NtfsError ntfs_format_volume(const NtfsFormatRequest& request) {
    // The whole state belongs to this call and goes with it, whatever the outcome.
    NtfsFormatState st;
    st.request = request;
    st.fmt_disable_indexing = request.disable_indexing;
    st.fmt_enable_compression = request.enable_compression;
    st.fmt_force = request.force;
    return runFormat(st);
}

}  // namespace ntfs
