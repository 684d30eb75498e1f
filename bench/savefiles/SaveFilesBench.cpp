// Save Files from a page-cached image against `cp` of the same bytes on the
// same machine: one contiguous file of 1 GiB, and 10,000 small files. The
// saves go through the carved-file saver (one stretch per file), so the
// figures are those of the copier and the output tree; run with
//   bench_save_files --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// and compare the medians of each pair.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace fs = std::filesystem;

namespace {

// Must fit the 32-bit size of a carved node, and be a multiple of the 1 MiB block MakeImage
// writes, or the plain copy would run past it.
constexpr std::uint64_t kLargeBytes = 1ull << 30;
constexpr std::uint32_t kSmallFiles = 10000;
constexpr std::uint32_t kSmallBytes = 16 * 1024;  // each small file: 16 KiB

// Names both the plain file and its carved node, so number 12 is f12.jpg on both sides of the
// comparison.
std::string SmallName(std::uint32_t i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');
    name.append(".jpg");
    return name;
}

fs::path BenchDir() {
    const char* dir = std::getenv("VELMARIS_BENCH_DIR");
    return fs::path(dir ? dir : "/tmp") / "velmaris-save-bench";
}

fs::path ImagePath() { return BenchDir() / "device.img"; }
fs::path LargeSource() { return BenchDir() / "large-source.bin"; }
fs::path SmallSource() { return BenchDir() / "small-source"; }
fs::path Target() { return BenchDir() / "target"; }

// The image: 1 GiB of random bytes, then the small files' bytes; and the
// small files once more as plain files, for `cp` to copy.
void MakeImage() {
    // Builds the files once per process, however many benchmarks and repetitions call this. The
    // fixed seed below gives the same bytes in every run.
    static bool made = false;
    if (made) return;
    made = true;
    fs::create_directories(BenchDir());
    std::mt19937_64 random(7);
    // 2^17 words of 8 bytes: 1 MiB.
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream image(ImagePath(), std::ios::binary | std::ios::trunc);
    std::ofstream large(LargeSource(), std::ios::binary | std::ios::trunc);
    const std::uint64_t total = kLargeBytes + std::uint64_t{kSmallFiles} * kSmallBytes;
    // Writes whole blocks, so the image may run past `total`: 1 GiB plus 156.25 MiB takes 1181
    // blocks. Only the first 1024 also go to the large source file.
    for (std::uint64_t done = 0; done < total; done += block.size() * 8) {
        for (auto& word : block) word = random();
        image.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        if (done < kLargeBytes)
            large.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    large.close();
    // Closing flushes the buffered tail, which must be in the file before it is read back for the
    // small sources.
    image.close();
    fs::create_directories(SmallSource());
    std::ifstream in(ImagePath(), std::ios::binary);
    // The small files follow the large one without gaps, in number order. BuildTree computes its
    // locations from the same layout: f2.jpg lies 32 KiB past the first GiB.
    in.seekg(static_cast<std::streamoff>(kLargeBytes));
    std::vector<char> bytes(kSmallBytes);
    for (std::uint32_t i = 0; i < kSmallFiles; ++i) {
        in.read(bytes.data(), kSmallBytes);
        std::ofstream(SmallSource() / SmallName(i), std::ios::binary).write(bytes.data(), kSmallBytes);
    }
    platform::UseDiskImages(ImagePath().string());
    g_FileRecovery.SetScanTarget(platform::physicalDriveName(0), "Disk 0", 0, total / 512);
}

// Appends a node after the parent's last child and ticks it for saving. `location` is a byte
// offset on the disk image. The tree owns the node; the returned pointer only serves to fill it or
// add children.
CarvedFileNode* Add(CarvedFileNode* parent, const std::string& name, int attribute, std::uint64_t location,
                    std::uint32_t size) {
    CarvedFileNode* node = AppendChild(parent, LastChild(parent), MakeNode<CarvedFileNode>());
    node->name = name;
    node->attribute = attribute;
    node->location = location;
    node->size = size;
    node->checked = 1;
    return node;
}

// A carved tree of either the large file or the small ones.
void BuildTree(bool large) {
    // The session is set up before its root is fetched, so the nodes go into the tree the save
    // will read.
    g_FileRecovery.InitSession();
    CarvedFileNode* root = g_FileRecovery.GetCarvedRoot();
    CarvedFileNode* folder =
        Add(Add(root, "Recovered Files", kAttrFolder, 0, 0), "recovered_jpg_files", kAttrFolder, 0, 0);
    if (large) {
        Add(folder, "large.bin", kAttrFile, 0, static_cast<std::uint32_t>(kLargeBytes));
        return;
    }
    for (std::uint32_t i = 0; i < kSmallFiles; ++i)
        Add(folder, SmallName(i), kAttrFile, kLargeBytes + std::uint64_t{i} * kSmallBytes, kSmallBytes);
}

// Runs one save to its end on the worker. Waiting here also keeps `current` alive for as long as
// the worker may write to it.
void Save() {
    SharedText current;
    // Set before the start, or the loop below could see an idle flag and leave before the worker
    // had begun.
    g_bWorkerBusy = true;
    g_FileRecovery.StartSaveCarvedFiles(Target().string(), &current, &g_nWorkCounter, &g_bWorkerBusy);
    while (g_bWorkerBusy.load()) platform::Sleep(1);
    if (!g_FileRecovery.GetSaveReport().successful()) std::abort();
}

// Empties the target for each iteration, so a save never meets earlier output. It also keeps `cp
// -r` from finding an existing `copy` folder, in which case it would copy into that folder.
void FreshTarget() {
    fs::remove_all(Target());
    fs::create_directories(Target());
}

// Shared body of the four benchmarks. Images, sources and tree are prepared before the loop, and
// clearing the target is excluded by pausing the clock, so only the save or the `cp` is timed.
void Run(benchmark::State& state, bool large, bool withCp) {
    MakeImage();
    BuildTree(large);
    const std::string source = large ? LargeSource().string() : SmallSource().string();
    // The quotes let the shell take paths with spaces as single arguments.
    std::string command = "cp -r '";
    command.append(source).append("' '").append((Target() / "copy").string()).append("'");
    for (auto _ : state) {
        state.PauseTiming();
        FreshTarget();
        state.ResumeTiming();
        if (withCp) {
            if (std::system(command.c_str()) != 0) std::abort();
        } else {
            Save();
        }
    }
    // Both sides of a pair report the same byte count, 163,840,000 for the small files, so their
    // throughputs compare directly.
    const std::uint64_t bytes = large ? kLargeBytes : std::uint64_t{kSmallFiles} * kSmallBytes;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_SaveLargeFile(benchmark::State& state) { Run(state, true, false); }
void BM_CopyLargeFileWithCp(benchmark::State& state) { Run(state, true, true); }
void BM_SaveSmallFiles(benchmark::State& state) { Run(state, false, false); }
void BM_CopySmallFilesWithCp(benchmark::State& state) { Run(state, false, true); }

}  // namespace

// Wall time is needed because the work happens on a worker thread or in a `cp` process, which the
// benchmark thread's CPU time would miss. One iteration means one save or copy per repetition; the
// command line sets the repetitions.
BENCHMARK(BM_SaveLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CopyLargeFileWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SaveSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CopySmallFilesWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
