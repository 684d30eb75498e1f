#include "fs/ntfs/NtfsSpareRoom.h"

#include <algorithm>
#include <span>
#include <vector>

#include "fs/ntfs/NtfsRecordSwitch.h"

namespace ntfs {

namespace {

// $Bitmap is read this much at a time: the room is nearly always found in
// its first piece, and a large volume's whole bitmap is never held at once.
constexpr std::int64_t kPieceBytes = 64 * 1024;

// Looks for `count` free clusters in a row from `first` to below `limit`,
// over bitmap bytes fed in order.
class FreeRun {
public:
    FreeRun(std::int64_t count, std::int64_t first, std::int64_t limit) : count_(count), first_(first), limit_(limit) {}

    // The bits of `bytes`, whose first is cluster `start`'s; true once found.
    bool feed(std::span<const std::uint8_t> bytes, std::int64_t start) {
        const std::int64_t end = std::min(start + static_cast<std::int64_t>(bytes.size()) * 8, limit_);
        for (std::int64_t c = std::max(start, first_); c < end; ++c) {
            const auto bit = static_cast<std::uint64_t>(c - start);
            run_ = ((bytes[bit / 8] >> (bit % 8)) & 1) == 0 ? run_ + 1 : 0;
            if (run_ == count_) {
                found_ = c + 1 - count_;
                return true;
            }
        }
        return false;
    }
    std::int64_t found() const { return found_; }

private:
    std::int64_t count_, first_, limit_;
    std::int64_t run_ = 0, found_ = -1;
};

}  // namespace

std::int64_t ntfs_find_free_run(const ntfs_lcn_bitmap& bitmap, std::int64_t count, std::int64_t first,
                                std::int64_t limit) {
    FreeRun run(count, std::max<std::int64_t>(first, 1), limit);
    run.feed(bitmap.bm, 0);
    return run.found();
}

int ntfs_find_free_run_on_disk(ntfs_volume* vol, std::int64_t count, std::int64_t& found,
                               std::int64_t partition_offset) {
    found = -1;
    ntfs_attr* na = vol->lcnbmp_na.get();
    if (na == nullptr) return -1;
    FreeRun run(count, 1, vol->nr_clusters);
    std::vector<std::uint8_t> piece;
    for (std::int64_t at = 0; at < na->data_size && at * 8 < vol->nr_clusters; at += kPieceBytes) {
        piece.resize(static_cast<std::size_t>(std::min(kPieceBytes, na->data_size - at)));
        const auto bytes = static_cast<std::int64_t>(piece.size());
        if (ntfs_attr_pread(na, at, bytes, piece.data(), partition_offset) != bytes) return -1;
        if (run.feed(piece, at * 8)) break;
    }
    found = run.found();
    return 0;
}

int ntfs_raise_min_for_switch(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    const std::int64_t spares = ntfs_switch_spare_clusters(vol, ntfs_switched_records(vol));
    std::int64_t first = -1;
    if (!ctx.cluster_bitmap.bm.empty()) first = ntfs_find_free_run(ctx.cluster_bitmap, spares, 1, vol->nr_clusters);
    else if (ntfs_find_free_run_on_disk(vol, spares, first, partition_offset) != 0) return -1;
    // The smallest size the advice gives is two clusters past the last one
    // needed; one that leaves no room is the volume's own size.
    const std::int64_t own = vol->nr_clusters - 2;
    const std::int64_t needed = first < 0 ? own : std::min(own, std::max(ctx.used_clusters, first) + spares - 1);
    ctx.min_last_cluster = std::max(ctx.min_last_cluster, needed);
    return 0;
}

}  // namespace ntfs
