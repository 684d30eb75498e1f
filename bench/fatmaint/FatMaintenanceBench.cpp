// The FAT maintenance operations against references measured in the same
// run, each the median of several repetitions: a shrink of a FAT32 volume
// holding 10,000 files in 100 folders, all of them lying behind freed space
// so every one must move, against a plain copy of the same bytes (read once,
// written once) on the same image. Both end with an fsync of the image, as a
// tool that writes a disk must before it says it is done; the fresh copy each
// starts from is synced before the clock starts. The ratio of the medians is
// printed after the table (the format against mkfs.fat is a row of
// bench/table.py). Run with
//   bench_fat_maintenance --benchmark_repetitions=7
// bench/fatmaint/run.sh runs the shrink alone, built from this tree and from
// an older commit, in turn.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibResize.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kVolumeSectors = 2097152;  // 1 GiB
constexpr std::uint64_t kShrunkSectors = 614400;   // 300 MiB
constexpr std::uint64_t kFillerBytes = 420ull << 20;
constexpr int kFolders = 100, kFilesPerFolder = 100;

fs::path BenchDir() {
    const char* dir = std::getenv("VELMARIS_BENCH_DIR");
    return fs::path(dir ? dir : VELMARIS_BENCH_DATA) / "fat-maintenance";
}

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// One disk image opened as disk 0 for writing, with its device record.
struct Disk {
    platform::DeviceHandle handle;
    fat::FatDevice device;
    explicit Disk(const fs::path& path) {
        platform::UseDiskImages(path.string());
        handle = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        device.handle = &handle;
        device.name = "Disk 0";
        device.length = fs::file_size(path) / 512;
        device.heads = 255;
        device.sectors_per_track = 63;
    }
};

// The 1 GiB FAT32 volume with 10,000 files behind 420 MiB of freed space,
// made once with mkfs.fat and mtools and kept for later runs.
fs::path FilesImage() {
    const fs::path image = BenchDir() / "files-10000.img";
    if (fs::exists(image)) return image;
    const fs::path tree = BenchDir() / "tree";
    fs::create_directories(tree);
    std::mt19937 random(11);
    std::vector<char> bytes(64 * 1024);
    for (char& b : bytes) b = static_cast<char>(random());
    for (int d = 0; d < kFolders; ++d) {
        const fs::path folder = tree / ("folder " + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            std::ofstream out(folder / ("document number " + std::to_string(f) + ".dat"), std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(1000 + random() % 16000));
        }
    }
    const std::string img = (BenchDir() / "building.img").string();
    const std::string filler = (BenchDir() / "FILLER").string();
    Shell("rm -f '" + img + "' && mkfs.fat -C -F 32 -S 512 -s 8 '" + img + "' " + std::to_string(kVolumeSectors / 2) +
          " >/dev/null");
    Shell("head -c " + std::to_string(kFillerBytes) + " /dev/zero >'" + filler + "'");
    Shell("export MTOOLS_SKIP_CHECK=1; mcopy -i '" + img + "' '" + filler + "' ::/FILLER && mcopy -s -i '" + img +
          "' '" + tree.string() + "'/* ::/ && mdel -i '" + img + "' ::/FILLER");
    fs::remove(filler);
    fs::remove_all(tree);
    fs::rename(img, image);
    return image;
}

// Every write to the image so far on the medium.
bool SyncImage(const fs::path& image) {
    const int fd = ::open(image.c_str(), O_RDWR);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return synced;
}

// A copy of the image, on the medium, so that the timed work syncs only
// what it writes itself.
void FreshCopy(const fs::path& from, const fs::path& to) {
    Shell("cp --sparse=always '" + from.string() + "' '" + to.string() + "'");
    if (!SyncImage(to)) std::fprintf(stderr, "failed: fsync %s\n", to.c_str());
}

void BM_ShrinkVolumeOf10000Files(benchmark::State& state) {
    const fs::path base = FilesImage();
    const fs::path work = BenchDir() / "resize.img";
    std::uint64_t moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FreshCopy(base, work);
        Disk disk(work);
        std::atomic<std::uint64_t> done{0}, copied{0};
        int status = 0;
        state.ResumeTiming();
        fat::fat_resize_partition(disk.device, disk.handle, 0, kVolumeSectors, kVolumeSectors - 1, 0, kShrunkSectors,
                                  kShrunkSectors - 1, 512, fat::FatResizeProgress{&done, &copied, nullptr}, &status);
        if (status != fat::kFatResizeDone || !SyncImage(work)) state.SkipWithError("resize failed");
        moved = copied.load();
    }
    state.counters["moved_MiB"] = static_cast<double>(moved) * 512 / (1 << 20);
    fs::remove(work);
}

// What a resize cannot avoid: the files' bytes read once and written once,
// in 512 KiB blocks, from behind the freed space to its front.
void BM_CopySameBytesOnce(benchmark::State& state) {
    const fs::path base = FilesImage();
    const fs::path work = BenchDir() / "copy.img";
    const std::uint64_t bytes = 100ull << 20;
    std::vector<char> block(512 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        FreshCopy(base, work);
        state.ResumeTiming();
        std::fstream file(work, std::ios::binary | std::ios::in | std::ios::out);
        for (std::uint64_t at = 0; at < bytes; at += block.size()) {
            file.seekg(static_cast<std::streamoff>((1ull << 20) + kFillerBytes + at));
            file.read(block.data(), static_cast<std::streamsize>(block.size()));
            file.seekp(static_cast<std::streamoff>((16ull << 20) + at));
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        file.close();
        if (!SyncImage(work)) state.SkipWithError("sync failed");
    }
    fs::remove(work);
}

// Keeps the medians so the ratios can be printed after the table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median") medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio(const char* name, const std::string& a, const std::string& b) const {
        const auto x = medians_.find(a), y = medians_.find(b);
        if (x != medians_.end() && y != medians_.end() && y->second > 0)
            std::printf("%s: %.2f (median %s / median %s)\n", name, x->second / y->second, a.c_str(), b.c_str());
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace

BENCHMARK(BM_CopySameBytesOnce)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(BM_ShrinkVolumeOf10000Files)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

int main(int argc, char** argv) {
    fs::create_directories(BenchDir());
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("shrink of 10,000 files / one copy of 100 MiB", "BM_ShrinkVolumeOf10000Files",
                        "BM_CopySameBytesOnce");
    benchmark::Shutdown();
    return 0;
}
