// How a resize keeps the file system whole at every write. The disk passes
// through four stages (FatLibResizeStages.h): the old file system; the old
// one keeping one FAT copy, which frees the sectors of its other copy; the
// new one keeping one FAT copy, written where the stage before does not look
// and switched on by its boot sector; and the new one, whose other copy is
// written where the stage before does not look. The plan picks which copy
// each in-between stage keeps so that the new copy and the new FAT16 root
// area miss the old FAT copy still in use, the old root area and the boot,
// FSInfo and backup sectors. Old clusters under them (a grow's larger FATs
// reach into the old data area) are moved out first, in place.
//
// Where the new data area starts elsewhere the new FATs and directories hold
// new cluster numbers, and the data and directories are copied to clusters
// free in both file systems before the switch (Renumber). Where a layout
// keeps the data area's start, cluster numbers stay, and only the clusters
// behind the new end move, in place (KeepDataStart). When the standard
// layout allows neither, a layout with more padding in front of the FATs, or
// one keeping the data area's start, is taken, whichever holds more clusters.
// The smallest size a resize accepts is the smallest, from the size that
// holds the data on, for which such a plan exists.
#include <algorithm>

#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibAccount.h"
#include "fs/fat/FatLibFormat.h"
#include "fs/fat/FatLibResize.h"

namespace fat {

namespace {

constexpr int kMaxPaddingTries = 4096;

// Sectors [first, end) of the range.
struct Span {
    std::int64_t first = 0;
    std::int64_t end = 0;
    bool meets(const Span& other) const { return first < other.end && other.first < end; }
};

// Where a layout puts things, counted from the range's start.
struct Geometry {
    FatType kind = FatType::Fat16;
    std::int64_t fat_start = 0;
    std::int64_t fat_sectors = 0;
    // The sectors of a copy that hold the clusters' entries: the rest of
    // a copy is read by no one (a stage keeping one copy of two names a
    // FAT as large as both).
    std::int64_t fat_used = 0;
    int fat_count = 2;
    std::int64_t root_sectors = 0;
    std::int64_t data_start = 0;
    std::int64_t cluster_sectors = 1;
    std::int64_t clusters = 0;
    std::int64_t fsinfo = 0;
    std::int64_t backup = 0;

    Span copy(int k) const {
        const FatCopySpan s = fat_copy_span(fat_start, fat_sectors, k);
        return {s.first, s.end()};
    }
    Span usedCopy(int k) const {
        const Span s = copy(k);
        return {s.first, s.first + std::min(fat_sectors, fat_used)};
    }
    Span root() const { return {data_start - root_sectors, data_start}; }
    Span cluster(std::int64_t c) const {
        const std::int64_t first = data_start + (c - 2) * cluster_sectors;
        return {first, first + cluster_sectors};
    }
};

Geometry ofOld(const FatVolumeInfo& info, int sector_size) {
    const bool fat32 = info.kind == FatType::Fat32;
    return {info.kind,
            info.fat_start,
            info.fat_sectors,
            ceilDiv((info.cluster_count + 2) * (fat32 ? 4 : 2), sector_size),
            info.fat_count,
            info.root_dir_sectors,
            info.data_start,
            info.cluster_sectors,
            info.cluster_count,
            fat32 ? info.fsinfo_sector_no : 0,
            fat32 ? info.boot_backup_sector : 0};
}

Geometry ofNew(const FatNewLayout& layout) {
    const bool fat32 = layout.kind == FatType::Fat32;
    // The FSInfo and backup places every new FAT32 file system gets.
    return {layout.kind,
            layout.fat_start,
            layout.fit.layout.fat_sectors,
            layout.fit.layout.fat_sectors,
            2,
            layout.root_sectors,
            layout.dataStart(),
            layout.fit.cluster_size,
            layout.fit.layout.clusters,
            fat32 ? kFat32FsInfoSector : 0,
            fat32 ? kFat32BackupBootSector : 0};
}

// The sectors a stage keeping FAT copy `k` of `g` uses besides its data.
std::vector<Span> systemOf(const Geometry& g, int k) {
    std::vector<Span> spans{{0, 1}, g.usedCopy(k)};
    if (g.root_sectors != 0) spans.push_back(g.root());
    if (g.fsinfo != 0) spans.push_back({g.fsinfo, g.fsinfo + 1});
    if (g.backup != 0) spans.push_back({g.backup, g.backup + 1});
    return spans;
}

// What the switch to the new stage keeping copy `k` needs on the disk first:
// that copy, the new root area (when the data area moves), and FSInfo and
// backup sectors the old file system does not keep in the same place.
std::vector<Span> beforeSwitch(const Geometry& o, const Geometry& n, int k, bool renumber) {
    std::vector<Span> spans{n.copy(k)};
    if (renumber && n.root_sectors != 0) spans.push_back(n.root());
    if (n.fsinfo != 0 && n.fsinfo != o.fsinfo) spans.push_back({n.fsinfo, n.fsinfo + 1});
    if (n.backup != 0 && n.backup != o.backup) spans.push_back({n.backup, n.backup + 1});
    return spans;
}

bool anyMeet(const std::vector<Span>& a, const std::vector<Span>& b) {
    for (const Span& x : a)
        for (const Span& y : b)
            if (x.meets(y)) return true;
    return false;
}

class Planner {
public:
    Planner(FatVolume& old, int sector_size) : old_(old), ss_(sector_size), o_(ofOld(old.info, sector_size)) {}

    std::optional<FatResizePlan> evaluate(FatResizePlan::Mode mode, const FatNewLayout& layout) {
        const Geometry n = ofNew(layout);
        std::optional<FatResizePlan> best;
        for (int ko = 0; ko < o_.fat_count; ++ko) {
            if (!fat_stage_possible(o_.fat_start, o_.fat_sectors, ko)) continue;
            for (const int kn : {1, 0}) {
                if (!fat_stage_possible(n.fat_start, n.fat_sectors, kn)) continue;
                const auto plan = tryStages(mode, layout, n, ko, kn);
                if (plan && (!best || plan->evacuate.size() < best->evacuate.size())) best = plan;
            }
        }
        return best;
    }

private:
    std::optional<FatResizePlan> tryStages(FatResizePlan::Mode mode, const FatNewLayout& layout, const Geometry& n,
                                           int ko, int kn) {
        const bool renumber = mode == FatResizePlan::Mode::Renumber;
        const std::vector<Span> before = beforeSwitch(o_, n, kn, renumber);
        if (anyMeet(before, systemOf(o_, ko))) return std::nullopt;
        std::vector<std::int64_t> inTheWay;
        for (const Span& span : before)
            if (!clustersUnder(span, inTheWay)) return std::nullopt;
        if (!renumber) {
            // Behind the new end.
            for (std::int64_t c = n.clusters + 2; c < o_.clusters + 2; ++c) {
                const std::uint32_t owner = fat_cluster_owner(old_, c);
                if (owner == kOwnerFile || owner == kOwnerDirectory) inTheWay.push_back(c);
            }
        }
        FatResizePlan plan{mode, layout, ko, kn, {}, {}, std::nullopt};
        if (!inTheWay.empty() && !planMoves(plan, n, inTheWay)) return std::nullopt;
        return plan;
    }

    // Adds the old clusters in use under `span`; false when one is bad.
    bool clustersUnder(const Span& span, std::vector<std::int64_t>& out) const {
        if (span.end <= o_.data_start) return true;
        const std::int64_t from = std::max<std::int64_t>(2, (span.first - o_.data_start) / o_.cluster_sectors + 2);
        const std::int64_t to = std::min(o_.clusters + 1, (span.end - 1 - o_.data_start) / o_.cluster_sectors + 2);
        for (std::int64_t c = from; c <= to; ++c) {
            const std::uint32_t owner = fat_cluster_owner(old_, c);
            if (owner == kOwnerBad) return false;
            if (owner != kOwnerNone) out.push_back(c);
        }
        return true;
    }

    // The clusters that move with `in_the_way`, and free clusters for them
    // where the new file system keeps its data and nothing else is written.
    bool planMoves(FatResizePlan& plan, const Geometry& n, const std::vector<std::int64_t>& in_the_way) {
        if (!chains_ && !chainsTried_) {
            chainsTried_ = true;
            chains_ = fat_chain_index(old_, ss_);
        }
        if (!chains_) return false;
        plan.evacuate = fat_evacuation_closure(*chains_, old_, in_the_way);
        const bool renumber = plan.mode == FatResizePlan::Mode::Renumber;
        const Span newData{n.data_start, n.data_start + n.clusters * n.cluster_sectors};
        const FatEntryTable& table = *old_.info.table;
        const auto kept = [&](std::int64_t c) {
            const Span at = o_.cluster(c);
            return renumber ? at.first >= newData.first && at.end <= newData.end : c < n.clusters + 2;
        };
        // Free clusters first; lost ones (a stopped resize's marks among
        // them) only when those run out, so that what they hold stays as
        // long as the room allows.
        for (const bool lost : {false, true}) {
            for (std::int64_t c = 2; c < o_.clusters + 2 && plan.targets.size() < plan.evacuate.size(); ++c) {
                const bool usable = lost ? fat_cluster_is_lost(old_, c) : fat_table_is_available(table, c);
                if (usable && kept(c)) plan.targets.push_back(c);
            }
        }
        if (plan.targets.size() < plan.evacuate.size()) return false;
        plan.chains = chains_;
        return true;
    }

    FatVolume& old_;
    int ss_;
    Geometry o_;
    std::optional<FatChainIndex> chains_;
    bool chainsTried_ = false;
};

// The plan for `new_range` with the planner's old volume; `quiet` keeps the
// reasons there is none out of the error log.
std::optional<FatResizePlan> planWith(Planner& planner, FatVolume& old_volume, const FatRange& new_range,
                                      int sector_size, FatResizeKind kind, bool quiet) {
    using Mode = FatResizePlan::Mode;
    const auto base = fat_resize_layout(old_volume, new_range, sector_size, kind, 0, quiet);
    if (!base) return std::nullopt;
    const FatVolumeInfo& old = old_volume.info;
    if (old_volume.range.device != new_range.device || old_volume.range.start != new_range.start)
        return FatResizePlan{Mode::Moved, *base, 0, 1, {}, {}, std::nullopt};
    const bool sameKind = base->kind == old.kind && base->fit.cluster_size == old.cluster_sectors;
    if (sameKind && base->dataStart() == old.data_start) {
        if (auto plan = planner.evaluate(Mode::KeepDataStart, *base)) return plan;
    }
    if (auto plan = planner.evaluate(Mode::Renumber, *base)) return plan;
    std::optional<FatResizePlan> best;
    if (base->kind == old.kind) {
        if (const auto keeping = fat_resize_layout_keeping_data(old_volume, new_range, sector_size))
            best = planner.evaluate(Mode::KeepDataStart, *keeping);
    }
    // Past the old system area and as far again, padding moves nothing out
    // of the way that less padding did not.
    const std::int64_t step = base->fit.cluster_size;
    const std::int64_t most = 2 * old.data_start + step;
    for (int i = 1; i <= kMaxPaddingTries && i * step <= most; ++i) {
        const auto padded = fat_resize_layout(old_volume, new_range, sector_size, kind, i * step, true);
        // A padding whose FAT size falls between two sectors' worth fits no
        // layout, where a little more may.
        if (!padded) continue;
        if (best && padded->fit.layout.clusters <= best->layout.fit.layout.clusters) break;
        if (auto plan = planner.evaluate(Mode::Renumber, *padded)) {
            best = std::move(plan);
            break;
        }
    }
    // A directory that could not be read leaves no plan either; the read's
    // own message says why.
    if (!best && !quiet && fat_read_failure(FatError::None) != FatError::ReadFailed)
        fslog::LogMessage(
            "The file system cannot be resized to this size without a moment at which it would not be whole.");
    return best;
}

}  // namespace

std::optional<FatResizePlan> fat_resize_plan(FatVolume& old_volume, const FatRange& new_range, int sector_size,
                                             FatResizeKind kind) {
    Planner planner(old_volume, sector_size);
    return planWith(planner, old_volume, new_range, sector_size, kind, false);
}

bool fat_resize_has_plan(FatVolume& old_volume, const FatRange& new_range, int sector_size, FatResizeKind kind) {
    Planner planner(old_volume, sector_size);
    return planWith(planner, old_volume, new_range, sector_size, kind, true).has_value();
}

std::int64_t fat_resize_smallest_size(FatVolume& volume, int sector_size, std::int64_t from, FatResizeKind kind) {
    const auto length = static_cast<std::int64_t>(volume.range.length);
    if (sector_size <= 0 || sector_size % 512 != 0) return length;
    Planner planner(volume, sector_size);
    // Where the data alone would fit, a layout may need a few clusters more
    // before its new tables miss the old ones the volume still uses. Sizes
    // a sector apart plan alike further on: the stride is one sector and a
    // 64th of the way come, so a find lies at most that far past the
    // smallest size that plans.
    for (std::int64_t size = std::max<std::int64_t>(from, 1); size < length; size += 1 + (size - from) / 64) {
        FatRange range;
        if (!fat_range_init(&range, volume.range.device, static_cast<std::int64_t>(volume.range.start), size)) break;
        if (planWith(planner, volume, range, sector_size, kind, true)) return size;
    }
    return length;
}

}  // namespace fat
