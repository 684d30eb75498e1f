/*
 * Fits pieces of a run list into attribute records as mapping pairs, and reads them back. A caller
 * first measures a piece against an existing attribute or an empty record, adds a bare header
 * where the record has none, and then lets ntfs_put_extent encode the runs. Records are edited in
 * the caller's buffer, so storing them is left to the caller; only a value's clusters are written
 * to the disk here.
 */
#include "fs/ntfs/NtfsExtentLayout.h"

#include <algorithm>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

using namespace edit;

namespace {

constexpr std::uint32_t kNewAttrBytes = afield::kNonResidentHeaderBytes;

// The header of a new extent with a name of `name_chars` characters: the
// name follows the fixed part, the mapping pairs the name.
std::uint32_t headerBytes(std::size_t name_chars) {
    // Two bytes a character, padded so the mapping pairs start 8-aligned: a name of 3 characters
    // takes 6 bytes, rounded to 8.
    return kNewAttrBytes + roundUp8(static_cast<std::uint32_t>(2 * name_chars));
}

}  // namespace

// The VCNs passed in are ignored and counted anew from the lengths: runs at VCN 100 (4 clusters)
// and 104 (6) become 0 and 4, with the terminator at 10.
runlist ntfs_extent_slice(std::span<const runlist_element> runs) {
    runlist slice;
    std::int64_t vcn = 0;
    for (const runlist_element& r : runs) {
        slice.push_back({vcn, r.lcn, r.length});
        vcn += r.length;
    }
    slice.push_back({vcn, LCN_ENOENT, 0});
    return slice;
}

std::int64_t ntfs_extent_pairs_bytes(const ntfs_volume* vol, std::span<const runlist_element> runs) {
    return ntfs_get_size_for_mapping_pairs(vol, ntfs_extent_slice(runs), 0);
}

bool ntfs_extent_fits(View m, std::size_t a, std::int64_t pairs) {
    if (pairs < 0) return false;
    // Everything in the record but this attribute. With 400 bytes in use, an attribute of 72,
    // pairs starting at 64 and 20 bytes of them, the need is 328 + 88 = 416.
    const std::uint64_t rest = std::uint64_t{bytesInUse(m)} - attrLength(m, a);
    return rest + roundUp8(std::uint64_t{mappingPairsOffset(m, a)} + static_cast<std::uint64_t>(pairs)) <=
           bytesAllocated(m);
}

bool ntfs_extent_fits_empty(const ntfs_volume* vol, std::int64_t pairs, std::size_t name_chars) {
    const RecordGeometry g = emptyRecordGeometry(vol->mft_record_size, ntfs_mft_record_numbered(vol));
    return pairs >= 0 && g.attrsOffset + mrec::kEndMarkerBytes +
                                 roundUp8(headerBytes(name_chars) + static_cast<std::uint64_t>(pairs)) <=
                             vol->mft_record_size;
}

// The range must not be empty, since its first and last runs are read. On false the record may
// already be resized, so the caller should drop the buffer.
bool ntfs_put_extent(const ntfs_volume* vol, Record m, std::size_t a, std::span<const runlist_element> all,
                     std::size_t from, std::size_t to) {
    const std::span<const runlist_element> part = all.subspan(from, to - from);
    const runlist slice = ntfs_extent_slice(part);
    const std::int64_t bytes = ntfs_get_size_for_mapping_pairs(vol, slice, 0);
    const std::uint16_t mp = mappingPairsOffset(m, a);
    if (bytes < 0 || ntfs_attr_record_resize(m, a, mp + static_cast<std::uint32_t>(bytes)) != 0) return false;
    const Record pairs = m.subspan(a + mp, attrLength(m, a) - mp);
    // Clears the old pairs and the padding, so no stale bytes follow the new ones.
    std::fill(pairs.begin(), pairs.end(), std::uint8_t{0});
    if (ntfs_mapping_pairs_build(vol, pairs, slice, 0, nullptr) != 0) return false;
    // Taken from the caller's runs, as the slice starts at 0; a last run at VCN 104 of 6 clusters
    // gives 109.
    wr64(m, a + afield::kLowestVcn, part.front().vcn);
    wr64(m, a + afield::kHighestVcn, part.back().vcn + part.back().length - 1);
    return true;
}

bool ntfs_add_empty_extent(Record m, std::size_t a, std::uint32_t type, std::u16string_view name) {
    const std::uint32_t bytes = headerBytes(name.size());
    if (ntfs_make_room_for_attr(m, a, bytes) != 0) return false;
    std::fill_n(m.begin() + static_cast<std::ptrdiff_t>(a), bytes, std::uint8_t{0});
    wr32(m, a + afield::kType, type);
    wr32(m, a + afield::kLength, bytes);
    wr8(m, a + afield::kNonResident, 1);
    wr8(m, a + afield::kNameLength, static_cast<std::uint8_t>(name.size()));
    wr16(m, a + afield::kNameOffset, kNewAttrBytes);
    for (std::size_t i = 0; i < name.size(); ++i) wr16(m, a + kNewAttrBytes + 2 * i, name[i]);
    // The pairs would start at the record's very end, so ntfs_put_extent has to grow it.
    wr16(m, a + afield::kMappingPairsOffset, static_cast<std::uint16_t>(bytes));
    return true;
}

std::optional<runlist> ntfs_extent_real_runs(const ntfs_volume* vol, View m, std::size_t a) {
    std::optional<Attribute> at;
    if (decodeAttribute(m, a, at) != Fault::None || !at || !at->nonResident) return std::nullopt;
    auto rl = ntfs_runpairs_to_runlist(vol, *at, nullptr);
    if (!rl) return std::nullopt;
    runlist runs;
    for (const runlist_element& r : *rl) {
        // Unmapped stretches are skipped before the next test, which takes other negative clusters
        // for holes.
        if (r.length == 0 || r.lcn == LCN_RL_NOT_MAPPED) continue;
        if (r.lcn < 0) return std::nullopt;
        runs.push_back(r);
    }
    return runs;
}

int ntfs_write_value_clusters(const ntfs_volume* vol, const runlist& rl, std::span<const std::uint8_t> value,
                              std::int64_t partition_offset) {
    std::int64_t clusters = 0;
    for (const runlist_element& r : rl) clusters += r.length;
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    // The runs must hold the whole value, as a longer one would be cut here.
    bytes.resize(static_cast<std::size_t>(clusters * vol->cluster_size), 0);
    runlist terminated = rl;
    terminated.push_back({clusters, LCN_ENOENT, 0});
    const auto n = static_cast<std::int64_t>(bytes.size());
    return ntfs_rl_pwrite(vol, terminated, 0, n, bytes.data(), partition_offset) == n ? 0 : -1;
}

std::uint16_t ntfs_next_sequence(std::uint16_t sequence) {
    // 0xFFFF wraps to 1, passing over 0.
    return sequence == 0 || sequence == 0xFFFF ? 1 : static_cast<std::uint16_t>(sequence + 1);
}

}  // namespace ntfs
