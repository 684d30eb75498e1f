// The NTFS format of a 4 GiB image against `mkntfs --fast` of the same size,
// run in turns in the same process so that both see the same machine:
//   bench_ntfs_format DIR [RUNS]
// Each run formats a fresh sparse image in DIR and ends once the image is on
// the disk (mkntfs syncs its device; this side syncs the image file); the
// medians and their ratio are printed at the end.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CatReference.h"
#include "fs/ntfs/NtfsFormat.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kImageBytes = 4ull << 30;

void FreshImage(const fs::path& path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    fs::resize_file(path, kImageBytes);
}

double MkntfsSeconds(const fs::path& image) {
    FreshImage(image);
    const auto start = bench::Clock::now();
    const std::string command = "mkntfs --fast --force --quiet '" + image.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::exit(1);
    return bench::Seconds(start);
}

double FormatSeconds(const fs::path& image) {
    FreshImage(image);
    const auto start = bench::Clock::now();
    platform::UseDiskImages(image.string());
    platform::DeviceHandle disk =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    ntfs::NtfsFormatRequest request;
    request.dev = &disk;
    request.sectors = kImageBytes / 512;
    request.label = "BENCH";
    if (!disk.valid() || ntfs::ntfs_format_volume(request) != 1) std::exit(1);
    disk.close();
    // mkntfs syncs its device before it ends; so does this side.
    const int fd = ::open(image.c_str(), O_RDWR);
    if (fd < 0 || ::fsync(fd) != 0) std::exit(1);
    ::close(fd);
    return bench::Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 5;
    fs::create_directories(dir);
    const fs::path image = dir / "format.img";
    std::vector<double> ours, mkntfs;
    for (int i = 0; i < runs; ++i) {
        mkntfs.push_back(MkntfsSeconds(image));
        ours.push_back(FormatSeconds(image));
        std::printf("run %d: mkntfs --fast %.3f s, format %.3f s\n", i + 1, mkntfs.back(), ours.back());
    }
    fs::remove(image);
    const double a = bench::Median(ours), b = bench::Median(mkntfs);
    std::printf("median: format %.3f s, mkntfs --fast %.3f s, ratio %.2f\n", a, b, a / b);
    return 0;
}
