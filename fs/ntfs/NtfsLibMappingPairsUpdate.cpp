// Rewriting an attribute's mapping pairs after its runlist changed: every
// extent record gets the part of the runlist it can hold, extents no longer
// needed are removed, and new extent records take what is left.
#include <cstring>

#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsLibWriteInternal.h"

namespace ntfs {

namespace {

using edit::fail;
using edit::Record;

constexpr std::uint8_t kSparseCompressionUnit = 4;
// The header grows by the compressed-size field when an attribute turns sparse.
constexpr std::uint32_t kCompressedSizeBytes = 8;
constexpr int kMaxRestarts = 32;

// What one pass over the extents decided.
enum class Pass { Done, Restart, Failed };


// Moves the name of the record at `a` by `delta` bytes and shifts the name and
// mapping-pairs offsets with it (the pairs themselves are built afresh).
void shiftName(Record m, std::size_t a, int delta) {
    const std::uint16_t nameOffset = edit::attrNameOffset(m, a);
    const std::size_t nameBytes = 2u * edit::attrNameLength(m, a);
    std::memmove(m.data() + a + nameOffset + delta, m.data() + a + nameOffset, nameBytes);
    edit::wr16(m, a + afield::kNameOffset, static_cast<std::uint16_t>(nameOffset + delta));
    edit::wr16(m, a + afield::kMappingPairsOffset, static_cast<std::uint16_t>(edit::mappingPairsOffset(m, a) + delta));
}

// Makes room for the compressed-size field by moving the record elsewhere, or
// by giving the inode an attribute list so that it can move.
int makeRoomForSparse(ntfs_attr* na, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    if ((na->ni->state & kInodeAttrList) != 0) {
        if (ntfs_attr_record_move_away(ctx, kCompressedSizeBytes, partition_offset) != 0)
            return edit::failKeep("Failed to move attribute to another extent. Aborting..\n");
        return 0;
    }
    return ntfs_inode_add_attrlist(na->ni, partition_offset);
}

// The first extent carries the sizes and the sparse state of the whole attribute.
Pass updateFirstExtent(ntfs_attr* na, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    const Record m = ctx.mrec;
    const std::size_t a = ctx.attr;
    edit::wr64(m, a + afield::kAllocatedSize, na->allocated_size);
    const int sparse = ntfs_rl_sparse(&na->rl);
    if (sparse < 0) {
        fail(kErrIo, "Bad runlist.\n");
        return Pass::Failed;
    }
    const std::uint16_t flags = edit::attrFlags(m, a);
    if (sparse && (flags & edit::kCompressedOrSparse) == 0) {
        const std::uint32_t room = edit::attrLength(m, a) - edit::mappingPairsOffset(m, a);
        if (room == kCompressedSizeBytes && edit::freeBytes(m) == 0)
            return makeRoomForSparse(na, ctx, partition_offset) == 0 ? Pass::Restart : Pass::Failed;
        if (room == 0) {
            fail(kErrIo, "Size of the space allocated for mapping pairs should not be 0.  Aborting ...\n");
            return Pass::Failed;
        }
        na->state |= kAttrSparse;
        edit::wr16(m, a + afield::kFlags, static_cast<std::uint16_t>(flags | attr::kSparse));
        edit::wr8(m, a + afield::kCompressionUnit, kSparseCompressionUnit);
        shiftName(m, a, static_cast<int>(kCompressedSizeBytes));
    } else if (!sparse && (flags & attr::kSparse) != 0 && (flags & 0x0001) == 0) {
        na->state &= ~kAttrSparse;
        edit::wr16(m, a + afield::kFlags, static_cast<std::uint16_t>(flags & ~attr::kSparse));
        edit::wr8(m, a + afield::kCompressionUnit, 0);
        shiftName(m, a, -static_cast<int>(kCompressedSizeBytes));
    }
    std::int64_t compressed = 0;
    if (sparse) {
        compressed = ntfs_rl_get_compressed_size(na->ni->vol, &na->rl);
        if (compressed < 0) {
            edit::failKeep("BUG! Leaving inconstant metadata.\n");
            return Pass::Failed;
        }
        na->compressed_size = compressed;
        edit::wr64(m, a + afield::kCompressedSize, compressed);
    }
    if (edit::isUnnamedData(na)) {
        na->ni->allocated_size = sparse ? compressed : na->allocated_size;
        na->ni->state |= kInodeFileNameDirty;
        markFileSparse(na->ni, sparse != 0);
    }
    return Pass::Done;
}

// The room the record at ctx gives the pairs, growing an attribute list when
// the base has none. Restart when the inode's layout changed.
Pass fitPairs(ntfs_attr* na, ntfs_inode* base, ntfs_attr_search_ctx& ctx, std::int64_t& mp_size,
              std::int64_t partition_offset) {
    const Record m = ctx.mrec;
    const std::size_t a = ctx.attr;
    const std::int64_t cur = edit::attrLength(m, a) - edit::mappingPairsOffset(m, a);
    const std::int64_t max = cur + edit::freeBytes(m);
    if (max >= mp_size) return Pass::Done;
    if (na->type == attr::kAttributeList) {
        if (ntfs_inode_free_space(na->ni, static_cast<int>(mp_size - cur), partition_offset) == 0) return Pass::Restart;
        if (g_ntfs_errno == kErrNoSpace)
            fail(kErrNoSpace,
                 "Attribute list mapping pairs size to big, can't fit them in the base MFT record.Defragment volume "
                 "and try once again.\n");
        return Pass::Failed;
    }
    if ((base->state & kInodeAttrList) != 0) {
        mp_size = max;
        return Pass::Done;
    }
    if (ntfs_inode_add_attrlist(base, partition_offset) == 0) return Pass::Restart;
    edit::failKeep("Couldn't add attribute list.\n");
    return Pass::Failed;
}

// Writes the pairs from stop_vcn into the extent at ctx; `finished` once the
// runlist's end went in.
Pass rewriteExtent(ntfs_attr* na, ntfs_inode* base, ntfs_attr_search_ctx& ctx, std::int64_t& stop_vcn, bool& finished,
                   std::int64_t partition_offset) {
    if (edit::lowestVcn(ctx.mrec, ctx.attr) == 0) {
        const Pass first = updateFirstExtent(na, ctx, partition_offset);
        if (first != Pass::Done) return first;
    }
    std::int64_t mp_size = ntfs_get_size_for_mapping_pairs(na->ni->vol, na->rl, stop_vcn);
    if (mp_size <= 0) {
        edit::failKeep("Get size for mapping pairs failed.\n");
        return Pass::Failed;
    }
    const Pass fit = fitPairs(na, base, ctx, mp_size, partition_offset);
    if (fit != Pass::Done) return fit;
    const Record m = ctx.mrec;
    const std::size_t a = ctx.attr;
    const std::uint16_t mpOffset = edit::mappingPairsOffset(m, a);
    const std::uint32_t cur = edit::attrLength(m, a) - mpOffset;
    if (roundUp8(static_cast<std::uint64_t>(mp_size)) != cur &&
        ntfs_attr_record_resize(m, a, static_cast<std::uint32_t>(mpOffset + mp_size)) != 0) {
        fail(kErrIo);
        return Pass::Failed;
    }
    edit::wr64(m, a + afield::kLowestVcn, stop_vcn);
    ntfs_inode_mark_dirty(ctx.ntfs_ino);
    const bool listed = ctx.ntfs_ino->nr_extents == -1 || (ctx.ntfs_ino->state & kInodeAttrList) != 0;
    if (listed && na->type != attr::kAttributeList && ctx.al_entry != kNoListEntry) {
        setListEntryLowestVcn(base, ctx.al_entry, stop_vcn);
        ntfs_attrlist_mark_dirty(ctx.ntfs_ino);
    }
    const auto pairs = m.subspan(a + mpOffset, static_cast<std::size_t>(mp_size));
    if (ntfs_mapping_pairs_build(na->ni->vol, pairs, na->rl, stop_vcn, &stop_vcn) == 0) {
        finished = true;
    } else if (g_ntfs_errno != kErrNoSpace) {
        edit::failKeep(std::string("Eeek! Mapping pairs update failed. Leaving inconstant metadata. ") +
                       edit::kCheckAdvice);
        return Pass::Failed;
    }
    edit::wr64(m, a + afield::kHighestVcn, stop_vcn - 1);
    return Pass::Done;
}

// One walk over the extents. Extents past the runlist's end are marked with a
// highest VCN of -2 for removal.
Pass rewriteExtents(ntfs_attr* na, ntfs_inode* base, std::int64_t& stop_vcn, bool& finished,
                    std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(base);
    if (!ctx) {
        edit::failKeep("Couldn't get search context.\n");
        return Pass::Failed;
    }
    stop_vcn = 0;
    finished = false;
    while (ntfs_attr_lookup(na->type, na->name, false, 0, {}, *ctx, partition_offset) == 0) {
        const Record m = ctx->mrec;
        const std::size_t a = ctx->attr;
        if (finished) {
            fslog::LogMessage("Mark attr_record 0x%x for delete in inode 0x%llx.\n", edit::attrType(m, a),
                              static_cast<unsigned long long>(ctx->ntfs_ino->mft_no));
            edit::wr64(m, a + afield::kHighestVcn, -2);
            ntfs_inode_mark_dirty(ctx->ntfs_ino);
            continue;
        }
        if (edit::attrNameLength(m, a) != 0 && edit::attrNameOffset(m, a) >= edit::mappingPairsOffset(m, a)) {
            fail(kErrIo, (std::string("Eeek!  Damaged attribute. Name is placed after the mapping pairs array. ") +
                          edit::kCheckAdvice)
                             .c_str());
            return Pass::Failed;
        }
        const Pass pass = rewriteExtent(na, base, *ctx, stop_vcn, finished, partition_offset);
        if (pass != Pass::Done) return pass;
    }
    if (g_ntfs_errno != kErrNotFound) {
        edit::failKeep("Attribute lookup failed.\n");
        return Pass::Failed;
    }
    return Pass::Done;
}

// Removes the extents marked for deletion.
int removeMarkedExtents(ntfs_attr* na, ntfs_inode* base, std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(base);
    for (;;) {
        if (ntfs_attr_lookup(na->type, na->name, false, 0, {}, *ctx, partition_offset) != 0)
            return g_ntfs_errno == kErrNotFound ? 0 : edit::failKeep("Attribute lookup failed.\n");
        if (edit::highestVcn(ctx->mrec, ctx->attr) != -2) continue;
        if (ntfs_attr_record_rm(*ctx, partition_offset) != 0)
            return edit::failKeep("Couldn't remove unused attribute record.\n");
        ntfs_attr_init_search_ctx(*ctx, base, {});
    }
}

// New extent records for the runs left after the last extent.
int addExtents(ntfs_attr* na, ntfs_inode* base, std::int64_t stop_vcn, std::int64_t partition_offset) {
    ntfs_volume* vol = na->ni->vol;
    for (;;) {
        std::int64_t mp_size = ntfs_get_size_for_mapping_pairs(vol, na->rl, stop_vcn);
        if (mp_size <= 0) return edit::failKeep("Get size for mapping pairs failed.\n");
        ntfs_inode* ext = ntfs_mft_record_alloc(vol, base, partition_offset);
        if (ext == nullptr) return edit::failKeep("Couldn't allocate new MFT record.\n");
        const std::int64_t header = afield::kNonResidentHeaderBytes +
                                    ((na->state & (kAttrCompressed | kAttrSparse)) != 0 ? kCompressedSizeBytes : 0);
        const std::int64_t room = edit::freeBytes(ext->mrec) - header - roundUp8(2 * na->name.size());
        mp_size = std::min(mp_size, room);
        const int a = ntfs_non_resident_attr_record_add(ext, na->type, na->name, stop_vcn, static_cast<int>(mp_size), 0,
                                                        partition_offset);
        const auto giveBack = [&](int code) {
            if (ntfs_mft_record_free(vol, ext, partition_offset) != 0) fslog::LogMessage("Couldn't free MFT record.\n");
            return fail(code);
        };
        if (a < 0) return giveBack(g_ntfs_errno);
        const Record m = ext->mrec;
        const auto pairs = m.subspan(a + edit::mappingPairsOffset(m, a), static_cast<std::size_t>(mp_size));
        const int built = ntfs_mapping_pairs_build(vol, pairs, na->rl, stop_vcn, &stop_vcn);
        if (built != 0 && g_ntfs_errno != kErrNoSpace) {
            fslog::LogMessage("Eeek! Mapping pairs update failed. Leaving inconstant metadata. %s", edit::kCheckAdvice);
            return giveBack(g_ntfs_errno);
        }
        edit::wr64(m, a + afield::kHighestVcn, stop_vcn - 1);
        ntfs_inode_mark_dirty(ext);
        if (built == 0) return 0;
    }
}

}  // namespace

int ntfs_attr_update_mapping_pairs(ntfs_attr* na, std::int64_t from_vcn, std::int64_t partition_offset) {
    if (na == nullptr || na->ni == nullptr || na->rl.empty() || from_vcn != 0)
        return fail(kErrInvalid, "Invalid parameters passed.\n");
    if (!na->nonResident()) return fail(kErrInvalid, "Attribute should be non resident.\n");
    ntfs_inode* base = edit::baseOf(na->ni);
    std::int64_t stop_vcn = 0;
    bool finished = false;
    Pass pass = Pass::Restart;
    // Each restart follows a change that made room (a record moved away, an
    // attribute list added or space freed), so a few always suffice; a record
    // that keeps asking for more is damaged.
    for (int restarts = 0; pass == Pass::Restart; ++restarts) {
        if (restarts == kMaxRestarts) return fail(kErrIo, "Mapping pairs update does not converge.\n");
        pass = rewriteExtents(na, base, stop_vcn, finished, partition_offset);
    }
    if (pass == Pass::Failed) return -1;
    if (finished) return removeMarkedExtents(na, base, partition_offset);
    return addExtents(na, base, stop_vcn, partition_offset);
}

}  // namespace ntfs
