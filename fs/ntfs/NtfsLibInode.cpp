// Inodes: a file's base record opened with its standard information, its
// attribute list and the extent records it reaches.
#include <algorithm>

#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

namespace {

// Looks up the unnamed attribute of `type`; its record through `out`.
int lookupUnnamed(ntfs_attr_search_ctx& ctx, std::uint32_t type, std::optional<Attribute>& out,
                  std::int64_t partition_offset) {
    ntfs_attr_reinit_search_ctx(ctx);
    if (ntfs_attr_lookup(type, {}, false, 0, {}, ctx, partition_offset) != 0) return -1;
    out = ntfs_attr_current(ctx);
    if (!out) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    return 0;
}

int readStandardInformation(ntfs_inode& ni, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    std::optional<Attribute> a;
    if (lookupUnnamed(ctx, attr::kStandardInformation, a, partition_offset) != 0) {
        fslog::LogMessage("Failed to receive ATTR_CONTENT_0x10 attribute.\n");
        return -1;
    }
    const auto si = a->nonResident ? std::nullopt : decodeStandardInformation(a->value);
    if (!si) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    ni.flags = si->fileAttributes;
    ni.creation_time = ntfs2utc(static_cast<std::int64_t>(si->created));
    ni.last_data_change_time = ntfs2utc(static_cast<std::int64_t>(si->modified));
    ni.last_mft_change_time = ntfs2utc(static_cast<std::int64_t>(si->mftChanged));
    ni.last_access_time = ntfs2utc(static_cast<std::int64_t>(si->accessed));
    return 0;
}

// The list's entries are decoded once; a corrupt entry refuses the inode.
int decodeAttributeList(ntfs_inode& ni) {
    ni.attr_list_entries.clear();
    AttributeListWalker walker(ni.attr_list);
    while (auto entry = walker.next()) ni.attr_list_entries.push_back(*entry);
    if (walker.fault() != Fault::None) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    return 0;
}

int readAttributeList(ntfs_inode& ni, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    std::optional<Attribute> a;
    if (lookupUnnamed(ctx, attr::kAttributeList, a, partition_offset) != 0)
        return g_ntfs_errno == kErrNotFound ? 0 : -1;
    ni.state |= kInodeAttrList;
    const std::int64_t length = ntfs_get_attribute_value_length(&*a);
    if (length <= 0 || length > kMaxAttrListBytes) {
        if (length > 0 || g_ntfs_errno == 0) g_ntfs_errno = kErrIo;
        return -1;
    }
    ni.attr_list.assign(static_cast<std::size_t>(length), 0);
    const std::int64_t got = ntfs_get_attribute_value(ni.vol, *a, ni.attr_list, partition_offset);
    if (got != length) {
        if (got != 0 || g_ntfs_errno == 0) g_ntfs_errno = kErrIo;
        return -1;
    }
    ni.attr_list_size = static_cast<std::uint32_t>(length);
    return decodeAttributeList(ni);
}

int readDataSizes(ntfs_inode& ni, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset) {
    std::optional<Attribute> a;
    if (lookupUnnamed(ctx, attr::kData, a, partition_offset) != 0) return g_ntfs_errno == kErrNotFound ? 0 : -1;
    if (a->nonResident) {
        ni.data_size = static_cast<std::int64_t>(a->dataSize);
        ni.allocated_size = static_cast<std::int64_t>(a->allocatedSize);
    } else {
        ni.data_size = a->valueLength;
        ni.allocated_size = (static_cast<std::int64_t>(a->valueLength) + 7) & ~7LL;
    }
    return 0;
}

// Writing back for a close: a failure other than kErrIo is reported as busy.
int syncForClose(ntfs_inode* ni, std::int64_t partition_offset) {
    if (ntfs_inode_sync(ni, partition_offset) == 0) return 0;
    if (g_ntfs_errno != kErrIo) g_ntfs_errno = kErrBusy;
    return -1;
}

}  // namespace

ntfs_inode_ptr ntfs_inode_allocate(ntfs_volume* vol) {
    auto ni = std::make_unique<ntfs_inode>();
    ni->vol = vol;
    return ni;
}

ntfs_inode_ptr ntfs_inode_open(ntfs_volume* vol, std::uint64_t mref, std::int64_t partition_offset) {
    if (vol == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return nullptr;
    }
    std::vector<std::uint8_t> record;
    if (ntfs_file_record_read(vol, mref, record, nullptr, partition_offset) != 0) return nullptr;
    return ntfs_inode_open_record(vol, mref, std::move(record), partition_offset);
}

ntfs_inode_ptr ntfs_inode_open_record(ntfs_volume* vol, std::uint64_t mref, std::vector<std::uint8_t> record,
                                      std::int64_t partition_offset) {
    if (vol == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return nullptr;
    }
    ntfs_inode_ptr ni = ntfs_inode_allocate(vol);
    ni->mft_no = recordNumberOf(mref);
    ni->mrec = std::move(record);
    const auto header = decodeRecordHeader(ni->mrec);
    // An extent record is no file of its own: it carries no standard
    // information and opens only through its base (ntfs_extent_inode_open).
    // Walks over every record meet it as a matter of course, so it is refused
    // as not found, without the message of a file that lost its attribute.
    if (!header->inUse() || header->baseReference != 0) {
        g_ntfs_errno = kErrNotFound;
        return nullptr;
    }
    auto ctx = ntfs_attr_get_search_ctx(ni.get());
    if (readStandardInformation(*ni, *ctx, partition_offset) != 0 ||
        readAttributeList(*ni, *ctx, partition_offset) != 0)
        return nullptr;
    // The data lookup must see the list that was just read.
    ntfs_attr_init_search_ctx(*ctx, ni.get(), {});
    if (readDataSizes(*ni, *ctx, partition_offset) != 0) return nullptr;
    return ni;
}

int ntfs_inode_close(ntfs_inode_ptr& ni, std::int64_t partition_offset) {
    if (!ni) return 0;
    // The read path never dirties an inode (every mount sets no_atime); only
    // the write side leaves something to write back.
    if ((ni->state & (kInodeDirty | kInodeAttrListDirty)) != 0 && syncForClose(ni.get(), partition_offset) != 0)
        return -1;
    while (!ni->extent_nis.empty())
        if (ntfs_extent_inode_close(ni->extent_nis.back().get(), partition_offset) != 0) return -1;
    ni.reset();
    return 0;
}

int ntfs_extent_inode_close(ntfs_inode* extent, std::int64_t partition_offset) {
    if (extent == nullptr) return 0;
    if ((extent->state & kInodeDirty) != 0 && syncForClose(extent, partition_offset) != 0) return -1;
    ntfs_inode* base = extent->base_ni;
    if (base == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    std::erase_if(base->extent_nis, [extent](const ntfs_inode_ptr& e) { return e.get() == extent; });
    base->nr_extents = static_cast<std::int32_t>(base->extent_nis.size());
    return 0;
}

ntfs_inode* ntfs_extent_inode_open(ntfs_inode* base, std::uint64_t mref, std::int64_t partition_offset) {
    if (base == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return nullptr;
    }
    const std::uint64_t number = recordNumberOf(mref);
    for (const auto& extent : base->extent_nis) {
        if (extent->mft_no != number) continue;
        const auto header = decodeRecordHeader(extent->mrec);
        if (sequenceOf(mref) == 0 || sequenceOf(mref) == header->sequenceNumber) return extent.get();
        fslog::LogMessage("Found stale extent mft reference! Corrupt file system. " FSLOG_CHECK_ADVICE "\n");
        g_ntfs_errno = kErrIo;
        return nullptr;
    }
    ntfs_inode_ptr ni = ntfs_inode_allocate(base->vol);
    if (ntfs_file_record_read(base->vol, mref, ni->mrec, nullptr, partition_offset) != 0) {
        fslog::LogMessage("Failed to open extent inode.");
        return nullptr;
    }
    ni->mft_no = number;
    ni->nr_extents = -1;
    ni->base_ni = base;
    base->extent_nis.push_back(std::move(ni));
    base->nr_extents = static_cast<std::int32_t>(base->extent_nis.size());
    return base->extent_nis.back().get();
}

}  // namespace ntfs
