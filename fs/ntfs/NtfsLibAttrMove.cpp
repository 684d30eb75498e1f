// Moving attribute records between a base record and its extent records, and
// freeing space in a record by moving its attributes out.
#include <cstring>

#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsLibWriteInternal.h"

namespace ntfs {

namespace {

using edit::fail;

// Attributes of one record; more moves than that mean the record is not changing.
constexpr int kMaxMoves = 1024;

// Puts the context on the first $FILE_NAME of ni, or where it would be, so that
// $STANDARD_INFORMATION and $ATTRIBUTE_LIST are never moved. -1 with
// kErrNoSpace when nothing follows.
int positionAfterListAttributes(ntfs_attr_search_ctx& ctx, ntfs_inode* ni, std::int64_t partition_offset) {
    // The context is reset each time, as an earlier move leaves its position stale.
    ntfs_attr_init_search_ctx(ctx, ni, {});
    if (ntfs_attr_lookup(attr::kFileName, {}, false, 0, {}, ctx, partition_offset) == 0) return 0;
    if (g_ntfs_errno != kErrNotFound) return edit::failKeep("Attribute lookup failed.\n");
    // Not found: the context stands in ni's record on the attribute that follows.
    return edit::attrType(ctx.mrec, ctx.attr) == attr::kEnd ? fail(kErrNoSpace) : 0;
}

// Moves on to the next attribute (of any record). -1 with kErrNoSpace at the end.
int nextAttribute(ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    if (ntfs_attr_lookup(0, {}, false, 0, {}, ctx, partition_offset) != 0) return fail(kErrNoSpace);
    if (edit::attrType(ctx.mrec, ctx.attr) == attr::kEnd) return fail(kErrNoSpace);
    return 0;
}

// Moves one attribute per pass until `size` bytes are free, starting over each time because a move
// shifts the records behind it. If 40 bytes are free, 100 are wanted and the attributes take 48
// each, the second move is enough (88, then 136).
int freeSpace(ntfs_inode* ni, int size, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    for (int moves = 0; moves < kMaxMoves; ++moves) {
        if (positionAfterListAttributes(ctx, ni, partition_offset) != 0) return -1;
        // Lookups can lead into extent records, whose attributes free nothing in ni, so those are
        // passed over.
        while (ctx.ntfs_ino != ni)
            if (nextAttribute(ctx, partition_offset) != 0) return -1;
        if (ntfs_attr_record_move_away(ctx, 0, partition_offset) != 0)
            return edit::failKeep("Failed to move out attribute.\n");
        if (edit::freeBytes(ni->mrec) >= static_cast<std::uint32_t>(size)) return 0;
    }
    return fail(kErrNoSpace);
}

}  // namespace

// Moves the record the context stands on into ni's record and points its list entry there. The
// context is not updated and must be set up again before further use.
int ntfs_attr_record_move_to(ntfs_attr_search_ctx& ctx, ntfs_inode* ni, std::int64_t /*partition_offset*/) {
    if (ctx.ntfs_ino == nullptr || ctx.mrec.empty() || ni == nullptr)
        return fail(kErrInvalid, "Invalid arguments passed.\n");
    if (ctx.ntfs_ino == ni) return 0;
    // Without a list entry the new holder could not be recorded and the attribute would be lost to
    // lookups.
    if (ctx.al_entry == kNoListEntry) return fail(kErrInvalid);
    ntfs_inode* base = ctx.base_ntfs_ino != nullptr ? ctx.base_ntfs_ino : edit::baseOf(ctx.ntfs_ino);
    const edit::Record from = ctx.mrec;
    const std::size_t a = ctx.attr;
    const std::uint32_t type = edit::attrType(from, a), length = edit::attrLength(from, a);
    if (a + length > from.size()) return fail(kErrIo);
    auto target = ntfs_attr_get_search_ctx(ni, ni->mrec);
    // The search also finds the place for the record: not found leaves target->attr where it
    // belongs in order. A record of the same type and name already there refuses the move.
    if (ntfs_attr_find(type, edit::attrName(from, a), false, {}, *target) == 0) return fail(kErrExists);
    if (g_ntfs_errno != kErrNotFound) return -1;
    const edit::Record to = ni->mrec;
    const std::size_t at = target->attr;
    // Neither record has been changed yet, so a failure here leaves the attribute where it was.
    if (ntfs_make_room_for_attr(to, at, length) != 0) return -1;
    std::memcpy(to.data() + at, from.data() + a, length);
    // Instance numbers must be unique within a record, so the attribute takes the target's next
    // one. If the counter is 7, the record gets 7 and the counter becomes 8.
    const std::uint16_t instance = edit::rd16(to, mrec::kNextInstance);
    edit::wr16(to, mrec::kNextInstance, static_cast<std::uint16_t>(instance + 1));
    edit::wr16(to, at + afield::kInstance, instance);
    // Resizing to 0 removes the source record, so the copy has to be made before this.
    ntfs_attr_record_resize(from, a, 0);
    ntfs_inode_mark_dirty(ctx.ntfs_ino);
    ntfs_inode_mark_dirty(ni);
    // The entry gets the new reference and the new instance together, as both changed with the
    // move.
    setListEntryHolder(base, ctx.al_entry, makeReference(ni->mft_no, edit::sequenceNumber(to)), instance);
    ntfs_attrlist_mark_dirty(ni);
    return 0;
}

int ntfs_attr_record_move_away(ntfs_attr_search_ctx& ctx, int extra, std::int64_t partition_offset) {
    if (ctx.ntfs_ino == nullptr || ctx.mrec.empty() || extra < 0)
        return fail(kErrInvalid, "Invalid arguments passed.\n");
    ntfs_inode* base = edit::baseOf(ctx.ntfs_ino);
    if ((base->state & kInodeAttrList) == 0)
        return fail(kErrInvalid, "Inode should contain attribute list to use this function.\n");
    // All extents have to be attached first, or the search below would overlook free room in some
    // of them.
    if (ntfs_inode_attach_all_extents(base, partition_offset) != 0)
        return edit::failKeep("Couldn't attach extent inode.\n");
    // `extra` asks for room to grow after the move: a 96-byte attribute with extra 8 needs 104
    // free bytes.
    const std::uint32_t needed = static_cast<std::uint32_t>(extra) + edit::attrLength(ctx.mrec, ctx.attr);
    for (const auto& extent : base->extent_nis) {
        if (extent.get() == ctx.ntfs_ino || edit::freeBytes(extent->mrec) < needed) continue;
        // A refused move, such as for a record of the same type and name, is not final; the next
        // extent is tried.
        if (ntfs_attr_record_move_to(ctx, extent.get(), partition_offset) == 0) return 0;
    }
    // A new MFT record is allocated only when none of the attached extents took the attribute.
    ntfs_inode* ext = ntfs_mft_record_alloc(base->vol, base, partition_offset);
    if (ext == nullptr) return edit::failKeep("Couldn't allocate new MFT record.\n");
    if (ntfs_attr_record_move_to(ctx, ext, partition_offset) != 0)
        return edit::failKeep("Couldn't move attribute to new MFT record.\n");
    return 0;
}

int ntfs_inode_free_space(ntfs_inode* ni, int size, std::int64_t partition_offset) {
    if (ni == nullptr || size < 0) return fail(kErrInvalid, "Invalid arguments.\n");
    // Checked here because freeSpace tests the free room only after it has moved something.
    if (edit::freeBytes(ni->mrec) >= static_cast<std::uint32_t>(size)) return 0;
    auto ctx = ntfs_attr_get_search_ctx(ni);
    if (!ctx) return edit::failKeep("Failed to get attribute search context.\n");
    if (freeSpace(ni, size, *ctx, partition_offset) == 0) return 0;
    return edit::failKeep("No attributes left that can be moved out.\n");
}

}  // namespace ntfs
