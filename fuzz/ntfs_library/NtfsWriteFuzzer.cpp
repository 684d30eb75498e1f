// Writing through a mounted hostile volume: files grown, written into and cut
// back, clusters and MFT records taken and given back, inodes written back.
// Whatever the volume holds, the library fails cleanly or writes.
#include <vector>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fuzz/support/SparseDisk.h"

namespace {

constexpr std::uint64_t kFirstRecord = 24, kLastRecord = 72;

void reshapeData(ntfs::ntfs_inode* ni) {
    ntfs::ntfs_attr_ptr na = ntfs::ntfs_attr_open(ni, ntfs::attr::kData, {}, 0);
    if (!na) return;
    const std::vector<std::uint8_t> bytes(3000, 0x5A);
    ntfs::ntfs_attr_truncate(na.get(), 20000, 0);
    ntfs::ntfs_attr_pwrite(na.get(), 9000, static_cast<std::int64_t>(bytes.size()), bytes.data(), 0);
    ntfs::ntfs_attr_pwrite(na.get(), 100, 10, bytes.data(), 0);
    ntfs::ntfs_attr_truncate(na.get(), 700, 0);
    ntfs::ntfs_attr_truncate(na.get(), 0, 0);
}

void addAttributes(ntfs::ntfs_inode* ni) {
    const std::vector<std::uint8_t> value(200, 0x33);
    for (char16_t c = u'a'; c < u'e'; ++c) {
        const std::u16string name(1, c);
        if (ntfs::ntfs_resident_attr_record_add(ni, ntfs::attr::kData, name, value, 200, 0, 0) >= 0) continue;
        if ((ni->state & ntfs::kInodeAttrList) == 0) ntfs::ntfs_inode_add_attrlist(ni, 0);
        ntfs::ntfs_inode_free_space(ni, 256, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::DeviceHandle disk = fuzzdisk::diskFrom(data, size, fuzzdisk::kDiskSectors, true);
    fslog::ClearErrorLog();  // the log would otherwise grow with every input
    ntfs::ntfs_volume_ptr vol = ntfs::ntfs_mount(&disk, 0);
    if (!vol) return 0;
    for (std::uint64_t record = kFirstRecord; record < kLastRecord; ++record) {
        ntfs::ntfs_inode_ptr ni = ntfs::ntfs_inode_open(vol.get(), record, 0);
        if (!ni) continue;
        reshapeData(ni.get());
        if (record % 3 == 0) addAttributes(ni.get());
        ntfs::ntfs_inode_close(ni, 0);
    }
    if (auto rl = ntfs::ntfs_cluster_alloc(vol.get(), 0, 40, -1, ntfs::kDataZone, 0))
        ntfs::ntfs_cluster_free_from_rl(vol.get(), *rl, 0);
    if (ntfs::ntfs_inode_ptr ni = ntfs::ntfs_mft_record_alloc(vol.get(), 0))
        ntfs::ntfs_mft_record_free(vol.get(), ni, 0);
    ntfs::ntfs_umount(vol, 0);
    return 0;
}
