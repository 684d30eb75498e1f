// The disk engine's questions about the FAT32 volume filling an image, as it
// asks them of every FAT partition while it lists the disks: the sectors in
// use, then the smallest size the volume could be shrunk to. One whole
// process; bench/table.py times it against fsck.fat -n, which reads the same
// FAT and every directory:
//   bench_fat_minimum IMAGE
#include <cstdio>

#include "bench/ImageArgument.h"
#include "fs/fat/FatEngine.h"
#include "platform/Device.h"

int main(int argc, char** argv) {
    const auto bytes = bench::UseImageArgument(argc, argv, 1, "IMAGE");
    if (!bytes) return 2;
    const std::uint64_t sectors = *bytes / 512;
    platform::DeviceHandle handle = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    if (!handle.valid()) return 1;
    fat::FatDevice device;
    device.handle = &handle;
    device.name = "Disk 0";
    device.sector_size = 512;
    device.length = sectors;
    const fat::CFatEngine engine;
    std::uint64_t total = 0;
    const std::uint64_t used = engine.CountFreeClusters(handle, 0, 0, 512, &total);
    const std::uint64_t smallest = engine.GetFat32MinimumSize(device, handle, 0, used * 512, 0, sectors);
    std::printf("smallest size: %llu of %llu sectors, %llu in use\n", static_cast<unsigned long long>(smallest),
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(used));
    return smallest != 0 ? 0 : 1;
}
