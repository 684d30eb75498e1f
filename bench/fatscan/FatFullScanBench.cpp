// Full Scan of a page-cached FAT32 image of 200,000 files with long names in
// 200 folders. The reference benchmark reads the same image sequentially in
// the scan's block size, as `cat` would, so the two times can be compared in
// the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FatImageGenerator.h"
#include "engine/common/ByteSource.h"
#include "engine/common/MemoryByteSource.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FatBoot.h"
#include "engine/recovery/FatFullScan.h"
#include "engine/recovery/NtfsScanTypes.h"
#include "engine/recovery/ResultRelease.h"
#include "platform/DiskImages.h"

namespace {

constexpr std::uint32_t kFolders = 200;
constexpr std::uint32_t kFilesPerFolder = 1000;

const std::string& ImagePath() {
    static const std::string path = [] {
        const char* dir = std::getenv("VELMARIS_BENCH_DIR");
        return std::string(dir ? dir : "/tmp") + "/velmaris-fat32-200k.img";
    }();
    return path;
}

// The first caller writes the image, then registers it as the disk that later opens read; the
// static keeps that to once per process. The file has to be complete before UseDiskImages gets its
// path.
const GeneratedFat& Image() {
    static const GeneratedFat made = [] {
        GeneratedFat g = WriteFatImage(ImagePath(), kFolders, kFilesPerFolder);
        platform::UseDiskImages(ImagePath());
        return g;
    }();
    return made;
}

void BM_ReadImageLikeCat(benchmark::State& state) {
    // Called for its side effect: a filter can run this benchmark alone, and the file must exist
    // before the loop opens it.
    Image();
    std::vector<char> block(kIoBlockBytes);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(ImagePath().c_str(), "rb");
        while (const std::size_t n = std::fread(block.data(), 1, block.size(), file)) bytes += n;
        std::fclose(file);
    }
    // `bytes` adds up over all iterations, the total that the library divides by the time.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_FatFullScan(benchmark::State& state) {
    const GeneratedFat& made = Image();
    DeviceByteSource device(platform::physicalDriveName(0));
    std::vector<std::uint8_t> boot(kBootReadBytes);
    // The boot area is read and decoded once, outside the loop, so a pass times the scan alone.
    device.read(0, boot);
    FatScanThreadParams params;
    DecodeFatBootFields(boot, fat::FatType::Fat32, params.boot);
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> busy{true};
    params.progress = &progress;
    params.busy = &busy;
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        // Each pass gets a new tree and a new reader, so nothing they hold carries over. The
        // listing must come before the folder scan, which starts from root's first child.
        OwnedNode<FatTreeNode> owned = MakeNode<FatTreeNode>();
        FatTreeNode* root = owned.get();
        FatVolumeReader reader(device, 0, params.boot.layout);
        ListFatVolumeFullScan(reader, root, "Disk 0 (FAT32)");
        if (!ReadFatFoldersFullScan(reader, root->firstChild, params)) state.SkipWithError("stopped");
        // Taking the count and zeroing it together makes the counter that of the last pass, not a
        // sum over all.
        nodes = progress.exchange(0);
        // Freeing a tree of 200,000 files is kept off the clock.
        state.PauseTiming();
        owned.reset();
        state.ResumeTiming();
    }
    // An invariant rate is multiplied by the iterations before the division by time: two passes in
    // one second give 400,000 files/s.
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(made.files), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["files"] = static_cast<double>(made.files);
    state.counters["image_MiB"] = static_cast<double>(made.bytes) / (1 << 20);
    state.counters["progress_units"] = static_cast<double>(nodes);
}

// One contiguous chain of 1,000,000 clusters, its FAT read through the
// 409,600-byte window: the loop test must keep the walk linear.
void BM_ChainOfOneMillionClusters(benchmark::State& state) {
    constexpr std::uint32_t kChain = 1000000;
    fat::FatLayout l;
    l.type = fat::FatType::Fat32;
    l.bytesPerSector = 512;
    l.sectorsPerCluster = 1;
    l.bytesPerCluster = 512;
    l.numberOfFats = 1;
    l.fatStartSector = 0;
    // Entries 0 and 1 precede the first cluster, so 1,000,002 entries of 4 bytes take 4,000,008
    // bytes, rounded up to 7,813 sectors.
    l.sectorsPerFat = ((kChain + 2) * 4 + 511) / 512;
    l.clusterCount = kChain;
    std::vector<std::uint8_t> fat(l.sectorsPerFat * 512);
    for (std::uint32_t c = 2; c < kChain + 2; ++c)
        platform::putLeN(fat, c * 4, 4, c + 1 == kChain + 2 ? 0x0FFFFFFF : c + 1);
    MemoryByteSource source(std::move(fat));
    FatVolumeReader reader(source, 0, l);
    for (auto _ : state) {
        const auto chain = reader.chain(2);
        // A loop test that ended the walk early would look fast; the length check turns that into
        // an error.
        if (chain.clusters.size() != kChain) state.SkipWithError("chain cut short");
    }
}

}  // namespace

BENCHMARK(BM_ChainOfOneMillionClusters)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadImageLikeCat)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_FatFullScan)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
