// Mapping pairs written back: sizing and building them from a runlist, and the
// small runlist queries and edits of the writers.
#include "format/ntfs/NtfsRunList.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

namespace {

using edit::fail;

// Sizing and building must both use this answer, or the computed size would not fit the pairs
// written. Version 1.2 gives true, 3.1 gives false.
bool holesCarryLcn(const ntfs_volume* vol) { return vol->major_ver < 3; }

// NoRoom needs a code of its own: the callers that build pairs take kErrNoSpace as a sign to go on
// in another extent.
int codeOf(PairsFault fault) {
    switch (fault) {
        case PairsFault::None: return 0;
        case PairsFault::NoRoom: return kErrNoSpace;
        case PairsFault::BadStart:
        case PairsFault::Unmapped: return kErrInvalid;
        case PairsFault::BadRun: return kErrIo;
    }
    return kErrIo;
}

// Null or empty runlists are refused, with the message the queries share.
int checkRunlist(const runlist* rl) {
    if (rl == nullptr || rl->empty()) return fail(kErrInvalid, "Invalid argument passed.\n");
    return 0;
}

}  // namespace

int ntfs_get_nr_significant_bytes(std::int64_t n) { return significantBytes(n); }

int ntfs_write_significant_bytes(std::span<std::uint8_t> dst, std::int64_t n) {
    // A count of 0 means that the number did not fit into dst.
    const int bytes = writeSignificantBytes(dst, 0, n);
    return bytes == 0 ? fail(kErrNoSpace) : bytes;
}

std::int64_t ntfs_get_size_for_mapping_pairs(const ntfs_volume* vol, std::span<const runlist_element> rl,
                                             std::int64_t start_vcn) {
    if (vol == nullptr) return fail(kErrInvalid);
    if (start_vcn < 0) {
        fslog::LogMessage("start_vcn %lld (should be >= 0)\n", static_cast<long long>(start_vcn));
        return fail(kErrInvalid);
    }
    // An empty runlist is accepted only from VCN 0.
    if (rl.empty() && start_vcn != 0) {
        fslog::LogMessage("rl NULL, start_vcn %lld (should be > 0)\n", static_cast<long long>(start_vcn));
        return fail(kErrInvalid);
    }
    std::size_t size = 0;
    const PairsFault fault = mappingPairsSize(rl, start_vcn, holesCarryLcn(vol), size);
    if (fault != PairsFault::None) return fail(codeOf(fault));
    return static_cast<std::int64_t>(size);
}

// dst may be too small for the whole runlist. The call then returns -1 with kErrNoSpace, and
// stop_vcn tells where to continue: a stop of 100 makes 99 the highest VCN of this extent and 100
// the start of the next.
int ntfs_mapping_pairs_build(const ntfs_volume* vol, std::span<std::uint8_t> dst, std::span<const runlist_element> rl,
                             std::int64_t start_vcn, std::int64_t* stop_vcn) {
    if (vol == nullptr) return fail(kErrInvalid);
    std::int64_t stop = 0;
    const PairsFault fault = encodeMappingPairs(rl, start_vcn, holesCarryLcn(vol), dst, stop);
    // After other faults the caller's value is left alone.
    if (stop_vcn != nullptr && (fault == PairsFault::None || fault == PairsFault::NoRoom)) *stop_vcn = stop;
    return fault == PairsFault::None ? 0 : fail(codeOf(fault));
}

// Cuts the list in memory so that it ends at start_vcn. With runs at VCN 0 (length 10) and 10
// (length 5), cutting at 12 leaves lengths 10 and 2 and a terminator at 12. Cutting at 10 turns
// the second run itself into the terminator.
int ntfs_rl_truncate(runlist* rl, std::int64_t start_vcn) {
    if (rl == nullptr || rl->empty()) return fail(kErrInvalid);
    runlist& runs = *rl;
    if (start_vcn < runs.front().vcn) return fail(kErrIo, "Eeek! start_vcn lies outside front of runlist! Aborting.\n");
    std::size_t i = 0;
    while (runs[i].length != 0 && i + 1 < runs.size() && start_vcn >= runs[i + 1].vcn) ++i;
    // A list without its terminator ends with its last run.
    const bool pastEnd = i + 1 == runs.size() && start_vcn >= runs[i].vcn + runs[i].length;
    if (runs[i].length == 0 || pastEnd)
        return fail(kErrIo, "Weird!  Asking to truncate already truncated runlist?!?  Abort.\n");
    if (start_vcn < runs[i].vcn) return fail(kErrIo, "Eeek!  start_vcn < rl->vcn!  Aborting.\n");
    runs[i].length = start_vcn - runs[i].vcn;
    if (runs[i].length != 0) {
        ++i;
        // A list that came without a terminator has no element left to reuse, so one is added.
        if (i == runs.size()) runs.push_back({});
        runs[i].vcn = start_vcn;
        runs[i].length = 0;
    }
    runs[i].lcn = LCN_ENOENT;
    runs.resize(i + 1);
    return 0;
}

// Returns 1 at the first hole, without looking at the runs after it, and 0 if there is none.
int ntfs_rl_sparse(const runlist* rl) {
    if (checkRunlist(rl) != 0) return -1;
    for (const runlist_element& r : *rl) {
        // The terminator has a negative LCN of its own, so the walk must stop before testing it.
        if (r.length == 0) break;
        if (r.lcn >= 0) continue;
        if (r.lcn != LCN_HOLE) return fail(kErrInvalid, "Received unmapped runlist.\n");
        return 1;
    }
    return 0;
}

// Counts only clusters that are really allocated: runs of 10 and 4 clusters around a hole of 6
// give 14, or 57344 bytes with clusters of 4096.
std::int64_t ntfs_rl_get_compressed_size(const ntfs_volume* vol, const runlist* rl) {
    if (vol == nullptr || checkRunlist(rl) != 0) return -1;
    std::int64_t clusters = 0;
    for (const runlist_element& r : *rl) {
        if (r.length == 0) break;
        // Values below LCN_HOLE are not holes but runs whose place is unknown, so no size can be
        // given.
        if (r.lcn < LCN_HOLE) return fail(kErrInvalid, "Received unmapped runlist.\n");
        if (r.lcn >= 0) clusters += r.length;
    }
    return clusters * vol->cluster_size;
}

}  // namespace ntfs
