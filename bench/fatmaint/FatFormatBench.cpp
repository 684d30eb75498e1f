// One FAT32 format of a whole image file, ended by an fsync of the image as
// mkfs.fat ends by one of its device, as one whole process. bench/table.py
// times it against mkfs.fat on a fresh sparse image of the same size:
//   bench_fat_format IMAGE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "bench/ImageArgument.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibFormat.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"

int main(int argc, char** argv) {
    const auto bytes = bench::UseImageArgument(argc, argv, 1, "IMAGE");
    if (!bytes) return 2;
    const std::uint64_t sectors = *bytes / 512;
    {
        platform::DeviceHandle handle =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        fat::FatDevice device;
        device.handle = &handle;
        device.name = "Disk 0";
        device.length = sectors;
        device.heads = 255;
        device.sectors_per_track = 63;
        fat::FatFormatRequest request;
        request.device = &device;
        request.handle = &handle;
        request.length = sectors;
        request.end = sectors - 1;
        request.type_name = "FAT32";
        request.label = "BENCH";
        if (!handle.valid() || fat::CFatEngine().Format(request) != fat::FatError::None) return 1;
    }
    platform::UseDiskImages("");
    const int fd = ::open(argv[1], O_RDWR);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return synced ? 0 : 1;
}
