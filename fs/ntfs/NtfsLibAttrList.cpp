// Attribute lists: the in-memory copy of a base inode's $ATTRIBUTE_LIST, its
// entries added and removed, the list created for an inode and the extent
// inodes it names attached.
#include <algorithm>
#include <vector>

#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsLibWriteInternal.h"

namespace ntfs {

namespace {

using edit::fail;

// Free room the MFT record must have before the empty, unnamed $ATTRIBUTE_LIST record is added to
// it.
constexpr std::int32_t kListRecordBytes = 24;

// Order of entries: type, then name (ignoring case first), then lowest VCN.
int compareEntry(const AttributeListEntry& e, std::uint32_t type, std::u16string_view name, std::int64_t lowest,
                 upcase_table upcase) {
    if (e.type != type) return e.type < type ? -1 : 1;
    const std::u16string entryName = utf16FromBytes(e.name);
    // The second, case-sensitive comparison settles names that differ only in case, so they count
    // as different entries with a fixed order.
    int order = ntfs_collate_names_nocheck(entryName, name, true, upcase);
    if (order == 0) order = ntfs_collate_names_nocheck(entryName, name, false, upcase);
    if (order != 0) return order;
    const auto vcn = static_cast<std::int64_t>(e.lowestVcn);
    if (vcn != lowest) return vcn < lowest ? -1 : 1;
    return 0;
}

// Resizes the on-disk $ATTRIBUTE_LIST of `base` to `size` bytes.
int resizeList(ntfs_inode* base, std::int64_t size, std::int64_t partition_offset) {
    ntfs_attr_ptr na = ntfs_attr_open(base, attr::kAttributeList, {}, partition_offset);
    if (!na) return edit::failKeep("Failed to open $ATTRIBUTE_LIST attribute.\n");
    if (ntfs_attr_truncate(na.get(), size, partition_offset) != 0)
        return edit::failKeep("$ATTRIBUTE_LIST resize failed.\n");
    return 0;
}

// Appends the entry of the attribute record at `a` of `m` (held by record `holder`).
void appendEntry(std::vector<std::uint8_t>& list, edit::Record m, std::size_t a, std::uint64_t holder) {
    const std::u16string name = edit::attrName(m, a);
    const std::size_t at = list.size();
    // The list grows first and the span is taken afterwards, since growing may move the buffer.
    list.resize(at + attributeListEntryBytes(name.size()));
    encodeAttributeListEntry(std::span(list).subspan(at), edit::attrType(m, a), name, edit::lowestVcnOf(m, a), holder,
                             edit::attrInstance(m, a));
}

// Moves every listed attribute that lies outside ni's record back into it
// and drops the list copy.
void undoAttrList(ntfs_inode* ni, std::int64_t partition_offset) {
    // The lookups and moves below overwrite the errno, and the caller has to see the reason that
    // led to the undo.
    const int code = g_ntfs_errno;
    // The entries' names point into the list copy, which moving only edits in place.
    const std::vector<AttributeListEntry> entries = ni->attr_list_entries;
    for (const AttributeListEntry& e : entries) {
        if (recordNumberOf(e.reference) == ni->mft_no) continue;
        // Each entry gets a new context, because the move before it shifted records and left the
        // old position stale.
        auto ctx = ntfs_attr_get_search_ctx(ni);
        if (ntfs_attr_lookup(e.type, utf16FromBytes(e.name), false, static_cast<std::int64_t>(e.lowestVcn), {}, *ctx,
                             partition_offset) == 0)
            ntfs_attr_record_move_to(*ctx, ni, partition_offset);
    }
    // The list goes only after the loop: each move updates an entry's holder in it and marks it
    // dirty again, so the dirty bit is cleared last too.
    ni->attr_list.clear();
    ni->attr_list_entries.clear();
    ni->attr_list_size = 0;
    ni->state &= ~(kInodeAttrList | kInodeAttrListDirty);
    g_ntfs_errno = code;
}

// Takes the list record just added out again, the list copy set aside meanwhile.
void removeListRecord(ntfs_inode* ni, std::int64_t partition_offset) {
    const int code = g_ntfs_errno;
    // With the bit clear the inode counts as having no list while the list's own record is looked
    // up and removed.
    ni->state &= ~kInodeAttrList;
    auto ctx = ntfs_attr_get_search_ctx(ni);
    if (ntfs_attr_lookup(attr::kAttributeList, {}, false, 0, {}, *ctx, partition_offset) == 0) {
        // The bytes are taken out of the inode before the removal and put back after it, with size
        // and entries decoded anew.
        std::vector<std::uint8_t> list = std::move(ni->attr_list);
        ntfs_attr_record_rm(*ctx, partition_offset);
        replaceAttrList(ni, std::move(list));
    }
    // The bit must be back before undoAttrList runs, which still works through the list.
    ni->state |= kInodeAttrList;
    g_ntfs_errno = code;
}

}  // namespace

// Entries vary in length with their names, so the offset is the sum of the lengths before it:
// lengths 32, 32 and 40 put index 2 at 64. An index at or past the count gives the end of the
// list, which is where an appended entry goes.
std::size_t listEntryOffset(const ntfs_inode* base, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index && i < base->attr_list_entries.size(); ++i)
        at += base->attr_list_entries[i].length;
    return at;
}

// Replaces bytes, size and decoded entries together. The entries are decoded from the inode's own
// buffer, as their names point into it, so the move has to come first. On a fault it returns
// kErrIo with the new bytes and the entries decoded so far in place.
int replaceAttrList(ntfs_inode* base, std::vector<std::uint8_t> bytes) {
    base->attr_list = std::move(bytes);
    base->attr_list_size = static_cast<std::uint32_t>(base->attr_list.size());
    base->attr_list_entries.clear();
    AttributeListWalker walker(base->attr_list);
    while (auto e = walker.next()) base->attr_list_entries.push_back(*e);
    return walker.fault() == Fault::None ? 0 : fail(kErrIo);
}

// Writes the field in the raw bytes and in the decoded entry, which must stay equal. It does not
// mark the list dirty; that is left to the caller.
void setListEntryLowestVcn(ntfs_inode* base, std::size_t index, std::int64_t vcn) {
    if (index >= base->attr_list_entries.size()) return;
    edit::wr64(base->attr_list, listEntryOffset(base, index) + alfield::kLowestVcn, vcn);
    base->attr_list_entries[index].lowestVcn = static_cast<std::uint64_t>(vcn);
}

// Like setListEntryLowestVcn, it changes both copies and leaves marking the list dirty to the
// caller. The entry's length and place do not change.
void setListEntryHolder(ntfs_inode* base, std::size_t index, std::uint64_t reference, std::uint16_t instance) {
    if (index >= base->attr_list_entries.size()) return;
    const std::size_t at = listEntryOffset(base, index);
    edit::wr64(base->attr_list, at + alfield::kReference, static_cast<std::int64_t>(reference));
    edit::wr16(base->attr_list, at + alfield::kInstance, instance);
    base->attr_list_entries[index].reference = reference;
    base->attr_list_entries[index].instance = instance;
}

int ntfs_attrlist_entry_add(ntfs_inode* ni, std::size_t a, std::int64_t partition_offset) {
    if (ni == nullptr) return fail(kErrInvalid, "Invalid arguments.\n");
    const edit::Record m = ni->mrec;
    // The entry names the record that holds the attribute, which may be an extent, while the list
    // itself belongs to the base inode.
    const std::uint64_t reference = makeReference(ni->mft_no, edit::sequenceNumber(m));
    ntfs_inode* base = edit::baseOf(ni);
    if ((base->state & kInodeAttrList) == 0) return fail(kErrNotFound, "Attribute list isn't present.\n");
    // All that the entry needs is read before the resize. Afterwards `a` may no longer be the
    // attribute's offset and is not used again.
    const std::uint32_t type = edit::attrType(m, a);
    const std::u16string name = edit::attrName(m, a);
    const std::int64_t lowest = edit::lowestVcnOf(m, a);
    const std::uint16_t instance = edit::attrInstance(m, a);
    // A duplicate has the same key, holder and instance. An equal key in another record is
    // accepted.
    for (const AttributeListEntry& e : base->attr_list_entries)
        if (compareEntry(e, type, name, lowest, edit::upcaseOf(base->vol)) == 0 &&
            recordNumberOf(e.reference) == recordNumberOf(reference) && e.instance == instance)
            return fail(kErrExists, "Such attribute already present in the attribute list.\n");
    const std::uint16_t length = attributeListEntryBytes(name.size());
    // Growing the stored list comes first, so a failure here returns before the new entry is put
    // in the copy.
    if (resizeList(base, std::int64_t{base->attr_list_size} + length, partition_offset) != 0) return -1;
    // The resize may have moved records: the position is taken from the list as it is now.
    std::size_t index = 0;
    const auto& entries = base->attr_list_entries;
    // Equal entries are passed over, so the new one goes after them. With types 0x10, 0x30 and
    // 0x80 listed, another unnamed 0x30 with the same VCN gets index 2.
    while (index < entries.size() && compareEntry(entries[index], type, name, lowest, edit::upcaseOf(base->vol)) <= 0)
        ++index;
    const std::size_t at = listEntryOffset(base, index);
    // The new list is the bytes before `at`, the new entry and the rest: a 96-byte list with a
    // 32-byte entry put in at 64 becomes 64 + 32 + 32 = 128 bytes.
    std::vector<std::uint8_t> list(base->attr_list.begin(), base->attr_list.begin() + at);
    list.resize(at + length);
    encodeAttributeListEntry(std::span(list).subspan(at), type, name, lowest, reference, instance);
    list.insert(list.end(), base->attr_list.begin() + at, base->attr_list.end());
    if (replaceAttrList(base, std::move(list)) != 0) return -1;
    base->state |= kInodeAttrListDirty;
    return 0;
}

int ntfs_attrlist_entry_rm(ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    // The context must come from a lookup that set al_entry, as that index is what names the entry
    // to remove.
    if (ctx.ntfs_ino == nullptr || ctx.al_entry == kNoListEntry) return fail(kErrInvalid);
    ntfs_inode* base = ctx.base_ntfs_ino != nullptr ? ctx.base_ntfs_ino : ctx.ntfs_ino;
    if ((base->state & kInodeAttrList) == 0) return fail(kErrNotFound, "Attribute list isn't present.\n");
    if (ctx.al_entry >= base->attr_list_entries.size()) return fail(kErrInvalid);
    const std::size_t index = ctx.al_entry;
    // Copied before the resize, so that the erase below does not depend on the entry still being
    // there to read.
    const std::uint16_t length = base->attr_list_entries[index].length;
    if (resizeList(base, std::int64_t{base->attr_list_size} - length, partition_offset) != 0) return -1;
    const std::size_t at = listEntryOffset(base, index);
    // The entry is cut from a copy, and replaceAttrList then decodes the remaining entries again.
    std::vector<std::uint8_t> list = base->attr_list;
    list.erase(list.begin() + at, list.begin() + at + length);
    if (replaceAttrList(base, std::move(list)) != 0) return -1;
    base->state |= kInodeAttrListDirty;
    return 0;
}

int ntfs_inode_add_attrlist(ntfs_inode* ni, std::int64_t partition_offset) {
    if (ni == nullptr) return fail(kErrInvalid, "Invalid arguments.\n");
    // The scan below covers this one record, so an inode that already has extents would get an
    // incomplete list.
    if ((ni->state & kInodeAttrList) != 0 || ni->nr_extents != 0)
        return fail(kErrExists, "Inode already has got attribute list.\n");
    const std::uint64_t reference = makeReference(ni->mft_no, edit::sequenceNumber(ni->mrec));
    std::vector<std::uint8_t> list;
    auto ctx = ntfs_attr_get_search_ctx(ni, ni->mrec);
    // Type 0 matches every attribute, so the entries come out in the order of the record. All get
    // the same reference, as all still lie in ni's own record.
    while (ntfs_attr_find(0, {}, false, {}, *ctx) == 0) {
        if (edit::attrType(ctx->mrec, ctx->attr) == attr::kAttributeList)
            return fail(kErrIo, "Eeek! Attribute list already present.\n");
        appendEntry(list, ctx->mrec, ctx->attr, reference);
    }
    // Running out of attributes is the normal end of the loop; another reason means the list is
    // incomplete.
    if (g_ntfs_errno != kErrNotFound) return edit::failKeep("Attribute lookup failed.\n");
    if (replaceAttrList(ni, std::move(list)) != 0) return -1;
    // The list must be in place before space is freed: ntfs_attr_record_move_away refuses an inode
    // without this bit, and each move updates an entry.
    ni->state |= kInodeAttrList | kInodeAttrListDirty;
    const auto failAndUndo = [&](const char* message) {
        fslog::LogMessage("%s", message);
        undoAttrList(ni, partition_offset);
        return -1;
    };
    if (edit::freeBytes(ni->mrec) < kListRecordBytes &&
        ntfs_inode_free_space(ni, kListRecordBytes, partition_offset) != 0)
        return failAndUndo("Failed to free space for $ATTRIBUTE_LIST.\n");
    // The record is added with no value, which needs little room, and is then grown to the size of
    // the list.
    if (ntfs_resident_attr_record_add(ni, attr::kAttributeList, {}, {}, 0, 0, partition_offset) < 0)
        return failAndUndo("Couldn't add $ATTRIBUTE_LIST to MFT record.\n");
    ntfs_attr_ptr na = ntfs_attr_open(ni, attr::kAttributeList, {}, partition_offset);
    const char* failure = !na ? "Failed to open just added $ATTRIBUTE_LIST.\n" : nullptr;
    if (na && ntfs_attr_truncate(na.get(), ni->attr_list_size, partition_offset) != 0)
        failure = "Failed to resize just added $ATTRIBUTE_LIST.\n";
    if (failure == nullptr) return 0;
    // The record comes out first, while the list copy is kept, because the undo needs that copy to
    // bring moved attributes back.
    removeListRecord(ni, partition_offset);
    return failAndUndo(failure);
}

// Returns 1 when some attribute lies outside ni's own record, 0 when the list could be dropped,
// and -1 on error.
int ntfs_attrlist_need(ntfs_inode* ni) {
    if (ni == nullptr) return fail(kErrInvalid);
    if ((ni->state & kInodeAttrList) == 0) return fail(kErrInvalid, "Inode haven't got attribute list.\n");
    if (ni->attr_list.empty()) return fail(kErrInvalid, "Corrupt in-memory struct.\n");
    g_ntfs_errno = 0;
    for (const AttributeListEntry& e : ni->attr_list_entries)
        if (recordNumberOf(e.reference) != ni->mft_no) return 1;
    return 0;
}

void ntfs_attrlist_mark_dirty(ntfs_inode* ni) {
    // The dirty bit is kept on the base inode, so an extent may be passed as well.
    if (ni != nullptr) edit::baseOf(ni)->state |= kInodeAttrListDirty;
}

int ntfs_inode_attach_all_extents(ntfs_inode* ni, std::int64_t partition_offset) {
    if (ni == nullptr) return fail(kErrInvalid, "Invalid arguments.\n");
    ntfs_inode* base = edit::baseOf(ni);
    // Without a list no extent is named, so there is nothing to attach and that is a success.
    if ((base->state & kInodeAttrList) == 0) return 0;
    if (base->attr_list.empty()) return fail(kErrInvalid, "Corrupt in-memory struct.\n");
    g_ntfs_errno = 0;
    std::uint64_t previous = base->mft_no;
    // The entries are copied: attaching does not change the list, but keeps it simple to reason about.
    const std::vector<AttributeListEntry> entries = base->attr_list_entries;
    for (const AttributeListEntry& e : entries) {
        const std::uint64_t record = recordNumberOf(e.reference);
        // Only neighbouring repeats are skipped. With base 5 and holders 5, 40, 40, 41, 40, the
        // open is called for 40, 41 and 40 again.
        if (record == base->mft_no || record == previous) continue;
        previous = record;
        // The pointer is only tested; ntfs_attr_record_move_away finds the attached extents
        // through base->extent_nis.
        if (ntfs_extent_inode_open(base, e.reference, partition_offset) == nullptr)
            return edit::failKeep("Couldn't attach extent inode.\n");
    }
    return 0;
}

}  // namespace ntfs
