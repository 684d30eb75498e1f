// Resizes the NTFS volume that fills an image file to a new size in sectors,
// as ntfsresize -s does, and prints how long the resize itself took and how
// many times it flushed the disk:
//   bench_ntfs_resize IMAGE NEW_SECTORS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsResize.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE NEW_SECTORS\n", argv[0]);
        return 2;
    }
    const std::string image = argv[1];
    const auto sectors = static_cast<std::int64_t>(std::filesystem::file_size(image) / 512);
    platform::OverrideSleepForTest([](std::uint32_t) {});  // the progress pauses are for a window
    platform::UseDiskImages(image);
    const auto disk =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    std::uint8_t boot[512] = {};
    std::uint32_t got = 0;
    if (!disk.valid() || !platform::ReadAt(disk, 0, boot, got) || got != 512) return 1;
    const ntfs::ntfs_resize_request request{sectors, sectors - 1, std::atoll(argv[2]), boot[13], 512, 0};
    std::uint64_t min_size = 0;
    std::int64_t size = 0;
    ntfs::ntfs_resize_progress progress;
    int status = 0;
    std::size_t flushes = 0;
    platform::ObserveDiskImageEventsForTest([&flushes](const platform::DiskImageEvent& event) {
        if (event.kind == platform::DiskImageEvent::Kind::Flush) ++flushes;
    });
    const auto start = std::chrono::steady_clock::now();
    const bool done =
        ntfs::ntfs_resize_volume(&disk, 0, request, min_size, size, progress, status) == ntfs::NtfsError::None;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    platform::ObserveDiskImageEventsForTest(nullptr);
    std::printf("resize %s: %.3f s, %llu clusters moved, %zu flushes\n", done ? "done" : "failed", seconds,
                static_cast<unsigned long long>(progress.total.load()), flushes);
    if (!done) std::fputs(fslog::ErrorLogText().c_str(), stderr);
    return done ? 0 : 1;
}
