// The partition explorer's NTFS reading: one folder per call, straight from the
// disk (opened read-only), through a mount that lives only for that call.
#include "fs/ntfs/NtfsExplorerRead.h"

#include <algorithm>
#include <array>
#include <new>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsFolderIndex.h"
#include "fs/ntfs/NtfsLib.h"
#include "platform/System.h"

namespace ntfs {

namespace {

// Names the explorer never shows, compared after lower-casing A to Z.
constexpr std::array<std::string_view, 14> kHiddenNames = {"$attrdef", "$badclus",     "$bitmap", "$boot",   "$logfile",
                                                           "$mft",     "$mftmirr",     "$secure", "$upcase", "$volume",
                                                           "$extend",  "$recycle.bin", ".",       ""};

bool hiddenName(std::string_view name) {
    constexpr std::size_t kLongestHidden = 12;  // "$recycle.bin"
    if (name.size() > kLongestHidden) return false;
    std::array<char, kLongestHidden> lower{};
    std::transform(name.begin(), name.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const std::string_view folded(lower.data(), name.size());
    return std::find(kHiddenNames.begin(), kHiddenNames.end(), folded) != kHiddenNames.end();
}

std::array<int, 6> localTimeFields(std::uint64_t fileTime) {
    platform::SystemTime st;
    if (!platform::FileTimeToLocalSystemTime(fileTime, st)) return {};
    return {st.year, st.month, st.day, st.hour, st.minute, st.second};
}

// What the explorer says when the volume does not mount: a disk that cannot
// be read is told apart from a volume that is damaged.
std::string mountFailureText(bool diskOpened, NtfsError code) {
    std::string text = "The NTFS volume of this partition can not be opened: ";
    if (!diskOpened) return text + "the disk can not be opened.";
    switch (code) {
        case NtfsError::ReadFailed: return text + "its sectors can not be read.";
        case NtfsError::NoMemory: return text + "there is not enough memory.";
        case NtfsError::NotNtfs: return text + "its boot sector is not an NTFS boot sector.";
        default: return text + "its boot sector, its $MFT or its system files are damaged.";
    }
}

// Folder entries for the shown keys of `keys`, appended to `entries`.
void makeEntries(const std::vector<IndexedFile>& keys, std::vector<NtfsFolderEntry>& entries) {
    for (const IndexedFile& file : keys) {
        if (file.key.nameSpace == NameSpace::Dos) continue;
        std::string name = platform::Utf16ToAnsi(file.key.name);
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

// Every shown entry of the folder's index, from its $INDEX_ROOT and from the
// in-use blocks of its $INDEX_ALLOCATION. Running out of memory throws.
void readIndexEntries(ntfs_volume* vol, std::int64_t partition_offset, std::uint64_t record,
                      std::vector<NtfsFolderEntry>& entries) {
    std::vector<IndexedFile> keys;
    ntfs_folder_keys(vol, record, keys, partition_offset);
    makeEntries(keys, entries);
}

}  // namespace

ExplorerVolume::ExplorerVolume(int disk, std::uint64_t partition_offset)
    : disk_(platform::OpenDevice(platform::physicalDriveName(disk), platform::kGenericRead)),
      offset_(static_cast<std::int64_t>(partition_offset)) {
    // One device for both: what the disk refused to the mount is kept with it.
    const ntfs_device dev(&disk_);
    if (disk_.valid()) volume_ = ntfs_mount(dev, offset_);
    if (disk_.valid() && !volume_) mountError_ = ntfs_mount_error(dev);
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
