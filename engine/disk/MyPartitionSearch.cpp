// The lost-partition search workers and their starters.
#include <algorithm>
#include <memory>
#include <new>

#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/ExistingPartitionRow.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/PartitionSearchScan.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"

using namespace diskengine;

namespace {

std::atomic<std::uint32_t> openPauseMs{kSearchOpenPauseMs};
std::atomic<bool> failBuffer{false};

enum class SearchKind : std::uint8_t { Full, Quick, Range };

bool listedExisting(std::int32_t kind) {
    return kind == kKindPrimary || kind == kKindLogical || kind == kKindUnregisteredVolume ||
           kind == kKindGptReserved || kind == kKindGptBasicData;
}

// The partitions of the table: a recovery removes every one whose row is not
// ticked, so their rows come ticked and only the user's untick removes one.
bool inTable(std::int32_t kind) { return isDataPartitionKind(kind) || kind == kKindGptReserved; }

void beginWorker(const PartitionSearchParams& params) {
    params.pbUnfinished->store(1);
    if (PartitionSearchSink* window = params.pResultList->Window()) window->SearchStarted();
    params.pnProgress->store(0);
    params.pbRunning->store(1);
}

// The one way every worker ends, whatever ended it. By now the disk is closed
// and the buffer released; the done flag comes last, for from then on the
// window may start the next search.
void endWorker(const PartitionSearchParams& params, const SearchReport& report) {
    if (report.outcome == SearchOutcome::Stopped) g_bStopRequested = false;
    g_bWorkerBusy = false;
    params.pbRunning->store(0);
    if (report.outcome == SearchOutcome::Completed) params.pbUnfinished->store(0);
    if (PartitionSearchSink* window = params.pResultList->Window()) window->SearchEnded(report);
    params.pbDone->store(1);
}

// False when the user's Stop cut the look of a row short: that row is listed
// as the table has it, and no further row follows.
bool listExistingPartitions(const PartitionSearchParams& params, const platform::DeviceHandle& device) {
    if (params.pPartitionList == nullptr) return true;
    const auto bytesPerSector = static_cast<std::uint32_t>(std::max(params.nBytesPerSector, 0));
    for (const PartitionRecord* r = params.pPartitionList->next; r != nullptr; r = r->next) {
        if (!listedExisting(r->kind)) continue;
        const ExistingRow row =
            existingPartitionRow(device, params.nDisk, bytesPerSector, *r, params.pPartitionList, &g_bStopRequested);
        AddFoundPartitionRow(*params.pResultList, row.label, row.fileSystem, row.first, row.last, row.sectorCount,
                             row.state, params.nBytesPerSector, inTable(r->kind));
        if (row.stopped) return false;
    }
    return true;
}

platform::DeviceHandle openWithRetries(int disk) {
    for (int attempt = 1;; ++attempt) {
        platform::DeviceHandle device = openDiskForReading(disk);
        if (device || attempt == kSearchOpenAttempts) return device;
        platform::Sleep(openPauseMs);
    }
}

std::unique_ptr<std::uint8_t[]> allocateBlock(std::size_t bytes) {
    if (failBuffer) return nullptr;
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

std::vector<SearchSpan> spansOf(SearchKind kind, const PartitionSearchParams& params, std::uint64_t sectorsPerBlock) {
    if (kind == SearchKind::Quick) return quickSearchSpans(params.pPartitionList, sectorsPerBlock, params.nRangeEnd);
    if (params.nRangeStart > params.nRangeEnd) return {};
    const std::uint64_t sectors = params.nRangeEnd - params.nRangeStart + 1;
    if (kind == SearchKind::Full) return {{params.nRangeStart, sectors}};
    const std::uint64_t whole = wholeBlockSectors(sectors, sectorsPerBlock);
    if (whole == 0) return {};
    return {{params.nRangeStart, whole}};
}

// Opens the disk, lists the existing partitions and scans the spans; the disk
// and the buffer are released when it returns, however it returns.
SearchReport runSearch(SearchKind kind, const PartitionSearchParams& params) {
    SearchReport report{SearchOutcome::DiskNotOpened, 0, 0};
    const auto bytesPerSector = static_cast<std::uint32_t>(std::max(params.nBytesPerSector, 0));
    if (!usableSectorSize(bytesPerSector)) return report;
    const platform::DeviceHandle device = openWithRetries(params.nDisk);
    if (!device) return report;
    const std::size_t blockBytes = kSearchBlockBytes / bytesPerSector * bytesPerSector;
    const auto buffer = allocateBlock(blockBytes);
    if (!buffer) {
        ShowErrorBox("Run out of the memory.");
        report.outcome = SearchOutcome::OutOfMemory;
        return report;
    }
    if (!listExistingPartitions(params, device)) {
        report.outcome = SearchOutcome::Stopped;
        return report;
    }
    SpanScanner scanner(params, device, {buffer.get(), blockBytes},
                        kind == SearchKind::Full ? SearchStyle::Full : SearchStyle::Jumping);
    report.outcome = SearchOutcome::Completed;
    for (const SearchSpan& span : spansOf(kind, params, scanner.sectorsPerBlock())) {
        if (scanner.scan(span)) continue;
        report.outcome = SearchOutcome::Stopped;
        break;
    }
    report.blocksRead = scanner.blocksRead();
    report.unreadBlocks = scanner.unreadBlocks();
    return report;
}

int searchThread(SearchKind kind, PartitionSearchParams* params) {
    beginWorker(*params);
    const SearchReport report = runSearch(kind, *params);
    endWorker(*params, report);
    return 0;
}

}  // namespace

int FullScanThread(PartitionSearchParams* params) { return searchThread(SearchKind::Full, params); }

int QuickScanThread(PartitionSearchParams* params) { return searchThread(SearchKind::Quick, params); }

int RangeSearchThread(PartitionSearchParams* params) { return searchThread(SearchKind::Range, params); }

int ExistingRangeListThread(PartitionSearchParams* params) {
    beginWorker(*params);
    SearchReport report;
    if (!listExistingPartitions(*params, openDiskForReading(params->nDisk))) report.outcome = SearchOutcome::Stopped;
    endWorker(*params, report);
    return 0;
}

void SetSearchOpenPauseForTest(std::uint32_t milliseconds) { openPauseMs = milliseconds; }

void FailSearchBufferForTest(bool fail) { failBuffer = fail; }

int CMyPartition::startSearch(int (*worker)(PartitionSearchParams*), const SearchRequest& request) {
    if (!checkDisk(request.disk)) return kStatusBadDisk;
    const DiskRecord* disk = baseBlock_ ? &baseBlock_->disks[request.disk] : nullptr;
    // A whole disk ends on its last sector: the window may pass the sector
    // count, and nothing past the disk can be read or listed.
    const std::uint64_t lastSector = lastSectorOf(disk ? disk->sectorCount : 0);
    searchParams_ = PartitionSearchParams{request.done,
                                          request.disk,
                                          request.progress,
                                          request.position,
                                          request.rangeStart,
                                          std::min(request.rangeEnd, lastSector),
                                          request.running,
                                          request.unfinished,
                                          static_cast<int>(g_DiskGeometry[request.disk].bytesPerSector),
                                          disk ? disk->partitionList.get() : nullptr,
                                          request.resultList};
    // The worker keeps its own copy: a later start cannot change a running search.
    if (StartWorker([worker, params = searchParams_]() mutable { worker(&params); }, &g_bWorkerBusy)) return 0;
    // No worker will end this search, and the window waits for its end: it
    // ends here, as a worker would, after the reason was shown.
    endWorker(searchParams_, SearchReport{SearchOutcome::NotStarted, 0, 0});
    return kStatusNotStarted;
}

int CMyPartition::StartFullScan(FoundPartitionRows* resultList, SearchFlag* done, int disk, SearchCounter* progress,
                                SearchCounter* position, std::uint64_t rangeStart, std::uint64_t rangeEnd,
                                SearchFlag* unfinished, SearchFlag* running) {
    return startSearch(FullScanThread,
                       {resultList, done, disk, progress, position, rangeStart, rangeEnd, unfinished, running});
}

int CMyPartition::StartQuickScan(FoundPartitionRows* resultList, SearchFlag* done, int disk, SearchCounter* progress,
                                 SearchCounter* position, std::uint64_t rangeStart, std::uint64_t rangeEnd,
                                 SearchFlag* unfinished, SearchFlag* running) {
    return startSearch(QuickScanThread,
                       {resultList, done, disk, progress, position, rangeStart, rangeEnd, unfinished, running});
}

int CMyPartition::StartRangeSearch(FoundPartitionRows* resultList, SearchFlag* done, int disk, SearchCounter* progress,
                                   SearchCounter* position, std::uint64_t rangeStart, std::uint64_t rangeEnd,
                                   SearchFlag* unfinished, SearchFlag* running) {
    return startSearch(RangeSearchThread,
                       {resultList, done, disk, progress, position, rangeStart, rangeEnd, unfinished, running});
}

int CMyPartition::StartExistingRangeList(FoundPartitionRows* resultList, SearchFlag* done, int disk,
                                         SearchCounter* progress, SearchCounter* position, std::uint64_t rangeStart,
                                         std::uint64_t rangeEnd, SearchFlag* unfinished, SearchFlag* running) {
    return startSearch(ExistingRangeListThread,
                       {resultList, done, disk, progress, position, rangeStart, rangeEnd, unfinished, running});
}
