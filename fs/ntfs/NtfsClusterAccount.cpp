/*
 * Rebuilds the volume's cluster bitmap from the runs of every file and compares it with $Bitmap.
 * ntfs_check_cluster_allocation resets the check, then goes through the MFT record by record,
 * inode by inode and attribute by attribute, setting a bit for each cluster a run names. The
 * `ntfs_cluster_check` carries both the results and the inode and search context of the moment,
 * which are borrowed and cleared again after use. The bitmap it leaves is fit for
 * ntfs_compare_cluster_bitmap only when the walk succeeded. The sum of the bad clusters is a
 * separate query on $BadClus.
 */
#include "fs/ntfs/NtfsClusterAccount.h"

#include <algorithm>
#include <string>
#include <vector>

#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsAttrWalk.h"
#include "fs/ntfs/NtfsNameConversion.h"
#include "fs/ntfs/NtfsRecordWindow.h"
#include "fs/ntfs/NtfsSystemFiles.h"

namespace ntfs {

namespace {

// Where a report of a resident bad-cluster list should go.
constexpr const char* kSupportContact = "support@velmaris-recovery.example";

// A header that does not decode counts as no base record, so its attributes are not walked.
bool isBaseRecord(const ntfs_inode& ni) {
    const auto header = decodeRecordHeader(ni.mrec);
    return header && header->baseReference == 0;
}

// With 1000 clusters, a run of 10 at 995 marks five, adds 5 to `beyond` and 10 to `referenced`,
// which counts the full length whatever the volume's size.
void markRun(ntfs_volume* vol, ntfs_cluster_check& check, const runlist_element& r) {
    for (std::int64_t j = 0; j < r.length; ++j) {
        const std::int64_t cluster = r.lcn + j;
        // Compared as unsigned, so a negative cluster number also counts as beyond the end and
        // never reaches the bitmap.
        if (static_cast<std::uint64_t>(cluster) >= static_cast<std::uint64_t>(vol->nr_clusters)) {
            check.beyond += r.length - j;
            break;
        }
        if (ntfs_lcn_bit_exchange(check.bitmap.bm, static_cast<std::uint64_t>(cluster), 1) == 1) ++check.doubles;
    }
    check.referenced += r.length;
}

// The MFT's own bitmap: which records are in use.
int readMftBitmap(ntfs_volume* vol, std::int64_t records, std::vector<std::uint8_t>& bits,
                  std::int64_t partition_offset) {
    // The zero fill stands for the records that a short bitmap does not cover; the read below
    // overwrites only the part that exists.
    bits.assign(static_cast<std::size_t>((records + 7) / 8), 0);
    if (!vol->mftbmp_na) return -1;
    // Records past the bitmap's end are not in use.
    const std::int64_t bytes =
        std::min<std::int64_t>(static_cast<std::int64_t>(bits.size()), vol->mftbmp_na->data_size);
    if (ntfs_attr_pread(vol->mftbmp_na.get(), 0, bytes, bits.data(), partition_offset) != bytes) {
        fslog::LogMessage("Couldn't read the bitmap of $MFT.");
        return -1;
    }
    return 0;
}

void noteUnreadable(ntfs_cluster_check& check, std::int64_t record) {
    if (check.unreadable++ == 0) check.first_unreadable = record;
}

void noteMarkedFree(ntfs_cluster_check& check, std::uint64_t record) {
    if (check.marked_free++ == 0) check.first_marked_free = static_cast<std::int64_t>(record);
}

// The extension records the walk of base record `base` opened through its
// list: each must name `base` as its own, and be marked in use.
void checkExtents(const ntfs_inode& base, std::span<const std::uint8_t> inUse, ntfs_cluster_check& check) {
    const auto header = decodeRecordHeader(base.mrec);
    if (!header) return;
    for (const auto& extent : base.extent_nis) {
        const auto own = decodeRecordHeader(extent->mrec);
        if (!own) continue;
        const std::uint64_t owner = recordNumberOf(own->baseReference);
        const std::uint16_t sequence = sequenceOf(own->baseReference);
        // A base reference with sequence number 0 is accepted for any base. Otherwise it must
        // match the base's present number, since a differing one refers to an earlier use of that
        // record.
        if (owner != base.mft_no || (sequence != 0 && sequence != header->sequenceNumber)) {
            if (check.foreign_extents++ == 0) check.first_foreign = {extent->mft_no, base.mft_no, owner};
            // The bitmap bit of a foreign extent is not judged here: it counts as one fault, not
            // two.
            continue;
        }
        if (ntfs_lcn_bit_get(inUse, extent->mft_no) != 1) noteMarkedFree(check, extent->mft_no);
    }
}

// " (N such records)" where the first of them is not the only one.
std::string suchRecords(std::int64_t count) {
    return count > 1 ? " (" + std::to_string(count) + " such records)" : "";
}

// What the walk found wrong with the records themselves, logged: -1 when
// anything was.
int recordFaults(const ntfs_cluster_check& check) {
    // Only the first kind of fault present is logged, with unreadable records ahead of the others
    // because they leave the account of clusters incomplete.
    if (check.unreadable != 0) {
        fslog::LogMessage(
            "MFT record %lld is in use but cannot be read (%lld such records): the clusters of its file are unknown.",
            static_cast<long long>(check.first_unreadable), static_cast<long long>(check.unreadable));
        return -1;
    }
    if (check.foreign_extents != 0) {
        const ntfs_foreign_extent& f = check.first_foreign;
        fslog::LogMessage(
            "MFT record %llu, which the attribute list of MFT record %llu names, is an extension record of MFT record "
            "%llu by its base reference%s: two files may read it as their own.",
            static_cast<unsigned long long>(f.extent), static_cast<unsigned long long>(f.lister),
            static_cast<unsigned long long>(f.owner), suchRecords(check.foreign_extents).c_str());
        return -1;
    }
    if (check.marked_free != 0) {
        fslog::LogMessage("MFT record %lld is in use, but $MFT's bitmap marks it free%s: a new file may be given it.",
                          static_cast<long long>(check.first_marked_free), suchRecords(check.marked_free).c_str());
        return -1;
    }
    return 0;
}

}  // namespace

// Works on the attribute at which `check.attr_ctx` stands, so it may be called only from within a
// walk. A resident attribute owns no clusters and succeeds at once.
int ntfs_mark_attr_clusters(ntfs_volume* vol, ntfs_cluster_check& check) {
    const auto a = ntfs_attr_current(*check.attr_ctx);
    if (!a) return -1;
    if (!a->nonResident) return 0;
    const auto rl = ntfs_runpairs_to_runlist(vol, *a, nullptr);
    if (!rl) {
        if (g_ntfs_errno == kErrIo) fslog::LogMessage("ntfs_decompress_mapping_pairs.");
        g_bOperationFailed = 1;
        return -1;
    }
    for (const runlist_element& r : *rl) {
        if (r.length == 0) break;
        if (r.lcn == LCN_HOLE || r.lcn == LCN_RL_NOT_MAPPED) continue;
        // Holes and unmapped parts have been passed over by now, so any other negative cluster
        // number, or a negative length, makes the whole check fail.
        if (r.lcn < 0 || r.length < 0) return -1;
        markRun(vol, check, r);
    }
    return 0;
}

// `check.attr_ctx` borrows the context that `search` owns and is cleared before that goes out of
// scope. `check.inode` must be set by the caller.
int ntfs_mark_inode_clusters(ntfs_volume* vol, ntfs_cluster_check& check, std::int64_t partition_offset) {
    auto search = ntfs_attr_get_search_ctx(check.inode);
    if (!search) return -1;
    check.attr_ctx = search.get();
    const int result = ntfs_walk_attributes(
        *search, [&](const Attribute&) { return ntfs_mark_attr_clusters(vol, check); }, partition_offset);
    check.attr_ctx = nullptr;
    return result;
}

int ntfs_mark_all_records(ntfs_volume* vol, ntfs_cluster_check& check, std::int64_t partition_offset) {
    // Records past the initialized size have no contents on the disk, so the walk ends there and
    // not at the size allocated to the MFT.
    const std::int64_t records = vol->mft_na->initialized_size / vol->mft_record_size;
    std::vector<std::uint8_t> inUse;
    if (readMftBitmap(vol, records, inUse, partition_offset) != 0) return -1;
    ntfs_record_window window;
    for (std::int64_t n = 0; n < records; ++n) {
        const auto mref = static_cast<std::uint64_t>(n);
        const bool listed = ntfs_lcn_bit_get(inUse, mref) == 1;
        // Something other than a file record is a fault only when the MFT's bitmap says that the
        // record is in use; an unused slot is passed over silently.
        if (!window.is_file(vol, mref, partition_offset)) {
            if (listed) noteUnreadable(check, n);
            continue;
        }
        ntfs_inode_ptr ni = window.open_inode(vol, mref, partition_offset);
        if (!ni) {
            // An I/O error on a listed record is noted and the walk goes on, so that the final
            // report can give the number of such records. A record not found is skipped, and any
            // other error ends the walk.
            if (g_ntfs_errno == kErrIo && listed) noteUnreadable(check, n);
            if (g_ntfs_errno == kErrIo || g_ntfs_errno == kErrNotFound) continue;
            return -1;
        }
        int result = 0;
        // Extension records are not walked by themselves: their attributes are reached through the
        // attribute list of their base record, and walking them here too would claim their
        // clusters twice.
        if (isBaseRecord(*ni)) {
            if (!listed) noteMarkedFree(check, mref);
            check.inode = ni.get();
            result = ntfs_mark_inode_clusters(vol, check, partition_offset);
            check.inode = nullptr;
            // Must stand between the walk, which opens the extents, and the close below, which
            // gives up the inode that holds them.
            checkExtents(*ni, inUse, check);
        }
        // The close comes first in the condition so that it is done even when the walk has failed.
        if (ntfs_inode_close(ni, partition_offset) != 0 || result != 0) return -1;
    }
    return 0;
}

// Returns 0 when every record in use could be read and no run leaves the volume. Clusters claimed
// twice do not make it fail; they are only counted in `check.doubles`. The counters gathered so
// far stay in `check` on failure too.
int ntfs_check_cluster_allocation(ntfs_volume* vol, ntfs_cluster_check& check, std::int64_t partition_offset) {
    check = ntfs_cluster_check{};
    if (vol == nullptr || !vol->mft_na || ntfs_lcn_bitmap_init(check.bitmap, vol->nr_clusters) != 0) return -1;
    if (ntfs_mark_all_records(vol, check, partition_offset) != 0 || recordFaults(check) != 0) return -1;
    if (check.beyond != 0) {
        fslog::LogMessage("Detected some errors in ntfs bitmap file. " FSLOG_CHECK_ADVICE);
        return -1;
    }
    return 0;
}

// On success `out.ctx` stands at the named $DATA attribute. `out` owns both the inode and the
// context, and the context was made from that inode, so the two must be kept together.
int ntfs_lookup_system_attr(ntfs_volume* vol, std::uint64_t record_no, std::string_view name, ntfs_system_attr& out,
                            std::int64_t partition_offset) {
    out = ntfs_system_attr{};
    out.inode = ntfs_inode_open(vol, record_no, partition_offset);
    if (!out.inode) return -1;
    out.ctx = ntfs_attr_get_search_ctx(out.inode.get());
    if (!out.ctx) return -1;
    const auto uname = ntfs_name_to_ucs(name);
    if (!uname) return -1;
    return ntfs_attr_lookup(attr::kData, *uname, false, 0, {}, *out.ctx, partition_offset) == 0 ? 0 : -1;
}

// Returns the number of clusters set aside as bad, or -1 when it cannot be told; 0 is a valid
// answer.
std::int64_t ntfs_check_bad_clusters(ntfs_volume* vol, std::int64_t partition_offset) {
    ntfs_system_attr bad;
    if (ntfs_lookup_system_attr(vol, kBadClusRecord, "$Bad", bad, partition_offset) != 0) return -1;
    // When the context has moved into an extension record, the base inode is the one whose state
    // tells of an attribute list.
    const ntfs_inode* owner = bad.ctx->base_ntfs_ino != nullptr ? bad.ctx->base_ntfs_ino : bad.ctx->ntfs_ino;
    if (owner != nullptr && (owner->state & kInodeAttrList) != 0) {
        fslog::LogMessage("Hopelessly many bad sectors has been detected!");
        return -1;
    }
    const auto a = ntfs_attr_current(*bad.ctx);
    if (!a) return -1;
    if (!a->nonResident) {
        fslog::LogMessage("Resident attribute in $BadClust! Please report to %s", kSupportContact);
        return -1;
    }
    const auto rl = ntfs_runpairs_to_runlist(vol, *a, nullptr);
    if (!rl) {
        fslog::LogMessage("Decompressing $BadClust:$Bad mapping pairs failed");
        return -1;
    }
    std::int64_t sum = 0;
    for (const runlist_element& r : *rl) {
        if (r.length == 0) break;
        // $Bad is a sparse stream in which good clusters are holes. A hole of 500, a run of 2 and
        // a hole of 498 give 2.
        if (r.lcn != LCN_HOLE && r.lcn != LCN_RL_NOT_MAPPED) sum += r.length;
    }
    return sum;
}

// Returns 0 when the two bitmaps agree. Mismatches are split into `unowned`, set on disk but
// claimed by no file, and `unmarked`, claimed but clear on disk. With `found` given they are
// handed to the caller and no total is logged.
int ntfs_compare_cluster_bitmap(ntfs_volume* vol, const ntfs_lcn_bitmap& bitmap, std::int64_t partition_offset,
                                ntfs_bitmap_mismatch* found) {
    constexpr std::int64_t kPiece = 8192;
    std::vector<std::uint8_t> buf(kPiece, 0);
    // The one cluster that may be set on disk without an owner: 500 on a volume of 1001.
    const std::int64_t forgiven = vol->nr_clusters / 2;
    ntfs_bitmap_mismatch m;
    bool forgave = false;
    for (std::int64_t pos = 0; pos < bitmap.size;) {
        const std::int64_t got = ntfs_attr_pread(vol->lcnbmp_na.get(), pos, kPiece, buf.data(), partition_offset);
        if (got < 0) {
            fslog::LogMessage("Couldn't get $Bitmap $DATA.");
            return -1;
        }
        if (got == 0) {
            fslog::LogMessage("$Bitmap size is smaller than expected (%lld != %lld)",
                              static_cast<long long>(bitmap.size), static_cast<long long>(pos));
            return -1;
        }
        // The last piece read may reach past the built bitmap, so both limits are needed.
        for (std::int64_t i = 0; i < got && pos + i < bitmap.size; ++i) {
            const std::uint8_t built = bitmap.bm[static_cast<std::size_t>(pos + i)];
            const std::uint8_t disk = buf[static_cast<std::size_t>(i)];
            // Equal bytes, by far the usual case, are passed over without looking at their bits.
            for (int b = 0; b < 8 && built != disk; ++b) {
                if (((built ^ disk) >> b & 1) == 0) continue;
                const bool claimed = (built >> b & 1) != 0;
                // For built 0x05 and disk 0x06 at byte 10, bits 0 and 1 differ: cluster 80 is
                // claimed but unmarked, cluster 81 is marked but unowned.
                const std::int64_t cluster = (pos + i) * 8 + b;
                // The middle cluster is forgiven only if no mismatch was counted before it; after
                // an earlier one it counts like any other.
                if (!forgave && m.unowned + m.unmarked == 0 && !claimed && cluster == forgiven) {
                    forgave = true;
                    continue;
                }
                ++(claimed ? m.unmarked : m.unowned);
            }
        }
        pos += got;
    }
    if (found != nullptr) *found = m;
    if (m.unowned + m.unmarked == 0) return 0;
    if (found == nullptr)
        fslog::LogMessage("Filesystem check failed!  Total of %lld cluster accounting mismatches.",
                          static_cast<long long>(m.unowned + m.unmarked));
    return -1;
}

}  // namespace ntfs
