// Converting attributes between resident and non-resident form, and resizing
// a resident attribute, which converts it or makes room for it as needed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsLibWriteInternal.h"

namespace ntfs {

namespace {

using edit::fail;
using edit::Record;

// A converted record keeps its name at 72, where a sparse conversion needs no
// further move.
constexpr std::uint16_t kNonResidentNameAt = 72;
// Clears the low byte, which holds the compression flag, and the two top bits, encrypted and
// sparse. This matches the state bits that ntfs_attr_make_non_resident clears in na.
constexpr std::uint16_t kKeptFlags = 0x3F00;
// Each restart follows a step that changed the record's layout, so a few normally do; the bound
// stops a resize whose steps never free enough room.
constexpr int kMaxResizeRestarts = 64;


// Gives back what a failed conversion to non-resident took.
int undoNonResident(ntfs_attr* na, int code, std::int64_t partition_offset) {
    // The clusters are found through na, so they are freed before its flag and runlist are reset.
    // `code` was taken by the caller beforehand and survives any error set here. An allocated size
    // of 0 means no clusters were taken.
    if (na->allocated_size != 0) ntfs_cluster_free(na->ni->vol, na, 0, -1, partition_offset);
    na->state &= ~kAttrNonResident;
    na->allocated_size = na->data_size;
    na->rl.clear();
    return fail(code);
}

// Rewrites the record at ctx (already resized) as the non-resident record of na.
int writeNonResidentRecord(ntfs_attr* na, ntfs_attr_search_ctx& ctx, std::uint16_t mpOffset, std::int64_t value_len) {
    const Record m = ctx.mrec;
    const std::size_t a = ctx.attr;
    // The value in the record is overwritten from here on, so it must already be in its clusters.
    // The name's length and offset are read before the header fields change.
    const std::size_t nameBytes = 2u * edit::attrNameLength(m, a);
    // The name moves before the clearing below, which covers its old place: 4 units at offset 24
    // go to 72 to 79. A long name overlaps its new place, so this has to be memmove.
    std::memmove(m.data() + a + kNonResidentNameAt, m.data() + a + edit::attrNameOffset(m, a), nameBytes);
    std::memset(m.data() + a + afield::kValueLength, 0, kNonResidentNameAt - afield::kValueLength);
    edit::wr8(m, a + afield::kNonResident, 1);
    edit::wr16(m, a + afield::kNameOffset, kNonResidentNameAt);
    edit::wr16(m, a + afield::kFlags, static_cast<std::uint16_t>(edit::attrFlags(m, a) & kKeptFlags));
    // One record describes the whole attribute, so it starts at VCN 0. With 4096-byte clusters and
    // 12288 bytes allocated, the highest VCN is (12288 >> 12) - 1 = 2.
    edit::wr64(m, a + afield::kLowestVcn, 0);
    // An attribute without clusters ends before VCN 0.
    edit::wr64(m, a + afield::kHighestVcn, (na->allocated_size >> na->ni->vol->cluster_size_bits) - 1);
    edit::wr16(m, a + afield::kMappingPairsOffset, mpOffset);
    edit::wr64(m, a + afield::kAllocatedSize, na->allocated_size);
    edit::wr64(m, a + afield::kDataSize, value_len);
    edit::wr64(m, a + afield::kInitializedSize, value_len);
    // The pairs may fill the record from their offset to its end and no further; the length read
    // here is the one set by the resize before this call.
    const auto pairs = m.subspan(a + mpOffset, edit::attrLength(m, a) - mpOffset);
    return ntfs_mapping_pairs_build(na->ni->vol, pairs, na->rl, 0, nullptr);
}

// Makes other resident attributes of na's record non-resident, one at a time.
// 1 when one was converted, 0 when none could be, -1 on failure.
int convertAnother(ntfs_attr* na, std::int64_t partition_offset) {
    // Only the record na->ni holds is scanned, since space freed in another record would not help
    // na.
    auto ctx = ntfs_attr_get_search_ctx(na->ni, na->ni->mrec);
    while (ntfs_attr_find(0, {}, false, {}, *ctx) == 0) {
        const Record m = ctx->mrec;
        const std::size_t a = ctx->attr;
        if (edit::attrNonResident(m, a)) continue;
        // Records that would not shrink are left alone. Without a name the limit is 76 rounded up
        // to 80, so one of 80 bytes is skipped and one of 88 is tried; a name of 4 units raises
        // the limit to 88.
        if (edit::attrLength(m, a) <= roundUp8(76 + 2u * edit::attrNameLength(m, a))) continue;
        const std::uint32_t type = edit::attrType(m, a);
        const std::u16string name = edit::attrName(m, a);
        // The attribute being resized is left out: resizeOnce has already tried to convert it.
        if (type == na->type && name == na->name) continue;
        ntfs_attr_ptr other = ntfs_attr_open(na->ni, type, name, partition_offset);
        if (!other) return edit::failKeep("Couldn't open attribute.\n");
        // A conversion that fails is not an error here; the scan goes on to the next candidate.
        // After a success it stops, because the caller starts over with a fresh context.
        if (ntfs_attr_make_non_resident(other.get(), *ctx, partition_offset) == 0) {
            ntfs_inode_mark_dirty(ctx->ntfs_ino);
            return 1;
        }
    }
    // The loop ends on any failed search, and only kErrNotFound means that the record was searched
    // to its end.
    if (g_ntfs_errno != kErrNotFound) return edit::failKeep("Attribute lookup failed.\n");
    return 0;
}

// Moves na's record to a new extent record, or gives the inode an attribute
// list so that it can move. 0 when something changed.
int moveOut(ntfs_attr* na, std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(na->ni);
    if (ntfs_attr_lookup(na->type, na->name, false, 0, {}, *ctx, partition_offset) != 0)
        return edit::failKeep("Attribute lookup failed.\n");
    const Record m = ctx->mrec;
    // When the attribute is alone in its record, a new record would offer no more room than this
    // one. With attributes from 56, a length of 400 and an 8-byte marker that is the case at 464
    // bytes in use.
    if (edit::bytesInUse(m) == edit::attrsOffset(m) + edit::attrLength(m, ctx->attr) + mrec::kEndMarkerBytes)
        return fail(kErrNoSpace);
    ntfs_inode* base = edit::baseOf(na->ni);
    // A record can live outside the base only if a list points to it. Adding the list counts as a
    // change, so the next attempt comes back here and does the move.
    if ((base->state & kInodeAttrList) == 0) return ntfs_inode_add_attrlist(na->ni, partition_offset);
    ntfs_inode* ext = ntfs_mft_record_alloc(na->ni->vol, base, partition_offset);
    if (ext == nullptr) return edit::failKeep("Couldn't allocate new MFT record.\n");
    if (ntfs_attr_record_move_to(*ctx, ext, partition_offset) != 0)
        return edit::failKeep("Couldn't move attribute to new MFT record.\n");
    // An nr_extents of -1 marks an extent inode. If na was tied to one, it has to follow its
    // record to the new extent.
    if (na->ni->nr_extents == -1) na->ni = ext;
    return 0;
}

// One attempt of the resident resize: 0 done, 1 try again, -1 failed.
int resizeOnce(ntfs_attr* na, std::int64_t newsize, std::int64_t partition_offset) {
    ntfs_volume* vol = na->ni->vol;
    auto ctx = ntfs_attr_get_search_ctx(na->ni);
    if (ntfs_attr_lookup(na->type, na->name, false, 0, {}, *ctx, partition_offset) != 0) return -1;
    if (ntfs_attr_size_bounds_check(vol, na->type, newsize) != 0) {
        // kErrNotFound from the bounds check would read as a missing attribute, though the lookup
        // above has just found it.
        if (g_ntfs_errno == kErrNotFound) g_ntfs_errno = kErrIo;
        return -1;
    }
    // A value as large as a whole MFT record can't fit in one, so such sizes go straight to
    // conversion. The test also keeps the narrowing to 32 bits exact.
    if (newsize < vol->mft_record_size) {
        if (ntfs_resident_attr_value_resize(ctx->mrec, ctx->attr, static_cast<std::uint32_t>(newsize)) == 0) {
            // A resident value is initialised to its end, so both sizes are equal, and its
            // allocation is the value rounded up to 8: 13 bytes give 16.
            na->data_size = na->initialized_size = newsize;
            na->allocated_size = roundUp8(static_cast<std::uint64_t>(newsize));
            if ((na->state & (kAttrCompressed | kAttrSparse)) != 0) na->compressed_size = na->allocated_size;
            // The inode repeats the sizes of the unnamed data, and the flag marks that its file
            // name data has to be brought up to date with them.
            if (edit::isUnnamedData(na)) {
                na->ni->data_size = na->data_size;
                na->ni->allocated_size = na->allocated_size;
                na->ni->state |= kInodeFileNameDirty;
            }
            ntfs_inode_mark_dirty(ctx->ntfs_ino);
            return 0;
        }
        if (g_ntfs_errno != kErrNoSpace)
            return edit::failKeep("Eeek!  Failed to resize resident part of attribute.  Aborting...\n");
    }
    // The conversion keeps the old size; the truncate then goes to the new one in the non-resident
    // form, and its result ends this attempt.
    if (ntfs_attr_make_non_resident(na, *ctx, partition_offset) == 0) {
        ntfs_inode_mark_dirty(ctx->ntfs_ino);
        return ntfs_attr_truncate(na, newsize, partition_offset);
    }
    // These two codes mean no room for the converted record, or a type that must stay resident.
    // Both can still be solved by making space; any other code ends the resize.
    if (g_ntfs_errno != kErrNoSpace && g_ntfs_errno != kErrNotPermitted)
        return edit::failKeep("Eeek!  Failed to make attribute non-resident. Aborting...\n");
    // The steps below move records about, so the offset in this context would no longer be right.
    ctx.reset();
    const int converted = convertAnother(na, partition_offset);
    if (converted != 0) return converted < 0 ? -1 : 1;
    // The list is what makes extent records reachable, so it isn't moved out to one. Space is
    // freed around it instead, and the next attempt tries again.
    if (na->type == attr::kAttributeList) {
        if (ntfs_inode_free_space(na->ni, 72, partition_offset) != 0)
            return edit::failKeep("Couldn't free space in the MFT record to make attribute list non resident.\n");
        return 1;
    }
    return moveOut(na, partition_offset) == 0 ? 1 : -1;
}

}  // namespace

// Moves a resident value out to clusters. The value is copied and written first, and the record is
// changed only after that, so up to the record resize a failure leaves the record's layout alone
// and undoNonResident resets na. Marking the inode dirty after success is up to the caller.
int ntfs_attr_make_non_resident(ntfs_attr* na, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    if (na == nullptr || na->nonResident()) return fail(kErrInvalid);
    ntfs_volume* vol = na->ni->vol;
    if (ntfs_attr_can_be_non_resident(vol, na->type) != 0) return -1;
    const Record m = ctx.mrec;
    const std::size_t a = ctx.attr;
    if (edit::attrNameLength(m, a) != 0 && edit::attrNameOffset(m, a) >= edit::valueOffset(m, a))
        return fail(kErrIo, (std::string("Eeek!  Name is placed after the attribute value. Corrupted inode. ") +
                             edit::kCheckAdvice)
                                .c_str());
    const std::uint32_t value_len = edit::valueLength(m, a);
    const std::size_t value_at = a + edit::valueOffset(m, a);
    if (value_at + value_len > m.size()) return fail(kErrIo);
    const std::vector<std::uint8_t> value(m.begin() + value_at, m.begin() + value_at + value_len);
    // Rounds up to whole clusters: 5000 bytes with 4096-byte clusters give (5000 + 4095) >> 12 =
    // 2. An empty value takes none, and allocation and write are both skipped.
    const std::int64_t clusters = (value_len + vol->cluster_size - 1) >> vol->cluster_size_bits;
    runlist rl;
    if (clusters != 0) {
        auto fresh = ntfs_cluster_alloc(vol, 0, clusters, -1, kDataZone, partition_offset);
        if (!fresh) return -1;
        rl = std::move(*fresh);
        // The new runlist covers the whole attribute, so its terminator says that nothing follows
        // rather than that more is still to be mapped.
        rl.back().lcn = LCN_ENOENT;
    }
    na->rl = std::move(rl);
    // The state changes ahead of the write because ntfs_attr_pwrite chooses its path by it, and it
    // refuses compressed attributes and encrypted non-resident ones.
    na->state = (na->state | kAttrNonResident) & ~(kAttrCompressed | kAttrSparse | kAttrEncrypted);
    na->allocated_size = clusters << vol->cluster_size_bits;
    // With both sizes already at the value's length, the write below neither extends the attribute
    // nor raises its initialised size. Either would look for non-resident fields in a record that
    // is still resident.
    na->data_size = na->initialized_size = value_len;
    if (clusters != 0) {
        const std::int64_t put = ntfs_attr_pwrite(na, 0, value_len, value.data(), partition_offset);
        if (put != value_len) return undoNonResident(na, put < 0 ? g_ntfs_errno : kErrIo, partition_offset);
    }
    const std::int64_t mp_size = ntfs_get_size_for_mapping_pairs(vol, na->rl, 0);
    if (mp_size <= 0) return undoNonResident(na, g_ntfs_errno, partition_offset);
    // The pairs follow the name, aligned to 8. A name of 3 units gives (72 + 6 + 7) & ~7 = 80, and
    // 5 bytes of pairs then make a record of 85 rounded up to 88.
    const auto mpOffset = static_cast<std::uint16_t>((kNonResidentNameAt + 2u * edit::attrNameLength(m, a) + 7) & ~7u);
    const std::uint32_t new_length = roundUp8(static_cast<std::uint64_t>(mpOffset + mp_size));
    if (ntfs_attr_record_resize(m, a, new_length) != 0) return undoNonResident(na, g_ntfs_errno, partition_offset);
    return writeNonResidentRecord(na, ctx, mpOffset, value_len);
}

// Brings the data of a non-resident attribute back into its record. ctx must stand on the extent
// that starts at VCN 0. All checks and the read come before the first change to the record, and
// the clusters are freed only once the record holds the data.
int ntfs_attr_make_resident(ntfs_attr* na, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    const Record m = ctx.mrec;
    const std::size_t a = ctx.attr;
    if (na == nullptr || !edit::attrNonResident(m, a) || edit::lowestVcn(m, a) != 0) return -1;
    if (!na->nonResident()) return fail(kErrInvalid);
    ntfs_volume* vol = na->ni->vol;
    // MFT record 0 is the MFT itself, whose bitmap has to stay non-resident.
    if (na->type == attr::kBitmap && na->ni->mft_no == 0) return fail(kErrNotPermitted);
    if (ntfs_attr_can_be_resident(vol, na->type) != 0) return -1;
    if (edit::attrNameLength(m, a) != 0 && edit::attrNameOffset(m, a) >= edit::mappingPairsOffset(m, a))
        return fail(kErrIo, (std::string("Eeek!  Damaged attribute. Name is placed after the mapping pairs array. ") +
                             edit::kCheckAdvice)
                                .c_str());
    if (na->compressed() || na->encrypted()) return fail(kErrNotSupported);
    const std::size_t nameBytes = 2u * edit::attrNameLength(m, a);
    const std::uint32_t valueOffset = roundUp8(afield::kResidentHeaderBytes + nameBytes);
    const std::uint32_t new_length = roundUp8(static_cast<std::uint64_t>(valueOffset + na->data_size));
    // Checking the room here, on the numbers the resize will use, lets the steps after the name
    // move count on that resize.
    if (std::uint64_t{edit::bytesInUse(m)} - edit::attrLength(m, a) + new_length > edit::bytesAllocated(m))
        return fail(kErrNoSpace);
    // The complete runlist is needed twice, to read the data and later to free every cluster.
    if (ntfs_attr_map_whole_runlist(na, partition_offset) != 0) return -1;
    // The data is read before the record changes, so a failed read leaves it as it was.
    const std::int64_t init = std::min(na->initialized_size, na->data_size);
    // Bytes past the initialised size are not read but stay zero: with 300 bytes of data of which
    // 100 are initialised, the last 200 come from this fill.
    std::vector<std::uint8_t> value(static_cast<std::size_t>(na->data_size), 0);
    if (init > 0) {
        const std::int64_t got = ntfs_rl_pread(vol, na->rl, 0, init, value.data(), partition_offset);
        if (got != init) return fail(got < 0 ? g_ntfs_errno : kErrIo);
    }
    // The clearing of the header below wipes the instance number, which has to stay the same for
    // this attribute.
    const std::uint16_t instance = edit::attrInstance(m, a);
    // The name moves down before the record shrinks, since afterwards its old place can belong to
    // the next record. This overwrites non-resident header fields, which are no longer needed as
    // the runlist is in na.
    std::memmove(m.data() + a + afield::kResidentHeaderBytes, m.data() + a + edit::attrNameOffset(m, a), nameBytes);
    if (ntfs_attr_record_resize(m, a, new_length) != 0) {
        fslog::LogMessage("BUG! Failed to resize attribute record.  Please report to the %s.  Aborting...\n",
                          edit::kSupportAddress);
        return fail(kErrIo);
    }
    // Type and length lie before this range and stay; everything else in the header is set anew
    // below or is zero.
    std::memset(m.data() + a + afield::kNonResident, 0, afield::kResidentHeaderBytes - afield::kNonResident);
    edit::wr8(m, a + afield::kNameLength, static_cast<std::uint8_t>(nameBytes / 2));
    edit::wr16(m, a + afield::kNameOffset, afield::kResidentHeaderBytes);
    edit::wr16(m, a + afield::kInstance, instance);
    edit::wr32(m, a + afield::kValueLength, static_cast<std::uint32_t>(na->data_size));
    edit::wr16(m, a + afield::kValueOffset, static_cast<std::uint16_t>(valueOffset));
    if (na->type == attr::kFileName) edit::wr8(m, a + afield::kResidentFlags, afield::kResidentIndexed);
    std::copy(value.begin(), value.end(), m.begin() + a + valueOffset);
    // The attribute is already complete in its record, so a failed release only costs the space
    // and is logged, not returned. The runlist is needed for the release and cleared after it.
    if (ntfs_cluster_free(vol, na, 0, -1, partition_offset) < 0)
        fslog::LogMessage("Eeek! Failed to release allocated clusters.");
    na->rl.clear();
    na->state &= ~(kAttrNonResident | kAttrCompressed | kAttrSparse | kAttrEncrypted);
    if (edit::isUnnamedData(na)) markFileSparse(na->ni, false);
    na->initialized_size = na->data_size;
    na->allocated_size = na->compressed_size = roundUp8(static_cast<std::uint64_t>(na->data_size));
    na->compression_block_size = na->compression_block_mask = 0;
    na->compression_block_clusters = 0;
    return 0;
}

// Repeats resizeOnce until it reports success or failure. Each attempt looks the attribute up
// again, because the one before may have converted a neighbour, added a list or moved the record.
int ntfs_resident_attr_resize(ntfs_attr* na, std::int64_t newsize, std::int64_t partition_offset) {
    if (na == nullptr || na->ni == nullptr || newsize < 0) return fail(kErrInvalid);
    for (int attempt = 0; attempt < kMaxResizeRestarts; ++attempt) {
        const int result = resizeOnce(na, newsize, partition_offset);
        if (result <= 0) return result;
    }
    return fail(kErrIo, "Resident attribute resize does not converge.\n");
}

}  // namespace ntfs
