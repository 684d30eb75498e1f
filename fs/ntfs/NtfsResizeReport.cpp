// What a resize that a failure stopped tells its caller: every stop leaves a
// volume that mounts with every file whole, and the message says which one.
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsResizeCommit.h"

namespace ntfs {

namespace {

void reportSpares(const ntfs_resize_plan& plan) {
    if (plan.spare < 0) return;
    fslog::LogMessage("Clusters %lld to %lld stay marked in use though they hold nothing; the next resize frees them.",
                      static_cast<long long>(plan.spare), static_cast<long long>(plan.spare + plan.spare_clusters - 1));
}

void reportCommitStop(const ntfs_resize_plan& plan) {
    if (plan.stage == ntfs_switch_stage::on_spares) {
        fslog::LogMessage(
            "The volume has its new size and every file its data, but the first records of $MFT and their mirror "
            "stay in clusters %lld to %lld.",
            static_cast<long long>(plan.spare), static_cast<long long>(plan.spare + plan.spare_clusters - 1));
    } else if (!plan.boot_committed) {
        fslog::LogMessage("The volume keeps its old size and every file its data.");
        reportSpares(plan);
    } else if (plan.system_files_written) {
        fslog::LogMessage("The volume has its new size and every file its data.");
        reportSpares(plan);
    } else {
        fslog::LogMessage(
            "The volume has its new size and every file its data, but $Bitmap and $BadClus do not reach its new "
            "clusters yet; a check of the volume fits them.");
    }
    if (plan.in_place)
        fslog::LogMessage(
            "The records $MFTMirr copies were being written in place, for want of spare clusters; where they "
            "differ from their copies, a check puts the copies right.");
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
