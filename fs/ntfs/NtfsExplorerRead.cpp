// The partition explorer's NTFS reading: one folder per call, straight from the
// disk (opened read-only), through a mount that lives only for that call.
#include <algorithm>
#include <array>
#include <new>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsIndexWalk.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsResize.h"
#include "platform/Device.h"
#include "platform/System.h"

namespace ntfs {

namespace {

constexpr std::uint64_t kRootFolderRecord = 5;
constexpr std::uint64_t kLastSystemRecord = 16;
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

void reportNoMemory() { platform::MessageBoxA(nullptr, "Can not get more memory.", "Error!", platform::kMbOk); }

// The mount of one read: the disk opened for reading only and the volume on it.
struct ReadOnlyMount {
    platform::DeviceHandle disk;
    ntfs_volume_ptr volume;
    std::int64_t offset = 0;

    ReadOnlyMount(int diskNumber, std::uint64_t partition_offset)
        : disk(platform::OpenDevice(platform::physicalDriveName(diskNumber), platform::kGenericRead)),
          offset(static_cast<std::int64_t>(partition_offset)) {
        if (disk.valid()) volume = ntfs_mount(&disk, offset);
        if (volume) volume->read_only = 1;
        else fslog::LogMessage("Open NTFS volume failed.");
    }
    ~ReadOnlyMount() { ntfs_umount(volume, offset); }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
};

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

// Folder entries for the shown keys of `keys`, appended to `list`.
void makeEntries(const std::vector<IndexedFile>& keys, NtfsFolderEntry* folder,
                 std::vector<std::unique_ptr<NtfsFolderEntry>>& list, std::string (*sizeText)(double)) {
    for (const IndexedFile& file : keys) {
        if (file.key.nameSpace == NameSpace::Dos) continue;
        std::string name = platform::Utf16ToOem(file.key.name);
        if (hiddenName(name)) continue;
        auto entry = std::make_unique<NtfsFolderEntry>();
        entry->name = std::move(name);
        entry->mftRecord = file.mftRecord;
        entry->created = localTimeFields(file.key.created);
        entry->modified = localTimeFields(file.key.modified);
        entry->sizeText = sizeText(static_cast<double>(static_cast<std::int64_t>(file.key.dataSize)));
        entry->kind = (file.key.fileAttributes & fileattr::kDirectory) != 0 ? kFolderEntryFolder : kFolderEntryFile;
        entry->parent = folder;
        list.push_back(std::move(entry));
    }
}

}  // namespace

int CNtfsEngine::OpenRootFolder(int disk, std::uint64_t partition_offset, std::string_view label) {
    FreeFolderTree();
    try {
        auto top = std::make_unique<NtfsFolderEntry>();
        auto root = std::make_unique<NtfsFolderEntry>();
        root->name = std::string(label);
        root->parent = top.get();
        top->firstChild = root.release();
        explorer_top_ = top.release();
    } catch (const std::bad_alloc&) {
        reportNoMemory();
        return 0;
    }
    explorer_mount_failure_.clear();
    g_ntfs_errno = 0;
    ReadOnlyMount mount(disk, partition_offset);
    if (!mount.volume) {
        explorer_mount_failure_ = mountFailureText(mount.disk.valid(), g_ntfs_errno);
        return 0;
    }
    ReadRootIndex(mount.volume.get(), partition_offset, kRootFolderRecord);
    return 1;
}

int CNtfsEngine::ExpandFolder(int disk, std::uint64_t partition_offset, explorer::FolderTreeView& tree,
                              explorer::Item item) {
    ReadOnlyMount mount(disk, partition_offset);
    if (!mount.volume) return 0;
    // Records up to 16 are the file system's own; the root entry (record 0
    // here) was read when the explorer opened.
    if (explorer_found_ != nullptr && explorer_found_->mftRecord > kLastSystemRecord)
        ReadFolderIndex(mount.volume.get(), partition_offset, explorer_found_->mftRecord, tree, item);
    return 1;
}

void CNtfsEngine::ReadRootIndex(ntfs_volume* vol, std::uint64_t partition_offset, std::uint64_t record) {
    NtfsFolderEntry* root = explorer_top_ != nullptr ? explorer_top_->firstChild : nullptr;
    if (root == nullptr) return;
    EntryList list;
    if (ReadIndexEntries(vol, static_cast<std::int64_t>(partition_offset), record, explorer_top_, list))
        AttachEntries(root, list);
}

void CNtfsEngine::ReadFolderIndex(ntfs_volume* vol, std::uint64_t partition_offset, std::uint64_t record,
                                  explorer::FolderTreeView& tree, explorer::Item item) {
    NtfsFolderEntry* folder = explorer_found_;
    EntryList list;
    if (!ReadIndexEntries(vol, static_cast<std::int64_t>(partition_offset), record, folder, list)) return;
    const explorer::Item first = tree.GetChildItem(item);
    if (first != 0 && tree.GetItemText(first) == explorer::kPlaceholderText) tree.DeleteItem(first);
    NtfsFolderEntry* firstNew = list.empty() ? nullptr : list.front().get();
    AttachEntries(folder, list);
    AddFolderItems(tree, item, firstNew);
    tree.Expand(item);
}

bool CNtfsEngine::ReadIndexEntries(ntfs_volume* vol, std::int64_t partition_offset, std::uint64_t record,
                                   NtfsFolderEntry* folder, EntryList& list) {
    if (vol == nullptr) return true;
    OpenFolder open;
    open.offset = partition_offset;
    open.inode = ntfs_inode_open(vol, record, partition_offset);
    if (!open.inode || !isBaseRecord(*open.inode)) return true;
    try {
        open.root = ntfs_attr_open(open.inode.get(), attr::kIndexRoot, kFolderIndexName, partition_offset);
        if (!open.root || open.root->data_size <= 0 || open.root->data_size > kMaxIndexRootBytes) return true;
        std::vector<std::uint8_t> value(static_cast<std::size_t>(open.root->data_size));
        if (ntfs_attr_pread(open.root.get(), 0, open.root->data_size, value.data(), partition_offset) !=
            open.root->data_size)
            return true;
        std::vector<IndexedFile> keys;
        std::uint32_t blockSize = 0;
        walkIndexRootValue(value, blockSize, keys);
        makeEntries(keys, folder, list, &CNtfsEngine::FormatSizeText);
        open.allocation = ntfs_attr_open(open.inode.get(), attr::kIndexAllocation, kFolderIndexName, partition_offset);
        if (!open.allocation) return true;
        open.bitmap = ntfs_attr_open(open.inode.get(), attr::kBitmap, kFolderIndexName, partition_offset);
        if (!open.bitmap || !open.allocation->nonResident() || !saneIndexBlockSize(blockSize) ||
            ntfs_attr_map_whole_runlist(open.allocation.get(), partition_offset) != 0)
            return true;
        ReadIndexAllocation(vol, partition_offset, open.allocation.get(), open.bitmap.get(), blockSize, folder, list);
        return true;
    } catch (const std::bad_alloc&) {
        list.clear();
        reportNoMemory();
        return false;
    }
}

void CNtfsEngine::ReadIndexAllocation(ntfs_volume* vol, std::int64_t partition_offset, ntfs_attr* allocation,
                                      ntfs_attr* bitmap, std::uint32_t block_size, NtfsFolderEntry* folder,
                                      EntryList& list) {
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
        if (walkIndexBlock(block, keys)) makeEntries(keys, folder, list, &CNtfsEngine::FormatSizeText);
    }
}

std::string CNtfsEngine::FormatSizeText(double size) {
    char text[256] = "";
    ntfs_format_size(size, text);
    return text;
}

}  // namespace ntfs
