#include "fs/ntfs/NtfsResizeSmallest.h"

#include <algorithm>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsRecordSwitch.h"
#include "fs/ntfs/NtfsResize.h"
#include "fs/ntfs/NtfsResizeCommit.h"
#include "fs/ntfs/NtfsSpareRoom.h"

namespace ntfs {

namespace {

std::int64_t perCluster(const ntfs_volume* vol) { return vol->cluster_size / vol->sector_size; }

// Whether a volume of `clusters` would end inside the mirror's run, which
// moves whole or not at all.
bool cutsMirror(const ntfs_volume* vol, std::int64_t clusters) {
    const std::int64_t mirror = vol->mftmirr_lcn;
    return clusters > mirror && clusters < mirror + ntfs_mirrored_clusters(vol);
}

// The fewest clusters, from `from` up, that a shrink accepts: the volume's
// own count when it accepts none fewer. Each size is planned, the larger the
// fewer runs move.
std::int64_t fewestAcceptedClusters(ntfs_resize_context& ctx, std::int64_t from, std::int64_t partition_offset) {
    std::int64_t accepted = ctx.volume->nr_clusters;
    if (from < accepted && ntfs_accepts_shrink_to(ctx, from, partition_offset)) return from;
    std::int64_t refused = from;
    while (accepted - refused > 1) {
        const std::int64_t mid = refused + (accepted - refused) / 2;
        if (ntfs_accepts_shrink_to(ctx, mid, partition_offset)) accepted = mid;
        else refused = mid;
    }
    return accepted;
}

std::string spareText(const ntfs_volume* vol) {
    return std::to_string(ntfs_switch_spare_clusters(vol, ntfs_switched_records(vol))) +
           " free clusters through which a resize changes the records NTFS keeps for itself";
}

// Why the constraints leave no smaller size.
std::string constraintReason(const ntfs_resize_context& ctx) {
    const ntfs_volume* vol = ctx.volume;
    if (ctx.used_clusters >= vol->nr_clusters) return "every cluster of it is in use";
    ntfs_lcn_bitmap free = ctx.cluster_bitmap;
    if (!free.bm.empty() && !ntfs_take_switch_spares(vol, free, 1, vol->nr_clusters))
        return "it has no room for the " + spareText(vol);
    const std::int64_t spares = ntfs_switch_spare_clusters(vol, ntfs_switched_records(vol));
    if (ctx.used_clusters + spares + 1 >= vol->nr_clusters)
        return "its clusters in use and the " + spareText(vol) + " fill it";
    return "clusters that no resize moves (the first of $MFT's, or those of a $MFTMirr in pieces) lie at its end";
}

std::string crowdedText(std::uint64_t record, const char* why) {
    std::string text = "the file of MFT record " + std::to_string(record) +
                       " is in too many pieces for its record to list them once its clusters past the new size "
                       "move below it";
    if (why != nullptr) text += std::string(", and ") + why;
    return text;
}

// Why the plan of a volume of `clusters` fails, the context left as it was.
std::string planReason(ntfs_resize_context& ctx, std::int64_t clusters, std::int64_t partition_offset) {
    if (cutsMirror(ctx.volume, clusters)) return "the new end would cut the run of $MFTMirr, which moves whole";
    if (ntfs_accepts_shrink_to(ctx, clusters, partition_offset)) return "";
    if (ctx.crowded_record) return crowdedText(*ctx.crowded_record, ctx.crowded_why);
    return ctx.refusal.empty() ? "no shrink of it can be planned" : ctx.refusal;
}

std::string sizeText(std::uint64_t bytes) {
    char text[256] = "";
    ntfs_format_size(static_cast<double>(bytes), text);
    return text;
}

}  // namespace

std::optional<std::uint64_t> ntfs_constraint_size(const ntfs_resize_context& ctx) {
    const ntfs_volume* vol = ctx.volume;
    const std::int64_t last = ctx.min_last_cluster + 2;
    if (last > vol->nr_clusters) return std::nullopt;
    const auto bytes = static_cast<std::uint64_t>(last) * vol->cluster_size;
    const auto unit = static_cast<std::uint64_t>(vol->sector_size);
    return bytes / unit + (bytes % unit != 0 ? 1 : 0);
}

std::int64_t ntfs_sectors_for(const ntfs_volume* vol, std::int64_t clusters) {
    return (clusters + 1) * perCluster(vol);
}

bool ntfs_accepts_shrink_to(ntfs_resize_context& ctx, std::int64_t clusters, std::int64_t partition_offset) {
    if (cutsMirror(ctx.volume, clusters)) return false;
    const std::int64_t size = ctx.new_size, sectors = ctx.new_sectors;
    const bool trying = ctx.trying_sizes;
    ctx.new_size = clusters;
    ctx.new_sectors = (clusters + 1) * perCluster(ctx.volume) - 1;
    ctx.trying_sizes = true;
    // The plan keeps its spare clusters marked for the relocation that
    // follows it; the next size tried starts from the volume's own.
    const ntfs_lcn_bitmap used = ctx.cluster_bitmap;
    const std::int64_t search = ctx.search_pos, largest = ctx.largest_free;
    ntfs_resize_plan plan;
    const bool accepted = ntfs_plan_resize(ctx, plan, partition_offset) == 0;
    ctx.cluster_bitmap = used;
    ctx.search_pos = search;
    ctx.largest_free = largest;
    ctx.trying_sizes = trying;
    ctx.new_size = size;
    ctx.new_sectors = sectors;
    return accepted;
}

ntfs_shrink_limit ntfs_find_shrink_limit(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    const ntfs_volume* vol = ctx.volume;
    ntfs_shrink_limit limit;
    limit.sectors = static_cast<std::uint64_t>(ntfs_sectors_for(vol, vol->nr_clusters));
    const auto advised = ntfs_constraint_size(ctx);
    if (!advised) {
        limit.reason = constraintReason(ctx);
        return limit;
    }
    const std::int64_t first = (static_cast<std::int64_t>(*advised) - 1) / perCluster(vol);
    const std::int64_t fewest = fewestAcceptedClusters(ctx, first, partition_offset);
    if (fewest >= vol->nr_clusters) {
        // The largest shrink, by one cluster, fails for the reason every
        // smaller size fails for too.
        limit.reason = planReason(ctx, vol->nr_clusters - 1, partition_offset);
        return limit;
    }
    limit.shrinks = true;
    limit.sectors = std::max(*advised, static_cast<std::uint64_t>(ntfs_sectors_for(vol, fewest)));
    return limit;
}

void ntfs_refuse_shrink(ntfs_resize_context& ctx, std::int64_t requested, std::uint64_t& min_size,
                        std::int64_t partition_offset) {
    // What the plan of the size asked for found; the search overwrites it.
    const auto crowded = ctx.crowded_record;
    const char* why = ctx.crowded_why;
    const std::string refusal = ctx.refusal;
    const ntfs_shrink_limit limit = ntfs_find_shrink_limit(ctx, partition_offset);
    min_size = limit.sectors;
    if (!limit.shrinks) {
        fslog::LogMessage("Nothing was written: the volume cannot shrink as it stands: %s.", limit.reason.c_str());
        return;
    }
    const auto sectorBytes = static_cast<std::uint64_t>(ctx.volume->sector_size);
    const std::string wanted = sizeText(static_cast<std::uint64_t>(requested) * sectorBytes);
    const std::string smallest = sizeText(limit.sectors * sectorBytes);
    if (static_cast<std::uint64_t>(requested) < limit.sectors) {
        fslog::LogMessage("%sThe new size is :%s.The minimum size is :%s.", NtfsErrorText(NtfsError::NoSpace),
                          wanted.c_str(), smallest.c_str());
        // What kept the size asked for from being planned, where a file's
        // pieces did: defragmenting lets the volume shrink further.
        if (crowded) {
            std::string text = crowdedText(*crowded, why);
            text[0] = 'T';
            fslog::LogMessage("%s; defragment the volume to shrink it further.", text.c_str());
        }
    } else if (crowded) {
        fslog::LogMessage(
            "Nothing was written: %s. The smallest size the volume shrinks to is %s; defragment the volume to shrink "
            "it further.",
            crowdedText(*crowded, why).c_str(), smallest.c_str());
    } else {
        fslog::LogMessage("Nothing was written: the volume does not shrink to %s: %s. The smallest size it shrinks "
                          "to is %s.",
                          wanted.c_str(), refusal.empty() ? "no shrink to it can be planned" : refusal.c_str(),
                          smallest.c_str());
    }
}

}  // namespace ntfs
