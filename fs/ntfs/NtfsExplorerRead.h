// The partition explorer's reading of NTFS folders: the volume mounted from a
// disk opened read-only, for as long as one read takes, and a folder's index
// read into entries. What the entries become on the screen is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsFolderEntry.h"
#include "fs/ntfs/NtfsLibTypes.h"
#include "platform/Device.h"

namespace ntfs {

inline constexpr std::uint64_t kRootFolderRecord = 5;
// Records up to this one are the file system's own.
inline constexpr std::uint64_t kLastSystemRecord = 16;

// The shown entries of one folder, in index order: those of its $INDEX_ROOT,
// then those of each in-use block of its $INDEX_ALLOCATION. A folder or block
// that cannot be read or fails its checks adds nothing; memory running out
// leaves no entries and `outOfMemory` set.
struct FolderEntries {
    std::vector<NtfsFolderEntry> entries;
    bool outOfMemory = false;
};

class ExplorerVolume {
public:
    // Opens physical disk `disk` for reading only and mounts the volume at
    // byte `partition_offset` (logged when it does not mount).
    ExplorerVolume(int disk, std::uint64_t partition_offset);
    ~ExplorerVolume();
    ExplorerVolume(const ExplorerVolume&) = delete;
    ExplorerVolume& operator=(const ExplorerVolume&) = delete;

    bool mounted() const { return static_cast<bool>(volume_); }
    // Why the volume did not mount: "" when it did.
    std::string failureText() const;
    // The folder in MFT record `record`; nothing when the volume did not mount.
    FolderEntries ReadFolder(std::uint64_t record) const;

private:
    platform::DeviceHandle disk_;
    ntfs_volume_ptr volume_;
    std::int64_t offset_ = 0;
    NtfsError mountError_ = NtfsError::None;
};

}  // namespace ntfs
