// Attribute search within one record and through an inode's attribute list.
#include <algorithm>
#include <cstring>

#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

namespace {

// Finds attributes inside one MFT record or, for an inode with an attribute list, across its base
// and extent records. ntfs_attr_lookup picks ntfs_attr_find, which scans a record, or
// ntfs_external_attr_find, which walks the list entries and enters the record each one names. The
// position lives in the search context, so calling again with the same context continues after the
// last hit until it is reinitialised. The compare helpers rely on sorted order: Next means go on,
// NotFound means the place has been passed. Failures return -1 with the reason in g_ntfs_errno.
enum class Step { Found, NotFound, Next, Corrupt };

std::size_t firstAttributeOffset(std::span<const std::uint8_t> mrec) { return platform::le16(mrec, 0x14).value_or(0); }

// The part of a record that attributes may occupy: its allocated size, never
// more than the buffer.
std::span<const std::uint8_t> attributeArea(std::span<const std::uint8_t> mrec) {
    // An unreadable size counts as 0, which leaves an empty area, and scans of it report
    // corruption.
    const std::uint32_t allocated = platform::le32(mrec, 0x1C).value_or(0);
    return mrec.first(std::min<std::size_t>(allocated, mrec.size()));
}

// Without an inode or volume the table is empty, which ntfs_attr_lookup refuses for named
// searches. The length is the smaller of the two sizes, so it stays within the stored table.
upcase_table upcaseOf(const ntfs_inode* ni) {
    if (ni == nullptr || ni->vol == nullptr) return {};
    return {ni->vol->upcase.data(), std::min<std::size_t>(ni->vol->upcase.size(), ni->vol->upcase_len)};
}

// Named-search ordering of a record's (or list entry's) name against the wanted one.
Step compareNames(std::u16string_view wanted, std::u16string_view found, bool ic, upcase_table upcase) {
    if (ntfs_names_are_equal(wanted, found, ic, upcase)) return Step::Found;
    // Names are ordered without regard to case first, and case breaks a tie. A case-sensitive
    // search for "abc" that meets "ABC" therefore gets its direction from the second call.
    int order = ntfs_collate_names_nocheck(wanted, found, true, upcase);
    if (order == 0) order = ntfs_collate_names_nocheck(wanted, found, false, upcase);
    // The wanted name sorts before the one found, so it cannot follow later among names of this
    // type.
    if (order < 0) return Step::NotFound;
    return order > 0 ? Step::Next : Step::Found;
}

// Orders values by their common prefix, then by length: wanted {1, 2} against {1, 2, 3} is
// NotFound, the reverse is Next. A non-resident attribute has no value in the record to compare
// and is stepped over.
Step compareValues(std::span<const std::uint8_t> wanted, const Attribute& a) {
    if (a.nonResident) return Step::Next;
    const std::size_t n = std::min(wanted.size(), a.value.size());
    const int order = n == 0 ? 0 : std::memcmp(wanted.data(), a.value.data(), n);
    if (order == 0) {
        if (wanted.size() == a.value.size()) return Step::Found;
        return wanted.size() < a.value.size() ? Step::NotFound : Step::Next;
    }
    return order < 0 ? Step::NotFound : Step::Next;
}

Step matchAttribute(const Attribute& a, std::uint32_t type, std::u16string_view name, bool ic,
                    std::span<const std::uint8_t> val, upcase_table upcase) {
    // Type 0 is an enumeration and accepts any attribute, without looking at name or value.
    if (type == 0) return Step::Found;
    if (a.type > type) return Step::NotFound;
    if (a.type != type) return Step::Next;
    const std::u16string found = utf16FromBytes(a.name);
    if (!name.empty()) {
        const Step s = compareNames(name, found, ic, upcase);
        if (s != Step::Found) return s;
    } else if (!found.empty()) {
        // An empty name asks for the unnamed attribute, which sorts before the named ones of its
        // type, so meeting a named one ends the search.
        return Step::NotFound;
    }
    return val.empty() ? Step::Found : compareValues(val, a);
}

int corrupt() {
    fslog::LogMessage("ntfs attr find : File is corrupt. " FSLOG_CHECK_ADVICE);
    g_ntfs_errno = kErrIo;
    return -1;
}

// Leaves the base_* fields alone; they are what backToBase uses to return from an extent record.
void switchTo(ntfs_attr_search_ctx& ctx, ntfs_inode* ni) {
    ctx.ntfs_ino = ni;
    ctx.mrec = ni->mrec;
    ctx.attr = firstAttributeOffset(ctx.mrec);
}

void backToBase(ntfs_attr_search_ctx& ctx) {
    if (ctx.base_ntfs_ino == nullptr || ctx.ntfs_ino == ctx.base_ntfs_ino) return;
    ctx.ntfs_ino = ctx.base_ntfs_ino;
    ctx.mrec = ctx.base_mrec;
    ctx.attr = ctx.base_attr;
}

// Scans the record the context stands in for the attribute `e` names.
Step findListedAttribute(ntfs_attr_search_ctx& ctx, const AttributeListEntry& e) {
    const auto area = attributeArea(ctx.mrec);
    std::size_t offset = ctx.attr;
    for (;;) {
        std::optional<Attribute> a;
        if (offset >= area.size()) return Step::Corrupt;
        if (decodeAttribute(area, offset, a) != Fault::None) return Step::Corrupt;
        if (!a) return Step::Next;  // end marker: the entry is not here
        // The instance number identifies the attribute within its record. Type and name must then
        // agree with the list entry, or list and record contradict each other.
        if (a->instance == e.instance) {
            if (a->type != e.type || utf16FromBytes(a->name) != utf16FromBytes(e.name)) return Step::Corrupt;
            ctx.attr = offset;
            return Step::Found;
        }
        offset += a->length;
    }
}

// Puts the context into the record that holds `e`.
Step enterRecordOf(ntfs_attr_search_ctx& ctx, const AttributeListEntry& e, std::int64_t partition_offset) {
    const std::uint64_t number = recordNumberOf(e.reference);
    ntfs_inode* base = ctx.base_ntfs_ino;
    if (number == ctx.ntfs_ino->mft_no) {
        const auto header = decodeRecordHeader(ctx.mrec);
        // A reference with sequence number 0 is taken without the check; otherwise a mismatch
        // means the record has been reused since the entry was written.
        if (sequenceOf(e.reference) != 0 && header && sequenceOf(e.reference) != header->sequenceNumber)
            return Step::Corrupt;
        ctx.attr = firstAttributeOffset(ctx.mrec);
        return Step::Found;
    }
    if (number == base->mft_no) {
        ctx.ntfs_ino = base;
        // The saved base_mrec is used rather than the inode's own buffer, because the context may
        // have been set up with a separate record.
        ctx.mrec = ctx.base_mrec;
        ctx.attr = firstAttributeOffset(ctx.mrec);
        return Step::Found;
    }
    ntfs_inode* extent = ntfs_extent_inode_open(base, e.reference, partition_offset);
    if (extent == nullptr) {
        fslog::LogMessage("Failed to map extent inode.");
        return Step::Corrupt;
    }
    switchTo(ctx, extent);
    return Step::Found;
}

// Compares the raw name bytes and is therefore case-sensitive.
bool sameName(const AttributeListEntry& a, const AttributeListEntry& b) {
    return a.name.size() == b.name.size() && std::equal(a.name.begin(), a.name.end(), b.name.begin());
}

// The list entry that an enumeration reaches right after the list's own
// position: the attribute list attribute itself is returned there.
int returnListAttribute(ntfs_attr_search_ctx& ctx, std::size_t entry) {
    ntfs_inode* base = ctx.base_ntfs_ino;
    ctx.ntfs_ino = base;
    ctx.mrec = ctx.base_mrec;
    ctx.attr = firstAttributeOffset(ctx.mrec);
    // Makes ntfs_attr_find examine the first attribute instead of stepping past it.
    ctx.is_first = 1;
    if (ntfs_attr_find(attr::kAttributeList, {}, true, {}, ctx) != 0) {
        if (g_ntfs_errno == kErrNotFound) g_ntfs_errno = kErrInvalid;
        return -1;
    }
    ctx.base_attr = ctx.attr;
    // The entry at this index has not been returned yet. Storing it together with is_first = 1
    // makes the next call resume at it rather than after it.
    ctx.al_entry = entry;
    ctx.is_first = 1;
    return 0;
}

// Ends a list search without a hit, returning -1 with the context in the base record. For type 0
// or the end type it stands on the end marker; otherwise it stands where the record scan for the
// attribute gave up.
int listNotFound(std::uint32_t type, std::u16string_view name, bool ic, std::span<const std::uint8_t> val,
                 ntfs_attr_search_ctx& ctx) {
    if (type == 0 || type == attr::kEnd) {
        ntfs_attr_reinit_search_ctx(ctx);
        return ntfs_attr_find(attr::kEnd, {}, false, {}, ctx);
    }
    ntfs_inode* base = ctx.base_ntfs_ino;
    // Initialising resets the whole context, so the list position is carried across by hand.
    const std::size_t entry = ctx.al_entry;
    ntfs_attr_init_search_ctx(ctx, base, ctx.base_mrec);
    ctx.al_entry = entry;
    // Runs past matches in the base record until the scan fails; that last failure also sets the
    // error code the caller sees.
    while (ntfs_attr_find(type, name, ic, val, ctx) == 0) {}
    return -1;
}

}  // namespace

// Either an inode or a record is enough; with neither the result is null and kErrInvalid. The
// caller owns the context.
ntfs_attr_search_ctx_ptr ntfs_attr_get_search_ctx(ntfs_inode* ni, std::span<std::uint8_t> mrec) {
    if (ni == nullptr && mrec.empty()) {
        g_ntfs_errno = kErrInvalid;
        return nullptr;
    }
    auto ctx = std::make_unique<ntfs_attr_search_ctx>();
    ntfs_attr_init_search_ctx(*ctx, ni, mrec);
    return ctx;
}

void ntfs_attr_init_search_ctx(ntfs_attr_search_ctx& ctx, ntfs_inode* ni, std::span<std::uint8_t> mrec) {
    ctx = ntfs_attr_search_ctx{};
    // A record passed in takes precedence over the inode's own. The context keeps a span, not a
    // copy, so the buffer must outlive it.
    ctx.mrec = !mrec.empty() ? mrec : (ni != nullptr ? std::span<std::uint8_t>(ni->mrec) : mrec);
    ctx.attr = firstAttributeOffset(ctx.mrec);
    ctx.is_first = 1;
    ctx.ntfs_ino = ni;
}

void ntfs_attr_reinit_search_ctx(ntfs_attr_search_ctx& ctx) {
    if (ctx.base_ntfs_ino == nullptr) {
        ctx.is_first = 1;
        ctx.attr = firstAttributeOffset(ctx.mrec);
        ctx.al_entry = kNoListEntry;
        return;
    }
    // After a list search the context may stand in an extent record, so it is rebuilt from the
    // saved base inode and record.
    ntfs_inode* base = ctx.base_ntfs_ino;
    const auto mrec = ctx.base_mrec;
    ntfs_attr_init_search_ctx(ctx, base, mrec);
}

// Decodes afresh at the context's position. The result is empty both for damaged data and at the
// end marker.
std::optional<Attribute> ntfs_attr_current(const ntfs_attr_search_ctx& ctx) {
    std::optional<Attribute> a;
    if (decodeAttribute(attributeArea(ctx.mrec), ctx.attr, a) != Fault::None) return std::nullopt;
    return a;
}

// Entry point for both kinds of search. lowest_vcn and partition_offset matter only on the
// attribute list path; the scan of a single record does not take them.
int ntfs_attr_lookup(std::uint32_t type, std::u16string_view name, bool ic, std::int64_t lowest_vcn,
                     std::span<const std::uint8_t> val, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    if (ctx.mrec.empty() || (!name.empty() && (ctx.ntfs_ino == nullptr || upcaseOf(ctx.ntfs_ino).empty()))) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    // The attribute list flag is read from the base inode, since the context may currently stand
    // in an extent.
    const ntfs_inode* base = ctx.base_ntfs_ino != nullptr ? ctx.base_ntfs_ino : ctx.ntfs_ino;
    if (base != nullptr && (base->state & kInodeAttrList) != 0 && type != attr::kAttributeList)
        return ntfs_external_attr_find(type, name, ic, lowest_vcn, val, ctx, partition_offset);
    return ntfs_attr_find(type, name, ic, val, ctx);
}

int ntfs_attr_find(std::uint32_t type, std::u16string_view name, bool ic, std::span<const std::uint8_t> val,
                   ntfs_attr_search_ctx& ctx) {
    if (!name.empty() && ctx.ntfs_ino == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    const upcase_table upcase = upcaseOf(ctx.ntfs_ino);
    const auto area = attributeArea(ctx.mrec);
    std::size_t offset = ctx.attr;
    // A fresh context examines the attribute it stands on; a used one first steps over the
    // attribute returned last time.
    if (ctx.is_first) {
        ctx.is_first = 0;
    } else {
        std::optional<Attribute> current;
        if (decodeAttribute(area, offset, current) != Fault::None || !current) return corrupt();
        offset += current->length;
    }
    for (;;) {
        if (offset + 4 > area.size()) return corrupt();
        // Stored before the tests, so a failed search leaves the context where the attribute would
        // belong. Looking for type 0x80 and meeting 0x90 stops on the 0x90 attribute.
        ctx.attr = offset;
        const std::uint32_t found = *platform::le32(area, offset);
        if (found == attr::kEnd || (type != 0 && found > type)) {
            g_ntfs_errno = kErrNotFound;
            return -1;
        }
        std::optional<Attribute> a;
        if (decodeAttribute(area, offset, a) != Fault::None || !a) return corrupt();
        switch (matchAttribute(*a, type, name, ic, val, upcase)) {
            case Step::Found: return 0;
            case Step::NotFound: g_ntfs_errno = kErrNotFound; return -1;
            default: break;
        }
        offset += a->length;
    }
}

int ntfs_external_attr_find(std::uint32_t type, std::u16string_view name, bool ic, std::int64_t lowest_vcn,
                            std::span<const std::uint8_t> val, ntfs_attr_search_ctx& ctx,
                            std::int64_t partition_offset) {
    if (ctx.base_ntfs_ino == nullptr) {
        ctx.base_ntfs_ino = ctx.ntfs_ino;
        ctx.base_mrec = ctx.mrec;
    }
    // Remembers the position in the base record, for backToBase to restore if a later entry proves
    // corrupt.
    if (ctx.ntfs_ino == ctx.base_ntfs_ino) ctx.base_attr = ctx.attr;
    if (type == attr::kEnd) return listNotFound(type, name, ic, val, ctx);
    const auto& entries = ctx.base_ntfs_ino->attr_list_entries;
    const upcase_table upcase = upcaseOf(ctx.base_ntfs_ino);
    const bool firstSearch = ctx.al_entry == kNoListEntry;
    // A search that resumes at the current entry (right after the attribute
    // list itself was returned) takes no step: it must not return the list
    // a second time.
    const bool resumes = !firstSearch && ctx.is_first != 0;
    // A first search starts at 0, one that returned entry 3 goes on at 4, and one that just
    // returned the list itself resumes at the stored entry.
    std::size_t index = firstSearch ? 0 : (resumes ? ctx.al_entry : ctx.al_entry + 1);
    ctx.is_first = 0;
    if (type == 0 && index < entries.size()) {
        // The list has no entry of its own here, so an enumeration inserts it in type order. With
        // entry types 0x10, 0x30 and 0x80, the second call sees 0x10 behind it and 0x30 ahead and
        // returns the list; the third returns 0x30.
        const bool startsAbove = firstSearch && entries[index].type > attr::kAttributeList;
        const bool stepsOver = !firstSearch && !resumes && index > 0 &&
                               entries[index - 1].type < attr::kAttributeList &&
                               entries[index].type > attr::kAttributeList;
        if (startsAbove || stepsOver) {
            if (!name.empty() || !val.empty() || lowest_vcn != 0) {
                g_ntfs_errno = kErrInvalid;
                return -1;
            }
            return returnListAttribute(ctx, index);
        }
    }
    for (; index < entries.size(); ++index) {
        const AttributeListEntry& e = entries[index];
        ctx.al_entry = index;
        if (type != 0) {
            if (e.type > type) break;
            if (e.type != type) continue;
            const std::u16string entryName = utf16FromBytes(e.name);
            if (!name.empty()) {
                const Step s = compareNames(name, entryName, ic, upcase);
                if (s == Step::NotFound) break;
                if (s == Step::Next) continue;
            } else if (!entryName.empty()) {
                break;
            }
            if (lowest_vcn != 0 && index + 1 < entries.size()) {
                const AttributeListEntry& n = entries[index + 1];
                // Skips ahead while the next entry belongs to the same attribute and starts at or
                // before the wanted VCN. With extents starting at 0, 100 and 200 and lowest_vcn
                // 150, the entry for 100 is used.
                if (static_cast<std::int64_t>(n.lowestVcn) <= lowest_vcn && n.type == e.type && sameName(n, e))
                    continue;
            }
        }
        Step s = enterRecordOf(ctx, e, partition_offset);
        if (s == Step::Found) s = findListedAttribute(ctx, e);
        if (s == Step::Corrupt) {
            // Leaves a failed extent record so that the context stands in the base record again.
            backToBase(ctx);
            g_ntfs_errno = kErrIo;
            return -1;
        }
        if (s == Step::Found) {
            std::optional<Attribute> a = ntfs_attr_current(ctx);
            // An attribute whose value differs does not end the search; the loop goes on with the
            // next entry.
            if (val.empty() || (a && compareValues(val, *a) == Step::Found)) return 0;
        }
    }
    return listNotFound(type, name, ic, val, ctx);
}

}  // namespace ntfs
