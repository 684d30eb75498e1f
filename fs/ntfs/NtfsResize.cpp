#include "fs/ntfs/NtfsResize.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "fs/FsErrorLog.h"
#include "fs/FsProgress.h"
#include "fs/ntfs/NtfsClusterAccount.h"
#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsFolderIndex.h"
#include "fs/ntfs/NtfsLogFileCheck.h"
#include "fs/ntfs/NtfsRecordSwitch.h"
#include "fs/ntfs/NtfsResizeCommit.h"
#include "fs/ntfs/NtfsResizeSmallest.h"
#include "fs/ntfs/NtfsRunRelocation.h"
#include "fs/ntfs/NtfsSpareRoom.h"
#include "fs/ntfs/NtfsSystemFiles.h"

namespace ntfs {

namespace {

// A partition smaller than its volume is no damage a check of the file
// system mends.
constexpr const char* kBadPartitionSize = "The partition size is incorrect: it is smaller than the volume on it.";

struct Sizes {
    std::int64_t old_clusters = 0, new_clusters = 0;
    std::int64_t new_sectors = 0;  // the boot sector's count: the new size less its backup's sector
    std::int64_t largest = 0, current = 0, requested = 0;  // bytes
};

// One resize from mount to unmount: the volume is unmounted and the context
// released on every way out.
struct ResizeRun {
    std::unique_ptr<ntfs_resize_context> ctx;
    ntfs_volume_ptr vol;
    std::int64_t partition_offset = 0;
    ~ResizeRun() { ntfs_umount(vol, partition_offset); }
};

// A failure of a disk that refused a transfer is the disk's, not the volume's.
NtfsError failed(int& status, const ntfs_device& dev, NtfsError code) {
    status = kResizeStatusFailed;
    return ntfs_device_failure_or(dev, code);
}

// A disk that did not give what the resize must read is refused before any
// write: the message says so.
NtfsError unreadUnchanged(NtfsError code) {
    if (code == NtfsError::ReadFailed)
        fslog::LogMessage("Nothing was written: the volume keeps its old size and every file its data.");
    return code;
}

// What a step of the resize answers: go on, stop with nothing to do, or
// stop with a code.
struct Step {
    NtfsError error = NtfsError::None;
    bool done = false;
    bool goOn() const { return error == NtfsError::None && !done; }
};
constexpr Step kGoOn{};
constexpr Step kNothingToDo{NtfsError::None, true};

Step refuse(NtfsError code) { return {code, false}; }

// Steps that refuse a request before the volume is looked at closely, or
// find it already of the size asked for.
Step checkRequest(const Sizes& s) {
    if (s.requested > s.largest) {
        char text[256] = "";
        ntfs_format_size(static_cast<double>(s.requested), text);
        fslog::LogMessage("%sThe new size is :%s", NtfsErrorText(NtfsError::TooBig), text);
        return refuse(NtfsError::TooBig);
    }
    if (s.new_clusters == s.old_clusters || (s.requested == s.largest && s.new_clusters == s.old_clusters - 1))
        return kNothingToDo;
    return kGoOn;
}

// The cluster accounting must be sound before anything moves; Corrupt when
// it is not.
NtfsError checkAllocation(ntfs_resize_context& ctx, ntfs_volume* vol, std::int64_t partition_offset) {
    ctx.bad_clusters = ntfs_check_bad_clusters(vol, partition_offset);
    if (ctx.bad_clusters < 0) return ntfs_log_error(ntfs_device_failure_or(vol->dev, NtfsError::Corrupt));
    ntfs_cluster_check check;
    if (ntfs_check_cluster_allocation(vol, check, partition_offset) != 0)
        return ntfs_log_error(ntfs_device_failure_or(vol->dev, NtfsError::Corrupt));
    // Moving a cluster that two files claim would leave one of them pointing
    // at whatever is later written there.
    if (check.doubles != 0) {
        fslog::LogMessage("Detected %lld cross-linked clusters.", static_cast<long long>(check.doubles));
        return ntfs_log_error(NtfsError::Corrupt);
    }
    // Clusters in use that $Bitmap calls free may already be another file's:
    // the accounting is unsound. Clusters that $Bitmap holds and no record
    // claims (a resize stopped halfway leaves them) hold nothing any file
    // needs, since every record in use was read: the new $Bitmap frees them.
    ntfs_bitmap_mismatch found;
    if (ntfs_compare_cluster_bitmap(vol, check.bitmap, partition_offset, &found) != 0) {
        if (found.unowned == 0 || found.unmarked != 0) {
            if (found.unmarked != 0)
                fslog::LogMessage("Filesystem check failed!  Total of %lld cluster accounting mismatches.",
                                  static_cast<long long>(found.unowned + found.unmarked));
            // A $Bitmap the disk would not give is no damage a check could mend.
            return ntfs_log_error(ntfs_device_failure_or(vol->dev, NtfsError::Corrupt));
        }
        fslog::LogMessage("%lld clusters are marked in use in $Bitmap but belong to no file; a resize frees them.",
                          static_cast<long long>(found.unowned));
    }
    ctx.used_clusters = check.referenced;
    ctx.cluster_bitmap = std::move(check.bitmap);
    return NtfsError::None;
}

// Steps 10 to 13 of both the resize and its estimate: the volume's clusters
// counted and the constraints collected, nothing written.
NtfsError collect(ntfs_resize_context& ctx, ntfs_volume* vol, const Sizes& s, const ntfs_resize_request& request,
                  std::int64_t partition_offset) {
    ctx = ntfs_resize_context{};
    ctx.volume = vol;
    ctx.new_size = s.new_clusters;
    ctx.new_sectors = s.new_sectors;
    ctx.shrinking = request.shrink != 0 || s.new_clusters < s.old_clusters ? 1 : 0;
    // A volume marked dirty waits for a check that may still change it.
    if ((vol->vol_flags & kVolumeDirtyFlag) != 0 && request.force == 0) return ntfs_log_error(NtfsError::Dirty);
    // A volume whose journal still holds work would lose it when the log is
    // emptied below.
    if (ntfs_check_logfile_volume(vol, partition_offset) != 0)
        return ntfs_log_error(ntfs_device_failure_or(vol->dev, NtfsError::Unclean));
    if (const NtfsError unsound = checkAllocation(ctx, vol, partition_offset); unsound != NtfsError::None)
        return unsound;
    // A damaged index block may list files that no walk over the records can
    // account for: what the volume's own check calls corrupt is not resized.
    if (ntfs_check_folder_indexes(vol, partition_offset) != 0)
        return ntfs_log_error(ntfs_device_failure_or(vol->dev, NtfsError::Corrupt));
    if (ntfs_set_resize_constraints(ctx, partition_offset) != 0 ||
        ntfs_collect_all_constraints(ctx, partition_offset) != 0) {
        fslog::LogMessage("set resize constraints error.");
        return NtfsError::Corrupt;
    }
    return NtfsError::None;
}

// A volume of the size asked for still has work left when $Bitmap marks in
// use clusters that no file claims: a resize stopped after its last boot
// sector write leaves its spare clusters so, and one stopped between the two
// leaves the volume standing on them, its records' own clusters so. A resize
// to the same size writes the records back through the switch and $Bitmap
// as the files use it.
bool leftUnfinished(ntfs_volume* vol, std::int64_t partition_offset) {
    ntfs_cluster_check check;
    ntfs_bitmap_mismatch found;
    if (ntfs_check_cluster_allocation(vol, check, partition_offset) != 0) return false;
    // A volume with no room for the switch's spare clusters keeps them.
    return ntfs_compare_cluster_bitmap(vol, check.bitmap, partition_offset, &found) != 0 && found.unowned != 0 &&
           found.unmarked == 0 && ntfs_take_switch_spares(vol, check.bitmap, 1, vol->nr_clusters).has_value();
}

// Mounts and checks the request.
Step open(ResizeRun& run, ntfs_device dev, const ntfs_resize_request& r, Sizes& s) {
    s.old_clusters = r.current_sectors / r.sectors_per_cluster;
    s.new_clusters = r.requested_sectors / r.sectors_per_cluster;
    s.largest = r.largest_sectors * r.bytes_per_sector;
    s.current = r.current_sectors * r.bytes_per_sector;
    s.requested = r.requested_sectors * r.bytes_per_sector;
    if (s.largest <= 0) {
        fslog::LogMessage("%s", kBadPartitionSize);
        return refuse(NtfsError::InvalidArgument);
    }
    run.vol = ntfs_mount(dev, run.partition_offset);
    if (!run.vol) return refuse(ntfs_mount_failure(dev, "Open NTFS volume failed."));
    // The volume's size is its boot sector's: a caller that gives another (the
    // partition's, after a resize that stopped) is not believed.
    s.old_clusters = run.vol->nr_clusters;
    if (s.largest < s.current) {
        fslog::LogMessage("%s", kBadPartitionSize);
        return refuse(NtfsError::InvalidArgument);
    }
    // A grow writes past the volume's old end, never past the partition's.
    run.vol->dev = ntfs_device_window(dev, run.partition_offset, s.largest);
    // No size is no request: a volume of no clusters cannot hold its own metadata.
    if (s.requested <= 0) return refuse(ntfs_log_error(NtfsError::InvalidArgument));
    // The volume's last sector keeps the backup boot sector, where a format
    // puts it and the tools look for it; the clusters end at or before it.
    s.new_sectors = r.requested_sectors - 1;
    s.new_clusters = s.new_sectors / r.sectors_per_cluster;
    const Step checked = checkRequest(s);
    if (!checked.done) return checked;
    if (leftUnfinished(run.vol.get(), run.partition_offset)) {
        s.new_clusters = s.old_clusters;
        return kGoOn;
    }
    fslog::LogMessage("Nothing to do: NTFS volume size is already OK.");
    return checked;
}

bool validRequest(const ntfs_resize_request& r) { return r.sectors_per_cluster != 0 && r.bytes_per_sector != 0; }

std::unique_ptr<ntfs_resize_context> newContext() {
    try {
        return std::make_unique<ntfs_resize_context>();
    } catch (const std::bad_alloc&) {
        ntfs_log_error(NtfsError::NoMemory);
        return nullptr;
    }
}

void startProgress(const ntfs_resize_context& ctx, ntfs_resize_progress& progress) {
    if (ctx.move_clusters == 0) {
        progress.total = 100;
        return;
    }
    const auto extra = static_cast<std::uint64_t>(static_cast<double>(ctx.move_clusters) * 0.2);
    progress.total = ctx.move_clusters + extra;
    progress.step = extra;
    progress.accumulator += extra;
}

// How far the disk-changing steps got, for the message of a failure.
struct Reached {
    ntfs_resize_reached step = ntfs_resize_reached::nothing;
    std::uint64_t copy_start = 0;  // the progress step when the copies began
};

NtfsError writeResize(ntfs_resize_context& ctx, ntfs_resize_plan& plan, ntfs_resize_progress& progress,
                      Reached& reached, std::int64_t partition_offset) {
    reached.step = ntfs_resize_reached::journal;
    if (ntfs_prepare_volume_fixup(ctx, ctx.volume, partition_offset) != 0) {
        fslog::LogMessage("Prepare volume fix up error.");
        return NtfsError::WriteFailed;
    }
    startProgress(ctx, progress);
    const auto advance = [&ctx](std::uint64_t steps) {
        if (ctx.move_clusters == 0) fslog::AdvanceProgressCounters(steps);
    };
    advance(10);
    reached.step = ntfs_resize_reached::reserved;
    reached.copy_start = progress.step.load();
    if (ntfs_mark_planned_clusters(ctx, plan, partition_offset) != 0) {
        fslog::LogMessage("Modify $Bitmap file error.");
        return NtfsError::WriteFailed;
    }
    advance(20);
    // The pass runs when nothing moves too: it frees extension records that
    // a split stopped halfway left in use.
    if (ntfs_relocate_all_inodes(ctx, {&progress.step, &progress.accumulator}, partition_offset) != 0) {
        fslog::LogMessage("Relocating inodes error.");
        return NtfsError::WriteFailed;
    }
    advance(20);
    reached.step = ntfs_resize_reached::committing;
    if (ntfs_commit_resize(ctx, plan, partition_offset) != 0) return NtfsError::WriteFailed;
    advance(50);
    return NtfsError::None;
}

// Steps 17 to 23. Whatever can fail is planned before the first write; then
// the disk changes in an order where each moment's volume mounts, and a
// failure says which volume it left.
NtfsError change(ntfs_resize_context& ctx, ntfs_resize_progress& progress, std::int64_t requested,
                 std::uint64_t& min_size, std::int64_t partition_offset) {
    ntfs_resize_plan plan;
    // A shrink whose plan fails says why once, with the size that is
    // accepted, not step by step.
    ctx.trying_sizes = ctx.shrinking != 0;
    const int planned = ntfs_plan_resize(ctx, plan, partition_offset);
    ctx.trying_sizes = false;
    // A disk that did not give everything the plan read is not written.
    if (ntfs_device_failures_seen(ctx.volume->dev).read) {
        ntfs_log_error(NtfsError::ReadFailed);
        return NtfsError::ReadFailed;
    }
    if (planned != 0) {
        if (ctx.shrinking != 0) ntfs_refuse_shrink(ctx, requested, min_size, partition_offset);
        return NtfsError::NoSpace;
    }
    Reached reached;
    const NtfsError failed = writeResize(ctx, plan, progress, reached, partition_offset);
    if (failed == NtfsError::None) return failed;
    // A copy whose clusters the disk would not give stops the resize as a
    // failed write would: it is the disk's reads that failed.
    if (ntfs_device_failure_or(ctx.volume->dev, failed) == NtfsError::ReadFailed) ntfs_log_error(NtfsError::ReadFailed);
    // Before the commit nothing but $Bitmap holds the reservation: it is
    // put back to what the files use as they now stand.
    const bool released =
        reached.step == ntfs_resize_reached::reserved && ntfs_release_planned_clusters(ctx, partition_offset) == 0;
    const std::uint64_t copied =
        reached.step == ntfs_resize_reached::journal ? 0 : progress.step.load() - reached.copy_start;
    ntfs_report_resize_stop(plan, reached.step, copied, released);
    return failed;
}

// Steps 1 to 13, shared by the resize and its estimate; nothing is written.
Step start(ResizeRun& run, ntfs_device dev, const ntfs_resize_request& request, Sizes& s, int& status) {
    status = 0;
    if (!validRequest(request)) {
        status = kResizeStatusFailed;
        return refuse(NtfsError::InvalidArgument);
    }
    run.ctx = newContext();
    if (!run.ctx) {
        status = kResizeStatusFailed;
        return refuse(NtfsError::NoMemory);
    }
    Step opened = open(run, dev, request, s);
    if (opened.goOn())
        opened.error = ntfs_device_failure_or(dev, collect(*run.ctx, run.vol.get(), s, request, run.partition_offset));
    if (opened.done) status = kResizeStatusDone;
    else if (!opened.goOn()) status = kResizeStatusFailed;
    return opened;
}

}  // namespace

NtfsError ntfs_resize_volume(ntfs_device dev, std::int64_t partition_offset, const ntfs_resize_request& request,
                             std::uint64_t& min_size, std::int64_t& size, ntfs_resize_progress& progress, int& status) {
    ResizeRun run;
    run.partition_offset = partition_offset;
    Sizes s;
    if (const Step started = start(run, dev, request, s, status); !started.goOn())
        return unreadUnchanged(started.error);
    ntfs_resize_context& ctx = *run.ctx;
    ntfs_raise_min_cluster(ctx);
    // The accounting's bitmap is in memory: nothing is read here.
    if (ntfs_raise_min_for_switch(ctx, partition_offset) != 0) return failed(status, dev, NtfsError::Corrupt);
    if (ctx.shrinking != 0) {
        // A size the constraints refuse: the refusal says how small the
        // volume can be, or why it shrinks no further.
        const auto advised = ntfs_constraint_size(ctx);
        if (ntfs_resize_constraint_fault(ctx) != ntfs_constraint_fault::none || !advised ||
            static_cast<std::uint64_t>(request.requested_sectors) < *advised) {
            ntfs_refuse_shrink(ctx, request.requested_sectors, min_size, partition_offset);
            return failed(status, dev, NtfsError::NoSpace);
        }
        min_size = *advised;
    } else if (ctx.min_last_cluster + 2 > ctx.volume->nr_clusters) {
        // A full volume has no smaller size to advise; growing is just what
        // it needs.
        min_size = static_cast<std::uint64_t>(request.current_sectors);
    } else if (ntfs_advise_min_size(ctx, request.bytes_per_sector, min_size) != 0) {
        size = request.current_sectors;
        fslog::LogMessage("Get min blocks of the partition error.");
        return failed(status, dev, NtfsError::NoSpace);
    }
    if (const NtfsError stopped = change(ctx, progress, request.requested_sectors, min_size, partition_offset);
        stopped != NtfsError::None)
        return failed(status, dev, unreadUnchanged(stopped));
    // The unmount writes back what is still dirty: that too is on the medium
    // before the resize is reported done.
    const bool closed = ntfs_umount(run.vol, partition_offset) == 0;
    if (ntfs_device_flush(dev) != 0 || !closed) {
        fslog::LogMessage(
            "The volume has its new size, but the disk %s the records written back when the volume was closed.",
            closed ? "did not confirm" : "refused");
        return failed(status, dev, NtfsError::WriteFailed);
    }
    status = kResizeStatusDone;
    return NtfsError::None;
}

NtfsError ntfs_find_smallest_size(ntfs_device dev, std::int64_t partition_offset, std::int64_t partition_sectors,
                                  std::uint32_t sectors_per_cluster, std::uint32_t bytes_per_sector,
                                  ntfs_smallest_size& answer) {
    answer = ntfs_smallest_size{};
    ResizeRun run;
    run.partition_offset = partition_offset;
    Sizes s;
    int status = 0;
    // A shrink to two clusters: every run the volume could move is counted.
    const std::int64_t tiny = 2 * static_cast<std::int64_t>(sectors_per_cluster);
    const ntfs_resize_request request{
        partition_sectors, partition_sectors, tiny, sectors_per_cluster, bytes_per_sector, 1, 1};
    if (const Step started = start(run, dev, request, s, status); !started.goOn())
        return started.error == NtfsError::None ? NtfsError::InvalidArgument : started.error;
    ntfs_resize_context& ctx = *run.ctx;
    ntfs_raise_min_cluster(ctx);
    if (ntfs_raise_min_for_switch(ctx, partition_offset) != 0) return ntfs_device_failure_or(dev, NtfsError::Corrupt);
    const ntfs_shrink_limit limit = ntfs_find_shrink_limit(ctx, partition_offset);
    answer.shrinks = limit.shrinks;
    answer.reason = limit.reason;
    answer.sectors = std::min<std::uint64_t>(limit.sectors, static_cast<std::uint64_t>(partition_sectors));
    return ntfs_device_failures_seen(dev).read ? NtfsError::ReadFailed : NtfsError::None;
}

NtfsError ntfs_smallest_accepted_size(ntfs_device dev, std::int64_t partition_offset, std::int64_t partition_sectors,
                                      std::uint32_t sectors_per_cluster, std::uint32_t bytes_per_sector,
                                      std::uint64_t& sectors) {
    ntfs_smallest_size answer;
    const NtfsError found =
        ntfs_find_smallest_size(dev, partition_offset, partition_sectors, sectors_per_cluster, bytes_per_sector, answer);
    if (found == NtfsError::None) sectors = answer.sectors;
    return found;
}

NtfsError ntfs_estimate_resize(ntfs_device dev, std::int64_t partition_offset, const ntfs_resize_request& request,
                               ntfs_resize_progress& progress, int& status) {
    ResizeRun run;
    run.partition_offset = partition_offset;
    Sizes s;
    if (const Step started = start(run, dev, request, s, status); !started.goOn()) return started.error;
    const std::uint64_t moving = run.ctx->move_clusters;
    progress.total = moving == 0 ? 100 : moving + static_cast<std::uint64_t>(static_cast<double>(moving) * 0.2);
    progress.accumulator += progress.total.load();
    status = kResizeStatusDone;
    return NtfsError::None;
}

}  // namespace ntfs
