// Opening a FAT volume from hostile bytes with every cluster accounted: boot
// sector, FSInfo, both FATs and the whole directory tree, then the copy
// comparison, the probes by kind, the check, the disk listing's size
// estimate, and a shrink up to its first write (the disk refuses writes).
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibCheck.h"
#include "fs/fat/FatLibResize.h"
#include "fs/fat/FatLibTable.h"
#include "fs/fat/FatLibVolume.h"
#include "fuzz/support/SparseDisk.h"

namespace {

// Large enough for a FAT16 volume of more than 4,086 clusters.
constexpr std::size_t kFatDiskSectors = 32768;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::DeviceHandle disk = fuzzdisk::diskFrom(data, size, kFatDiskSectors);
    fslog::ClearErrorLog();  // the log would otherwise grow with every input
    const fat::CFatEngine engine;  // resets the report layer: before it is quieted
    fat::fat_reports_suppress();
    fat::FatDevice device;
    device.handle = &disk;
    device.name = "fuzz";
    device.length = kFatDiskSectors;
    fat::FatRange range;
    if (fat::fat_range_init(&range, &device, 0, kFatDiskSectors)) {
        if (fat::FatVolumePtr volume = fat::fat_probe_volume_full(range)) fat::fat_compare_copies(*volume, 512);
        for (const fat::FatFsKind& kind : fat::fat_fs_kinds) fat::fat_probe_kind(kind, range);
        fat::FatVolume checked;
        fat::fat_check_volume(checked, range);
        engine.EstimateMinimumSize(device, disk, 0, 0, 0, kFatDiskSectors);
        int status = 0;
        constexpr std::uint64_t kShrunk = kFatDiskSectors * 3 / 4;
        fat::fat_resize_partition(device, disk, 0, kFatDiskSectors, kFatDiskSectors - 1, 0, kShrunk, kShrunk - 1, 512,
                                  {}, &status);
    }
    fat::fat_reports_resume();
    return 0;
}
