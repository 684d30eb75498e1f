// The new volume's indexes: index roots, the root directory's single index
// block, entries put in collation order, and the links that name the system
// files in the root directory and in $Extend.
#include <cstring>

#include "format/ntfs/NtfsIndex.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsFormatState.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibIndex.h"
#include "fs/ntfs/NtfsNameConversion.h"

namespace ntfs {

using edit::rd16;
using edit::rd32;
using edit::wr16;
using edit::wr32;

namespace {

// 16 bytes of root fields, 16 of index header and the 16-byte end entry.
constexpr std::uint32_t kIndexRootValueBytes = 48;
constexpr std::uint32_t kEndEntryBytes = 16;
// The end entry plus the 8-byte VCN of its child block.
constexpr std::uint32_t kEndEntryWithChildBytes = 24;
constexpr std::uint8_t kLargeIndex = 1;
constexpr std::size_t kFileNameNameAt = 66;
constexpr std::uint16_t kMaxLinks = 0xFFFF;

std::u16string nameCopy(std::span<const std::uint8_t> key) {
    std::u16string out;
    // The stored length is cut to what the key holds: a 70-byte key that claims 5 characters
    // yields (70 - 66) / 2 = 2. A key shorter than the fixed part yields an empty name.
    const std::size_t len = key.size() < kFileNameNameAt ? 0 : std::min<std::size_t>(key[64], (key.size() - 66) / 2);
    for (std::size_t i = 0; i < len; ++i) out.push_back(static_cast<char16_t>(rd16(key, kFileNameNameAt + 2 * i)));
    return out;
}

// Where a file-name key goes among entries: <0 before, >0 after, 0 the same name.
int orderFileNames(NtfsFormatState& st, std::span<const std::uint8_t> key, std::span<const std::uint8_t> other) {
    const std::u16string a = nameCopy(key), b = nameCopy(other);
    const upcase_table up = edit::upcaseOf(st.vol());
    const int ic = ntfs_names_collate(a.data(), a.size(), b.data(), b.size(), true, up);
    if (ic != 0) return ic;
    // The names are equal apart from case here. If either has a nonzero namespace they count as
    // the same name; only two names of namespace 0 go on to the case-sensitive comparison.
    if (key.size() > 65 && other.size() > 65 && (key[65] != 0 || other[65] != 0)) return 0;
    return ntfs_names_collate(a.data(), a.size(), b.data(), b.size(), false, up);
}

// Finds the slot of `key` among the entries of a node in [at, end); `pos`
// receives the entry before which it goes.
int locateEntry(NtfsFormatState& st, std::span<const std::uint8_t> node, std::size_t at, std::size_t end,
                std::span<const std::uint8_t> key, std::uint32_t indexedType, std::uint32_t rule, std::size_t& pos) {
    while (at + kIndexEntryHeaderBytes <= end) {
        const auto e = decodeIndexEntryHeader(node, at);
        // An entry shorter than its header would stall the walk, and one that passes the end would
        // lead it out of the node.
        if (!e || e->length < kIndexEntryHeaderBytes || at + e->length > end) return fmtres::kInvalid;
        if (e->isLast()) break;
        // The key is cut to the entry's own length, so a wrong key length cannot reach into the
        // next entry.
        const auto other =
            node.subspan(at + kIndexEntryHeaderBytes, std::min<std::size_t>(e->keyLength, e->length - 16));
        // File names need the upcase table; other keys are compared by the collation rule the
        // index root stores.
        const int order =
            indexedType == attr::kFileName ? orderFileNames(st, key, other) : ntfs_fmt_keys_compare(key, other, rule);
        // Keys are unique within an index, so a second equal key is refused rather than placed
        // beside the first.
        if (order == 0) return fmtres::kExists;
        if (order < 0) break;
        at += e->length;
    }
    // Either the first entry that sorts after the key or the end entry, so the end entry stays
    // last.
    pos = at;
    return fmtres::kOk;
}

std::vector<std::uint8_t> fileNameEntry(std::uint64_t reference, std::span<const std::uint8_t> key) {
    // Padded to 8 bytes: a 74-byte key gives 90, rounded to 96. The entry length stores the 96,
    // the key length the unpadded 74. The flags stay zero: not the last entry, no child.
    std::vector<std::uint8_t> e(roundUp8(kIndexEntryHeaderBytes + key.size()), 0);
    edit::wr64(e, 0, static_cast<std::int64_t>(reference));
    wr16(e, 8, static_cast<std::uint16_t>(e.size()));
    wr16(e, 10, static_cast<std::uint16_t>(key.size()));
    std::memcpy(e.data() + kIndexEntryHeaderBytes, key.data(), key.size());
    return e;
}

// The offset of the named attribute of `type` in the record, or nullopt.
std::optional<std::size_t> findNamed(ntfs_inode& rec, std::uint32_t type, std::u16string_view name) {
    ntfs_attr_search_ctx ctx;
    ntfs_attr_init_search_ctx(ctx, &rec, rec.mrec);
    // The name must match as well as the type, since a record can hold several indexes that differ
    // only in name.
    if (ntfs_attr_find(type, name, false, {}, ctx) != 0) return std::nullopt;
    return ctx.attr;
}

void layoutIndexBlock(std::span<std::uint8_t> b) {
    // One update sequence number plus one saved word for each 512 bytes: a 4096-byte block needs
    // 9.
    const std::uint16_t count = static_cast<std::uint16_t>(b.size() < 512 ? 1 : b.size() / 512 + 1);
    // The entries start after the update sequence array, on an 8-byte boundary, counted from the
    // index header. For 9 words: (18 + 23) rounded down to a multiple of 8 is 40, so they begin at
    // byte 64 of the block, past the array's end at 58.
    const std::uint32_t entries = (2u * count + 23u) & ~7u;
    wr32(b, 0, kIndxMagic);
    wr16(b, 4, 40);
    wr16(b, 6, count);
    wr32(b, kIndexBlockHeaderAt, entries);
    // The allocated size, like the other index header offsets, counts from the header and not from
    // the block's start.
    wr32(b, kIndexBlockHeaderAt + 8, static_cast<std::uint32_t>(b.size() - kIndexBlockHeaderAt));
    wr16(b, 40, 1);
}

// The link functions raise the count by one and pass -1 to take it back when a link fails.
int changeLinks(ntfs_inode& rec, int delta) {
    const std::uint16_t links = rd16(rec.mrec, mrec::kLinkCount);
    // One more link would wrap the 16-bit count to zero.
    if (delta > 0 && links == kMaxLinks) return fmtres::kInvalid;
    wr16(rec.mrec, mrec::kLinkCount, static_cast<std::uint16_t>(links + delta));
    return fmtres::kOk;
}

std::vector<std::uint8_t> linkValue(NtfsFormatState& st, ntfs_inode& rec, const FmtLink& link, bool adjust) {
    std::int64_t allocated = link.allocated;
    // Data held in the record has no clusters, so its size rounded up to 8 stands as the allocated
    // size: 37 bytes give 40, and empty data gives 0.
    if (adjust && (link.data_size == 0 || !ntfs_fmt_data_is_nonresident(rec))) allocated = roundUp8(link.data_size);
    return ntfs_fmt_file_name_value(link.parent, ntfs_fmt_record_creation_time(st, rec), allocated, link.data_size,
                                    link.file_attributes, link.name);
}

}  // namespace

int ntfs_names_collate(const char16_t* name1, std::size_t len1, const char16_t* name2, std::size_t len2, bool ic,
                       upcase_table upcase) {
    // Only null pointers are refused; a name of length zero is accepted. The upcase table is
    // required just for the comparison that ignores case.
    if (name1 == nullptr || name2 == nullptr || (ic && upcase.empty())) {
        fslog::LogMessage("ntfs_names_collate received NULL pointer!\n");
        return kCollateError;
    }
    const std::u16string_view a(name1, len1), b(name2, len2);
    if (ic) return ntfs_collate_names_nocheck(a, b, true, upcase);
    // The case-sensitive order has three stages: the names' common length with case ignored, then
    // the shorter name first, then the raw value of the first differing unit. "Ab" and "ab" tie in
    // the first two, and 0x41 < 0x61 puts "Ab" first.
    const std::size_t n = std::min(len1, len2);
    std::size_t skip = 0;
    while (skip + 1 < n && a[skip] == b[skip]) ++skip;
    // The skipped prefix stops one unit short of the common length at the latest, so a unit is
    // left to compare whenever both names have one.
    const int folded = ntfs_collate_names_nocheck(a.substr(skip, n - skip), b.substr(skip, n - skip), true, upcase);
    if (folded != 0) return folded;
    if (len1 != len2) return len1 < len2 ? -1 : 1;
    if (n == 0 || a[skip] == b[skip]) return 0;
    return a[skip] < b[skip] ? -1 : 1;
}

// Returns -1, 0 or 1. Rules that compare only a common prefix fall through to the sizes, where the
// shorter key goes first.
int ntfs_fmt_keys_compare(std::span<const std::uint8_t> key1, std::span<const std::uint8_t> key2, std::uint32_t rule) {
    auto cmp = [](std::uint32_t a, std::uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); };
    const std::size_t n = std::min(key1.size(), key2.size());
    switch (rule) {
        // Reads 4 bytes of each key whatever its size, so both must hold that many; the security
        // hash rule needs 8.
        case collation::kNtofsUlong: return cmp(rd32(key1, 0), rd32(key2, 0));
        case collation::kNtofsSecurityHash:
            // The hash decides first; the security id in the second word separates descriptors
            // whose hashes collide.
            if (const int c = cmp(rd32(key1, 0), rd32(key2, 0)); c != 0) return c;
            return cmp(rd32(key1, 4), rd32(key2, 4));
        case collation::kNtofsUlongs:
            for (std::size_t i = 0; i + 4 <= n; i += 4)
                if (const int c = cmp(rd32(key1, i), rd32(key2, i)); c != 0) return c;
            break;
        case collation::kNtofsSid:
            // An empty span may have a null pointer, which memcmp must not be given even for zero
            // bytes, so that case counts as equal here.
            if (const int c = n == 0 ? 0 : std::memcmp(key1.data(), key2.data(), n); c != 0) return c < 0 ? -1 : 1;
            break;
        // Any other rule calls all keys equal, so locateEntry reports kExists as soon as it meets
        // an entry that is not the last.
        default: return 0;
    }
    return cmp(static_cast<std::uint32_t>(key1.size()), static_cast<std::uint32_t>(key2.size()));
}

// Adds an empty index: a root whose only entry is the end entry, with the header flags zero
// because no index block exists yet.
int ntfs_fmt_add_index_root(NtfsFormatState& st, ntfs_inode& rec, std::u16string_view name, std::uint32_t indexed_type,
                            std::uint32_t rule) {
    if (indexed_type == attr::kFileName && rule != collation::kFileName) return fmtres::kInvalid;
    const ntfs_volume* vol = st.vol();
    const std::uint32_t block = vol->indx_record_size;
    std::uint8_t perBlock = 0;
    // The per-block count is in sectors when the block is smaller than a cluster, else in
    // clusters. A 4096-byte block gives 8 with 8192-byte clusters and 512-byte sectors, but 4 with
    // 1024-byte clusters.
    if (block < vol->cluster_size) {
        if ((block & (block - 1)) != 0 || block < vol->sector_size) return fmtres::kInvalid;
        perBlock = static_cast<std::uint8_t>(block / vol->sector_size);
    } else {
        if (block % vol->cluster_size != 0) return fmtres::kInvalid;
        perBlock = static_cast<std::uint8_t>(block / vol->cluster_size);
    }
    std::vector<std::uint8_t> v(kIndexRootValueBytes, 0);
    wr32(v, 0, indexed_type);
    wr32(v, 4, rule);
    wr32(v, 8, block);
    v[12] = perBlock;
    // These three count from the index header: entries begin at 16, and both the used and the
    // allocated size are 16 + 16 = 32.
    wr32(v, kIndexRootHeaderAt, kEndEntryBytes);
    wr32(v, kIndexRootHeaderAt + 4, 32);
    wr32(v, kIndexRootHeaderAt + 8, 32);
    wr16(v, 32 + 8, kEndEntryBytes);
    wr16(v, 32 + 12, kIndexEntryLast);
    return ntfs_fmt_add_resident_attr(st, rec, attr::kIndexRoot, name, v);
}

// Moves the entries from the root into a new block held in memory, shrinks the root to one end
// entry pointing there, and adds the $BITMAP and $INDEX_ALLOCATION that a large index needs.
// Nothing of the block is written here; ntfs_fmt_write_root_index_block does that.
int ntfs_fmt_upgrade_to_large_index(NtfsFormatState& st, ntfs_inode& rec, std::u16string_view name) {
    const auto found = findNamed(rec, attr::kIndexRoot, name);
    if (!found) return fmtres::kNoIndexRoot;
    if (edit::attrNonResident(rec.mrec, *found) || edit::attrFlags(rec.mrec, *found) != 0) return fmtres::kInvalid;
    // Bit 0 marks the index's first block, VCN 0, as in use.
    const std::uint8_t bit = 1;
    if (const int r = ntfs_fmt_add_bitmap_attr(st, rec, name, std::vector<std::uint8_t>{bit, 0, 0, 0, 0, 0, 0, 0});
        r != 0)
        return r;
    const std::size_t a = *findNamed(rec, attr::kIndexRoot, name);  // the bitmap may have moved it
    const std::span<std::uint8_t> value =
        std::span(rec.mrec).subspan(a + edit::valueOffset(rec.mrec, a), edit::valueLength(rec.mrec, a));
    std::vector<std::uint8_t> block(rd32(value, 8), 0);
    layoutIndexBlock(block);
    // The copied range runs from the first entry to the end of the used part and so takes the end
    // entry along. For an empty root it is 16 bytes, and the block's used size becomes 40 + 16 =
    // 56.
    const std::size_t from = kIndexRootHeaderAt + rd32(value, kIndexRootHeaderAt);
    const std::size_t bytes = kIndexRootHeaderAt + rd32(value, kIndexRootHeaderAt + 4) - from;
    const std::size_t to = kIndexBlockHeaderAt + rd32(block, kIndexBlockHeaderAt);
    if (to + bytes > block.size()) return fmtres::kNoRoom;
    std::memcpy(block.data() + to, value.data() + from, bytes);
    wr32(block, kIndexBlockHeaderAt + 4, static_cast<std::uint32_t>(to - kIndexBlockHeaderAt + bytes));
    // The root keeps one end entry that points at the block (VCN 0).
    const std::uint32_t entries = rd32(value, kIndexRootHeaderAt);
    // With entries at 16 the new value length is 16 + 16 + 24 = 56, 8 more than the empty root
    // had.
    if (ntfs_resident_attr_value_resize(rec.mrec, a, kIndexRootHeaderAt + entries + kEndEntryWithChildBytes) != 0)
        return -g_ntfs_errno;
    // Taken anew after the resize: the earlier view has the old length and would not cover the
    // longer end entry.
    const std::span<std::uint8_t> root =
        std::span(rec.mrec).subspan(a + edit::valueOffset(rec.mrec, a), edit::valueLength(rec.mrec, a));
    const std::size_t end = kIndexRootHeaderAt + entries;
    // The zeroed last 8 bytes are the child's VCN, so they point at block 0 without being written
    // again.
    std::memset(root.data() + end, 0, kEndEntryWithChildBytes);
    wr16(root, end + 8, kEndEntryWithChildBytes);
    wr16(root, end + 12, kIndexEntryLast | kIndexEntryHasChild);
    wr32(root, kIndexRootHeaderAt + 4, entries + kEndEntryWithChildBytes);
    wr32(root, kIndexRootHeaderAt + 8, entries + kEndEntryWithChildBytes);
    root[kIndexRootHeaderAt + 12] = kLargeIndex;
    // The block reaches the disk last, once every entry is in it.
    const int r =
        ntfs_fmt_add_nonresident_attr(st, rec, attr::kIndexAllocation, name, block,
                                      static_cast<std::int64_t>(block.size()), nullptr, FmtWriteMode::Deferred);
    // Kept for the whole format, since ntfs_fmt_link_in_root inserts into this copy. There is one
    // such field, so it can hold the block of only one large index at a time.
    if (r == fmtres::kOk) st.fmt_root_index_block = std::move(block);
    return r;
}

// Inserts a file-name entry in order. It works on the block as laid out in memory, before the
// fixups replace the last word of each 512 bytes, and changes nothing unless the entry fits.
int ntfs_fmt_index_block_insert(NtfsFormatState& st, std::span<std::uint8_t> block, std::uint64_t reference,
                                std::span<const std::uint8_t> key) {
    const std::size_t first = kIndexBlockHeaderAt + rd32(block, kIndexBlockHeaderAt);
    const std::uint32_t length = rd32(block, kIndexBlockHeaderAt + 4);
    const std::uint32_t allocated = rd32(block, kIndexBlockHeaderAt + 8);
    const std::size_t end = kIndexBlockHeaderAt + length;
    if (end > block.size()) return fmtres::kInvalid;
    std::size_t pos = 0;
    if (const int r = locateEntry(st, block, first, end, key, attr::kFileName, collation::kFileName, pos); r != 0)
        return r;
    const std::vector<std::uint8_t> entry = fileNameEntry(reference, key);
    // Summed in 64 bits so it cannot wrap. Blocks are not split: when this one is full the link
    // fails.
    if (std::uint64_t{length} + entry.size() > allocated) return fmtres::kNoRoom;
    // Moves the tail up, end entry included. In an empty block with 56 bytes used, a 96-byte entry
    // makes the used size 152.
    std::memmove(block.data() + pos + entry.size(), block.data() + pos, end - pos);
    std::memcpy(block.data() + pos, entry.data(), entry.size());
    wr32(block, kIndexBlockHeaderAt + 4, length + static_cast<std::uint32_t>(entry.size()));
    return fmtres::kOk;
}

int ntfs_fmt_index_root_insert(NtfsFormatState& st, std::span<const std::uint8_t> entry, ntfs_inode& rec,
                               std::u16string_view name, std::uint32_t indexed_type) {
    // Zero stands for an index over something other than an attribute; its keys are ordered by the
    // rule at offset 4 of the root's value.
    if (indexed_type != attr::kFileName && indexed_type != 0) return fmtres::kInvalid;
    const auto found = findNamed(rec, attr::kIndexRoot, name);
    if (!found) return fmtres::kExists;
    const std::size_t a = *found;
    const edit::Record m = rec.mrec;
    const std::size_t v = a + edit::valueOffset(m, a);
    const auto e = decodeIndexEntryHeader(entry, 0);
    if (!e) return fmtres::kInvalid;
    const auto key = entry.subspan(kIndexEntryHeaderBytes, std::min<std::size_t>(e->keyLength, entry.size() - 16));
    // Both bounds are offsets in the whole record, not in the value, so the position locateEntry
    // finds can be used on the record directly.
    const std::size_t first = v + kIndexRootHeaderAt + rd32(m, v + kIndexRootHeaderAt);
    const std::size_t end = v + kIndexRootHeaderAt + rd32(m, v + kIndexRootHeaderAt + 4);
    std::size_t pos = 0;
    if (const int r = locateEntry(st, m, first, end, key, indexed_type, rd32(m, v + 4), pos); r != 0) return r;
    const std::uint32_t size = static_cast<std::uint32_t>(entry.size());
    const std::uint32_t used = edit::bytesInUse(m);
    // The root is resident, so its limit is the free space of the record, shared with the other
    // attributes.
    if (std::uint64_t{used} + size > edit::bytesAllocated(m)) return fmtres::kNoRoom;
    // Moves everything up to the record's used end, so the attributes behind the index root shift
    // along with its later entries.
    std::memmove(m.data() + pos + size, m.data() + pos, used - pos);
    std::memcpy(m.data() + pos, entry.data(), size);
    // Five sizes grow by the same amount: the record's, the attribute's, its value's and the index
    // header's used and allocated sizes. If one were left out, walking the attributes or entries
    // would go wrong. The entry's size must be a multiple of 8 to keep later attributes aligned.
    wr32(m, mrec::kBytesInUse, used + size);
    wr32(m, a + afield::kLength, edit::attrLength(m, a) + size);
    wr32(m, a + afield::kValueLength, edit::valueLength(m, a) + size);
    wr32(m, v + kIndexRootHeaderAt + 4, rd32(m, v + kIndexRootHeaderAt + 4) + size);
    wr32(m, v + kIndexRootHeaderAt + 8, rd32(m, v + kIndexRootHeaderAt + 8) + size);
    return fmtres::kOk;
}

// Needs the root directory's block, so ntfs_fmt_upgrade_to_large_index must have run first. The
// same value goes into the record as $FILE_NAME and into the block as the key.
int ntfs_fmt_link_in_root(NtfsFormatState& st, ntfs_inode& rec, const FmtLink& link) {
    if (link.name.empty()) return fmtres::kInvalid;
    if (link.name.size() > kMaxNtfsNameChars) return fmtres::kNameTooLong;
    const std::vector<std::uint8_t> value = linkValue(st, rec, link, true);
    if (changeLinks(rec, 1) != 0) return fmtres::kInvalid;
    int r = ntfs_fmt_add_resident_attr(st, rec, attr::kFileName, {}, value);
    if (r == fmtres::kOk) r = ntfs_fmt_index_block_insert(st, st.fmt_root_index_block, link.reference, value);
    // The count was raised before the name was added, so a failed link takes it back.
    if (r != fmtres::kOk) changeLinks(rec, -1);
    return r;
}

// Here the entry goes into the index root inside the $Extend record itself, so the number of names
// is bounded by that record's space. The link's allocated size is stored as given.
int ntfs_fmt_link_in_extend(NtfsFormatState& st, ntfs_inode& extend, ntfs_inode& rec, const FmtLink& link) {
    if (link.name.empty()) return fmtres::kInvalid;
    if (link.name.size() > kMaxNtfsNameChars) return fmtres::kNameTooLong;
    const std::vector<std::uint8_t> value = linkValue(st, rec, link, false);
    if (changeLinks(rec, 1) != 0) return fmtres::kInvalid;
    int r = ntfs_fmt_add_resident_attr(st, rec, attr::kFileName, {}, value);
    if (r == fmtres::kOk)
        r = ntfs_fmt_index_root_insert(st, fileNameEntry(link.reference, value), extend, u"$I30", attr::kFileName);
    if (r != fmtres::kOk) changeLinks(rec, -1);
    return r;
}

// Returns 1 when written and 0 on failure, unlike the result codes of the functions above. Run it
// after the last link into the root directory, since later inserts would change only the memory
// copy.
int ntfs_fmt_write_root_index_block(NtfsFormatState& st, ntfs_inode& root, std::u16string_view name) {
    ntfs_attr_search_ctx ctx;
    ntfs_attr_init_search_ctx(ctx, &root, root.mrec);
    if (ntfs_attr_find(attr::kIndexAllocation, name, false, {}, ctx) != 0) return 0;
    const auto a = ntfs_attr_current(ctx);
    if (!a || !a->nonResident || a->initializedSize < 10U) return 0;
    const auto rl = ntfs_runpairs_to_runlist(st.vol(), *a, nullptr);
    std::span<std::uint8_t> block = st.fmt_root_index_block;
    // The update sequence number must replace the last word of each 512 bytes before the write, or
    // readers would reject the block as torn.
    if (!rl || block.empty() || ntfs_mst_pre_write_fixup(block) != 0) return 0;
    const auto size = static_cast<std::int64_t>(block.size());
    const std::int64_t put = ntfs_fmt_runlist_write(st, *rl, block, size, FmtWriteMode::Data);
    // Puts the saved words back, whether or not the write succeeded, so the memory copy is usable
    // again.
    ntfs_mst_post_write_fixup(block);
    return put >= size ? 1 : 0;
}

}  // namespace ntfs
