// Attribute records inside MFT record buffers: room for them, resizing,
// adding resident and non-resident records and removing them.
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

// The field holds a power of two, so 4 means units of 16 clusters. It is written only for records
// whose flags have 0x0001 set.
constexpr std::uint8_t kCompressionUnit = 4;

// Stores the UTF-16 units two bytes apart, with no terminator; a reader depends on the name length
// in the header. The caller must already have made room for 2 * name.size() bytes at `at`.
void writeName(Record m, std::size_t at, std::u16string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) edit::wr16(m, at + 2 * i, name[i]);
}

// The record's next instance number, advanced.
std::uint16_t takeInstance(Record m) {
    // A number is used up as soon as it is taken: when listNewRecord removes the record again, the
    // counter is not set back. The 16-bit cast makes 0xFFFF wrap to 0.
    const std::uint16_t instance = edit::rd16(m, mrec::kNextInstance);
    edit::wr16(m, mrec::kNextInstance, static_cast<std::uint16_t>(instance + 1));
    return instance;
}

// The header fields both kinds of record share, on a zeroed record of `length`
// bytes at `a`, and the name at `nameOffset`.
void writeHeader(Record m, std::size_t a, std::uint32_t type, std::uint32_t length, bool nonResident,
                 std::u16string_view name, std::uint16_t nameOffset, std::uint16_t flags) {
    // The gap opened by ntfs_make_room_for_attr still holds bytes of the records that were moved
    // up. Clearing all of it gives zero to the padding and to every field the callers don't set
    // themselves.
    std::memset(m.data() + a, 0, length);
    edit::wr32(m, a + afield::kType, type);
    edit::wr32(m, a + afield::kLength, length);
    edit::wr8(m, a + afield::kNonResident, nonResident ? 1 : 0);
    // The length field is one byte, so both add functions refuse names above 0xFF units before
    // they get here.
    edit::wr8(m, a + afield::kNameLength, static_cast<std::uint8_t>(name.size()));
    edit::wr16(m, a + afield::kNameOffset, nameOffset);
    edit::wr16(m, a + afield::kFlags, flags);
    edit::wr16(m, a + afield::kInstance, takeInstance(m));
    writeName(m, a + nameOffset, name);
}

// Positions a context on its record where the attribute goes: -1 with
// kErrExists when it is there already, kErrIo when the record is damaged.
int findInsertPosition(std::uint32_t type, std::u16string_view name, std::span<const std::uint8_t> val,
                       ntfs_attr_search_ctx& ctx) {
    // A failed search is the wanted outcome: with kErrNotFound the context stays at the place
    // where the record belongs in the order of attributes, and the callers take ctx.attr from it.
    if (ntfs_attr_find(type, name, false, val, ctx) == 0) return fail(kErrExists);
    if (g_ntfs_errno != kErrNotFound) return fail(kErrIo);
    return 0;
}

// Adds the list entry of the new record at `a` when the inode keeps a list;
// removes the record again when that fails.
int listNewRecord(ntfs_inode* ni, std::uint32_t type, std::size_t a, std::int64_t partition_offset) {
    // The attribute list has no entry for itself, and the flag that says a list exists is kept on
    // the base inode, even when the record went into an extent.
    if (type == attr::kAttributeList || (edit::baseOf(ni)->state & kInodeAttrList) == 0) return 0;
    if (ntfs_attrlist_entry_add(ni, a, partition_offset) == 0) return 0;
    // The code of the failed list update is saved first, because the resize below can set
    // g_ntfs_errno itself. Resizing to 0 closes the gap again and so takes the half-added record
    // out.
    const int code = g_ntfs_errno;
    ntfs_attr_record_resize(ni->mrec, a, 0);
    fslog::LogMessage("Failed add attribute entry to ATTRIBUTE_LIST.\n");
    return fail(code);
}

// The offset of the record of `type` and `name` in ni's own record whose
// lowest VCN is `lowest_vcn` (and whose value is `val`, when given).
int findOwnRecord(ntfs_inode* ni, std::uint32_t type, std::u16string_view name, std::int64_t lowest_vcn,
                  std::span<const std::uint8_t> val) {
    // Passing ni->mrec keeps the search inside this one record. A match on type and name with
    // another lowest VCN is passed over and the search goes on from there.
    auto ctx = ntfs_attr_get_search_ctx(ni, ni->mrec);
    while (ntfs_attr_find(type, name, false, val, *ctx) == 0)
        if (edit::lowestVcnOf(ni->mrec, ctx->attr) == lowest_vcn) return static_cast<int>(ctx->attr);
    return edit::failKeep("Attribute lookup failed. Probably leaving inconstant metadata.\n");
}

// Removes the attribute list once no entry points outside the base record.
void dropUnneededList(ntfs_inode* base, std::int64_t partition_offset) {
    // This is a best-effort clean-up: a non-zero answer, whether the list is needed or the check
    // failed, leaves everything as it is.
    if (ntfs_attrlist_need(base) != 0) return;
    auto ctx = ntfs_attr_get_search_ctx(base);
    if (ntfs_attr_lookup(attr::kAttributeList, {}, false, 0, {}, *ctx, partition_offset) != 0) return;
    // The clusters of a non-resident list are known only from the mapping pairs in its record, so
    // they are decoded and freed before the record goes.
    if (const auto a = ntfs_attr_current(*ctx); a && a->nonResident) {
        if (const auto rl = ntfs_runpairs_to_runlist(base->vol, *a, nullptr))
            ntfs_cluster_free_from_rl(base->vol, *rl, partition_offset);
    }
    // This calls back into the function that called us, but for the list's own type, where
    // `listed` is false, so it can't come round here a second time.
    ntfs_attr_record_rm(*ctx, partition_offset);
}

}  // namespace

// Opens a gap of `size` bytes, rounded up to 8, at `pos` by moving everything from there to the
// end of the used part, end marker included. `pos` may be the end marker itself, which appends.
// The gap's bytes are not cleared. With 400 bytes used, a `pos` of 392 and a size of 90, 8 bytes
// move from 392 to 488 and 496 are in use.
int ntfs_make_room_for_attr(std::span<std::uint8_t> m, std::size_t pos, std::uint32_t size) {
    const std::uint32_t used = edit::bytesInUse(m), allocated = edit::bytesAllocated(m);
    if (m.empty() || pos < edit::attrsOffset(m) || pos + mrec::kEndMarkerBytes > used || used > m.size() ||
        allocated > m.size())
        return fail(kErrInvalid);
    size = roundUp8(size);
    if (size == 0) return 0;
    // A full record is a matter of room, whatever the position.
    if (std::uint64_t{used} + size > allocated) return fail(kErrNoSpace);
    std::memmove(m.data() + pos + size, m.data() + pos, used - pos);
    edit::wr32(m, mrec::kBytesInUse, used + size);
    return 0;
}

// Grows, shrinks or, with a new size of 0, removes the record at `a` by shifting all that follows
// it. Bytes gained by growing are not cleared. Offsets of later records held by a caller are stale
// afterwards.
int ntfs_attr_record_resize(std::span<std::uint8_t> m, std::size_t a, std::uint32_t new_size) {
    new_size = roundUp8(new_size);
    const std::uint32_t old = edit::attrLength(m, a);
    const std::uint32_t used = edit::bytesInUse(m), allocated = edit::bytesAllocated(m);
    if (used > m.size() || allocated > m.size() || a + old > used) return fail(kErrIo);
    if (new_size == old) return 0;
    // The sum is done in 64 bits so that a huge new size can't wrap round and pass as fitting.
    if (std::uint64_t{used} - old + new_size > allocated) return fail(kErrNoSpace);
    // For a record at 152 that grows from 96 to 120 bytes with 400 in use, the 152 bytes from 248
    // on move to 272 and the used size becomes 424.
    std::memmove(m.data() + a + new_size, m.data() + a + old, used - (a + old));
    edit::wr32(m, mrec::kBytesInUse, used - old + new_size);
    // After a removal, offset `a` holds the next record or the end marker, so a length written
    // there would damage it.
    if (new_size != 0) edit::wr32(m, a + afield::kLength, new_size);
    return 0;
}

// Changes the length of a resident value in place, keeping its offset. The value must be the last
// part of the record, because only the record's tail grows or shrinks; a name behind it would be
// overrun, hence the first check.
int ntfs_resident_attr_value_resize(std::span<std::uint8_t> m, std::size_t a, std::uint32_t new_size) {
    const std::uint16_t valueOffset = edit::valueOffset(m, a);
    if (edit::attrNameLength(m, a) != 0 && edit::attrNameOffset(m, a) >= valueOffset)
        return fail(kErrIo, (std::string("Eeek!  Name is placed after the attribute value.  Corrupted inode. ") +
                             edit::kCheckAdvice)
                                .c_str());
    const std::uint32_t old = edit::valueLength(m, a);
    if (ntfs_attr_record_resize(m, a, valueOffset + new_size) != 0) {
        // A full record is an expected answer and gets no message: resizeOnce takes kErrNoSpace as
        // the sign to convert the attribute or make room.
        if (g_ntfs_errno == kErrNoSpace) return -1;
        return edit::failKeep("Eeek!  Attribute record resize failed.  Aborting...\n");
    }
    // The new part of the value would otherwise show whatever bytes lay there before, such as
    // padding or parts of the next record.
    if (new_size > old) std::memset(m.data() + a + valueOffset + old, 0, new_size - old);
    edit::wr32(m, a + afield::kValueLength, new_size);
    return 0;
}

// Adds a resident record to ni's own MFT record and returns its offset there, or -1. The position
// is found first, then room is made, the record filled in and the attribute list told; a failure
// in the list step takes the record out again.
int ntfs_resident_attr_record_add(ntfs_inode* ni, std::uint32_t type, std::u16string_view name,
                                  std::span<const std::uint8_t> val, std::uint32_t size, std::uint16_t flags,
                                  std::int64_t partition_offset) {
    if (ni == nullptr || name.size() > 0xFF) return fail(kErrInvalid);
    if (ntfs_attr_can_be_resident(ni->vol, type) != 0)
        return edit::failKeep(g_ntfs_errno == kErrNotPermitted ? "Attribute can't be resident.\n"
                                                               : "ntfs_attr_can_be_resident failed.\n");
    // The value is always exactly `size` bytes: a shorter `val` is padded with zeros and a longer
    // one cut off. This padded copy is also what both searches compare with.
    std::vector<std::uint8_t> value(size, 0);
    std::copy_n(val.begin(), std::min<std::size_t>(val.size(), size), value.begin());
    auto ctx = ntfs_attr_get_search_ctx(ni, ni->mrec);
    if (findInsertPosition(type, name, value, *ctx) != 0)
        return g_ntfs_errno == kErrExists ? edit::failKeep("Attribute already present.\n") : -1;
    // The name is padded to 8 bytes so that the value starts aligned. With a 24-byte header, a
    // name of 4 units and a value of 5 bytes, the value starts at 32 and the record is 37 rounded
    // up to 40 bytes.
    const std::uint32_t valueOffset = afield::kResidentHeaderBytes + roundUp8(2 * name.size());
    const std::uint32_t length = roundUp8(std::uint64_t{valueOffset} + size);
    const Record m = ni->mrec;
    const std::size_t a = ctx->attr;
    if (ntfs_make_room_for_attr(m, a, length) != 0) return edit::failKeep("Failed to make room for attribute.\n");
    writeHeader(m, a, type, length, false, name, afield::kResidentHeaderBytes, flags);
    edit::wr32(m, a + afield::kValueLength, size);
    edit::wr16(m, a + afield::kValueOffset, static_cast<std::uint16_t>(valueOffset));
    if (type == attr::kFileName) edit::wr8(m, a + afield::kResidentFlags, afield::kResidentIndexed);
    // An empty vector may give a null data pointer, which memcpy must not get even for 0 bytes.
    if (!value.empty()) std::memcpy(m.data() + a + valueOffset, value.data(), value.size());
    if (listNewRecord(ni, type, a, partition_offset) != 0) return -1;
    ntfs_inode_mark_dirty(ni);
    // Growing the list may have moved records within ni's.
    return findOwnRecord(ni, type, name, 0, value);
}

// Adds a non-resident record with `dataruns_size` bytes reserved for mapping pairs, and returns
// its offset in ni's record or -1. The reserved bytes stay zero; filling in the pairs and sizes is
// left to the caller. At least one byte is required, for the terminator.
int ntfs_non_resident_attr_record_add(ntfs_inode* ni, std::uint32_t type, std::u16string_view name,
                                      std::int64_t lowest_vcn, int dataruns_size, std::uint16_t flags,
                                      std::int64_t partition_offset) {
    if (ni == nullptr || dataruns_size < 1 || lowest_vcn < 0 || name.size() > 0xFF) return fail(kErrInvalid);
    if (ntfs_attr_can_be_non_resident(ni->vol, type) != 0) return -1;
    auto ctx = ntfs_attr_get_search_ctx(ni, ni->mrec);
    // The lowest VCN takes no part in this search, so a record of the same type and name already
    // in this MFT record makes the add fail.
    if (findInsertPosition(type, name, {}, *ctx) != 0) return -1;
    const std::uint32_t runs = roundUp8(static_cast<std::uint64_t>(dataruns_size));
    const std::uint32_t header =
        (flags & edit::kCompressedOrSparse) != 0 ? afield::kCompressedHeaderBytes : afield::kNonResidentHeaderBytes;
    // The record is laid out as header, padded name and padded runs. With a 64-byte header, a name
    // of 3 units and 5 bytes of runs this is 64 + 8 + 8 = 80, and the mapping pairs start at 80 -
    // 8 = 72.
    const std::uint32_t length = header + roundUp8(2 * name.size()) + runs;
    const Record m = ni->mrec;
    const std::size_t a = ctx->attr;
    if (ntfs_make_room_for_attr(m, a, length) != 0) return edit::failKeep("Failed to make room for attribute.\n");
    writeHeader(m, a, type, length, true, name, static_cast<std::uint16_t>(header), flags);
    edit::wr64(m, a + afield::kLowestVcn, lowest_vcn);
    edit::wr16(m, a + afield::kMappingPairsOffset, static_cast<std::uint16_t>(length - runs));
    // Sparse records get the longer header too, but a unit of 0; only the compression flag sets
    // one.
    edit::wr8(m, a + afield::kCompressionUnit, (flags & 0x0001) != 0 ? kCompressionUnit : 0);
    // An empty attribute has no clusters: highest VCN -1, every size 0 and
    // mapping pairs that are only their terminator.
    if (lowest_vcn == 0) edit::wr64(m, a + afield::kHighestVcn, -1);
    if (listNewRecord(ni, type, a, partition_offset) != 0) return -1;
    ntfs_inode_mark_dirty(ni);
    return findOwnRecord(ni, type, name, lowest_vcn, {});
}

// Removes the record at ctx, then its list entry, then the MFT record if nothing is left in it,
// and last the attribute list if that was the reason for keeping it. The context's position must
// not be used as the removed attribute afterwards.
int ntfs_attr_record_rm(ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    if (ctx.ntfs_ino == nullptr || ctx.mrec.empty()) return fail(kErrInvalid);
    ntfs_inode* ni = ctx.ntfs_ino;
    ntfs_inode* base = ctx.base_ntfs_ino != nullptr ? ctx.base_ntfs_ino : ni;
    const Record m = ctx.mrec;
    // The type must be read now: once the record is gone, the same offset holds its successor.
    const std::uint32_t type = edit::attrType(m, ctx.attr);
    if (ntfs_attr_record_resize(m, ctx.attr, 0) != 0)
        return edit::failKeep("Couldn't remove attribute record. Bug or damaged MFT record.\n");
    ntfs_inode_mark_dirty(ni);
    const bool listed = (base->state & kInodeAttrList) != 0 && type != attr::kAttributeList;
    if (listed && ntfs_attrlist_entry_rm(ctx, partition_offset) != 0)
        return edit::failKeep("Couldn't delete record from $ATTRIBUTE_LIST.\n");
    if (type == attr::kAttributeList) {
        // The list's copy in memory goes along with its record, and the flags with it, so that
        // later adds and removals don't try to keep entries.
        base->attr_list.clear();
        base->attr_list_entries.clear();
        base->attr_list_size = 0;
        base->state &= ~(kInodeAttrList | kInodeAttrListDirty);
    }
    // Only the end marker is left when, for example, attributes start at 56 and 64 bytes are in
    // use with an 8-byte marker. An empty base record is freed as well, but its inode stays with
    // the caller.
    if (edit::bytesInUse(m) - edit::attrsOffset(m) == mrec::kEndMarkerBytes) {
        if (ni == base) return freeRecordKeepInode(ni->vol, ni, partition_offset) == 0 ? 0 : fail(kErrIo);
        // The extent's inode closes with its record; the context goes back to the base.
        ntfs_attr_init_search_ctx(ctx, base, {});
        if (ntfs_mft_record_free(ni->vol, ni, partition_offset) != 0) return fail(kErrIo);
    }
    // Failures here leave a list that is no longer needed, which is harmless.
    const int code = g_ntfs_errno;
    if (listed) dropUnneededList(base, partition_offset);
    g_ntfs_errno = code;
    return 0;
}

}  // namespace ntfs
