// What a resize that a failure stopped tells its caller: every stop leaves a
// volume that mounts with every file whole, and the message says which one.
#include <string>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLcnBitmap.h"
#include "fs/ntfs/NtfsResizeCommit.h"

namespace ntfs {

namespace {

void reportMarked(const std::string& clusters, bool unconfirmed) {
    std::string text = clusters;
    text[0] = 'C';
    fslog::LogMessage("%s %s marked in use though they hold nothing; the next resize frees them.", text.c_str(),
                      unconfirmed ? "may stay" : "stay");
}

std::string clustersText(std::int64_t first, std::int64_t last) {
    return "clusters " + std::to_string(first) + " to " + std::to_string(last);
}

void reportSpares(const ntfs_resize_plan& plan) {
    if (plan.final_bitmap_written) return;
    // With the new size committed, $Bitmap is the one written before it
    // unless the final one was: what it marks beyond the final one.
    if (plan.boot_committed) {
        std::int64_t first = -1;
        for (std::int64_t c = 0; c <= plan.new_clusters; ++c) {
            const bool extra = c < plan.new_clusters && ntfs_lcn_bit_get(plan.bridged.bm, c) == 1 &&
                               ntfs_lcn_bit_get(plan.final.bm, c) == 0;
            if (extra && first < 0) first = c;
            if (!extra && first >= 0) reportMarked(clustersText(first, c - 1), plan.last_writes_unconfirmed);
            if (!extra) first = -1;
        }
        return;
    }
    // Spares past the old end are no part of a volume that kept its old size.
    if (plan.switched.stage == ntfs_switch_stage::untouched && plan.spares.runs().front().lcn >= plan.old_clusters)
        return;
    reportMarked(ntfs_spare_text(plan.spares), plan.last_writes_unconfirmed);
}

void reportCommitStop(const ntfs_resize_plan& plan) {
    const ntfs_switch_state& boot = plan.switched;
    if (boot.stage == ntfs_switch_stage::on_spares && boot.unconfirmed) {
        fslog::LogMessage(
            "The disk did not confirm the boot sector that gives the new size: the volume has its old size or its "
            "new one, and every file its data either way.");
        reportSpares(plan);
    } else if (boot.stage == ntfs_switch_stage::on_spares) {
        fslog::LogMessage(
            "The volume has its new size and every file its data, but the first records of $MFT and their mirror "
            "stay in %s.",
            ntfs_spare_text(plan.spares).c_str());
        // With clusters of one sector the size it stands at there is a cluster
        // off the new one.
        if (plan.spare_size != plan.new_clusters)
            fslog::LogMessage("Until the next resize its boot sector gives it %lld clusters, not %lld.",
                              static_cast<long long>(plan.spare_size), static_cast<long long>(plan.new_clusters));
        if (boot.backup_refused) fslog::LogMessage("The disk refused its backup boot sector: the volume has none.");
    } else if (!plan.boot_committed) {
        fslog::LogMessage("The volume keeps its old size and every file its data.");
        reportSpares(plan);
    } else {
        fslog::LogMessage("The volume has its new size and every file its data.");
        reportSpares(plan);
    }
}

}  // namespace

void ntfs_report_resize_stop(const ntfs_resize_plan& plan, ntfs_resize_reached reached, std::uint64_t copied,
                             bool released) {
    switch (reached) {
        case ntfs_resize_reached::nothing: return;
        case ntfs_resize_reached::journal:
            fslog::LogMessage(
                "The journal ($LogFile) was being emptied; nothing else changed and every file is as "
                "it was.");
            return;
        case ntfs_resize_reached::reserved:
            fslog::LogMessage(
                "The volume keeps its old size and every file its data; %llu clusters of files had "
                "been copied below the new size.",
                static_cast<unsigned long long>(copied));
            fslog::LogMessage(released ? "The clusters the resize had reserved are free again."
                                       : "The clusters the resize had reserved stay marked in use though they hold "
                                         "nothing, and the next resize frees them.");
            return;
        case ntfs_resize_reached::committing: reportCommitStop(plan); return;
    }
}

}  // namespace ntfs
