// The partition explorer's NTFS reading: one folder per call, straight from the
// disk (opened read-only), through a mount that lives only for that call.
#include "fs/ntfs/NtfsExplorerRead.h"

#include <algorithm>
#include <array>
#include <new>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsIndexWalk.h"
#include "fs/ntfs/NtfsLib.h"
#include "platform/System.h"

namespace ntfs {

namespace {

constexpr std::u16string_view kFolderIndexName = u"$I30";
// An $INDEX_ROOT lives in one MFT record; anything claiming more is damaged.
constexpr std::int64_t kMaxIndexRootBytes = 65536;
// One bit per index block: 2^27 blocks are far more than any folder needs.
constexpr std::int64_t kMaxIndexBitmapBytes = std::int64_t{1} << 24;

// Names the explorer never shows, compared after lower-casing A to Z.
constexpr std::array<std::string_view, 14> kHiddenNames = {"$attrdef", "$badclus",     "$bitmap", "$boot",   "$logfile",
                                                           "$mft",     "$mftmirr",     "$secure", "$upcase", "$volume",
                                                           "$extend",  "$recycle.bin", ".",       ""};

bool hiddenName(std::string_view oem) {
    constexpr std::size_t kLongestHidden = 12;  // "$recycle.bin"
    if (oem.size() > kLongestHidden) return false;
    std::array<char, kLongestHidden> lower{};
    std::transform(oem.begin(), oem.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const std::string_view folded(lower.data(), oem.size());
    return std::find(kHiddenNames.begin(), kHiddenNames.end(), folded) != kHiddenNames.end();
}

std::array<int, 6> localTimeFields(std::uint64_t fileTime) {
    platform::SystemTime st;
    if (!platform::FileTimeToLocalSystemTime(fileTime, st)) return {};
    return {st.year, st.month, st.day, st.hour, st.minute, st.second};
}

// What the explorer says when the volume does not mount.
std::string mountFailureText(bool diskOpened, int code) {
    std::string text = "The NTFS volume of this partition can not be opened: ";
    if (!diskOpened) return text + "the disk can not be opened.";
    switch (code) {
        case kErrIo: return text + "its sectors can not be read.";
        case kErrNoMemory: return text + "there is not enough memory.";
        case kErrInvalid: return text + "its boot sector or its $MFT is damaged.";
        default: return text + "error " + std::to_string(code) + ".";
    }
}

// The attributes and inode of one folder, closed on every way out.
struct OpenFolder {
    ntfs_inode_ptr inode;
    ntfs_attr_ptr root, allocation, bitmap;
    std::int64_t offset = 0;
    ~OpenFolder() {
        ntfs_attr_close(bitmap);
        ntfs_attr_close(allocation);
        ntfs_attr_close(root);
        if (inode) ntfs_inode_close(inode, offset);
    }
};

bool isBaseRecord(const ntfs_inode& inode) {
    const auto header = decodeRecordHeader(inode.mrec);
    return header && header->baseReference == 0;
}

// Folder entries for the shown keys of `keys`, appended to `entries`.
void makeEntries(const std::vector<IndexedFile>& keys, std::vector<NtfsFolderEntry>& entries) {
    for (const IndexedFile& file : keys) {
        if (file.key.nameSpace == NameSpace::Dos) continue;
        std::string name = platform::Utf16ToOem(file.key.name);
        if (hiddenName(name)) continue;
        NtfsFolderEntry& entry = entries.emplace_back();
        entry.name = std::move(name);
        entry.mftRecord = file.mftRecord;
        entry.created = localTimeFields(file.key.created);
        entry.modified = localTimeFields(file.key.modified);
        entry.dataSize = file.key.dataSize;
        entry.kind = (file.key.fileAttributes & fileattr::kDirectory) != 0 ? kFolderEntryFolder : kFolderEntryFile;
    }
}

// Appends the entries of the in-use index blocks; a block that cannot be read
// or fails its checks is skipped. Running out of memory throws.
void readIndexAllocation(ntfs_volume* vol, std::int64_t partition_offset, ntfs_attr* allocation, ntfs_attr* bitmap,
                         std::uint32_t block_size, std::vector<NtfsFolderEntry>& entries) {
    const std::int64_t blocks = allocation->allocated_size / block_size;
    // Bits past the blocks say nothing; a bitmap shorter than the blocks
    // leaves the rest unused, so damaged sizes never make the walk longer
    // than the bitmap that could be read.
    const std::int64_t bitmapBytes = std::min({bitmap->data_size, (blocks + 7) / 8, kMaxIndexBitmapBytes});
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(std::max<std::int64_t>(bitmapBytes, 0)));
    const std::int64_t got = ntfs_attr_pread(bitmap, 0, bitmapBytes, bits.data(), partition_offset);
    bits.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    std::vector<std::uint8_t> block(block_size);
    std::vector<IndexedFile> keys;
    const std::int64_t walked = std::min(blocks, static_cast<std::int64_t>(bits.size()) * 8);
    for (std::int64_t i = 0; i < walked; ++i) {
        if ((bits[static_cast<std::size_t>(i / 8)] & (1u << (i % 8))) == 0) continue;
        if (ntfs_rl_pread(vol, allocation->rl, i * block_size, block_size, block.data(), partition_offset) !=
            block_size)
            continue;
        keys.clear();
        if (walkIndexBlock(block, keys)) makeEntries(keys, entries);
    }
}

// Every shown entry of the folder's index, from its $INDEX_ROOT and from the
// in-use blocks of its $INDEX_ALLOCATION. Running out of memory throws.
void readIndexEntries(ntfs_volume* vol, std::int64_t partition_offset, std::uint64_t record,
                      std::vector<NtfsFolderEntry>& entries) {
    OpenFolder open;
    open.offset = partition_offset;
    open.inode = ntfs_inode_open(vol, record, partition_offset);
    if (!open.inode || !isBaseRecord(*open.inode)) return;
    open.root = ntfs_attr_open(open.inode.get(), attr::kIndexRoot, kFolderIndexName, partition_offset);
    if (!open.root || open.root->data_size <= 0 || open.root->data_size > kMaxIndexRootBytes) return;
    std::vector<std::uint8_t> value(static_cast<std::size_t>(open.root->data_size));
    if (ntfs_attr_pread(open.root.get(), 0, open.root->data_size, value.data(), partition_offset) !=
        open.root->data_size)
        return;
    std::vector<IndexedFile> keys;
    std::uint32_t blockSize = 0;
    walkIndexRootValue(value, blockSize, keys);
    makeEntries(keys, entries);
    open.allocation = ntfs_attr_open(open.inode.get(), attr::kIndexAllocation, kFolderIndexName, partition_offset);
    if (!open.allocation) return;
    open.bitmap = ntfs_attr_open(open.inode.get(), attr::kBitmap, kFolderIndexName, partition_offset);
    if (!open.bitmap || !open.allocation->nonResident() || !saneIndexBlockSize(blockSize) ||
        ntfs_attr_map_whole_runlist(open.allocation.get(), partition_offset) != 0)
        return;
    readIndexAllocation(vol, partition_offset, open.allocation.get(), open.bitmap.get(), blockSize, entries);
}

}  // namespace

ExplorerVolume::ExplorerVolume(int disk, std::uint64_t partition_offset)
    : disk_(platform::OpenDevice(platform::physicalDriveName(disk), platform::kGenericRead)),
      offset_(static_cast<std::int64_t>(partition_offset)) {
    g_ntfs_errno = 0;
    if (disk_.valid()) volume_ = ntfs_mount(&disk_, offset_);
    mountError_ = g_ntfs_errno;
    if (volume_) volume_->read_only = 1;
    else fslog::LogMessage("Open NTFS volume failed.");
}

ExplorerVolume::~ExplorerVolume() { ntfs_umount(volume_, offset_); }

std::string ExplorerVolume::failureText() const {
    return mounted() ? std::string() : mountFailureText(disk_.valid(), mountError_);
}

FolderEntries ExplorerVolume::ReadFolder(std::uint64_t record) const {
    FolderEntries read;
    if (!volume_) return read;
    try {
        readIndexEntries(volume_.get(), offset_, record, read.entries);
    } catch (const std::bad_alloc&) {
        read.entries.clear();
        read.entries.shrink_to_fit();
        read.outOfMemory = true;
    }
    return read;
}

}  // namespace ntfs
