#include "fs/ntfs/NtfsAttrWalk.h"

#include "fs/FsErrorLog.h"

namespace ntfs {

namespace {

// No attribute record is shorter than its 16-byte common header.
constexpr std::size_t kSmallestAttribute = 16;

std::size_t mostAttributes(const ntfs_attr_search_ctx& ctx) {
    const ntfs_inode* base = ctx.base_ntfs_ino != nullptr ? ctx.base_ntfs_ino : ctx.ntfs_ino;
    const std::size_t listed = base != nullptr ? base->attr_list_entries.size() : 0;
    // The list attribute itself, and the end of the walk, come on top.
    return listed + ctx.mrec.size() / kSmallestAttribute + 2;
}

int corrupt(const ntfs_attr_search_ctx& ctx) {
    const ntfs_inode* ni = ctx.base_ntfs_ino != nullptr ? ctx.base_ntfs_ino : ctx.ntfs_ino;
    if (ni != nullptr)
        fslog::LogMessage("The attributes of MFT record %llu are corrupt.",
                          static_cast<unsigned long long>(ni->mft_no));
    else fslog::LogMessage("The attributes of an MFT record are corrupt.");
    g_ntfs_errno = kErrIo;
    return -1;
}

}  // namespace

int ntfs_walk_attributes(ntfs_attr_search_ctx& ctx, const std::function<int(const Attribute&)>& visit,
                         std::int64_t partition_offset) {
    const std::size_t limit = mostAttributes(ctx);
    for (std::size_t seen = 0;; ++seen) {
        if (seen > limit) return corrupt(ctx);
        if (ntfs_attr_lookup(0, {}, false, 0, {}, ctx, partition_offset) != 0)
            return g_ntfs_errno == kErrNotFound ? 0 : corrupt(ctx);
        const auto a = ntfs_attr_current(ctx);
        if (!a) return corrupt(ctx);
        if (visit(*a) != 0) return -1;
    }
}

}  // namespace ntfs
