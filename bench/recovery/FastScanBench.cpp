// Fast Scan of a page-cached volume whose MFT holds 1,000,000 generated
// records: records per second, and bytes per kept entry (the heap's and the
// node blocks'). The reference benchmark reads the same image sequentially in
// the scan's block size, as `cat` would, so the two times can be compared.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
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
#include "platform/DiskImages.h"

namespace {

constexpr std::uint64_t kRecords = 1000000;

// The static local reads the environment once, so the writer, the disk registration and the
// reading benchmark share one path.
const std::string& ImagePath() {
    static const std::string path = [] {
        const char* dir = std::getenv("VELMARIS_BENCH_DIR");
        return std::string(dir ? dir : "/tmp") + "/velmaris-mft-1m.img";
    }();
    return path;
}

// The first call writes the image and registers it as a disk; later calls return the same counts.
// Each benchmark calls this before its loop, which keeps the writing out of the timings and makes
// sure drive 0 exists before a DeviceByteSource opens it.
const GeneratedMft& Image() {
    static const GeneratedMft made = [] {
        GeneratedMft m = WriteMftImage(ImagePath(), kRecords);
        platform::UseDiskImages(ImagePath());
        return m;
    }();
    return made;
}

// Counts bytes in allocated chunks, not freed memory the allocator still holds, so a difference of
// two readings is meaningful even though the heap is kept from shrinking.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

// The kept entries' nodes lie in blocks of their own, outside the heap.
std::size_t NodeBlockBytes(std::uint64_t kept) {
    constexpr std::size_t kPerBlock = NodeBlockMaker<NtfsTreeNode>::kNodesPerBlock;
    // Rounds up to whole blocks, since a partly filled last block still takes its full size: one
    // entry more than kPerBlock counts as two blocks, and zero entries as none.
    return (kept + kPerBlock - 1) / kPerBlock * nodeblocks::kBlockBytes;
}

// Linux gives ru_maxrss in KiB. It is the highest value since the process started, so it includes
// everything run earlier and never falls.
long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The state of one scan. `params` holds the addresses of the other members, so the object has to
// stay in place and outlive the scan; its atomic members already rule out copying.
struct Scan {
    MftRunList runs;
    std::unique_ptr<NtfsEntryTable> table;
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> busy{true};
    ScanThreadParams params;

    explicit Scan(ByteSource& device) {
        std::vector<std::uint8_t> boot(kBootReadBytes);
        // The volume starts at byte 0 of this image, so its boot sector does too. The decoded
        // fields must be in `params` before ScanMft runs.
        device.read(0, boot);
        DecodeNtfsBootFields(boot, params.boot);
        params.mftRuns = &runs;
        params.entryTable = &table;
        params.progress = &progress;
        params.busy = &busy;
    }
};

std::uint64_t KeptEntries(const NtfsEntryTable& table) {
    std::uint64_t kept = 0;
    for (std::size_t slot = 0; slot < table.slotCount(); ++slot)
        for (const NtfsChainedEntry* e = table.head(slot); e; e = e->next) ++kept;
    return kept;
}

void BM_ReadImageLikeCat(benchmark::State& state) {
    Image();
    std::vector<char> block(kIoBlockBytes);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // The file is opened anew for each pass, and `bytes` adds up over all passes because
        // SetBytesProcessed expects the total, not the amount per iteration.
        std::FILE* file = std::fopen(ImagePath().c_str(), "rb");
        while (const std::size_t n = std::fread(block.data(), 1, block.size(), file)) bytes += n;
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_FastScanMft(benchmark::State& state) {
    const GeneratedMft& made = Image();
    DeviceByteSource device(platform::physicalDriveName(0));
    double bytesPerEntry = 0;
    std::uint64_t kept = 0;
    for (auto _ : state) {
        Scan scan(device);
        // Read after the Scan is constructed, so its set-up does not count towards the entries.
        // The table must still be alive at the second reading, which is why both lie inside the
        // iteration.
        const std::size_t before = HeapInUse();
        if (ScanMft(device, scan.params) != MftScanEnd::Completed) state.SkipWithError("scan did not complete");
        kept = KeptEntries(*scan.table);
        bytesPerEntry = static_cast<double>(HeapInUse() - before + NodeBlockBytes(kept)) / static_cast<double>(kept);
    }
    // This flag multiplies the value by the iteration count and divides by the measured time:
    // 1,000,000 records in half a second per iteration show as 2,000,000 per second.
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(made.records), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["kept_entries"] = static_cast<double>(kept);
    state.counters["bytes_per_kept_entry"] = bytesPerEntry;
    state.counters["peak_rss_MiB"] = static_cast<double>(PeakRssKiB()) / 1024.0;
}

void BM_FastScanMftAndTree(benchmark::State& state) {
    const GeneratedMft& made = Image();
    DeviceByteSource device(platform::physicalDriveName(0));
    for (auto _ : state) {
        Scan scan(device);
        // `root` owns the top node, while `params` gets only a raw pointer. Declared after `scan`,
        // it is destroyed first.
        const OwnedNode<NtfsTreeNode> root = MakeNode<NtfsTreeNode>();
        scan.params.ntfsRoot = root.get();
        ScanMft(device, scan.params);
        BuildNtfsTree(scan.params, "X:  (NTFS)");
    }
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(made.records), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// Benchmarks run by default in the order registered, so BM_FastScanMft reads its peak memory
// before the tree benchmark can raise it.
BENCHMARK(BM_ReadImageLikeCat)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FastScanMft)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FastScanMftAndTree)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
int main(int argc, char** argv) { return RunWithWarmHeap(argc, argv); }
