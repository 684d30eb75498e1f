// Writing an inode back: its dirty bits, its times, its standard information,
// the copies of its file names in the parent folders' indexes, its attribute
// list, its own record and its extent records.
#include <array>
#include <ctime>

#include "format/ntfs/NtfsRecord.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibIndex.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsLibWriteInternal.h"

namespace ntfs {

namespace {

using edit::fail;

// This is the stored time for second 0 of the inode's clock, in units of 100 ns. Adding
// kTicksPerSecond moves it on by one second.
constexpr std::int64_t kNtfsEpochOffset = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::uint64_t kRootFolder = 5;
constexpr std::uint64_t kFirstUserRecord = 16;
// File-attribute bits an index copy takes from the inode: all of the low 15
// but 0x0008 and 0x0040.
constexpr std::uint32_t kIndexedAttributes = 0x7FB7;
// These offsets count from the start of the attribute's value, not of the record. Four times of 8
// bytes fill 0x00 to 0x1F, so the attributes follow at 0x20.
constexpr std::size_t kStdInfoTimes = 0x00, kStdInfoAttributes = 0x20;
// The index key has the layout of the $FILE_NAME value, so these offsets serve for editing the key
// in place.
constexpr std::size_t kFileNameTimes = 0x08, kFileNameAllocated = 0x28, kFileNameDataSize = 0x30,
                      kFileNameAttributes = 0x38;

// ntfs_extent_inode_open sets -1 as the mark of an extent; a base holds the size of its extent_nis
// there.
bool isExtent(const ntfs_inode* ni) { return ni->nr_extents == -1; }
bool inUse(const ntfs_inode* ni) { return (edit::rd16(ni->mrec, mrec::kFlags) & kRecordInUse) != 0; }

// The order matches the four stored times, since timesToStore pairs them by index alone.
std::array<std::uint32_t, 4> inodeTimes(const ntfs_inode* ni) {
    return {ni->creation_time, ni->last_data_change_time, ni->last_mft_change_time, ni->last_access_time};
}

// The four times to store: a stored time whose seconds still match the
// inode's keeps its full precision (and its date past 2038); a changed one
// takes the inode's.
std::array<std::int64_t, 4> timesToStore(const ntfs_inode* ni, std::span<const std::int64_t, 4> stored) {
    const auto times = inodeTimes(ni);
    std::array<std::int64_t, 4> out{};
    // The inode's 32-bit seconds are taken as signed when they are stored: 0xFFFFFFFF becomes -1,
    // one second before 1970, and not a date in 2106.
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = ntfs2utc(stored[i]) == times[i] ? stored[i] : utc2ntfs(static_cast<std::int32_t>(times[i]));
    return out;
}

void logRecordSyncFailure(std::uint64_t mft_no) {
    // The record number is the index, so records 0 to 11 are logged by name and those from 12 on
    // get the general message.
    static const char* const kSystemFiles[] = {"$MFT",    "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "$Root",
                                               "$Bitmap", "$Boot",    "$BadClus", "$Secure", "$UpCase",  "$Extend"};
    if (mft_no < std::size(kSystemFiles))
        fslog::LogMessage("MFT record %s(#%llu) sync failed.\n", kSystemFiles[mft_no],
                          static_cast<unsigned long long>(mft_no));
    else fslog::LogMessage("Base MFT record sync failed.\n");
}

// The first significant failure wins: an I/O failure over anything else,
// anything else as "busy".
void noteFailure(int& err, int code) {
    // With err at kErrBusy, a later kErrIo replaces it; with err at kErrIO, a later code of
    // another kind changes nothing. Call it only after a failure, because a code of 0 would be
    // recorded as busy.
    if (err == 0 || code == kErrIo) err = code == kErrIo ? kErrIo : kErrBusy;
}

// Updates the index entry of one $FILE_NAME value in the index of `dir`.
int updateIndexEntry(ntfs_inode* ni, ntfs_inode* dir, std::span<const std::uint8_t> value,
                     std::span<const std::int64_t, 4> times, std::int64_t partition_offset) {
    auto ictx = ntfs_index_ctx_get(dir, u"$I30");
    if (!ictx) return -1;
    // A name that its parent's index does not hold means damage, so "not found" becomes an I/O
    // error. The code is taken before the context is put, as that call may set g_ntfs_errno
    // itself.
    if (ntfs_index_lookup(value, *ictx, partition_offset) != 0) {
        const int code = g_ntfs_errno == kErrNotFound ? kErrIo : g_ntfs_errno;
        ntfs_index_ctx_put(ictx, partition_offset);
        return fail(code);
    }
    // The key is a view into memory the context holds, so all edits must come before
    // ntfs_index_ctx_put frees it. The name in the key stays as it is, which keeps the entry's
    // place in the tree valid.
    const std::span<std::uint8_t> key = ictx->data;
    const std::uint32_t old = edit::rd32(key, kFileNameAttributes);
    // Bits outside the mask keep the value the index had: an old 0x10000020 with inode flags 0x21
    // gives 0x10000021.
    edit::wr32(key, kFileNameAttributes, (old & ~kIndexedAttributes) | (ni->flags & kIndexedAttributes));
    edit::wr64(key, kFileNameAllocated, ni->allocated_size);
    edit::wr64(key, kFileNameDataSize, ni->data_size);
    for (std::size_t i = 0; i < 4; ++i) edit::wr64(key, kFileNameTimes + 8 * i, times[i]);
    ntfs_index_entry_mark_dirty(*ictx);
    return ntfs_index_ctx_put(ictx, partition_offset);
}

// The times of $STANDARD_INFORMATION as stored in ni's record.
bool storedTimes(ntfs_inode* ni, std::array<std::int64_t, 4>& out, std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(ni);
    if (ntfs_attr_lookup(attr::kStandardInformation, {}, false, 0, {}, *ctx, partition_offset) != 0) return false;
    const auto a = ntfs_attr_current(*ctx);
    // The four times take 32 bytes, so this check covers the reads up to offset 31 below.
    if (!a || a->nonResident || a->value.size() < 0x20) return false;
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::int64_t>(*platform::le64(a->value, 8 * i));
    return true;
}

// The caller has already cleared the list's dirty bit, so every failing path ends by setting it
// again. The outcome reaches ntfs_inode_sync through err, as the return value is not used there.
int syncAttributeList(ntfs_inode* ni, int& err, std::int64_t partition_offset) {
    ntfs_attr_ptr na = ntfs_attr_open(ni, attr::kAttributeList, {}, partition_offset);
    const char* failure = nullptr;
    if (!na) {
        // After an earlier failure, a new one is noted and logged only if it is an I/O error.
        if (err == 0 || g_ntfs_errno == kErrIo) {
            noteFailure(err, g_ntfs_errno);
            failure = "Attribute list sync failed (open failed).\n";
        }
    } else if (na->data_size != ni->attr_list_size) {
        // The write below goes over the existing value without resizing it, so the attribute must
        // already have the size of the list in memory.
        err = kErrIo;
        failure = "Attribute list sync failed (invalid failed).\n";
    } else if (ntfs_attr_pwrite(na.get(), 0, ni->attr_list_size, ni->attr_list.data(), partition_offset) !=
               ni->attr_list_size) {
        if (err == 0 || g_ntfs_errno == kErrIo) {
            noteFailure(err, g_ntfs_errno);
            failure = "Attribute list sync failed (invalid failed).\n";
        }
    } else {
        return 0;
    }
    if (failure != nullptr) fslog::LogMessage("%s", failure);
    ni->state |= kInodeAttrListDirty;
    return -1;
}

// The bit is cleared before the write is tried. A caller that gets 1 therefore has to set it again
// if the write fails, or the change would be forgotten.
int testAndClear(ntfs_inode* ni, std::uint32_t bit) {
    const bool set = (ni->state & bit) != 0;
    ni->state &= ~bit;
    return set ? 1 : 0;
}

}  // namespace

// The flags are also copied into the index entries, so a real change marks the file names dirty
// too. An unchanged state returns early and causes no write.
void markFileSparse(ntfs_inode* ni, bool sparse) {
    const std::uint32_t flags = sparse ? ni->flags | fileattr::kSparseFile : ni->flags & ~fileattr::kSparseFile;
    if (flags == ni->flags) return;
    ni->flags = flags;
    ni->state |= kInodeFileNameDirty;
    ntfs_inode_mark_dirty(ni);
}

void ntfs_inode_mark_dirty(ntfs_inode* ni) {
    if (ni == nullptr) return;
    ni->state |= kInodeDirty;
    // ntfs_inode_close looks at the base's own bits to decide whether to sync, and the base's sync
    // is what walks the extents.
    if (isExtent(ni) && ni->base_ni != nullptr) ni->base_ni->state |= kInodeDirty;
}

int ninode_test_and_clear_dirty(ntfs_inode* ni) { return testAndClear(ni, kInodeDirty); }
int ninode_test_and_clear_attrlist_dirty(ntfs_inode* ni) { return testAndClear(ni, kInodeAttrListDirty); }
int ninode_test_and_clear_filename_dirty(ntfs_inode* ni) { return testAndClear(ni, kInodeFileNameDirty); }

void ntfs_inode_update_time(ntfs_inode* ni) {
    // no_atime holds back all three times here, not just the access time.
    if (ni == nullptr || ni->vol == nullptr || ni->vol->read_only || ni->vol->no_atime) return;
    // Records 0 to 15 keep their times, except the root folder: 4 returns here, while 5 and 16 go
    // on.
    if (ni->mft_no < kFirstUserRecord && ni->mft_no != kRootFolder) return;
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    ni->last_data_change_time = ni->last_mft_change_time = ni->last_access_time = now;
    ni->state |= kInodeFileNameDirty | kInodeDirty;
}

// For example, 1 gives 116444736010000000.
std::int64_t utc2ntfs(std::int64_t t) { return t * kTicksPerSecond + kNtfsEpochOffset; }

// This changes only the record in memory; ntfs_inode_sync writes it out afterwards.
int ntfs_inode_sync_standard_information(ntfs_inode* ni, std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(ni);
    if (ntfs_attr_lookup(attr::kStandardInformation, {}, false, 0, {}, *ctx, partition_offset) != 0)
        return edit::failKeep("Failed to receive ATTR_CONTENT_0x10 attribute.\n");
    const edit::Record m = ctx->mrec;
    const std::size_t value = ctx->attr + edit::valueOffset(m, ctx->attr);
    // At least 0x24 bytes are needed, the attributes at 0x20 and their 4 bytes, before anything is
    // read or changed.
    if (edit::valueLength(m, ctx->attr) < kStdInfoAttributes + 4) return fail(kErrIo);
    std::array<std::int64_t, 4> stored{};
    for (std::size_t i = 0; i < 4; ++i) stored[i] = edit::rd64(m, value + kStdInfoTimes + 8 * i);
    const auto times = timesToStore(ni, stored);
    for (std::size_t i = 0; i < 4; ++i) edit::wr64(m, value + kStdInfoTimes + 8 * i, times[i]);
    edit::wr32(m, value + kStdInfoAttributes, ni->flags);
    // The attribute's record may belong to an extent, so the inode found by the lookup is marked,
    // not ni.
    ntfs_inode_mark_dirty(ctx->ntfs_ino);
    return 0;
}

int ntfs_inode_sync_file_name(ntfs_inode* ni, std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(ni);
    if (!ctx) return edit::failKeep("Failed to get attribute search context.\n");
    // If the stored times cannot be read, the inode's whole seconds are converted instead, so the
    // index copies still get updated.
    std::array<std::int64_t, 4> stored{};
    const std::array<std::int64_t, 4> times =
        storedTimes(ni, stored, partition_offset)
            ? timesToStore(ni, stored)
            : std::array<std::int64_t, 4>{utc2ntfs(static_cast<std::int32_t>(ni->creation_time)),
                                          utc2ntfs(static_cast<std::int32_t>(ni->last_data_change_time)),
                                          utc2ntfs(static_cast<std::int32_t>(ni->last_mft_change_time)),
                                          utc2ntfs(static_cast<std::int32_t>(ni->last_access_time))};
    int err = 0;
    // The context keeps its place, so each lookup moves on to the next file name. A damaged name
    // or a failing parent does not stop the walk; the first such error is kept in err.
    while (ntfs_attr_lookup(attr::kFileName, {}, false, 0, {}, *ctx, partition_offset) == 0) {
        const auto a = ntfs_attr_current(*ctx);
        const auto fn = a && !a->nonResident ? decodeFileName(a->value) : std::nullopt;
        if (!fn) {
            if (err == 0) err = kErrIo;
            continue;
        }
        // The key is a copy, so it stays the same while the index is searched and edited.
        const std::vector<std::uint8_t> value(a->value.begin(), a->value.end());
        const std::uint64_t parent = fn->parentRecord();
        ntfs_inode_ptr opened;
        // A folder that is its own parent, as the root is, must use ni itself. Opening it again
        // would create a second copy of the same record, and one write would undo the other.
        ntfs_inode* dir = ni;
        if (parent != ni->mft_no) {
            opened = ntfs_inode_open(ni->vol, parent, partition_offset);
            dir = opened.get();
        }
        if (dir == nullptr || updateIndexEntry(ni, dir, value, times, partition_offset) != 0) {
            if (err == 0) err = g_ntfs_errno;
        }
        // Closing the parent is also what writes its record when the changed entry lies in the
        // index root.
        if (opened && ntfs_inode_close(opened, partition_offset) != 0 && err == 0) err = g_ntfs_errno;
    }
    // The code here is that of the lookup that ended the loop; only "not found" means that all
    // names were visited.
    if (g_ntfs_errno != kErrNotFound) return edit::failKeep("Attribute lookup failed.\n");
    return err == 0 ? 0 : fail(err);
}

// Steps that change records in memory run before the records are written. A failure does not stop
// the later steps, and the failed list, name or record write leaves its dirty bit set for another
// sync.
int ntfs_inode_sync(ntfs_inode* ni, std::int64_t partition_offset) {
    if (ni == nullptr) return fail(kErrInvalid);
    int err = 0;
    const bool base = !isExtent(ni), used = inUse(ni);
    if (used && base && ntfs_inode_sync_standard_information(ni, partition_offset) != 0) noteFailure(err, g_ntfs_errno);
    // When this check fails, the condition below stops before the file-name bit is cleared, so the
    // index update stays pending.
    const bool onDisk = ntfs_mft_record_is_file(ni->vol, ni->mft_no, partition_offset);
    if (onDisk && used && base && ninode_test_and_clear_filename_dirty(ni) &&
        ntfs_inode_sync_file_name(ni, partition_offset) != 0) {
        noteFailure(err, g_ntfs_errno);
        fslog::LogMessage("Failed to sync FILE_NAME attributes.\n");
        ni->state |= kInodeFileNameDirty;
    }
    if (used && base && (ni->state & kInodeAttrList) != 0 && ninode_test_and_clear_attrlist_dirty(ni))
        syncAttributeList(ni, err, partition_offset);
    // The standard information step marks the base dirty when it succeeds, so a base record in use
    // is then written even if nothing else changed.
    if (ninode_test_and_clear_dirty(ni) &&
        ntfs_mft_record_write(ni->vol, ni->mft_no, ni->mrec.data(), partition_offset) != 0) {
        noteFailure(err, g_ntfs_errno);
        ni->state |= kInodeDirty;
        logRecordSyncFailure(ni->mft_no);
    }
    if (base) {
        // Each extent is tried even if another failed, and only the failed ones become dirty
        // again.
        for (const auto& extent : ni->extent_nis) {
            if (!ninode_test_and_clear_dirty(extent.get())) continue;
            if (ntfs_mft_record_write(ni->vol, extent->mft_no, extent->mrec.data(), partition_offset) != 0) {
                noteFailure(err, g_ntfs_errno);
                extent->state |= kInodeDirty;
            }
        }
    }
    return err == 0 ? 0 : fail(err);
}

}  // namespace ntfs
