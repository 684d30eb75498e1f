#include "fs/ntfs/NtfsExtentSplit.h"

#include <algorithm>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsExtentLayout.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsRecordSwitch.h"
#include "fs/ntfs/NtfsRunRelocation.h"
#include "fs/ntfs/NtfsSystemFiles.h"

namespace ntfs {

using namespace edit;

namespace {

// The most bytes an attribute list may take (as the check reads it).
constexpr std::int64_t kMaxSplitListBytes = 256 * 1024;

// An MFT record as its bytes stand, fixed up: 0 or -1.
int readSplitRecord(ntfs_resize_context& ctx, std::uint64_t n, std::vector<std::uint8_t>& out,
                    std::int64_t partition_offset) {
    return ctx.records.file_record(ctx.volume, n, out, partition_offset);
}

bool amongFirstRecords(const ntfs_resize_context& ctx, std::uint64_t n) {
    return n < static_cast<std::uint64_t>(ntfs_switched_records(ctx.volume));
}

// The attribute `type` named `name` whose extent starts at `lowest` in `m`.
std::optional<std::size_t> extentAt(View m, std::uint32_t type, std::u16string_view name, std::int64_t lowest) {
    const auto header = decodeRecordHeader(m);
    if (!header) return std::nullopt;
    AttributeWalker walk(m, *header);
    while (auto a = walk.next())
        if (a->type == type && a->nonResident && static_cast<std::int64_t>(a->lowestVcn) == lowest &&
            utf16FromBytes(a->name) == name)
            return a->offset;
    return std::nullopt;
}

// The value of the attribute list of base record `m`, read from the disk
// (a resident one from the record); nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> listValueOnDisk(ntfs_volume* vol, View m, std::int64_t partition_offset) {
    const auto header = decodeRecordHeader(m);
    if (!header) return std::nullopt;
    const auto list = findAttribute(m, *header, attr::kAttributeList);
    if (!list) return std::nullopt;
    const std::int64_t length = ntfs_get_attribute_value_length(&*list);
    if (length <= 0 || length > kMaxSplitListBytes) return std::nullopt;
    std::vector<std::uint8_t> value(static_cast<std::size_t>(length));
    if (ntfs_get_attribute_value(vol, *list, value, partition_offset) != length) return std::nullopt;
    return value;
}

}  // namespace

bool ntfs_stash_crowded_extent(ntfs_resize_context& ctx, const runlist& rl) {
    const View m = ctx.attr_ctx->mrec;
    const std::size_t a = ctx.attr_ctx->attr;
    const auto header = decodeRecordHeader(m);
    ctx.crowded_why = nullptr;
    if (!header) return false;
    const std::uint64_t base = header->baseReference == 0 ? ctx.record_no : recordNumberOf(header->baseReference);
    if (amongFirstRecords(ctx, ctx.record_no) || amongFirstRecords(ctx, base)) {
        ctx.crowded_why = "it is one of the files NTFS keeps for itself, which take no new extension records";
        return false;
    }
    if (attrFlags(m, a) != 0) {
        ctx.crowded_why = "its runs are compressed, sparse or encrypted, which take no new extension records";
        return false;
    }
    // An extension record gives its extent up whole: it must hold nothing else.
    if (base != ctx.record_no) {
        AttributeWalker walk(m, *header);
        std::size_t held = 0;
        while (walk.next()) ++held;
        if (held != 1 || walk.fault() != Fault::None || lowestVcn(m, a) == 0) {
            ctx.crowded_why = "the extension record that holds them holds other attributes besides";
            return false;
        }
    }
    // The runs from the extent's first VCN on, numbered from 0.
    runlist runs = rl;
    if (ntfs_normalize_runlist(runs) != 0) return false;
    ntfs_merge_runs(runs);
    ntfs_crowded_extent e{ctx.record_no, attrType(m, a), attrName(m, a), lowestVcn(m, a), {}};
    for (const runlist_element& r : runs) {
        if (r.length == 0) continue;
        if (r.lcn < 0) return false;
        e.runs.push_back({r.vcn + e.lowest, r.lcn, r.length});
    }
    if (e.runs.empty() || e.runs.front().vcn != e.lowest) return false;
    ctx.crowded_files[base].push_back(std::move(e));
    return true;
}

std::optional<std::set<std::uint64_t>> ntfs_listed_references(ntfs_volume* vol, View base_record,
                                                              std::uint64_t reference, std::int64_t partition_offset) {
    const auto bh = decodeRecordHeader(base_record);
    // A base that is not one, or no more the one the reference names, lists
    // nothing.
    std::set<std::uint64_t> names;
    if (!bh || !bh->inUse() || bh->baseReference != 0 ||
        (sequenceOf(reference) != 0 && sequenceOf(reference) != bh->sequenceNumber))
        return names;
    const auto value = listValueOnDisk(vol, base_record, partition_offset);
    if (!value) return std::nullopt;
    AttributeListWalker walk(*value);
    while (auto e = walk.next()) names.insert(e->reference);
    if (walk.fault() != Fault::None) return std::nullopt;
    return names;
}

bool ntfs_is_unlisted_extension(ntfs_resize_context& ctx, std::uint64_t record_no, const RecordHeader& header,
                                std::int64_t partition_offset) {
    const std::uint64_t base = recordNumberOf(header.baseReference);
    if (!header.inUse() || header.baseReference == 0 || base == kMftRecord || amongFirstRecords(ctx, record_no) ||
        amongFirstRecords(ctx, base))
        return false;
    auto listed = ctx.listed_records.find(base);
    if (listed == ctx.listed_records.end()) {
        std::vector<std::uint8_t> m;
        if (readSplitRecord(ctx, base, m, partition_offset) != 0) return false;
        // One whose list cannot be read is left alone.
        auto names = ntfs_listed_references(ctx.volume, m, header.baseReference, partition_offset);
        if (!names) return false;
        listed = ctx.listed_records.emplace(base, std::move(*names)).first;
    }
    const std::set<std::uint64_t>& names = listed->second;
    return !names.contains(makeReference(record_no, header.sequenceNumber)) &&
           !names.contains(makeReference(record_no, 0));
}

void ntfs_note_list_base(ntfs_resize_context& ctx) {
    const auto header = decodeRecordHeader(ctx.record_buf);
    if (!header || header->baseReference != 0 || amongFirstRecords(ctx, ctx.record_no)) return;
    if (findAttribute(ctx.record_buf, *header, attr::kAttributeList)) ctx.list_bases[ctx.record_no] = ctx.record_buf;
}

namespace {

// One file's split, worked out in memory.
struct FileSplit {
    std::uint64_t base = 0;
    std::vector<std::uint8_t> base_record;  // as it is to be
    std::vector<std::uint8_t> list;         // the new list's value
    runlist list_rl;                        // its clusters (VCN from 0, no terminator)
    runlist old_list_rl;
    // The new extension records and their contents, in the list's order.
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> added;
    std::vector<std::uint64_t> freed;  // extension records given up whole
};

// Where each extent's runs are cut: for the base record's own extent a
// first part it keeps (`kept` runs), then parts of an empty record each.
struct ExtentCuts {
    std::size_t kept = 0;
    std::vector<std::size_t> ends;  // the new records' parts, ends of each
};

std::optional<ExtentCuts> cutsOfExtent(const ntfs_volume* vol, const ntfs_crowded_extent& e, View base_record) {
    ExtentCuts c;
    const std::span<const runlist_element> all(e.runs);
    if (!base_record.empty()) {
        const auto a = extentAt(base_record, e.type, e.name, e.lowest);
        if (!a) return std::nullopt;
        c.kept = ntfs_largest_fit(0, all.size(), [&](std::size_t end) {
            return ntfs_extent_fits(base_record, *a, ntfs_extent_pairs_bytes(vol, all.first(end)));
        });
        if (c.kept == 0) return std::nullopt;
    }
    for (std::size_t pos = c.kept; pos < all.size();) {
        const std::size_t end = ntfs_largest_fit(pos, all.size(), [&](std::size_t to) {
            return ntfs_extent_fits_empty(vol, ntfs_extent_pairs_bytes(vol, all.subspan(pos, to - pos)), e.name.size());
        });
        if (end == pos) return std::nullopt;
        c.ends.push_back(pos = end);
    }
    return c;
}

// The free MFT records the split may take: clear in $MFT's bitmap, not in
// use, past the volume's own (those a switch rewrites), and none taken or
// freed in this pass before. Records from 24 on hold ordinary files as much
// as those past 64 do: ntfs-3g starts its files at 64, other systems at the
// first free record after their own.
class FreeMftRecords {
public:
    FreeMftRecords(ntfs_resize_context& ctx, std::int64_t partition_offset) : ctx_(ctx), po_(partition_offset) {
        ntfs_volume* vol = ctx.volume;
        records_ = static_cast<std::uint64_t>(vol->mft_na->initialized_size / vol->mft_record_size);
        bitmap_.resize(static_cast<std::size_t>((records_ + 7) / 8), 0xFF);
        const auto bytes = static_cast<std::int64_t>(bitmap_.size());
        ok_ = ntfs_attr_pread(vol->mftbmp_na.get(), 0, bytes, bitmap_.data(), po_) == bytes;
        next_ = std::max<std::uint64_t>(kReservedRecords, ntfs_switched_records(vol));
    }
    std::optional<std::uint64_t> take() {
        std::vector<std::uint8_t> m;
        for (; ok_ && next_ < records_; ++next_) {
            const std::uint64_t n = next_;
            if (ntfs_lcn_bit_get(bitmap_, n) != 0 || ctx_.split_records.contains(n)) continue;
            if (readSplitRecord(ctx_, n, m, po_) == 0) {
                const auto h = decodeRecordHeader(m);
                if (h && h->inUse()) continue;
            } else if (g_ntfs_errno != kErrNotFound) {
                continue;  // a record that cannot be read is not taken
            }
            ++next_;
            ctx_.split_records.insert(n);
            return n;
        }
        return std::nullopt;
    }

private:
    ntfs_resize_context& ctx_;
    std::int64_t po_;
    std::uint64_t records_ = 0, next_ = 0;
    std::vector<std::uint8_t> bitmap_;
    bool ok_ = false;
};

// Record `n` laid out as an extension record of `base` (whose sequence
// number is `base_sequence`) holding runs [from, to) of `e`.
std::optional<std::vector<std::uint8_t>> newExtensionRecord(ntfs_resize_context& ctx, std::uint64_t n,
                                                            std::uint64_t base, std::uint16_t base_sequence,
                                                            const ntfs_crowded_extent& e, std::size_t from,
                                                            std::size_t to, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    std::vector<std::uint8_t> m(vol->mft_record_size, 0);
    std::uint16_t sequence = 1, usn = 1;
    std::vector<std::uint8_t> old;
    if (readSplitRecord(ctx, n, old, partition_offset) == 0) {
        if (const auto h = decodeRecordHeader(old)) {
            sequence = ntfs_next_sequence(h->sequenceNumber);
            usn = std::max<std::uint16_t>(1, rd16(old, h->usaOffset));
        }
    }
    if (ntfs_mft_record_layout(vol, n, m) != 0) return std::nullopt;
    wr16(m, mrec::kSequenceNumber, sequence);
    wr16(m, rd16(m, mrec::kUsaOffset), usn);
    wr16(m, mrec::kFlags, kRecordInUse);
    wr64(m, mrec::kBaseReference, static_cast<std::int64_t>(makeReference(base, base_sequence)));
    wr16(m, mrec::kNextInstance, 1);
    const std::size_t a = attrsOffset(m);
    if (!ntfs_add_empty_extent(m, a, e.type, e.name) || !ntfs_put_extent(vol, m, a, e.runs, from, to))
        return std::nullopt;
    return m;
}

std::vector<std::uint8_t> entryFor(const ntfs_crowded_extent& e, std::int64_t lowest, std::uint64_t reference,
                                   std::uint16_t instance) {
    std::vector<std::uint8_t> entry(attributeListEntryBytes(e.name.size()));
    encodeAttributeListEntry(entry, e.type, e.name, lowest, reference, instance);
    return entry;
}

// The base record's attribute list in `m` named as `bytes` bytes in the
// clusters of `rl`.
bool nameListClusters(const ntfs_volume* vol, Record m, std::int64_t bytes, const runlist& rl) {
    const auto header = decodeRecordHeader(m);
    if (!header) return false;
    const auto list = findAttribute(m, *header, attr::kAttributeList);
    if (!list || !list->nonResident || !ntfs_put_extent(vol, m, list->offset, rl, 0, rl.size())) return false;
    std::int64_t clusters = 0;
    for (const runlist_element& r : rl) clusters += r.length;
    wr64(m, list->offset + afield::kAllocatedSize, clusters * vol->cluster_size);
    wr64(m, list->offset + afield::kDataSize, bytes);
    wr64(m, list->offset + afield::kInitializedSize, bytes);
    return true;
}

// Works out the split of one file; its list's new clusters are taken from
// the pass's bitmap. False when it cannot be made.
bool planFileSplit(ntfs_resize_context& ctx, std::uint64_t base, std::vector<ntfs_crowded_extent>& extents,
                   FreeMftRecords& free, FileSplit& s, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    s.base = base;
    std::vector<std::uint8_t> disk;
    if (readSplitRecord(ctx, base, disk, partition_offset) != 0) return false;
    const auto kept = ctx.list_bases.find(base);
    s.base_record = kept != ctx.list_bases.end() ? kept->second : disk;
    const auto bh = decodeRecordHeader(s.base_record);
    if (!bh || !bh->inUse() || bh->baseReference != 0) return false;
    const auto listAttr = findAttribute(s.base_record, *bh, attr::kAttributeList);
    if (!listAttr || !listAttr->nonResident) {
        ctx.crowded_why = "its attribute list is resident or missing";
        return false;
    }
    s.old_list_rl = ntfs_extent_real_runs(vol, s.base_record, listAttr->offset).value_or(runlist{});
    // The list's content is the one on the disk: a list the pass moved is
    // copied only when it writes.
    const auto value = listValueOnDisk(vol, disk, partition_offset);
    if (!value || s.old_list_rl.empty()) return false;
    std::sort(extents.begin(), extents.end(),
              [](const ntfs_crowded_extent& x, const ntfs_crowded_extent& y) { return x.lowest < y.lowest; });
    // The base record's own extent is cut where it keeps room for the list's
    // runs as they may become: one run at the volume's end takes the most.
    std::vector<std::uint8_t> probe = s.base_record;
    std::int64_t listClusters = (static_cast<std::int64_t>(value->size()) + vol->cluster_size - 1) / vol->cluster_size;
    const auto probeList = [&](std::int64_t clusters) {
        probe = s.base_record;
        return nameListClusters(vol, probe, 0, {{0, vol->nr_clusters - 1, clusters}});
    };
    std::vector<ExtentCuts> cuts;
    std::int64_t bytes = 0;
    for (int round = 0; round < 2; ++round) {
        if (!probeList(listClusters + 1)) return false;
        cuts.clear();
        bytes = static_cast<std::int64_t>(value->size());
        for (const ntfs_crowded_extent& e : extents) {
            const auto c = cutsOfExtent(vol, e, e.record == base ? View(probe) : View());
            if (!c) return false;
            bytes += static_cast<std::int64_t>(c->ends.size() * entryFor(e, 0, 0, 0).size());
            if (e.record != base) bytes -= static_cast<std::int64_t>(entryFor(e, 0, 0, 0).size());
            cuts.push_back(*c);
        }
        listClusters = (bytes + vol->cluster_size - 1) / vol->cluster_size;
    }
    if (bytes > kMaxSplitListBytes) {
        ctx.crowded_why = "its attribute list would grow too long";
        return false;
    }
    auto rl = ntfs_alloc_cluster_runs(ctx, ctx.cluster_bitmap, listClusters, ctx.new_size, false);
    if (!rl) {
        ctx.crowded_why = "no free clusters below the new size are left for its new attribute list";
        return false;
    }
    rl->pop_back();
    s.list_rl = *rl;
    // The new records, and the list naming them in its own order.
    std::vector<std::vector<std::uint8_t>> pieces(extents.size());
    for (std::size_t k = 0; k < extents.size(); ++k) {
        const ntfs_crowded_extent& e = extents[k];
        std::size_t from = cuts[k].kept;
        for (const std::size_t end : cuts[k].ends) {
            const auto n = free.take();
            if (!n) {
                ctx.crowded_why = "$MFT has no free record past its first 24 for the extension records that would list them";
                return false;
            }
            auto m = newExtensionRecord(ctx, *n, base, bh->sequenceNumber, e, from, end, partition_offset);
            if (!m) return false;
            const auto entry = entryFor(e, e.runs[from].vcn, makeReference(*n, sequenceNumber(*m)), 0);
            pieces[k].insert(pieces[k].end(), entry.begin(), entry.end());
            s.added.emplace_back(*n, std::move(*m));
            from = end;
        }
        if (e.record != base) s.freed.push_back(e.record);
    }
    AttributeListWalker walk(*value);
    std::size_t at = 0, matched = 0;
    while (auto entry = walk.next()) {
        const auto first = value->begin() + static_cast<std::ptrdiff_t>(at);
        at += entry->length;
        std::size_t k = 0;
        while (k < extents.size() &&
               !(recordNumberOf(entry->reference) == extents[k].record && entry->type == extents[k].type &&
                 static_cast<std::int64_t>(entry->lowestVcn) == extents[k].lowest &&
                 utf16FromBytes(entry->name) == extents[k].name))
            ++k;
        if (k == extents.size() || extents[k].record == base) s.list.insert(s.list.end(), first, first + entry->length);
        if (k == extents.size()) continue;
        s.list.insert(s.list.end(), pieces[k].begin(), pieces[k].end());
        ++matched;
    }
    if (walk.fault() != Fault::None || matched != extents.size() || static_cast<std::int64_t>(s.list.size()) != bytes)
        return false;
    // The base record: its own extent cut (a later attribute, so the list's
    // place stays), then the list's new clusters.
    for (std::size_t k = 0; k < extents.size(); ++k) {
        const ntfs_crowded_extent& e = extents[k];
        if (e.record != base) continue;
        const auto a = extentAt(s.base_record, e.type, e.name, e.lowest);
        if (!a || !ntfs_put_extent(vol, s.base_record, *a, e.runs, 0, cuts[k].kept)) return false;
    }
    return nameListClusters(vol, s.base_record, bytes, s.list_rl);
}

// Marks record `n` in use or free in $MFT's bitmap.
int markInMftBitmap(ntfs_volume* vol, std::uint64_t n, bool used, std::int64_t partition_offset) {
    const auto bit = static_cast<std::int64_t>(n);
    return used ? ntfs_bitmap_set_run(vol->mftbmp_na.get(), bit, 1, partition_offset)
                : ntfs_bitmap_clear_run(vol->mftbmp_na.get(), bit, 1, partition_offset);
}

// Frees an extension record no file reads any more: not in use, the next
// sequence number, clear in $MFT's bitmap.
int giveUpRecord(ntfs_resize_context& ctx, std::uint64_t n, std::int64_t partition_offset) {
    std::vector<std::uint8_t> m;
    if (readSplitRecord(ctx, n, m, partition_offset) != 0) return -1;
    wr16(m, mrec::kFlags, static_cast<std::uint16_t>(rd16(m, mrec::kFlags) & ~kRecordInUse));
    wr16(m, mrec::kSequenceNumber, ntfs_next_sequence(sequenceNumber(m)));
    if (ntfs_write_record(ctx.volume, n, m, partition_offset) != 0) return -1;
    return markInMftBitmap(ctx.volume, n, false, partition_offset);
}

// The new list and records first, where the volume as it stands reads
// neither; on the medium before the base record names them; the records
// given up freed once it does.
int writeFileSplit(ntfs_resize_context& ctx, FileSplit& s, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    // Like a moved run, the list is on the medium before any record is written.
    if (ntfs_write_value_clusters(vol, s.list_rl, s.list, partition_offset) != 0 || ntfs_device_flush(vol->dev) != 0)
        return -1;
    for (auto& [record, m] : s.added)
        if (ntfs_write_record(vol, record, m, partition_offset) != 0 ||
            markInMftBitmap(vol, record, true, partition_offset) != 0)
            return -1;
    if (ntfs_device_flush(vol->dev) != 0 || ntfs_write_record(vol, s.base, s.base_record, partition_offset) != 0 ||
        ntfs_device_flush(vol->dev) != 0)
        return -1;
    ctx.records.forget();
    for (const std::uint64_t record : s.freed)
        if (giveUpRecord(ctx, record, partition_offset) != 0) return -1;
    ctx.records.forget();
    return 0;
}

// Whether $MFT's bitmap stays where it is: the split writes it in place,
// and a bitmap the pass moved would lose what it marked.
bool mftBitmapStays(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    ntfs_attr* na = ctx.volume->mftbmp_na.get();
    if (na == nullptr || !na->nonResident() || ntfs_attr_map_whole_runlist(na, partition_offset) != 0) return false;
    return std::none_of(na->rl.begin(), na->rl.end(), [&](const runlist_element& r) {
        return r.length > 0 && r.lcn >= 0 && r.lcn + r.length > ctx.new_size;
    });
}

}  // namespace

int ntfs_split_crowded_files(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    if (ctx.crowded_files.empty() && ctx.unlisted_records.empty()) return 0;
    const auto refuse = [&ctx](std::uint64_t record) {
        ctx.crowded_record = record;
        return -1;
    };
    if (!mftBitmapStays(ctx, partition_offset)) {
        ctx.crowded_why = "$MFT's bitmap, which would mark new extension records in use, lies past the new size";
        if (!ctx.crowded_files.empty()) return refuse(ctx.crowded_files.begin()->second.front().record);
        ntfs_plan_refuse(ctx, "MFT record " + std::to_string(ctx.unlisted_records.front()) +
                                  " is an extension record that no file lists, and $MFT's bitmap, which would free "
                                  "it, lies past the new size");
        return -1;
    }
    for (const std::uint64_t n : ctx.unlisted_records) ctx.split_records.insert(n);
    FreeMftRecords free(ctx, partition_offset);
    for (auto& [base, extents] : ctx.crowded_files) {
        FileSplit s;
        ctx.crowded_why = nullptr;
        if (!planFileSplit(ctx, base, extents, free, s, partition_offset)) return refuse(extents.front().record);
        for (const std::uint64_t n : s.freed) ctx.split_records.insert(n);
        ctx.freed_lists.insert(ctx.freed_lists.end(), s.old_list_rl.begin(), s.old_list_rl.end());
        if (ctx.dry_run == 0 && writeFileSplit(ctx, s, partition_offset) != 0) {
            fslog::LogMessage("Couldn't write the new extension records of the file of MFT record %llu.",
                              static_cast<unsigned long long>(base));
            return -1;
        }
    }
    if (ctx.dry_run != 0) return 0;
    for (const std::uint64_t n : ctx.unlisted_records)
        if (giveUpRecord(ctx, n, partition_offset) != 0) return -1;
    ctx.records.forget();
    return 0;
}

}  // namespace ntfs
