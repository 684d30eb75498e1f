#include "fs/ntfs/NtfsMftSpread.h"

#include <algorithm>
#include <optional>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/ntfs/NtfsExtentLayout.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsSystemFiles.h"

namespace ntfs {

using namespace edit;

namespace {

// From here to the last record the switch writes, records are kept for
// $MFT's own extension records.
constexpr std::uint64_t kFirstMftExtension = 16;
// How often the spread is worked out again when the attribute list's own
// growth took room it had counted on.
constexpr int kSpreadRounds = 4;
// The most a run of the spare clusters adds to record 0's mapping pairs.
constexpr std::int64_t kSpareRunBytes = 10;

struct Extent {
    std::uint64_t record = 0;
    std::int64_t lowest = 0;
    std::size_t end = 0;  // its runs, up to this index of the whole runlist
};

struct Layout {
    std::vector<Extent> extents;
    runlist runs;  // every run, absolute VCNs, no terminator
    std::vector<std::uint8_t> list_value;
};

std::optional<std::size_t> findAttr(View m, std::uint32_t type, std::int64_t lowest) {
    const auto header = decodeRecordHeader(m);
    if (!header) return std::nullopt;
    AttributeWalker walk(m, *header);
    while (auto a = walk.next())
        if (a->type == type && !a->isNamed() &&
            (type != attr::kData || (a->nonResident && lowestVcnOf(m, a->offset) == lowest)))
            return a->offset;
    return std::nullopt;
}

// Record 0's first runs as the volume standing on the spare clusters has them.
runlist spareMapped(std::span<const runlist_element> runs, const runlist& spare_head) {
    std::int64_t head = 0;
    for (const runlist_element& r : spare_head) head += r.length;
    runlist home, rest;
    if (!ntfs_split_runs_at(runs, head, home, rest)) return {};
    runlist mapped = spare_head;
    mapped.insert(mapped.end(), rest.begin(), rest.end());
    return mapped;
}

// Where each extent's runs end once spread, existing extents first, then
// the new ones; nullopt when some runs fit nowhere. An extent whose runs fit
// keeps its VCNs.
std::optional<std::vector<std::size_t>> spreadEnds(const ntfs_volume* vol, ntfs_head_records& records, const Layout& l,
                                                   const runlist& spare_head) {
    const std::span<const runlist_element> all(l.runs);
    std::vector<std::size_t> ends;
    std::size_t pos = 0;
    for (std::size_t k = 0; k < l.extents.size(); ++k) {
        const Extent& e = l.extents[k];
        const View m = ntfs_head_record(records, vol, e.record);
        const auto a = findAttr(m, attr::kData, e.lowest);
        if (!a) return std::nullopt;
        const auto fits = [&](std::size_t end) {
            std::int64_t bytes = ntfs_extent_pairs_bytes(vol, all.subspan(pos, end - pos));
            if (k == 0) {
                const runlist mapped = spareMapped(all.first(end), spare_head);
                bytes = mapped.empty() ? -1 : std::max(bytes, ntfs_extent_pairs_bytes(vol, mapped));
            }
            return ntfs_extent_fits(m, *a, bytes);
        };
        const bool last = k + 1 == l.extents.size();
        const std::size_t limit = last ? all.size() : e.end;
        const std::size_t end = !last && fits(limit) ? limit : ntfs_largest_fit(pos, limit, fits);
        if (end == pos) return std::nullopt;
        ends.push_back(pos = end);
    }
    while (pos < all.size()) {
        const std::size_t end = ntfs_largest_fit(pos, all.size(), [&](std::size_t e) {
            return ntfs_extent_fits_empty(vol, ntfs_extent_pairs_bytes(vol, all.subspan(pos, e - pos)));
        });
        if (end == pos) return std::nullopt;
        ends.push_back(pos = end);
    }
    return ends;
}

// A free record of those kept for $MFT's extensions, not yet taken.
std::optional<std::uint64_t> freeExtensionRecord(const ntfs_volume* vol, ntfs_head_records& records,
                                                 const std::vector<std::uint64_t>& taken) {
    const auto written = static_cast<std::uint64_t>(vol->mft_na->initialized_size / vol->mft_record_size);
    const std::uint64_t end = std::min<std::uint64_t>({records.as_read.size(), written, kReservedRecords});
    for (std::uint64_t n = kFirstMftExtension; n < end; ++n) {
        if (std::find(taken.begin(), taken.end(), n) != taken.end()) continue;
        const auto header = decodeRecordHeader(ntfs_head_record(records, vol, n));
        if (!header || header->magic != kFileMagic || !header->inUse()) return n;
    }
    return std::nullopt;
}

// Lays out record `n` as an extent of $MFT holding runs [from, to).
bool newExtent(const ntfs_volume* vol, ntfs_head_records& records, std::uint64_t n,
               std::span<const runlist_element> all, std::size_t from, std::size_t to) {
    const Record m = ntfs_head_record(records, vol, n);
    const auto old = decodeRecordHeader(m);
    const bool kept = !records.as_read[n] && old && old->magic == kFileMagic;
    // A record used before gets the next sequence number, so that a reference
    // to what it held no longer matches (0 is never one).
    const std::uint16_t sequence = kept ? ntfs_next_sequence(old->sequenceNumber) : 1;
    const std::uint16_t usn = kept ? rd16(m, old->usaOffset) : 1;
    if (ntfs_mft_record_layout(vol, n, m) != 0) return false;
    wr16(m, mrec::kSequenceNumber, sequence);
    wr16(m, rd16(m, mrec::kUsaOffset), usn == 0 ? 1 : usn);
    wr16(m, mrec::kFlags, kRecordInUse);
    const std::uint16_t base = sequenceNumber(ntfs_head_record(records, vol, kMftRecord));
    wr64(m, mrec::kBaseReference, static_cast<std::int64_t>(makeReference(kMftRecord, base)));
    wr16(m, mrec::kNextInstance, 1);
    const std::size_t a = attrsOffset(m);
    if (!ntfs_add_empty_extent(m, a, attr::kData)) return false;
    records.as_read[n] = false;
    return ntfs_put_extent(vol, m, a, all, from, to);
}

// The attribute list with the extents' new lowest VCNs and an entry for each
// new extent record after the last of $DATA's.
std::vector<std::uint8_t> newList(const Layout& l, const std::vector<std::size_t>& starts,
                                  const std::vector<std::uint64_t>& added,
                                  const std::vector<std::uint16_t>& sequences) {
    std::vector<std::uint8_t> list;
    AttributeListWalker walk(l.list_value);
    std::size_t at = 0, k = 0;
    while (auto e = walk.next()) {
        const std::size_t from = list.size();
        list.insert(list.end(), l.list_value.begin() + static_cast<std::ptrdiff_t>(at),
                    l.list_value.begin() + static_cast<std::ptrdiff_t>(at + e->length));
        at += e->length;
        if (e->type != attr::kData || e->nameLength != 0) continue;
        wr64(list, from + alfield::kLowestVcn, l.runs[starts[k++]].vcn);
        if (k != l.extents.size()) continue;
        for (std::size_t i = 0; i < added.size(); ++i) {
            std::vector<std::uint8_t> entry(attributeListEntryBytes(0));
            encodeAttributeListEntry(entry, attr::kData, {}, l.runs[starts[k + i]].vcn,
                                     makeReference(added[i], sequences[i]), 0);
            list.insert(list.end(), entry.begin(), entry.end());
        }
    }
    return list;
}

// A non-resident attribute list record at its place in record 0 (before
// the first attribute of a later type), as yet of no clusters.
std::optional<std::size_t> insertList(Record m0) {
    const auto header = decodeRecordHeader(m0);
    if (!header) return std::nullopt;
    std::size_t at = bytesInUse(m0) - mrec::kEndMarkerBytes;
    AttributeWalker walk(m0, *header);
    while (auto a = walk.next())
        if (a->type > attr::kAttributeList) {
            at = a->offset;
            break;
        }
    if (!ntfs_add_empty_extent(m0, at, attr::kAttributeList)) return std::nullopt;
    const std::uint16_t instance = rd16(m0, mrec::kNextInstance);
    wr16(m0, at + afield::kInstance, instance);
    wr16(m0, mrec::kNextInstance, static_cast<std::uint16_t>(instance + 1));
    return at;
}

// Record 0 with an attribute list of `bytes` bytes, non-resident in the
// clusters of `runs` (or, when none are known yet, in as many clusters from
// the volume's last one, whose runs take the most room). A resident list
// gives way to it: written anew, the list goes where the volume as it stands
// does not read it.
bool placeList(const ntfs_volume* vol, Record m0, std::int64_t bytes, const runlist& runs) {
    auto list = findAttr(m0, attr::kAttributeList, 0);
    if (list && !attrNonResident(m0, *list)) {
        if (ntfs_attr_record_resize(m0, *list, 0) != 0) return false;
        list.reset();
    }
    if (!list) list = insertList(m0);
    const std::int64_t cs = vol->cluster_size;
    const std::int64_t clusters = (bytes + cs - 1) / cs;
    runlist placed = runs;
    if (placed.empty()) placed.push_back({0, vol->nr_clusters - 1, clusters});
    std::int64_t have = 0;
    for (const runlist_element& r : placed) have += r.length;
    if (!list || have < clusters || !ntfs_put_extent(vol, m0, *list, placed, 0, placed.size())) return false;
    wr64(m0, *list + afield::kAllocatedSize, have * cs);
    wr64(m0, *list + afield::kDataSize, bytes);
    wr64(m0, *list + afield::kInitializedSize, bytes);
    return true;
}

// An attribute list for a record 0 that has none: an entry for each of its
// attributes.
std::vector<std::uint8_t> listOfRecord(View m0) {
    std::vector<std::uint8_t> list;
    const auto header = decodeRecordHeader(m0);
    if (!header) return list;
    const std::uint64_t self = makeReference(kMftRecord, header->sequenceNumber);
    AttributeWalker walk(m0, *header);
    while (auto a = walk.next()) {
        const std::u16string name = utf16FromBytes(a->name);
        std::vector<std::uint8_t> entry(attributeListEntryBytes(name.size()));
        const auto lowest = a->nonResident ? static_cast<std::int64_t>(a->lowestVcn) : 0;
        if (!encodeAttributeListEntry(entry, a->type, name, lowest, self, a->instance)) return {};
        list.insert(list.end(), entry.begin(), entry.end());
    }
    return list;
}

// $MFT's extents and runs as `records` hold them, `moved` taking the place
// of what their records could not hold.
std::optional<Layout> readLayout(ntfs_volume* vol, ntfs_head_records& records, const ntfs_mft_runs& moved) {
    Layout l;
    const Record m0 = ntfs_head_record(records, vol, kMftRecord);
    const auto list = findAttr(m0, attr::kAttributeList, 0);
    if (!list) {
        l.list_value = listOfRecord(m0);
    } else if (!attrNonResident(m0, *list)) {
        std::optional<Attribute> a;
        if (decodeAttribute(m0, *list, a) != Fault::None || !a) return std::nullopt;
        l.list_value.assign(a->value.begin(), a->value.end());
    } else {
        l.list_value = vol->mft_ni->attr_list;
        if (static_cast<std::int64_t>(l.list_value.size()) != rd64(m0, *list + afield::kDataSize)) return std::nullopt;
    }
    AttributeListWalker walk(l.list_value);
    while (auto e = walk.next()) {
        if (e->type != attr::kData || e->nameLength != 0) continue;
        Extent x{recordNumberOf(e->reference), static_cast<std::int64_t>(e->lowestVcn)};
        if (x.record >= records.as_read.size() || records.as_read[x.record]) return std::nullopt;
        const View m = ntfs_head_record(records, vol, x.record);
        const auto a = findAttr(m, attr::kData, x.lowest);
        if (!a) return std::nullopt;
        const auto found = moved.find(x.lowest);
        const auto runs = found != moved.end() ? std::optional(found->second) : ntfs_extent_real_runs(vol, m, *a);
        const std::int64_t next = l.runs.empty() ? 0 : l.runs.back().vcn + l.runs.back().length;
        if (!runs || runs->empty() || runs->front().vcn != x.lowest || x.lowest != next) return std::nullopt;
        l.runs.insert(l.runs.end(), runs->begin(), runs->end());
        x.end = l.runs.size();
        l.extents.push_back(x);
    }
    if (walk.fault() != Fault::None || l.extents.empty()) return std::nullopt;
    return l;
}

}  // namespace

namespace {

bool changesVcns(const Layout& l, const std::vector<std::size_t>& ends) {
    if (ends.size() != l.extents.size()) return true;
    for (std::size_t k = 0; k < ends.size(); ++k)
        if (ends[k] != l.extents[k].end) return true;
    return false;
}

// Writes the spread into `work`: the new extent records, the list that names
// them, then each extent's runs.
bool applySpread(ntfs_volume* vol, ntfs_head_records& work, const Layout& l, const std::vector<std::size_t>& ends,
                 const ntfs_mft_runs& moved, ntfs_mft_spread& spread) {
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 0; k + 1 < ends.size(); ++k) starts.push_back(ends[k]);
    spread.new_records.clear();
    std::vector<std::uint16_t> sequences;
    for (std::size_t k = l.extents.size(); k < ends.size(); ++k) {
        const auto n = freeExtensionRecord(vol, work, spread.new_records);
        if (!n || !newExtent(vol, work, *n, l.runs, starts[k], ends[k])) return false;
        spread.new_records.push_back(*n);
        sequences.push_back(sequenceNumber(ntfs_head_record(work, vol, *n)));
    }
    const Record m0 = ntfs_head_record(work, vol, kMftRecord);
    if (spread.list_changed) {
        spread.list_value = newList(l, starts, spread.new_records, sequences);
        const auto list = findAttr(m0, attr::kAttributeList, 0);
        if (list && attrNonResident(m0, *list))
            spread.list_old_rl = ntfs_extent_real_runs(vol, m0, *list).value_or(runlist{});
        const auto bytes = static_cast<std::int64_t>(spread.list_value.size());
        if (!placeList(vol, m0, bytes, spread.list_rl)) return false;
    }
    for (std::size_t k = 0; k < l.extents.size(); ++k) {
        const Extent& e = l.extents[k];
        const bool same = starts[k] == (k == 0 ? 0 : l.extents[k - 1].end) && ends[k] == e.end;
        if (same && moved.find(e.lowest) == moved.end()) continue;
        const Record m = ntfs_head_record(work, vol, e.record);
        const auto a = findAttr(m, attr::kData, e.lowest);
        if (!a || !ntfs_put_extent(vol, m, *a, l.runs, starts[k], ends[k])) return false;
    }
    return true;
}

}  // namespace

std::int64_t ntfs_mft_list_reserve(ntfs_volume* vol, std::int64_t new_size, std::int64_t partition_offset) {
    const ntfs_inode* ni = vol->mft_ni.get();
    if (ni == nullptr || !vol->mft_na) return 0;
    const auto list = findAttr(ni->mrec, attr::kAttributeList, 0);
    // A list in record 0, or none, is written anew only where $MFT's runs
    // move, or record 0 has hardly room for the spare runs.
    if (!list || !attrNonResident(ni->mrec, *list)) {
        if (ntfs_attr_map_whole_runlist(vol->mft_na.get(), partition_offset) != 0) return 0;
        const bool moves = std::any_of(vol->mft_na->rl.begin(), vol->mft_na->rl.end(), [&](const runlist_element& r) {
            return r.length > 0 && r.lcn >= 0 && r.lcn + r.length > new_size;
        });
        const std::int64_t spares = ntfs_switch_spare_clusters(vol, ntfs_switched_records(vol));
        if (!moves && freeBytes(ni->mrec) >= kSpareRunBytes * (spares + 2)) return 0;
    }
    const std::int64_t entries = static_cast<std::int64_t>(list ? ni->attr_list.size() : listOfRecord(ni->mrec).size());
    const std::int64_t bytes = entries + 2 * attributeListEntryBytes(0);
    return (bytes + vol->cluster_size - 1) / vol->cluster_size;
}

int ntfs_spread_mft_data(ntfs_volume* vol, ntfs_head_records& records, const ntfs_mft_runs& moved,
                         const runlist& spare_head, ntfs_mft_spread& spread) {
    const auto layout = readLayout(vol, records, moved);
    if (!layout) return -1;
    const Layout& l = *layout;
    spread.list_changed = false;
    // Where every extent's runs fit its own record the list stays as it is.
    auto ends = spreadEnds(vol, records, l, spare_head);
    // Else the list grows by an entry for each new extent record, and that
    // growth (or a non-resident list's new runs) may take room from record
    // 0's own runs: the spread is worked out again until the two agree.
    std::size_t added = 0;
    for (int round = 0; round < kSpreadRounds && (!ends || changesVcns(l, *ends)); ++round) {
        ntfs_head_records probe = records;
        const auto grown = static_cast<std::int64_t>(l.list_value.size() + added * attributeListEntryBytes(0));
        if (!placeList(vol, ntfs_head_record(probe, vol, kMftRecord), grown, spread.list_rl)) return -1;
        ends = spreadEnds(vol, probe, l, spare_head);
        if (!ends) return -1;
        spread.list_changed = true;
        if (ends->size() - l.extents.size() == added) break;
        added = ends->size() - l.extents.size();
        ends.reset();
    }
    if (!ends) return -1;
    if (spread.list_changed && spread.list_rl.empty()) {
        const auto bytes = static_cast<std::int64_t>(l.list_value.size() + added * attributeListEntryBytes(0));
        spread.list_clusters = (bytes + vol->cluster_size - 1) / vol->cluster_size;
        return kSpreadNeedsClusters;
    }
    ntfs_head_records work = records;
    if (!applySpread(vol, work, l, *ends, moved, spread)) return -1;
    records = std::move(work);
    return 0;
}

}  // namespace ntfs
