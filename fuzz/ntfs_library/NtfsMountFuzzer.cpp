// Mounting a volume from hostile bytes: boot sector, $MFT, mirror, $Bitmap,
// $UpCase, $Volume and $AttrDef, then the size queries (the disk listing's
// and the library's exact one).
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLib.h"
#include "fuzz/support/SparseDisk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::DeviceHandle disk = fuzzdisk::diskFrom(data, size);
    fslog::ClearErrorLog();  // the log would otherwise grow with every input
    ntfs::ntfs_volume_ptr vol = ntfs::ntfs_mount(&disk, 0);
    ntfs::ntfs_umount(vol, 0);
    std::int64_t fsSectors = 0;
    const ntfs::CNtfsEngine engine;
    const std::int64_t used = engine.GetUsedSectors(&disk, 0, 0, fuzzdisk::kDiskSectors, 0, 512, fsSectors);
    std::uint64_t units = 0;
    std::int64_t fallback = 0;
    int status = 0;
    engine.EstimateMinimumSize(&disk, fuzzdisk::kDiskSectors, used / 8, 512, units, status, 0);
    engine.GetMinimumSize(&disk, fuzzdisk::kDiskSectors, fuzzdisk::kDiskSectors, used / 8, 0, 512, 1, units, fallback,
                          status, 0);
    return 0;
}
