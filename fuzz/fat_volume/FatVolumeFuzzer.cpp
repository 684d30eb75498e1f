// Opening a FAT volume from hostile bytes with every cluster accounted: boot
// sector, FSInfo, both FATs and the whole directory tree, then the copy
// comparison and the probes by kind.
#include "fs/FsErrorLog.h"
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
    fat::fat_reports_suppress();
    fat::FatDevice device;
    device.handle = &disk;
    device.name = "fuzz";
    device.length = kFatDiskSectors;
    fat::FatRange range;
    if (fat::fat_range_init(&range, &device, 0, kFatDiskSectors)) {
        if (fat::FatVolumePtr volume = fat::fat_probe_volume_full(range)) fat::fat_compare_copies(*volume, 512);
        for (const fat::FatFsKind& kind : fat::fat_fs_kinds) fat::fat_probe_kind(kind, range);
    }
    fat::fat_reports_resume();
    return 0;
}
