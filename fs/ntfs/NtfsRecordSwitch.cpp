#include "fs/ntfs/NtfsRecordSwitch.h"

#include <algorithm>

#include "format/ntfs/NtfsRecord.h"

#include "fs/ntfs/NtfsClusterAccount.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsRunRelocation.h"
#include "fs/ntfs/NtfsSpareRoom.h"
#include "fs/ntfs/NtfsSystemFiles.h"

namespace ntfs {

using namespace edit;

namespace {

// `count` records raised to whole clusters: a cluster is written whole, and
// the switch moves whole clusters of $MFT.
std::int64_t wholeClusterRecords(const ntfs_volume* vol, std::int64_t count) {
    const std::int64_t rs = vol->mft_record_size, cs = vol->cluster_size;
    return (count * rs + cs - 1) / cs * cs / rs;
}

// The unnamed $DATA attribute of a record buffer, with its runs.
struct DataRuns {
    ntfs_attr_search_ctx ctx;
    runlist rl;
};

bool findDataRuns(const ntfs_volume* vol, std::span<std::uint8_t> record, DataRuns& out) {
    ntfs_attr_init_search_ctx(out.ctx, nullptr, record);
    if (ntfs_attr_find(attr::kData, {}, false, {}, out.ctx) != 0) return false;
    const auto a = ntfs_attr_current(out.ctx);
    if (!a || !a->nonResident || a->lowestVcn != 0) return false;
    auto rl = ntfs_runpairs_to_runlist(vol, *a, nullptr);
    if (!rl || rl->empty()) return false;
    out.rl = std::move(*rl);
    return true;
}

// Record 0 with $MFT's first `clusters` clusters mapped to the spare runs
// `spare`; `home` receives the runs that map them now, which must begin at
// $MFT's first cluster. A volume stopped on its spare clusters may have them
// in several runs.
bool mapMftStart(ntfs_volume* vol, std::span<std::uint8_t> record, std::int64_t clusters, const runlist& spare,
                 runlist& home) {
    DataRuns d;
    if (!findDataRuns(vol, record, d)) return false;
    runlist rest;
    if (!ntfs_split_runs_at(d.rl, clusters, home, rest) || home.front().lcn != vol->mft_lcn) return false;
    runlist rl = spare;
    rl.insert(rl.end(), rest.begin(), rest.end());
    return ntfs_replace_mapping_pairs(vol, d.ctx, rl) == 0;
}

// Record 1 with the mirror's one run at `first`.
bool mapMirror(ntfs_volume* vol, std::span<std::uint8_t> record, std::int64_t clusters, std::int64_t first) {
    DataRuns d;
    if (!findDataRuns(vol, record, d)) return false;
    const runlist rl{{0, first, clusters}, {clusters, LCN_ENOENT, 0}};
    return ntfs_replace_mapping_pairs(vol, d.ctx, rl) == 0;
}

std::vector<std::uint8_t> bootNaming(std::span<const std::uint8_t> boot, std::int64_t mft, std::int64_t mirror,
                                     std::int64_t sectors) {
    std::vector<std::uint8_t> b(boot.begin(), boot.end());
    wr64(b, kBootTotalSectors, sectors);
    wr64(b, kBootMftLcn, mft);
    wr64(b, kBootMftMirrLcn, mirror);
    return b;
}

std::int64_t backupAt(std::span<const std::uint8_t> boot) {
    return static_cast<std::int64_t>(rd64(boot, kBootTotalSectors)) * rd16(boot, kBootBytesPerSector);
}

bool putSwitchBytes(ntfs_volume* vol, std::int64_t pos, std::span<const std::uint8_t> bytes,
                    std::int64_t partition_offset) {
    const auto n = static_cast<std::int64_t>(bytes.size());
    return ntfs_pwrite(vol->dev, pos, n, bytes.data(), partition_offset) == n;
}

// The spare records where the spare runs take them, the mirror's copy with
// them: a run of the mirror that follows a run of $MFT's goes in the same write.
bool putSpareRecords(ntfs_volume* vol, const ntfs_record_switch& s, std::int64_t partition_offset) {
    const std::int64_t cs = vol->cluster_size;
    const std::span<const std::uint8_t> records(s.spare_records);
    const auto bytesOf = [cs](std::int64_t clusters) { return static_cast<std::size_t>(clusters * cs); };
    const runlist& head = s.spares.head;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const runlist_element& r = head[i];
        std::vector<std::uint8_t> bytes(records.begin() + static_cast<std::ptrdiff_t>(bytesOf(r.vcn)),
                                        records.begin() + static_cast<std::ptrdiff_t>(bytesOf(r.vcn + r.length)));
        const bool withMirror = i + 1 == head.size() && r.lcn + r.length == s.spares.mirror;
        if (withMirror) bytes.insert(bytes.end(), records.begin(), records.begin() + bytesOf(s.clusters));
        if (!putSwitchBytes(vol, r.lcn * cs, bytes, partition_offset)) return false;
        if (withMirror) return true;
    }
    return putSwitchBytes(vol, s.spares.mirror * cs, records.first(bytesOf(s.clusters)), partition_offset);
}

// The last byte past the partition's start that a run of `runs` reaches.
std::int64_t runsEnd(const runlist& runs, std::int64_t cluster_size) {
    std::int64_t end = 0;
    for (const runlist_element& r : runs) end = std::max(end, (r.lcn + r.length) * cluster_size);
    return end;
}

// The clusters that $Bitmap marks or a file's runs claim: a spare cluster
// must be free by both.
bool clustersInUse(ntfs_volume* vol, ntfs_lcn_bitmap& used, std::int64_t partition_offset) {
    ntfs_cluster_check check;
    if (ntfs_check_cluster_allocation(vol, check, partition_offset) != 0 || !vol->lcnbmp_na) return false;
    const std::int64_t bytes = std::min(check.bitmap.size, vol->lcnbmp_na->data_size);
    std::vector<std::uint8_t> marked(static_cast<std::size_t>(bytes), 0);
    if (ntfs_attr_pread(vol->lcnbmp_na.get(), 0, bytes, marked.data(), partition_offset) != bytes) return false;
    for (std::size_t i = 0; i < marked.size(); ++i) check.bitmap.bm[i] |= marked[i];
    used = std::move(check.bitmap);
    return true;
}

std::vector<std::uint8_t> currentBoot(ntfs_volume* vol, std::int64_t partition_offset) {
    std::vector<std::uint8_t> boot(std::max<std::size_t>(512, vol->sector_size), 0);
    const auto n = static_cast<std::int64_t>(boot.size());
    if (ntfs_pread(vol->dev, 0, n, boot.data(), partition_offset) != n) return {};
    return boot;
}

}  // namespace

std::span<std::uint8_t> ntfs_head_record(ntfs_head_records& records, const ntfs_volume* vol, std::uint64_t n) {
    return std::span(records.bytes).subspan(n * vol->mft_record_size, vol->mft_record_size);
}

bool ntfs_split_runs_at(std::span<const runlist_element> rl, std::int64_t clusters, runlist& head, runlist& rest) {
    head.clear();
    rest.clear();
    for (const runlist_element& r : rl) {
        if (r.vcn + r.length <= clusters && r.length != 0) {
            if (r.lcn < 0) return false;
            head.push_back(r);
        } else if (r.vcn < clusters && r.length != 0) {
            if (r.lcn < 0) return false;
            head.push_back({r.vcn, r.lcn, clusters - r.vcn});
            rest.push_back({clusters, r.lcn + clusters - r.vcn, r.vcn + r.length - clusters});
        } else {
            rest.push_back(r);
        }
    }
    return !head.empty() && head.back().vcn + head.back().length == clusters;
}

std::int64_t ntfs_spare_clusters::count() const {
    std::int64_t n = mirror_clusters;
    for (const runlist_element& r : head) n += r.length;
    return n;
}

runlist ntfs_spare_clusters::runs() const {
    runlist all = head;
    if (found()) all.push_back({0, mirror, mirror_clusters});
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.lcn < b.lcn; });
    runlist merged;
    for (const runlist_element& r : all) {
        if (!merged.empty() && merged.back().lcn + merged.back().length == r.lcn) merged.back().length += r.length;
        else merged.push_back({0, r.lcn, r.length});
    }
    return merged;
}

std::string ntfs_spare_text(const ntfs_spare_clusters& spares) {
    const runlist runs = spares.runs();
    std::string text = "clusters ";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i != 0) text += i + 1 == runs.size() ? " and " : ", ";
        text += std::to_string(runs[i].lcn);
        if (runs[i].length > 1) text += " to " + std::to_string(runs[i].lcn + runs[i].length - 1);
    }
    return text;
}

ntfs_spare_clusters ntfs_spares_in_a_row(const ntfs_volume* vol, std::int64_t records, std::int64_t spare) {
    const std::int64_t head = wholeClusterRecords(vol, records) * vol->mft_record_size / vol->cluster_size;
    return {{{0, spare, head}}, spare + head, ntfs_mirrored_clusters(vol)};
}

bool ntfs_protect_records(ntfs_head_records& records, std::size_t record_size) {
    for (std::size_t k = 0; k < records.as_read.size(); ++k)
        if (!records.as_read[k] &&
            ntfs_mst_pre_write_fixup(std::span(records.bytes).subspan(k * record_size, record_size)) != 0)
            return false;
    return true;
}

std::int64_t ntfs_mirrored_clusters(const ntfs_volume* vol) {
    const std::int64_t bytes = static_cast<std::int64_t>(vol->mftmirr_size) * vol->mft_record_size;
    return (bytes + vol->cluster_size - 1) / vol->cluster_size;
}

std::int64_t ntfs_switched_records(const ntfs_volume* vol) {
    return wholeClusterRecords(vol, std::max<std::int64_t>(vol->mftmirr_size, kReservedRecords));
}

std::int64_t ntfs_switch_spare_clusters(const ntfs_volume* vol, std::int64_t records) {
    return wholeClusterRecords(vol, records) * vol->mft_record_size / vol->cluster_size + ntfs_mirrored_clusters(vol);
}

int ntfs_read_head_records(ntfs_volume* vol, std::int64_t count, ntfs_head_records& records,
                           std::int64_t partition_offset) {
    const std::int64_t n = wholeClusterRecords(vol, count);
    const std::size_t rs = vol->mft_record_size;
    const std::int64_t bytes = n * vol->mft_record_size;
    records.bytes.assign(static_cast<std::size_t>(bytes), 0);
    records.as_read.assign(static_cast<std::size_t>(n), true);
    // Whole clusters, through the runs: a fresh volume of large clusters
    // holds fewer records than its first clusters have room for, and the
    // room past its data goes back as it lies.
    ntfs_attr* na = vol->mft_na.get();
    if (ntfs_attr_map_whole_runlist(na, partition_offset) != 0) return -1;
    const std::int64_t got = ntfs_rl_pread(vol, na->rl, 0, bytes, records.bytes.data(), partition_offset);
    if (got != bytes) {
        if (got >= 0) g_ntfs_errno = kErrIo;
        return -1;
    }
    const auto written = static_cast<std::size_t>(na->initialized_size / vol->mft_record_size);
    for (std::size_t k = 0; k < std::min(written, records.as_read.size()); ++k)
        records.as_read[k] = applyFixup(std::span(records.bytes).subspan(k * rs, rs)) != Fault::None;
    return 0;
}

std::int64_t ntfs_take_spare_clusters(ntfs_lcn_bitmap& bitmap, std::int64_t count, std::int64_t first,
                                      std::int64_t limit) {
    const std::int64_t found = ntfs_find_free_run(bitmap, count, first, limit);
    if (found >= 0) ntfs_lcn_bits_put(bitmap, found, count, 1);
    return found;
}

int ntfs_plan_record_switch(ntfs_volume* vol, const ntfs_head_records& records, std::int64_t mirror_lcn,
                            std::span<const std::uint8_t> final_boot, std::int64_t spare_sectors,
                            const ntfs_spare_clusters& spares_at, ntfs_record_switch& out,
                            std::int64_t partition_offset) {
    out = ntfs_record_switch{};
    const std::int64_t cs = vol->cluster_size;
    const auto bytes = static_cast<std::int64_t>(records.bytes.size());
    out.clusters = ntfs_mirrored_clusters(vol);
    out.head_clusters = bytes / cs;
    out.mirror = mirror_lcn;
    out.spares = spares_at;
    const runlist& head = spares_at.head;
    // The spare clusters must hold whole clusters of records, the mirrored
    // ones among them in their first run, and nothing else.
    if (bytes % cs != 0 || out.head_clusters < out.clusters ||
        static_cast<std::int64_t>(records.as_read.size()) * vol->mft_record_size != bytes ||
        records.as_read[kMftRecord] || records.as_read[kMftMirrRecord] || head.empty() ||
        head.front().length < out.clusters || spares_at.mirror_clusters != out.clusters ||
        spares_at.count() != out.head_clusters + out.clusters) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    ntfs_head_records spares = records, finals = records;
    const bool mapped =
        mapMftStart(vol, ntfs_head_record(spares, vol, kMftRecord), out.head_clusters, head, out.home) &&
        mapMirror(vol, ntfs_head_record(spares, vol, kMftMirrRecord), out.clusters, spares_at.mirror);
    if (!mapped || !ntfs_protect_records(spares, vol->mft_record_size) ||
        !ntfs_protect_records(finals, vol->mft_record_size)) {
        g_ntfs_errno = kErrNoSpace;
        return -1;
    }
    out.spare_records = std::move(spares.bytes);
    out.final_records = std::move(finals.bytes);
    out.final_boot.assign(final_boot.begin(), final_boot.end());
    out.spare_boot = bootNaming(final_boot, head.front().lcn, spares_at.mirror, spare_sectors);
    out.spare_backup = backupAt(out.spare_boot);
    out.final_backup = backupAt(out.final_boot);
    const std::vector<std::uint8_t> current = currentBoot(vol, partition_offset);
    if (current.empty()) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    out.current_backup = backupAt(current);
    // Every byte the switch writes must lie inside the partition. A volume
    // whose boot sector claims more than its partition keeps its backup
    // beyond it: a switch that leaves the backup's place as it is writes none.
    const std::int64_t room = vol->dev.end - vol->dev.first;
    const auto bootBytes = static_cast<std::int64_t>(out.final_boot.size());
    out.backup_outside = out.spare_backup == out.current_backup && out.final_backup == out.current_backup &&
                         out.current_backup + bootBytes > room;
    if (runsEnd(spares_at.runs(), cs) > room ||
        (!out.backup_outside && (out.spare_backup + bootBytes > room || out.final_backup + bootBytes > room))) {
        g_ntfs_errno = kErrNoSpace;
        return -1;
    }
    return 0;
}

int ntfs_write_record_switch(ntfs_volume* vol, const ntfs_record_switch& s, ntfs_switch_state& state,
                             std::int64_t partition_offset) {
    state = ntfs_switch_state{};
    const std::int64_t cs = vol->cluster_size;
    // The mirror copies the first records only.
    const auto mirrored = static_cast<std::ptrdiff_t>(s.clusters * cs);
    const bool backupFirst = s.spare_backup != s.current_backup && !s.backup_after_boot;
    const auto put = [&](std::int64_t pos, std::span<const std::uint8_t> bytes) {
        return putSwitchBytes(vol, pos, bytes, partition_offset);
    };
    const auto putBackup = [&](std::int64_t pos, std::span<const std::uint8_t> bytes) {
        return s.backup_outside || put(pos, bytes);
    };
    const auto flushed = [&] {
        state.flush_failed = ntfs_device_flush(vol->dev) != 0;
        return !state.flush_failed;
    };
    if (!putSpareRecords(vol, s, partition_offset) || (backupFirst && !putBackup(s.spare_backup, s.spare_boot)) ||
        !flushed() || !put(0, s.spare_boot))
        return -1;
    state.stage = ntfs_switch_stage::on_spares;
    if (!backupFirst && !putBackup(s.spare_backup, s.spare_boot)) {
        state.backup_refused = true;
        return -1;
    }
    if (!flushed()) {
        state.unconfirmed = true;
        return -1;
    }
    // The final backup waits for the records it names to be on the medium: a
    // flush that fails before leaves the backup naming the spare clusters, as
    // the boot sector does.
    const std::span<const std::uint8_t> finals(s.final_records);
    for (const runlist_element& r : s.home)
        if (!put(r.lcn * cs,
                 finals.subspan(static_cast<std::size_t>(r.vcn * cs), static_cast<std::size_t>(r.length * cs))))
            return -1;
    if (!put(s.mirror * cs, std::span(s.final_records).first(static_cast<std::size_t>(mirrored))) || !flushed() ||
        !putBackup(s.final_backup, s.final_boot) || !put(0, s.final_boot))
        return -1;
    state.stage = ntfs_switch_stage::done;
    if (flushed()) return 0;
    state.unconfirmed = true;
    return -1;
}

int ntfs_write_mirrored_records(ntfs_volume* vol, const ntfs_head_records& records, ntfs_mirrored_write& how,
                                std::int64_t partition_offset) {
    how = ntfs_mirrored_write{};
    const std::int64_t clusters = ntfs_switch_spare_clusters(vol, static_cast<std::int64_t>(records.as_read.size()));
    ntfs_lcn_bitmap used;
    std::int64_t spare = -1;
    // Spare clusters past the end of the partition are not the volume's to
    // write, whatever its boot sector claims.
    const std::int64_t inside = std::min(vol->nr_clusters, (vol->dev.end - vol->dev.first) / vol->cluster_size);
    if (clustersInUse(vol, used, partition_offset)) spare = ntfs_take_spare_clusters(used, clusters, 1, inside);
    const std::vector<std::uint8_t> boot = spare < 0 ? std::vector<std::uint8_t>{} : currentBoot(vol, partition_offset);
    // A disk that did not give the cluster accounting or the boot sector is
    // not written at all.
    if (ntfs_device_failures_seen(vol->dev).read) {
        how.unreadable = true;
        g_ntfs_errno = kErrIo;
        return -1;
    }
    ntfs_record_switch s;
    const auto records_count = static_cast<std::int64_t>(records.as_read.size());
    if (boot.empty() ||
        ntfs_plan_record_switch(vol, records, vol->mftmirr_lcn, boot,
                                static_cast<std::int64_t>(rd64(boot, kBootTotalSectors)),
                                ntfs_spares_in_a_row(vol, records_count, spare), s, partition_offset) != 0) {
        how.no_room = true;
        how.spare_clusters = clusters;
        g_ntfs_errno = kErrNoSpace;
        return -1;
    }
    how.switched = true;
    how.spare = spare;
    how.spare_clusters = clusters;
    // Marked before anything else is written: the flush before the boot
    // sector that names the spares puts the marks on the medium with them.
    if (ntfs_bitmap_set_run(vol->lcnbmp_na.get(), spare, how.spare_clusters, partition_offset) != 0) return -1;
    how.spares_marked = true;
    const int switched = ntfs_write_record_switch(vol, s, how.state, partition_offset);
    const int code = g_ntfs_errno;
    // Marked or not, the spare clusters hold nothing the volume uses once the
    // switch is over or never happened; only a volume left on them needs
    // them. A disk that failed to flush is not written again: nothing more
    // it takes could be trusted to be there.
    how.spares_unconfirmed = how.state.flush_failed;
    if (how.state.stage != ntfs_switch_stage::on_spares && !how.state.flush_failed &&
        ntfs_bitmap_clear_run(vol->lcnbmp_na.get(), spare, how.spare_clusters, partition_offset) == 0) {
        if (ntfs_device_flush(vol->dev) == 0) how.spares_marked = false;
        else how.spares_unconfirmed = true;
    }
    if (switched != 0) {
        g_ntfs_errno = code;
        return -1;
    }
    return how.spares_marked ? -1 : 0;
}

}  // namespace ntfs
