// The NTFS volume library: a read-only library over a raw disk handle at a
// partition's byte offset. It keeps the lower-case names of its C origin; every
// function that can reach the disk takes `partition_offset` last, and a failing
// function leaves a code in g_ntfs_errno.
//
// The on-disk structures are taken apart by the shared decoders (NtfsRecord.h,
// NtfsAttribute.h, NtfsAttributeValues.h, NtfsRunList.h, NtfsBootSector.h);
// this library adds the volume, inode, attribute and runlist objects and the
// reads through them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsRunList.h"
#include "platform/Device.h"

namespace ntfs {

// The library's error code. Each thread that uses the library reads its own.
inline thread_local int g_ntfs_errno = 0;

inline constexpr int kErrInvalid = -2;
inline constexpr int kErrNotPermitted = -3;
inline constexpr int kErrNoMemory = -4;
inline constexpr int kErrBusy = -5;
inline constexpr int kErrNotSupported = -10;
inline constexpr int kErrIo = -24;
inline constexpr int kErrOverflow = -25;
inline constexpr int kErrNotFound = -34;
inline constexpr int kErrRange = 34;

struct ntfs_device_shared;

// The raw disk as the library reaches it: the caller's handle (the library
// never opens or closes it), the disk's sector size, to which every transfer
// is widened, and the window of absolute disk bytes [first, end) that the
// library may touch. Made from a bare handle it is the whole disk; a mount
// narrows its volume's copy to the volume, so a position computed from
// damaged on-disk values can never reach the bytes around it.
struct ntfs_device {
    const platform::DeviceHandle* handle = nullptr;
    std::uint32_t sector_size = 512;
    std::int64_t first = 0;
    std::int64_t end = std::numeric_limits<std::int64_t>::max();
    // The disk's own end, which no window narrows: a read past it is the
    // disk's failure, a read past the window only the volume's.
    std::int64_t disk_end = std::numeric_limits<std::int64_t>::max();
    // What every copy and window of the device shares, whichever thread
    // uses it (NtfsLibDevice.h): what the disk refused through it, and the
    // disk's flush state, one for every device of the disk however many
    // handles reach it.
    std::shared_ptr<ntfs_device_shared> shared;

    ntfs_device() = default;
    ntfs_device(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): no disk
    // The whole disk behind `disk`, with the sector size its geometry reports
    // (512 when it reports none usable). Implicit on purpose: every caller
    // hands the library its open disk handle.
    ntfs_device(const platform::DeviceHandle* disk);  // NOLINT(google-explicit-constructor)

    bool valid() const { return handle != nullptr && handle->valid(); }
};

// Inode state bits.
inline constexpr std::uint32_t kInodeDirty = 1;
inline constexpr std::uint32_t kInodeAttrList = 2;
inline constexpr std::uint32_t kInodeAttrListDirty = 4;
inline constexpr std::uint32_t kInodeFileNameDirty = 8;

// Attribute state bits.
inline constexpr std::uint32_t kAttrInitialized = 1;
inline constexpr std::uint32_t kAttrNonResident = 2;
inline constexpr std::uint32_t kAttrEncrypted = 4;
inline constexpr std::uint32_t kAttrCompressed = 8;
inline constexpr std::uint32_t kAttrSparse = 16;

// The largest attribute list an inode may carry.
inline constexpr std::int64_t kMaxAttrListBytes = 0x40000;

struct ntfs_volume;

struct ntfs_inode {
    std::uint64_t mft_no = 0;
    std::vector<std::uint8_t> mrec;  // mft_record_size bytes, fixed up
    ntfs_volume* vol = nullptr;
    std::uint32_t state = 0;
    std::uint32_t flags = 0;
    std::uint32_t attr_list_size = 0;
    std::vector<std::uint8_t> attr_list;
    std::vector<AttributeListEntry> attr_list_entries;  // decoded from attr_list, spans into it
    std::int32_t nr_extents = 0;                        // -1 for an extent inode
    std::vector<std::unique_ptr<ntfs_inode>> extent_nis;
    ntfs_inode* base_ni = nullptr;
    std::int64_t data_size = 0;
    std::int64_t allocated_size = 0;
    std::uint32_t creation_time = 0;
    std::uint32_t last_data_change_time = 0;
    std::uint32_t last_mft_change_time = 0;
    std::uint32_t last_access_time = 0;
};
using ntfs_inode_ptr = std::unique_ptr<ntfs_inode>;

struct ntfs_attr {
    runlist rl;  // empty until mapped
    ntfs_inode* ni = nullptr;
    std::uint32_t type = 0;
    std::u16string name;
    std::uint32_t state = 0;
    std::int64_t allocated_size = 0;
    std::int64_t data_size = 0;
    std::int64_t initialized_size = 0;
    std::int64_t compressed_size = 0;
    std::uint32_t compression_block_size = 0;
    std::uint32_t compression_block_mask = 0;
    std::uint8_t compression_block_clusters = 0;

    bool nonResident() const { return (state & kAttrNonResident) != 0; }
    bool compressed() const { return (state & kAttrCompressed) != 0; }
    bool encrypted() const { return (state & kAttrEncrypted) != 0; }
};
using ntfs_attr_ptr = std::unique_ptr<ntfs_attr>;

struct ntfs_volume {
    ntfs_device dev;
    std::string vol_name;  // OEM code page
    int read_only = 0;     // set: every write of the write side is refused (kErrNotPermitted)
    int log_state = 0;     // 1 once $LogFile was found or made empty
    int no_atime = 1;
    ntfs_inode_ptr vol_ni;
    std::uint8_t major_ver = 0;
    std::uint8_t minor_ver = 0;
    std::uint32_t vol_flags = 0;
    std::uint32_t sector_size = 0;
    std::uint32_t cluster_size = 0;
    int cluster_size_bits = 0;
    std::uint32_t mft_record_size = 0;
    int mft_record_size_bits = 0;
    std::uint32_t indx_record_size = 0;
    int indx_record_size_bits = 0;
    int mft_zone_multiplier = 1;
    std::int64_t mft_data_pos = 24;
    std::int64_t mft_zone_start = 0;
    std::int64_t mft_zone_end = 0;
    std::int64_t mft_zone_pos = 0;
    std::int64_t data1_zone_pos = 0;
    std::int64_t data2_zone_pos = 0;
    std::int64_t nr_clusters = 0;
    ntfs_inode_ptr lcnbmp_ni;
    ntfs_attr_ptr lcnbmp_na;
    std::int64_t mft_lcn = 0;
    ntfs_inode_ptr mft_ni;
    ntfs_attr_ptr mft_na;
    ntfs_attr_ptr mftbmp_na;
    int mftmirr_size = 0;
    std::int64_t mftmirr_lcn = 0;
    ntfs_inode_ptr mftmirr_ni;
    ntfs_attr_ptr mftmirr_na;
    std::vector<std::uint16_t> upcase;
    std::uint32_t upcase_len = 0;
    std::vector<std::uint8_t> attrdef;
    std::int32_t attrdef_len = 0;

    ntfs_volume() = default;
    ntfs_volume(const ntfs_volume&) = delete;
    ntfs_volume& operator=(const ntfs_volume&) = delete;
    ~ntfs_volume();  // closes the system files in the order the attributes need
};
using ntfs_volume_ptr = std::unique_ptr<ntfs_volume>;

}  // namespace ntfs
