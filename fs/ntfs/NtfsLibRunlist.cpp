// Runlists: decoding an extent's mapping pairs, merging extents, mapping on
// demand and translating VCNs.
#include <algorithm>

#include "format/ntfs/NtfsRunList.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

namespace {

// Turns the mapping pairs of a non-resident attribute into runs ordered by VCN and answers VCN
// lookups from them. Each decoded extent is merged into na->rl, the list the mapping functions
// share. Ranges not decoded yet stand in it as LCN_RL_NOT_MAPPED, and a zero-length element closes
// it, with LCN_ENOENT once the attribute's end is known. ntfs_attr_find_vcn reads that list and
// has ntfs_attr_map_runlist fetch the missing extent, while ntfs_attr_map_whole_runlist walks the
// extents from VCN 0. Failures leave their code in g_ntfs_errno.
std::int64_t runEnd(const runlist_element& r) { return r.vcn + r.length; }

// Unmapped neighbours join without an adjacency test, because normalise has filled any gap before
// it asks. Real runs must also continue on disk: {0, 100, 4} and {4, 104, 2} become one run of 6,
// while {4, 200, 2} stays apart.
bool mergeable(const runlist_element& a, const runlist_element& b) {
    if (a.lcn == LCN_RL_NOT_MAPPED && b.lcn == LCN_RL_NOT_MAPPED) return true;
    if (runEnd(a) != b.vcn) return false;
    if (a.lcn >= 0 && b.lcn >= 0) return b.lcn == a.lcn + a.length;
    return a.lcn == LCN_HOLE && b.lcn == LCN_HOLE;
}

// Joins neighbours that continue each other and closes the list at `end`.
runlist normalise(const runlist& runs, std::int64_t end, std::int64_t terminatorLcn) {
    runlist out;
    for (const runlist_element& r : runs) {
        if (r.length <= 0) continue;
        const std::int64_t previousEnd = out.empty() ? 0 : runEnd(out.back());
        // A gap becomes an explicit unmapped run: {0, 50, 4} followed by {10, 80, 2} gets {4,
        // LCN_RL_NOT_MAPPED, 6} in between. A list that starts past VCN 0 is padded from 0 in the
        // same way.
        if (previousEnd < r.vcn) out.push_back({previousEnd, LCN_RL_NOT_MAPPED, r.vcn - previousEnd});
        if (!out.empty() && mergeable(out.back(), r)) out.back().length += r.length;
        else out.push_back(r);
    }
    const std::int64_t last = out.empty() ? 0 : runEnd(out.back());
    if (last < end) {
        if (!out.empty() && out.back().lcn == LCN_RL_NOT_MAPPED) out.back().length += end - last;
        else out.push_back({last, LCN_RL_NOT_MAPPED, end - last});
    }
    // The terminator goes at the larger of both values, so it cannot land before the end of the
    // last run.
    out.push_back({std::max(last, end), terminatorLcn, 0});
    return out;
}

constexpr int kMaxMapDepth = 8;
// Counted per thread, so mappings running on other threads do not use up this one's limit.
thread_local int g_mapDepth = 0;

// Keeps the count balanced on each return path of the function that holds it; a copy would lower
// it twice, hence the deleted copy operations.
struct DepthGuard {
    DepthGuard() { ++g_mapDepth; }
    ~DepthGuard() { --g_mapDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

int corruptPairs() {
    fslog::LogMessage("Corrupt mapping pairs array in non-resident attribute.\n");
    g_ntfs_errno = kErrIo;
    return -1;
}

}  // namespace

// Builds a list for the single extent `a`, counted from VCN 0, and merges it into old_rl when that
// holds anything. old_rl is only read, so after a failure the caller still has its list unchanged.
std::optional<runlist> ntfs_runpairs_to_runlist(const ntfs_volume* vol, const Attribute& a, const runlist* old_rl) {
    const auto lowest = static_cast<std::int64_t>(a.lowestVcn);
    if (vol == nullptr || !a.nonResident || lowest < 0) {
        g_ntfs_errno = kErrInvalid;
        return std::nullopt;
    }
    std::vector<Run> runs;
    const Fault fault = decodeRunList(a, runs);
    if (fault == Fault::PastEnd || fault == Fault::Truncated) fslog::LogMessage("Corrupt attribute.\n");
    if (fault == Fault::BadField && static_cast<std::int64_t>(a.highestVcn) >= -1) corruptPairs();
    if (fault != Fault::None) {
        g_ntfs_errno = kErrIo;
        return std::nullopt;
    }
    runlist rl;
    // A later extent is put behind an unmapped run, so the list still covers the VCNs from 0.
    if (lowest != 0) rl.push_back({0, LCN_RL_NOT_MAPPED, lowest});
    std::int64_t vcn = lowest;
    for (const Run& r : runs) {
        rl.push_back({static_cast<std::int64_t>(r.vcn), r.lcn, static_cast<std::int64_t>(r.length)});
        vcn = rl.back().vcn + rl.back().length;
    }
    const auto highest = static_cast<std::int64_t>(a.highestVcn);
    std::int64_t terminatorLcn = LCN_RL_NOT_MAPPED;
    if (lowest == 0) {
        const std::int64_t cs = vol->cluster_size;
        // Last VCN by allocated size, rounded up to clusters: 40960 bytes in 4096-byte clusters
        // give 9. If this extent's highest VCN is 5, the code below adds an unmapped run of 4 for
        // the extents still to come.
        const std::int64_t max = (static_cast<std::int64_t>(a.allocatedSize) + cs - 1) / cs - 1;
        if (highest != 0 && highest > max) {
            corruptPairs();
            return std::nullopt;
        }
        if (highest != 0 && highest < max) {
            rl.push_back({vcn, LCN_RL_NOT_MAPPED, max - highest});
            vcn += max - highest;
        }
        // The first extent carries the allocated size, so the true end is known here. A later
        // extent keeps the not-mapped terminator and makes no claim about the end.
        terminatorLcn = LCN_ENOENT;
    }
    rl.push_back({vcn, terminatorLcn, 0});
    if (old_rl == nullptr || old_rl->empty()) return rl;
    return ntfs_runlists_merge(*old_rl, rl);
}

// Returns a real cluster, or a negative marker. With {0, 100, 4}, {4, LCN_HOLE, 4}, {8,
// LCN_ENOENT, 0}, VCN 2 gives 102, VCN 5 gives LCN_HOLE and VCN 8 gives LCN_ENOENT.
std::int64_t ntfs_rl_vcn_to_lcn(const runlist& rl, std::int64_t vcn) {
    if (vcn < 0) return LCN_EINVAL;
    if (rl.empty()) return LCN_RL_NOT_MAPPED;
    if (vcn < rl.front().vcn) return LCN_ENOENT;
    for (const runlist_element& r : rl) {
        // The terminator answers for itself and whatever lies beyond: not mapped sends the caller
        // to map more, LCN_ENOENT says the attribute ends.
        if (r.length == 0) return r.lcn < 0 ? r.lcn : LCN_ENOENT;
        if (vcn < runEnd(r)) return r.lcn >= 0 ? r.lcn + (vcn - r.vcn) : r.lcn;
    }
    return LCN_ENOENT;
}

// The source's mapped runs replace the destination's not-mapped runs and
// holes they cover; real runs on both sides of one VCN are a conflict.
std::optional<runlist> ntfs_runlists_merge(const runlist& drl, const runlist& srl) {
    if (srl.empty()) return drl;
    if (drl.empty()) return normalise(srl, srl.back().vcn, srl.back().lcn);
    std::vector<runlist_element> mapped;
    for (const runlist_element& r : srl)
        if (r.length > 0 && r.lcn >= LCN_HOLE) mapped.push_back(r);
    if (mapped.empty()) {
        fslog::LogMessage("Eeek! ntfs_runlists_merge() received entirely unmapped source runlist.\n");
        g_ntfs_errno = kErrInvalid;
        return std::nullopt;
    }
    // The source replaces the whole span from its first to its last mapped run.
    const std::int64_t from = mapped.front().vcn, to = runEnd(mapped.back());
    runlist merged;
    for (const runlist_element& r : drl) {
        if (r.length <= 0) continue;
        if (runEnd(r) <= from || r.vcn >= to) {
            merged.push_back(r);
            continue;
        }
        // Clusters may fill a hole or an unmapped range; only real runs collide.
        if (r.lcn >= 0 || (r.lcn != LCN_RL_NOT_MAPPED && r.lcn != LCN_HOLE)) {
            fslog::LogMessage("Run lists overlap. Cannot merge!\n");
            g_ntfs_errno = kErrRange;
            return std::nullopt;
        }
        // The uncovered ends of a partly covered run survive: an unmapped run over VCNs 4 to 19
        // with a source for 8 to 11 leaves 4 to 7 and 12 to 19.
        if (r.vcn < from) merged.push_back({r.vcn, r.lcn, from - r.vcn});
        if (runEnd(r) > to) merged.push_back({to, r.lcn, runEnd(r) - to});
    }
    merged.insert(merged.end(), mapped.begin(), mapped.end());
    // The source runs were appended last, but normalise needs VCN order.
    std::sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.vcn < b.vcn; });
    const runlist_element& dend = drl.back();
    const runlist_element& send = srl.back();
    // A source that knows where the attribute ends (LCN_ENOENT) closes the list there.
    const bool sourceEnds = send.lcn == LCN_ENOENT && send.vcn > 0;
    const std::int64_t end = sourceEnds ? send.vcn : std::max(dend.vcn, send.vcn);
    std::erase_if(merged, [&](const runlist_element& r) { return r.vcn >= end; });
    for (auto& r : merged) r.length = std::min(r.length, end - r.vcn);
    // Without a known end in the source, the list that reaches further gives the terminator, and a
    // tie goes to the destination. So a second extent that ends at VCN 10 does not overwrite an
    // LCN_ENOENT already found there.
    return normalise(merged, end, sourceEnds ? LCN_ENOENT : (dend.vcn >= send.vcn ? dend.lcn : send.lcn));
}

// Returns at once when vcn is mapped, in a hole or past the known end. Otherwise the extent
// holding vcn is looked up, decoded and merged, and na->rl is replaced only once that has
// succeeded.
int ntfs_attr_map_runlist(ntfs_attr* na, std::int64_t vcn, std::int64_t partition_offset) {
    const std::int64_t lcn = ntfs_rl_vcn_to_lcn(na->rl, vcn);
    if (lcn >= 0 || lcn == LCN_HOLE || lcn == LCN_ENOENT) return 0;
    // Mapping $MFT's runs may need an extent record that lies in runs not
    // mapped yet; a volume built that way must not recurse without end.
    if (g_mapDepth >= kMaxMapDepth) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    const DepthGuard guard;
    auto ctx = ntfs_attr_get_search_ctx(na->ni);
    if (!ctx) return -1;
    if (ntfs_attr_lookup(na->type, na->name, false, vcn, {}, *ctx, partition_offset) != 0) return -1;
    const auto a = ntfs_attr_current(*ctx);
    if (!a) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    auto rl = ntfs_runpairs_to_runlist(na->ni->vol, *a, &na->rl);
    if (!rl) return -1;
    na->rl = std::move(*rl);
    return 0;
}

// Gives an index into na->rl, which holds only until the list is next replaced. The first pass
// uses the list as it is, the second looks again after mapping.
std::optional<std::size_t> ntfs_attr_find_vcn(ntfs_attr* na, std::int64_t vcn, std::int64_t partition_offset) {
    if (na == nullptr || !na->nonResident() || vcn < 0) {
        g_ntfs_errno = kErrInvalid;
        return std::nullopt;
    }
    for (int pass = 0; pass < 2; ++pass) {
        // An empty list keeps this value and so leads to mapping rather than to an error.
        std::int64_t marker = LCN_RL_NOT_MAPPED;
        if (!na->rl.empty() && na->rl.front().vcn <= vcn) {
            for (std::size_t i = 0; i < na->rl.size(); ++i) {
                const runlist_element& r = na->rl[i];
                if (r.length != 0 && vcn >= runEnd(r)) continue;
                if (r.length != 0 && r.lcn >= LCN_HOLE) return i;
                marker = r.lcn;
                break;
            }
        }
        if (marker == LCN_ENOENT) {
            g_ntfs_errno = kErrNotFound;
            return std::nullopt;
        }
        if (marker != LCN_RL_NOT_MAPPED) {
            g_ntfs_errno = marker == LCN_EINVAL ? kErrInvalid : kErrIo;
            return std::nullopt;
        }
        if (pass == 1 || ntfs_attr_map_runlist(na, vcn, partition_offset) != 0) break;
    }
    g_ntfs_errno = kErrIo;
    return std::nullopt;
}

int ntfs_attr_map_whole_runlist(ntfs_attr* na, std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(na->ni);
    if (!ctx) return -1;
    std::int64_t next_vcn = 0, last_vcn = 0, highest = 0;
    bool seen = false;
    for (;;) {
        // Extents already in the list are not decoded again; they are walked for their VCN bounds
        // alone.
        const bool unmapped = ntfs_rl_vcn_to_lcn(na->rl, next_vcn) == LCN_RL_NOT_MAPPED;
        if (ntfs_attr_lookup(na->type, na->name, false, next_vcn, {}, *ctx, partition_offset) != 0) break;
        const auto a = ntfs_attr_current(*ctx);
        if (!a || !a->nonResident) {
            g_ntfs_errno = kErrIo;
            return -1;
        }
        if (unmapped) {
            auto rl = ntfs_runpairs_to_runlist(na->ni->vol, *a, &na->rl);
            if (!rl) return -1;
            na->rl = std::move(*rl);
        }
        const auto lowest = static_cast<std::int64_t>(a->lowestVcn);
        if (!seen) {
            if (lowest != 0) {
                fslog::LogMessage("First extent of attribute has non zero lowest_vcn. Inode is corrupt.\n");
                g_ntfs_errno = kErrIo;
                return -1;
            }
            // This is a cluster count, so the final check compares with one less: 40960 bytes at
            // 12 bits give 10, and the last extent must end at VCN 9.
            last_vcn = na->allocated_size >> na->ni->vol->cluster_size_bits;
            seen = true;
        }
        highest = static_cast<std::int64_t>(a->highestVcn);
        next_vcn = highest + 1;
        // An extent with highest VCN -1 holds no clusters; the walk ends with the code a lookup
        // gives after the last extent.
        if (next_vcn <= 0) {
            g_ntfs_errno = kErrNotFound;
            break;
        }
        if (next_vcn < lowest) {
            fslog::LogMessage("Inode has corrupt attribute list attribute.\n");
            g_ntfs_errno = kErrIo;
            return -1;
        }
    }
    if (!seen) {
        fslog::LogMessage(g_ntfs_errno == kErrNotFound ? "Attribute not found. Inode is corrupt.\n"
                                                       : "Inode is corrupt.\n");
        return -1;
    }
    if (highest != 0 && highest != last_vcn - 1) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    // Running out of extents is the normal end, so kErrNotFound means success here and stays in
    // g_ntfs_errno.
    return g_ntfs_errno == kErrNotFound ? 0 : -1;
}

}  // namespace ntfs
