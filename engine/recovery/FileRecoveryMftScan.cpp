// Reading the whole MFT into the entry table on a worker thread.
#include <algorithm>
#include <new>
#include <vector>

#include "engine/common/AlignedBuffer.h"
#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/MftExtensionRecords.h"
#include "engine/recovery/MftRecordParser.h"
#include "engine/recovery/MftRuns.h"
#include "engine/recovery/MftScan.h"
#include "platform/System.h"

namespace {

class SourceIndexProbe final : public IndexBlockProbe {
public:
    explicit SourceIndexProbe(ByteSource& source) : source_(source) {}
    bool isLost(std::uint64_t position) override { return IsIndexBlockLost(source_, position); }

private:
    ByteSource& source_;
};

bool Keeps(const ScanThreadParams& params, const NtfsFileEntry& entry) {
    if (!params.fullScan) return true;
    const FilterSubject subject{entry.attribute, entry.name, entry.size, &entry.created, &entry.modified};
    return PassesSearchFilter(params.filter, subject);
}

std::uint64_t VolumeClusters(const NtfsBootFields& boot) {
    return boot.sectorsPerCluster ? boot.totalSectors / boot.sectorsPerCluster : 0;
}

std::size_t RoundUp(std::size_t bytes, std::uint32_t unit) {
    return unit == 0 ? bytes : (bytes + unit - 1) / unit * unit;
}

class MftScanner {
public:
    MftScanner(ByteSource& source, const ScanThreadParams& params, NtfsEntryTable& table)
        : source_(source), params_(params), table_(table), probe_(source), block_(kIoBlockBytes) {}

    // Chains the held entries, joined with what their extension records add.
    void finish() {
        for (NtfsFileEntry& entry : extensions_.release()) offer(std::move(entry));
    }

    // False when the stop flag was set.
    bool scanRun(const MftRunCell& run) {
        const std::uint32_t recordSize = params_.boot.fileRecordSize;
        const std::uint64_t perBlock = kIoBlockBytes / recordSize;
        for (std::uint64_t cursor = run.firstRecord; cursor <= run.lastRecord;) {
            if (g_bStopRequested) return false;
            clock_.update(g_nProgressTotal, *params_.progress);
            const std::uint64_t count = std::min(perBlock, run.lastRecord - cursor + 1);
            const std::uint64_t position = params_.startOffset + run.startCluster * params_.boot.clusterBytes() +
                                           cursor * recordSize - run.firstVcn * params_.boot.clusterBytes();
            const std::size_t length =
                std::min(RoundUp(count * recordSize, params_.boot.bytesPerSector), kIoBlockBytes);
            // A block that cannot be read is passed over; the records after it are still read.
            if (source_.read(position, block_.span().first(length)) && !scanBlock(cursor, count, position))
                return false;
            cursor += count;
            ReportDone(*params_.progress, *params_.progress + count);
        }
        return true;
    }

private:
    bool scanBlock(std::uint64_t firstRecord, std::uint64_t count, std::uint64_t position) {
        const std::uint32_t recordSize = params_.boot.fileRecordSize;
        MftRecordContext context{0,      params_.fullScan, position, params_.boot.clusterBytes(), params_.startOffset,
                                 &probe_};
        context.volumeClusters = VolumeClusters(params_.boot);
        context.localTimes = &localTimes_;
        context.runs = &runs_;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (g_bStopRequested) return false;
            context.recordNumber = firstRecord + i;
            const auto record = block_.span().subspan(i * recordSize, recordSize);
            MftRecordLinks links;
            const RecordOutcome outcome = ParseMftRecord(record, context, spare_, &links);
            if (outcome == RecordOutcome::Kept) keep(context.recordNumber, links);
            if (outcome == RecordOutcome::Extension) extensions_.add(context.recordNumber, links, spare_);
            if (outcome != RecordOutcome::PassedOver) spare_ = NtfsFileEntry{};
        }
        return true;
    }

    // Chains the entry in hand, or holds it until its extension records are met.
    void keep(std::uint64_t record, const MftRecordLinks& links) {
        if (links.attributeList) {
            extensions_.hold(record, std::move(spare_));
        } else {
            offer(std::move(spare_));
        }
    }

    // The table keeps an entry the search filter passes and counts one it
    // hides.
    void offer(NtfsFileEntry&& entry) {
        if (Keeps(params_, entry)) table_.chain(std::move(entry));
        else table_.hide(entry);
    }

    ByteSource& source_;
    const ScanThreadParams& params_;
    NtfsEntryTable& table_;
    SourceIndexProbe probe_;
    // Page-aligned: the system copies into it from its cache at twice the
    // speed it copies into a buffer that starts 16 bytes into a cache line.
    AlignedBuffer block_;
    NtfsFileEntry spare_;  // what the record in hand gave; the table moves it out when it keeps it
    ExtensionRecords extensions_;
    LocalTimeCache localTimes_;
    std::vector<ntfs::Run> runs_;  // a deleted file's runs, judged against the volume; kept for the next
    StepClock clock_;
};

// A scan that gives up before its first record says why, so the user is not
// left with an empty tree and no word.
void ReportScanCannotStart(const std::string& why) {
    platform::MessageBoxA(nullptr, "The file system cannot be scanned: " + why + ".Please try Deep Scan.", "Error",
                          platform::kMbIconExclamation);
}

}  // namespace

MftScanEnd ScanMft(ByteSource& source, const ScanThreadParams& params, std::string* why) {
    g_strElapsedTime.set("Calculating...");
    g_strStatus.set(" \t  Reading files");
    std::string failure;
    if (!LoadMftRunList(source, params.boot, params.startOffset, *params.mftRuns, &failure) && why) *why = failure;
    const std::uint64_t slots = EstimateMftRecordCount(*params.mftRuns);
    g_nProgressTotal = slots;
    g_nProgressRange = slots;
    g_nProgressDone = 0;
    if (slots == 0) {
        if (why && why->empty()) *why = "its MFT holds no records";
        return MftScanEnd::GaveUp;
    }
    try {
        *params.entryTable = std::make_unique<NtfsEntryTable>(slots);
    } catch (const std::bad_alloc&) {
        if (why) *why = "there is not enough memory for its table of records";
        return MftScanEnd::GaveUp;
    }
    if (g_bStopRequested) return MftScanEnd::Stopped;
    ReportDone(*params.progress, 0);
    MftScanner scanner(source, params, **params.entryTable);
    for (const MftRunCell& run : *params.mftRuns) {
        if (run.hole) continue;
        if (!scanner.scanRun(run)) {
            scanner.finish();
            return MftScanEnd::Stopped;
        }
    }
    scanner.finish();
    return MftScanEnd::Completed;
}

void ReadMftThreadProc(ScanThreadParams params) {
    try {
        DeviceByteSource device(params.devicePath);
        if (!device.valid()) ExitOutOfMemory();
        std::string why;
        const MftScanEnd end = ScanMft(device, params, &why);
        if (end == MftScanEnd::Stopped) g_bStopRequested = false;
        if (end != MftScanEnd::Completed) g_bStepAborted = true;
        if (end == MftScanEnd::GaveUp) ReportScanCannotStart(why);
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    }
    *params.busy = false;
}

ScanThreadParams CFileRecovery::MakeScanParams(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    ScanThreadParams params;
    params.mftRuns = &m_MftRuns;
    params.entryTable = &m_pEntryTable;
    params.devicePath = m_szDevicePath;
    params.volumeName = m_szVolumeName;
    params.progress = progress;
    params.busy = busy;
    params.ntfsRoot = m_pNtfsRoot.get();
    params.boot = m_NtfsBoot;
    return params;
}

int CFileRecovery::StartReadMft(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    ScanThreadParams params = MakeScanParams(progress, busy);
    StartWorker([params] { ReadMftThreadProc(params); }, busy);
    return 0;
}

int CFileRecovery::StartReadMftFullScan(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    ScanThreadParams params = MakeScanParams(progress, busy);
    params.startOffset = m_nStartOffset;
    params.fullScan = true;
    params.filter = SnapshotSearchFilter();
    StartWorker([params] { ReadMftThreadProc(params); }, busy);
    return 0;
}
