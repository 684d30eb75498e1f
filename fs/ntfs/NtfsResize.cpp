#include "fs/ntfs/NtfsResize.h"

#include <memory>
#include <new>

#include "fs/FsErrorLog.h"
#include "fs/FsProgress.h"
#include "fs/ntfs/NtfsClusterAccount.h"
#include "fs/ntfs/NtfsLogFileCheck.h"
#include "fs/ntfs/NtfsResizeCommit.h"
#include "fs/ntfs/NtfsRunRelocation.h"
#include "fs/ntfs/NtfsSystemFiles.h"

namespace ntfs {

namespace {

constexpr const char* kNoMemory = "Can not get more memory.";
constexpr const char* kBadPartitionSize =
    "The partition size is incorrect.Please click MENU 'Partition - Check file system' to fix the problem and try "
    "again.";

struct Sizes {
    std::int64_t old_clusters = 0, new_clusters = 0;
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

int failed(int& status) {
    status = kResizeStatusFailed;
    return -1;
}

// Steps that refuse a request before the volume is looked at closely; 1 when
// there is nothing to do, 0 to go on, -1 refused.
int checkRequest(const Sizes& s) {
    if (s.requested > s.largest) {
        char text[256] = "";
        ntfs_format_size(static_cast<double>(s.requested), text);
        fslog::LogMessage("The new size of the partition is too big.Please specify another one.The new size is :%s",
                          text);
        return -1;
    }
    if (s.new_clusters == s.old_clusters || (s.requested == s.largest && s.new_clusters == s.old_clusters - 1)) {
        fslog::LogMessage("Nothing to do: NTFS volume size is already OK.");
        return 1;
    }
    return 0;
}

// Steps 10 to 13 of both the resize and its estimate: the volume's clusters
// counted and the constraints collected, nothing written.
int collect(ntfs_resize_context& ctx, ntfs_volume* vol, const Sizes& s, const ntfs_resize_request& request,
            std::int64_t partition_offset) {
    ctx = ntfs_resize_context{};
    ctx.volume = vol;
    ctx.new_size = s.new_clusters;
    ctx.shrinking = request.shrink != 0 || s.new_clusters < s.old_clusters ? 1 : 0;
    // A volume marked dirty waits for a check that may still change it.
    if ((vol->vol_flags & kVolumeDirtyFlag) != 0 && request.force == 0) {
        fslog::LogMessage(
            "The NTFS volume is marked dirty: it waits for a file-system check. Check it first, or force the "
            "resize.");
        return -1;
    }
    // A volume whose journal still holds work would lose it when the log is
    // emptied below.
    if (ntfs_check_logfile_volume(vol, partition_offset) != 0) {
        fslog::LogMessage("The volume was not shut down cleanly. Please start Windows and shut it down properly.");
        return -1;
    }
    ctx.bad_clusters = ntfs_check_bad_clusters(vol, partition_offset);
    if (ctx.bad_clusters < 0) {
        fslog::LogMessage("%s", kAllocationError);
        return -1;
    }
    ntfs_cluster_check check;
    if (ntfs_check_cluster_allocation(vol, check, partition_offset) != 0) {
        fslog::LogMessage("%s", kAllocationError);
        return -1;
    }
    // Moving a cluster that two files claim would leave one of them pointing
    // at whatever is later written there.
    if (check.doubles != 0) {
        fslog::LogMessage("Detected %lld cross-linked clusters.", static_cast<long long>(check.doubles));
        fslog::LogMessage("%s", kAllocationError);
        return -1;
    }
    // Clusters that $Bitmap holds and no record accounts for may belong to a
    // file the walk could not see; clusters in use that $Bitmap calls free
    // may already be another file's. Either way the accounting is unsound.
    if (ntfs_compare_cluster_bitmap(vol, check.bitmap, partition_offset) != 0) {
        fslog::LogMessage("%s", kAllocationError);
        return -1;
    }
    ctx.used_clusters = check.referenced;
    ctx.cluster_bitmap = std::move(check.bitmap);
    if (ntfs_set_resize_constraints(ctx, partition_offset) != 0 ||
        ntfs_collect_all_constraints(ctx, partition_offset) != 0) {
        fslog::LogMessage("set resize constraints error.");
        return -1;
    }
    return 0;
}

// Mounts and checks the request: 1 nothing to do, 0 go on, -1 refused.
int open(ResizeRun& run, ntfs_device dev, const ntfs_resize_request& r, Sizes& s) {
    s.old_clusters = r.current_sectors / r.sectors_per_cluster;
    s.new_clusters = r.requested_sectors / r.sectors_per_cluster;
    s.largest = r.largest_sectors * r.bytes_per_sector;
    s.current = r.current_sectors * r.bytes_per_sector;
    s.requested = r.requested_sectors * r.bytes_per_sector;
    if (s.largest <= 0) {
        fslog::LogMessage("%s", kBadPartitionSize);
        return -1;
    }
    run.vol = ntfs_mount(dev, run.partition_offset);
    if (!run.vol) {
        fslog::LogMessage("Open NTFS volume failed.");
        return -1;
    }
    if (s.largest < s.current) {
        fslog::LogMessage("%s", kBadPartitionSize);
        return -1;
    }
    // A grow writes past the volume's old end, never past the partition's.
    run.vol->dev = ntfs_device_window(dev, run.partition_offset, s.largest);
    // No size is no request: a volume of no clusters cannot hold its own metadata.
    if (s.requested <= 0) {
        fslog::LogMessage("The new size of the partition is incorrect.Please specify another one.");
        return -1;
    }
    if (s.new_clusters != 0) --s.new_clusters;
    return checkRequest(s);
}

bool validRequest(const ntfs_resize_request& r) { return r.sectors_per_cluster != 0 && r.bytes_per_sector != 0; }

std::unique_ptr<ntfs_resize_context> newContext() {
    try {
        return std::make_unique<ntfs_resize_context>();
    } catch (const std::bad_alloc&) {
        fslog::LogMessage("%s", kNoMemory);
        return nullptr;
    }
}

int refuseTooSmall(const Sizes& s, std::uint64_t min_sectors, std::uint32_t bytes_per_sector) {
    char wanted[256] = "", minimum[256] = "";
    ntfs_format_size(static_cast<double>(s.requested), wanted);
    ntfs_format_size(static_cast<double>(min_sectors * bytes_per_sector), minimum);
    fslog::LogMessage(
        "The new size of the partition is too small.Please specify another one.The new size is :%s.The minimum size "
        "is :%s.",
        wanted, minimum);
    return -1;
}

// Steps 17 to 23. Whatever can fail is planned before the first write; then
// the disk changes in an order where each moment's volume mounts.
int change(ntfs_resize_context& ctx, ntfs_resize_progress& progress, std::int64_t partition_offset) {
    ntfs_resize_plan plan;
    if (ntfs_plan_resize(ctx, plan, partition_offset) != 0) return -1;
    if (ntfs_prepare_volume_fixup(ctx, ctx.volume, partition_offset) != 0) {
        fslog::LogMessage("Prepare volume fix up error.");
        return -1;
    }
    if (ctx.move_clusters == 0) {
        progress.total = 100;
    } else {
        const auto extra = static_cast<std::uint64_t>(static_cast<double>(ctx.move_clusters) * 0.2);
        progress.total = ctx.move_clusters + extra;
        progress.step = extra;
        progress.accumulator += extra;
    }
    const auto advance = [&ctx](std::uint64_t steps) {
        if (ctx.move_clusters == 0) fslog::AdvanceProgressCounters(steps);
    };
    advance(10);
    if (ntfs_mark_planned_clusters(ctx, plan, partition_offset) != 0) {
        fslog::LogMessage("Modify $Bitmap file error.");
        return -1;
    }
    advance(20);
    if (ctx.move_clusters != 0 &&
        ntfs_relocate_all_inodes(ctx, {&progress.step, &progress.accumulator}, partition_offset) != 0) {
        fslog::LogMessage("Relocating inodes error.");
        return -1;
    }
    advance(20);
    if (ntfs_commit_resize(ctx, plan, partition_offset) != 0) return -1;
    advance(50);
    return 0;
}

// Steps 1 to 13, shared by the resize and its estimate; nothing is written.
// kGoOn with the context ready, else the call's result with `status` set.
constexpr int kGoOn = 1;
int start(ResizeRun& run, ntfs_device dev, const ntfs_resize_request& request, Sizes& s, int& status) {
    status = 0;
    if (!validRequest(request)) return failed(status);
    run.ctx = newContext();
    if (!run.ctx) {
        status = kResizeStatusFailed;
        return 0;
    }
    const int opened = open(run, dev, request, s);
    if (opened > 0) {
        status = kResizeStatusDone;
        return 0;
    }
    if (opened < 0 || collect(*run.ctx, run.vol.get(), s, request, run.partition_offset) != 0) return failed(status);
    return kGoOn;
}

}  // namespace

int ntfs_resize_volume(ntfs_device dev, std::int64_t partition_offset, const ntfs_resize_request& request,
                       std::uint64_t& min_size, std::int64_t& size, ntfs_resize_progress& progress, int& status) {
    ResizeRun run;
    run.partition_offset = partition_offset;
    Sizes s;
    if (const int started = start(run, dev, request, s, status); started != kGoOn) return started;
    ntfs_resize_context& ctx = *run.ctx;
    ntfs_raise_min_cluster(ctx);
    if (ntfs_check_resize_constraints(ctx) != 0) {
        fslog::LogMessage("check resize constraints error.");
        return failed(status);
    }
    // A full volume has no smaller size to advise; growing is just what it
    // needs, so only a shrink is refused for that.
    if (ctx.shrinking == 0 && ctx.min_last_cluster + 2 > ctx.volume->nr_clusters) {
        min_size = static_cast<std::uint64_t>(request.current_sectors);
    } else if (ntfs_advise_min_size(ctx, request.bytes_per_sector, min_size) != 0) {
        size = request.current_sectors;
        fslog::LogMessage("Get min blocks of the partition error.");
        return failed(status);
    }
    if (static_cast<std::uint64_t>(request.requested_sectors) < min_size) {
        refuseTooSmall(s, min_size, request.bytes_per_sector);
        return failed(status);
    }
    if (change(ctx, progress, partition_offset) != 0) return failed(status);
    status = kResizeStatusDone;
    return 0;
}

int ntfs_estimate_resize(ntfs_device dev, std::int64_t partition_offset, const ntfs_resize_request& request,
                         ntfs_resize_progress& progress, int& status) {
    ResizeRun run;
    run.partition_offset = partition_offset;
    Sizes s;
    if (const int started = start(run, dev, request, s, status); started != kGoOn) return started;
    const std::uint64_t moving = run.ctx->move_clusters;
    progress.total = moving == 0 ? 100 : moving + static_cast<std::uint64_t>(static_cast<double>(moving) * 0.2);
    progress.accumulator += progress.total.load();
    status = kResizeStatusDone;
    return 0;
}

}  // namespace ntfs
