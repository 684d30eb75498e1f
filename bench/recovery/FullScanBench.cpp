// Full Scan of a lost NTFS partition: a disk whose table no longer names the
// volume at its first megabyte, 1,000,000 generated MFT records, page-cached.
// Records per second of the MFT scan with no filter and with the Disk Range
// dialog's default filter; the reference reads the same stretch of the disk
// sequentially in the scan's block size, as `cat` would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MftImageGenerator.h"
#include "WarmHeap.h"
#include "engine/common/ByteSource.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/MftScan.h"
#include "engine/recovery/NtfsBoot.h"
#include "engine/recovery/NtfsTreeBuilder.h"
#include "engine/recovery/ResultRelease.h"
#include "engine/recovery/SearchFilter.h"
#include "platform/DiskImages.h"

namespace {

constexpr std::uint64_t kRecords = 1000000;
constexpr std::uint64_t kLostStart = 2048 * 512;
// The generated volume: its boot area (4 clusters of 4 KiB), then the records.
constexpr std::uint64_t kImageBytes = 4 * 4096 + kRecords * 1024;

const std::string& ImagePath() {
    static const std::string path = [] {
        const char* dir = std::getenv("VELMARIS_BENCH_DIR");
        return std::string(dir ? dir : "/tmp") + "/velmaris-lost-mft-1m.img";
    }();
    return path;
}

// Made once per machine: a run after the first finds it in place.
const GeneratedMft& Image() {
    static const GeneratedMft made = [] {
        GeneratedMft m;
        m.records = kRecords;
        std::error_code error;
        if (std::filesystem::file_size(ImagePath(), error) != kLostStart + kImageBytes)
            m = WriteMftImage(ImagePath(), kRecords, kLostStart);
        platform::UseDiskImages(ImagePath());
        return m;
    }();
    return made;
}

// What the Disk Range dialog puts back each time it opens: twenty types.
SearchFilter DefaultFilter() {
    SearchFilter filter;
    filter.byType = true;
    const char* types[] = {"jpg",  "png", "bmp",  "gif", "mp3",  "mp4", "wma", "flv", "wav", "doc",
                           "docx", "xls", "xlsx", "ppt", "pptx", "zip", "rar", "cdr", "txt", "exe"};
    for (int i = 0; i < kFilterExtensionCount; ++i)
        std::snprintf(filter.extensions[kFilterExtensionCount - 1 - i].data(), kFilterExtensionChars, "%s", types[i]);
    return filter;
}

struct FullScan {
    MftRunList runs;
    std::unique_ptr<NtfsEntryTable> table;
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> busy{true};
    ScanThreadParams params;

    FullScan(ByteSource& device, const SearchFilter& filter) {
        std::vector<std::uint8_t> boot(kBootReadBytes);
        device.read(kLostStart, boot);
        DecodeNtfsBootFields(boot, params.boot);
        params.mftRuns = &runs;
        params.entryTable = &table;
        params.progress = &progress;
        params.busy = &busy;
        params.startOffset = kLostStart;
        params.fullScan = true;
        params.filter = filter;
    }
};

void BM_ReadStretchLikeCat(benchmark::State& state) {
    Image();
    std::vector<char> block(kIoBlockBytes);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(ImagePath().c_str(), "rb");
        std::fseek(file, static_cast<long>(kLostStart), SEEK_SET);
        while (const std::size_t n = std::fread(block.data(), 1, block.size(), file)) bytes += n;
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void RunFullScan(benchmark::State& state, const SearchFilter& filter) {
    const GeneratedMft& made = Image();
    DeviceByteSource device(platform::physicalDriveName(0));
    for (auto _ : state) {
        FullScan scan(device, filter);
        if (ScanMft(device, scan.params) != MftScanEnd::Completed) state.SkipWithError("scan did not complete");
    }
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(made.records), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FullScanMft(benchmark::State& state) { RunFullScan(state, SearchFilter{}); }
void BM_FullScanMftDefaultFilter(benchmark::State& state) { RunFullScan(state, DefaultFilter()); }

// Both phases of the command: the MFT scan, then the tree the window shows.
void BM_FullScanMftAndTree(benchmark::State& state) {
    const GeneratedMft& made = Image();
    DeviceByteSource device(platform::physicalDriveName(0));
    for (auto _ : state) {
        FullScan scan(device, SearchFilter{});
        const OwnedNode<NtfsTreeNode> root = MakeNode<NtfsTreeNode>();
        scan.params.ntfsRoot = root.get();
        ScanMft(device, scan.params);
        BuildNtfsTree(scan.params, "(*) (NTFS)");
    }
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(made.records), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_ReadStretchLikeCat)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullScanMft)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullScanMftDefaultFilter)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullScanMftAndTree)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
int main(int argc, char** argv) { return RunWithWarmHeap(argc, argv); }
