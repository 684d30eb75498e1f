// One NTFS format of a whole image file, ended by an fsync of the image as
// mkntfs ends by one of its device, as one whole process. bench/table.py
// times it against `mkntfs --fast` on a fresh sparse image of the same size:
//   bench_ntfs_format IMAGE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "bench/ImageArgument.h"
#include "fs/ntfs/NtfsFormat.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"

int main(int argc, char** argv) {
    const auto bytes = bench::UseImageArgument(argc, argv, 1, "IMAGE");
    if (!bytes) return 2;
    {
        platform::DeviceHandle disk =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        ntfs::NtfsFormatRequest request;
        request.dev = &disk;
        request.sectors = *bytes / 512;
        request.label = "BENCH";
        if (!disk.valid() || ntfs::ntfs_format_volume(request) != ntfs::NtfsError::None) return 1;
    }
    platform::UseDiskImages("");
    const int fd = ::open(argv[1], O_RDWR);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return synced ? 0 : 1;
}
