// A resize that dies at a chosen moment, as a process killed halfway would:
//   bench_ntfs_resize_interrupt resize IMAGE NEW_SECTORS [STOP]
// resizes the NTFS volume at the start of IMAGE, which stands for its whole
// partition (forced, so a volume marked for a check goes too); with STOP it
// ends the process (exit code 3) just before its STOP-th disk write, so the
// writes before it are on the disk and none after.
// Without STOP it prints "writes: N", the number of writes a whole resize makes.
//   bench_ntfs_resize_interrupt mount IMAGE
// prints "mounts" when the library mounts the volume (exit 0), else why not.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsResize.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace {

platform::DeviceHandle openImage(const std::string& image) {
    platform::OverrideSleepForTest([](std::uint32_t) {});  // the progress pauses are for a window
    platform::UseDiskImages(image);
    return platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
}

int mount(const std::string& image) {
    const auto disk = openImage(image);
    auto vol = ntfs::ntfs_mount(&disk, 0);
    if (!vol) {
        std::printf("does not mount: %s\n", fslog::ErrorLogText().c_str());
        return 1;
    }
    ntfs::ntfs_umount(vol, 0);
    std::printf("mounts\n");
    return 0;
}

int resize(const std::string& image, std::int64_t new_sectors, long long stop) {
    const auto disk = openImage(image);
    std::uint8_t boot[512] = {};
    std::uint32_t got = 0;
    if (!disk.valid() || !platform::ReadAt(disk, 0, boot, got) || got != 512) return 1;
    long long writes = 0;
    platform::InjectDeviceFaultsForTest(
        [&writes, stop](bool write, std::uint64_t, std::size_t) -> std::optional<platform::DeviceTransferFault> {
            if (write && writes++ == stop) std::_Exit(3);
            return std::nullopt;
        });
    // The image is the partition; the volume may fill less of it.
    const auto sectors = static_cast<std::int64_t>(std::filesystem::file_size(image) / 512);
    std::int64_t volume = 0;
    for (int i = 7; i >= 0; --i) volume = volume << 8 | boot[40 + i];
    const ntfs::ntfs_resize_request request{sectors, volume, new_sectors, boot[13], 512, 0, 1};
    std::uint64_t min_size = 0;
    std::int64_t size = 0;
    ntfs::ntfs_resize_progress progress;
    int status = 0;
    const ntfs::NtfsError result = ntfs::ntfs_resize_volume(&disk, 0, request, min_size, size, progress, status);
    platform::InjectDeviceFaultsForTest(nullptr);
    if (result != ntfs::NtfsError::None) {
        std::fputs(fslog::ErrorLogText().c_str(), stderr);
        return 1;
    }
    std::printf("writes: %lld\n", writes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "mount" && argc == 3) return mount(argv[2]);
    if (mode == "resize" && (argc == 4 || argc == 5))
        return resize(argv[2], std::atoll(argv[3]), argc == 5 ? std::atoll(argv[4]) : -1);
    std::fprintf(stderr, "usage: %s resize IMAGE NEW_SECTORS [STOP] | mount IMAGE\n", argv[0]);
    return 2;
}
