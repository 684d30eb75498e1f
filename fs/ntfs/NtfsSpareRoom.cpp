#include "fs/ntfs/NtfsSpareRoom.h"

#include <algorithm>
#include <span>
#include <vector>

#include "fs/ntfs/NtfsMftSpread.h"

namespace ntfs {

namespace {

// $Bitmap is read this much at a time: the room is nearly always found in
// its first piece, and a large volume's whole bitmap is never held at once.
constexpr std::int64_t kPieceBytes = 64 * 1024;

// Calls `visit(cluster, free)` for each cluster of `bytes` (whose first bit is
// cluster `start`'s) from `first` to below `limit`, until it answers true.
template <typename Visit>
bool visitBits(std::span<const std::uint8_t> bytes, std::int64_t start, std::int64_t first, std::int64_t limit,
               Visit visit) {
    const std::int64_t end = std::min(start + static_cast<std::int64_t>(bytes.size()) * 8, limit);
    for (std::int64_t c = std::max(start, first); c < end; ++c) {
        const auto bit = static_cast<std::uint64_t>(c - start);
        if (visit(c, ((bytes[bit / 8] >> (bit % 8)) & 1) == 0)) return true;
    }
    return false;
}

// Looks for `count` free clusters in a row, over bitmap bytes fed in order.
class FreeRun {
public:
    FreeRun(std::int64_t count, std::int64_t first, std::int64_t limit) : count_(count), first_(first), limit_(limit) {}

    // The bits of `bytes`, whose first is cluster `start`'s; true once found.
    bool feed(std::span<const std::uint8_t> bytes, std::int64_t start) {
        return visitBits(bytes, start, first_, limit_, [this](std::int64_t c, bool free) {
            run_ = free ? run_ + 1 : 0;
            if (run_ == count_) found_ = c + 1 - count_;
            return found_ >= 0;
        });
    }
    std::int64_t found() const { return found_; }

private:
    std::int64_t count_, first_, limit_;
    std::int64_t run_ = 0, found_ = -1;
};

// The spare clusters where no row holds them all: the first `row` free
// clusters in a row for the mirror, the next such row for the first of
// $MFT's, and the lowest other free clusters for the rest of $MFT's.
class ScatteredSpares {
public:
    ScatteredSpares(std::int64_t head, std::int64_t row, std::int64_t first, std::int64_t limit)
        : head_(head), row_(row), first_(first), limit_(limit) {}

    bool feed(std::span<const std::uint8_t> bytes, std::int64_t start) {
        if (done()) return true;
        return visitBits(bytes, start, first_, limit_, [this](std::int64_t c, bool free) {
            if (!free) {
                run_ = 0;
                return false;
            }
            // Enough of the lowest free clusters are kept for the rest,
            // however many of them the rows take.
            if (static_cast<std::int64_t>(free_.size()) < head_ + row_) free_.push_back(c);
            if (++run_ == row_ && rows_.size() < 2) {
                rows_.push_back(c + 1 - row_);
                run_ = 0;
            }
            return done();
        });
    }

    bool done() const { return rows_.size() == 2 && static_cast<std::int64_t>(rest().size()) >= head_ - row_; }

    // The spare clusters found, or none.
    std::optional<ntfs_spare_clusters> spares() const {
        if (!done()) return std::nullopt;
        ntfs_spare_clusters s;
        s.mirror = rows_[0];
        s.mirror_clusters = row_;
        s.head.push_back({0, rows_[1], row_});
        std::int64_t vcn = row_;
        for (const std::int64_t c : rest()) {
            runlist_element& last = s.head.back();
            if (last.lcn + last.length == c) ++last.length;
            else s.head.push_back({vcn, c, 1});
            ++vcn;
        }
        return s;
    }

private:
    bool inRow(std::int64_t c) const {
        return std::any_of(rows_.begin(), rows_.end(), [&](std::int64_t r) { return c >= r && c < r + row_; });
    }
    std::vector<std::int64_t> rest() const {
        std::vector<std::int64_t> kept;
        for (const std::int64_t c : free_) {
            if (static_cast<std::int64_t>(kept.size()) == head_ - row_) break;
            if (!inRow(c)) kept.push_back(c);
        }
        return kept;
    }

    std::int64_t head_, row_, first_, limit_;
    std::int64_t run_ = 0;
    std::vector<std::int64_t> rows_;  // the mirror's first cluster, then $MFT's
    std::vector<std::int64_t> free_;  // the lowest free clusters, in order
};

std::int64_t lastCluster(const ntfs_spare_clusters& s) {
    std::int64_t last = -1;
    for (const runlist_element& r : s.runs()) last = std::max(last, r.lcn + r.length - 1);
    return last;
}

// The search for the spare set that ends lowest: the scattered one, since
// every other set (one row, or a row for $MFT's first clusters and one for
// the mirror) meets its conditions too.
struct SpareSearch {
    SpareSearch(const ntfs_volume* vol, std::int64_t first, std::int64_t limit)
        : row(ntfs_mirrored_clusters(vol)),
          scattered(ntfs_switch_spare_clusters(vol, ntfs_switched_records(vol)) - row, row, first, limit) {}

    // True once the spare set is found.
    bool feed(std::span<const std::uint8_t> bytes, std::int64_t start) { return scattered.feed(bytes, start); }
    // Its last cluster; -1 for none.
    std::int64_t lowestEnd() const {
        const auto s = scattered.spares();
        return s ? lastCluster(*s) : -1;
    }

    std::int64_t row;
    ScatteredSpares scattered;
};

// The lowest last cluster of a spare set in the volume's $Bitmap, read a
// piece at a time: 0 with it in `end` (-1: no room), or -1 when $Bitmap
// cannot be read.
int spareEndOnDisk(ntfs_volume* vol, std::int64_t& end, std::int64_t partition_offset) {
    end = -1;
    ntfs_attr* na = vol->lcnbmp_na.get();
    if (na == nullptr) return -1;
    SpareSearch search(vol, 1, vol->nr_clusters);
    std::vector<std::uint8_t> piece;
    for (std::int64_t at = 0; at < na->data_size && at * 8 < vol->nr_clusters; at += kPieceBytes) {
        piece.resize(static_cast<std::size_t>(std::min(kPieceBytes, na->data_size - at)));
        const auto bytes = static_cast<std::int64_t>(piece.size());
        if (ntfs_attr_pread(na, at, bytes, piece.data(), partition_offset) != bytes) return -1;
        if (search.feed(piece, at * 8)) break;
    }
    end = search.lowestEnd();
    return 0;
}

}  // namespace

std::int64_t ntfs_find_free_run(const ntfs_lcn_bitmap& bitmap, std::int64_t count, std::int64_t first,
                                std::int64_t limit) {
    FreeRun run(count, std::max<std::int64_t>(first, 1), limit);
    run.feed(bitmap.bm, 0);
    return run.found();
}

std::optional<ntfs_spare_clusters> ntfs_take_switch_spares(const ntfs_volume* vol, ntfs_lcn_bitmap& bitmap,
                                                           std::int64_t first, std::int64_t limit) {
    const std::int64_t records = ntfs_switched_records(vol);
    const std::int64_t total = ntfs_switch_spare_clusters(vol, records);
    first = std::max<std::int64_t>(first, 1);
    const std::int64_t mirrored = ntfs_mirrored_clusters(vol), head = total - mirrored;
    // The fewer rows, the fewer runs record 0 takes while the volume stands
    // on them: all in one row, else $MFT's first clusters in one and the
    // mirror's in another, else wherever free clusters lie.
    std::optional<ntfs_spare_clusters> spares;
    if (const std::int64_t row = ntfs_find_free_run(bitmap, total, first, limit); row >= 0) {
        spares = ntfs_spares_in_a_row(vol, records, row);
    } else if (const std::int64_t headRow = ntfs_find_free_run(bitmap, head, first, limit); headRow >= 0) {
        std::int64_t mirror = ntfs_find_free_run(bitmap, mirrored, first, headRow);
        if (mirror < 0) mirror = ntfs_find_free_run(bitmap, mirrored, headRow + head, limit);
        if (mirror >= 0) spares = ntfs_spare_clusters{{{0, headRow, head}}, mirror, mirrored};
    }
    if (!spares) {
        ScatteredSpares scattered(head, mirrored, first, limit);
        scattered.feed(bitmap.bm, 0);
        spares = scattered.spares();
    }
    if (spares)
        for (const runlist_element& r : spares->runs()) ntfs_lcn_bits_put(bitmap, r.lcn, r.length, 1);
    return spares;
}

int ntfs_raise_min_for_switch(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    std::int64_t spares = ntfs_switch_spare_clusters(vol, ntfs_switched_records(vol));
    std::int64_t end = -1;
    if (!ctx.cluster_bitmap.bm.empty()) {
        SpareSearch search(vol, 1, vol->nr_clusters);
        search.feed(ctx.cluster_bitmap.bm, 0);
        end = search.lowestEnd();
    } else if (spareEndOnDisk(vol, end, partition_offset) != 0) {
        return -1;
    }
    // The smallest size the advice gives is two clusters past the last one
    // needed (the last keeps the backup boot sector); without room the last
    // one needed is the volume's own last, and no shrink is possible.
    const std::int64_t own = vol->nr_clusters - 1;
    // A shrink that moves $MFT's runs may write its attribute list anew,
    // where neither volume reads it before the switch.
    spares += ntfs_mft_list_reserve(vol, std::max(ctx.used_clusters + spares, end + 1), partition_offset);
    const std::int64_t needed = end < 0 ? own : std::min(own, std::max(ctx.used_clusters + spares - 1, end));
    ctx.min_last_cluster = std::max(ctx.min_last_cluster, needed);
    return 0;
}

}  // namespace ntfs
