/*
 * Edits runlists in memory and packs them back into an attribute's mapping pairs. The split and
 * replace calls change single runs, while ntfs_replace_mapping_pairs takes a whole list,
 * normalizes and merges it, and encodes it into the record, making the attribute longer when the
 * pairs need more room. Runlists here end in an element of length 0, and the VCNs of neighbouring
 * runs are expected to join up. Only ntfs_write_record passes a record on to be written.
 */
#include <vector>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsRunRelocation.h"

namespace ntfs {

using namespace edit;

// Counts the terminator too: lengths 4, 2, 0 give 3, and a list with only a terminator gives 1.
// Without a terminator it is just the number of elements.
std::size_t ntfs_rl_count(const runlist& rl) {
    std::size_t n = 0;
    while (n < rl.size() && rl[n].length != 0) ++n;
    return n < rl.size() ? n + 1 : n;
}

void ntfs_rl_set(runlist_element& e, std::int64_t vcn, std::int64_t lcn, std::int64_t length) {
    e.vcn = vcn;
    e.lcn = lcn;
    e.length = length;
}

int ntfs_split_run(runlist& rl, std::size_t i, std::int64_t at) {
    // `at` must lie strictly inside the run, or one half would be empty and read as a terminator.
    if (i >= rl.size() || at <= rl[i].lcn || at >= rl[i].lcn + rl[i].length) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    // Copied, since the insert can move the elements. Splitting VCN 10, LCN 100, length 8 at 103
    // gives 10, 100, 3 and 13, 103, 5.
    const runlist_element old = rl[i];
    const std::int64_t inner = at - old.lcn;
    rl.insert(rl.begin() + static_cast<std::ptrdiff_t>(i) + 1, runlist_element{});
    ntfs_rl_set(rl[i], old.vcn, old.lcn, inner);
    ntfs_rl_set(rl[i + 1], old.vcn + inner, at, old.length - inner);
    return 0;
}

int ntfs_replace_run(runlist& rl, std::size_t i, const runlist& new_runs) {
    const std::size_t count = ntfs_rl_count(new_runs);
    if (i >= rl.size() || count < 1) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    // The new runs (without their terminator) take the place of element i.
    std::int64_t vcn = rl[i].vcn;
    // Later elements keep their VCNs, so the new runs must cover as many clusters as the one they
    // replace.
    rl.erase(rl.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t k = 0; k + 1 < count; ++k) {
        rl.insert(rl.begin() + static_cast<std::ptrdiff_t>(i + k),
                  runlist_element{vcn, new_runs[k].lcn, new_runs[k].length});
        vcn += new_runs[k].length;
    }
    return 0;
}

int ntfs_normalize_runlist(runlist& rl) {
    if (!rl.empty() && rl.front().lcn == LCN_RL_NOT_MAPPED && rl.front().length != 0) {
        const std::int64_t skipped = rl.front().length;
        rl.erase(rl.begin());
        // The list now starts at VCN 0, as if the unmapped clusters had never been there.
        for (runlist_element& r : rl) r.vcn -= skipped;
    } else if (!rl.empty() && rl.front().lcn == LCN_RL_NOT_MAPPED) {
        return -1;
    }
    for (std::size_t i = 0; i < rl.size() && rl[i].length != 0; ++i) {
        if (rl[i].lcn != LCN_RL_NOT_MAPPED) continue;
        // An unmapped run is accepted only right before the terminator, and becomes the terminator
        // itself; further in, the runs behind it would be lost.
        if (i + 1 >= rl.size() || rl[i + 1].length != 0) return -1;
        ntfs_rl_set(rl[i], rl[i].vcn, LCN_ENOENT, 0);
        rl.resize(i + 1);
        break;
    }
    return 0;
}

void ntfs_merge_runs(runlist& rl) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rl.size(); ++i) {
        const runlist_element& r = rl[i];
        if (kept != 0 && r.length != 0) {
            runlist_element& last = rl[kept - 1];
            // Runs join when their clusters are adjacent on disk: LCN 100, length 4 and LCN 104,
            // length 2 become one run of 6. Holes join whatever their lengths.
            const bool follows = last.lcn >= 0 && r.lcn == last.lcn + last.length;
            if (follows || (last.lcn == LCN_HOLE && r.lcn == LCN_HOLE)) {
                last.length += r.length;
                continue;
            }
        }
        // `kept` never passes `i`, so the list is compacted in place; the terminator is copied
        // through unmerged.
        rl[kept++] = r;
    }
    rl.resize(kept);
}

namespace {

// Makes room for `growth` more bytes of mapping pairs at the end of the
// attribute record at `a`: everything after it moves up.
bool growAttribute(Record m, std::size_t a, std::uint32_t growth) {
    const std::uint32_t used = bytesInUse(m);
    const std::uint32_t length = attrLength(m, a);
    // The sum is widened to 64 bits so that a large growth cannot wrap past the check.
    if (used + static_cast<std::uint64_t>(growth) > bytesAllocated(m) || used > m.size() || a + length > used)
        return false;
    const std::size_t tail = a + length;
    // Source and target overlap with the target higher, so the copy runs from the end. Offsets
    // held to later attributes are stale afterwards.
    std::copy_backward(m.begin() + static_cast<std::ptrdiff_t>(tail), m.begin() + used, m.begin() + used + growth);
    std::fill(m.begin() + static_cast<std::ptrdiff_t>(tail), m.begin() + static_cast<std::ptrdiff_t>(tail + growth),
              std::uint8_t{0});
    wr32(m, mrec::kBytesInUse, used + growth);
    wr32(m, a + afield::kLength, length + growth);
    return true;
}

}  // namespace

// Takes the list by value, so normalizing and merging leave the caller's copy as it was.
int ntfs_replace_mapping_pairs(ntfs_volume* vol, ntfs_attr_search_ctx& search, runlist rl) {
    if (ntfs_normalize_runlist(rl) != 0) return -1;
    ntfs_merge_runs(rl);
    const std::int64_t needed = ntfs_get_size_for_mapping_pairs(vol, rl, 0);
    if (needed < 0) {
        fslog::LogMessage("ntfs_get_size_for_mapping_pairs failed");
        return -1;
    }
    Record m = search.mrec;
    const std::size_t a = search.attr;
    const std::uint16_t mpOffset = mappingPairsOffset(m, a);
    // Everything from the pairs' offset to the attribute's end is rewritten, so a name there would
    // be overwritten.
    if (attrNameLength(m, a) != 0 && attrNameOffset(m, a) >= mpOffset) {
        fslog::LogMessage("Attribute name is after mapping pairs! Please report!");
        return -1;
    }
    const std::uint32_t length = attrLength(m, a);
    if (mpOffset > length) return -1;
    auto size = static_cast<std::uint32_t>(needed);
    const std::uint32_t room = length - mpOffset;
    if (size > room) {
        // Whole steps of 8 keep the attributes behind aligned: 11 bytes needed with room for 8
        // become 16, and the attribute grows by 8.
        size = roundUp8(size);
        if (!growAttribute(m, a, size - room)) return -1;
    }
    // Built aside, so a failed build leaves the old pairs' bytes in place. The length is read
    // again because it may have grown, and the zero fill clears leftovers of longer old pairs.
    std::vector<std::uint8_t> pairs(attrLength(m, a) - mpOffset, 0);
    if (ntfs_mapping_pairs_build(vol, pairs, rl, 0, nullptr) != 0) return -1;
    std::copy(pairs.begin(), pairs.end(), m.begin() + static_cast<std::ptrdiff_t>(a + mpOffset));
    return 0;
}

int ntfs_write_record(ntfs_volume* vol, std::uint64_t record_no, std::span<std::uint8_t> record,
                      std::int64_t partition_offset) {
    // The write gets a bare pointer without a length, so the size is checked here.
    if (record.size() < vol->mft_record_size) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    return ntfs_mft_record_write(vol, record_no, record.data(), partition_offset) == 0 ? 0 : -1;
}

}  // namespace ntfs
