#include "engine/recovery/DeepScanWorker.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "engine/carve/DeepScanSignature.h"
#include "engine/carve/DeepScanSizeRules.h"
#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/recovery/CarvedFileTree.h"
#include "engine/recovery/DeepScanDevice.h"
#include "engine/recovery/ResultRelease.h"
#include "platform/System.h"

std::atomic<bool> g_bDeepScanOpenFailed{false};

namespace {

constexpr std::uint64_t kSectorSize = engine::kSectorBytes;
constexpr std::uint64_t kChunkSectors = engine::kIoBlockBytes / kSectorSize;

std::uint64_t SectorsOf(std::uint32_t bytes) { return (std::uint64_t{bytes} + kSectorSize - 1) / kSectorSize; }

class DeepScanRun {
public:
    explicit DeepScanRun(const DeepScanParams& params) : params_(params) {}

    void Run() {
        ResetReports();
        if (Stopped()) return;
        BuildTreeTop();
        ResetTimeTexts();
        if (!OpenDevice()) return;
        if (!ScanRange()) return;
        device_.reset();
        if (!SuffixFolders()) return;
        *params_.openFailed = false;
        *params_.busy = false;
    }

private:
    void ResetReports() {
        g_nProgressDone = 0;
        g_nProgressRange = g_nProgressTotal.load();
        g_strStatus.set(" \t  Scanning");
        g_nFilesFound = 0;
        g_bStepAborted = false;
    }

    void ResetTimeTexts() {
        g_strElapsedLabel.set("Elapsed Time: Calculating...");
        g_strTimeRemaining.set("Time Remaining: Calculating...");
        g_strElapsedTime.set("Calculating...");
        g_strRemaining.set("Calculating...");
    }

    // Obeys a stop request: the tree keeps what was found so far.
    bool Stopped() {
        if (!g_bStopRequested.load(std::memory_order_relaxed)) return false;
        g_bStopRequested = false;
        device_.reset();
        *params_.busy = false;
        return true;
    }

    void BuildTreeTop() {
        ReleaseEarlierScan();
        OwnedNode<CarvedFileNode> recovered = NewTypeFolderNode(0);
        recovered->name = "Recovered Files";
        recovered->type = 0;
        recovered_ = AppendChild(params_.carvedRoot, static_cast<CarvedFileNode*>(nullptr), std::move(recovered));
        CarvedFileNode* tail = nullptr;
        for (int type = 0; type < engine::kDeepScanTypeSlots; ++type) {
            if (params_.enabledTypes[type] == 1) tail = AppendChild(recovered_, tail, NewTypeFolderNode(type));
        }
    }

    // A root that still holds an earlier scan's nodes (no reset in between)
    // gives them up instead of losing them.
    void ReleaseEarlierScan() { FreeChildren(params_.carvedRoot); }

    bool OpenDevice() {
        // A size rule's walk ends at once on a stop: a search through a
        // damaged file may otherwise read on to its limit first.
        device_ = std::make_unique<DeepScanDevice>(
            params_.devicePath, [this] { WalkTick(); },
            [] { return g_bStopRequested.load(std::memory_order_relaxed); });
        if (device_->valid()) {
            *params_.openFailed = false;
            return true;
        }
        device_.reset();
        *params_.openFailed = true;
        platform::MessageBoxA(nullptr, "Open device failed.", "Error", platform::kMbIconExclamation);
        *params_.busy = false;
        return false;
    }

    // Size rules that walk a long file refresh the elapsed time, once a second.
    void WalkTick() {
        const std::int64_t now = MonotonicSeconds();
        if (now == lastTick_) return;
        lastTick_ = now;
        clock_.updateElapsed();
    }

    // The sectors of the range that lie on the device.
    std::uint64_t ReadableEnd() const {
        const std::uint64_t deviceSectors = device_->SizeBytes() / kSectorSize;
        if (params_.firstSector >= deviceSectors) return 0;
        return std::min(params_.sectorCount, deviceSectors - params_.firstSector);
    }

    bool ScanRange() {
        buffer_.reset(new (std::nothrow) std::uint8_t[engine::kIoBlockBytes]);
        if (!buffer_) ExitOutOfMemory();
        const std::uint64_t end = ReadableEnd();
        std::uint64_t chunk = 0;
        while (true) {
            if (Stopped()) return false;
            // The sectors of a file found that its own structure holds are
            // not read.
            chunk = std::max(chunk, ownedEnd_);
            if (chunk >= end) break;
            const std::uint64_t sectors = std::min(kChunkSectors, end - chunk);
            const std::uint64_t position = (params_.firstSector + chunk) * kSectorSize;
            const std::span<std::uint8_t> bytes(buffer_.get(), sectors * kSectorSize);
            const std::span<std::uint8_t> readable(readable_.data(), sectors);
            const std::uint64_t bad = device_->ReadSectors(position, bytes, readable);
            device_->ServeFrom(position, bytes, readable);
            if (bad && params_.unreadSectors) *params_.unreadSectors += bad;
            clock_.update(g_nProgressTotal, params_.progress->load());
            ReportDone(*params_.progress, chunk);
            if (!ScanChunk(chunk, sectors)) return false;
            chunk += sectors;
        }
        ReportDone(*params_.progress, params_.sectorCount);
        return true;
    }

    // Examines every readable sector of the chunk but those a file found
    // holds as its own (a zip's entries, a song's frames): a header there is
    // part of that file. Headers inside the length that a header field or a
    // walked record's length gave (sample, pixel or record data, or other
    // files behind a damaged field) are examined, and the files they start
    // are carved too.
    bool ScanChunk(std::uint64_t chunk, std::uint64_t sectors) {
        std::uint64_t runEnd = 0;  // end of the readable run holding sector i
        for (std::uint64_t i = 0; i < sectors; ++i) {
            if (Stopped()) return false;
            if (!readable_[i] || chunk + i < ownedEnd_) continue;
            if (runEnd <= i) {
                runEnd = i;
                while (runEnd < sectors && readable_[runEnd]) ++runEnd;
            }
            const platform::Bytes sector(buffer_.get() + i * kSectorSize, (runEnd - i) * kSectorSize);
            const std::uint64_t offset = (params_.firstSector + chunk + i) * kSectorSize;
            const int type = engine::IdentifySignature(sector, *device_, offset);
            if (!MayCarve(type)) continue;
            const engine::DeepScanFind find =
                engine::MeasureDeepScanFind(type, sector.first(kSectorSize), *device_, offset);
            // A walk that a stop ended measured too little.
            if (Stopped()) return false;
            if (find.size == 0 || params_.enabledTypes[find.type] != 1) continue;
            File(find.type, offset, find.size);
            ownedEnd_ = std::max(ownedEnd_, chunk + i + SectorsOf(find.ownBytes));
        }
        return true;
    }

    // A zip whose entries turn out to be an office document's is carved as
    // that document.
    bool MayCarve(int type) const {
        if (type < 1 || type > engine::kDeepScanTypeCount) return false;
        if (params_.enabledTypes[type] == 1) return true;
        const auto enabled = [&](int t) { return params_.enabledTypes[t] == 1; };
        return type == engine::kTypeZip &&
               (enabled(engine::kTypeDocx) || enabled(engine::kTypeXlsx) || enabled(engine::kTypePptx));
    }

    void File(int type, std::uint64_t offset, std::uint32_t size) {
        const int number = fileCounters_[type];
        const std::string name = CarvedFileName(type, number);
        ++g_nFilesFound;
        AddCarvedFile(recovered_, type, offset, size, number, engine::DeepScanTypeExtension(type), name);
        ++fileCounters_[type];
    }

    bool SuffixFolders() {
        for (CarvedFileNode* folder = recovered_->firstChild; folder; folder = folder->next) {
            if (Stopped()) return false;
            AppendRangeSuffix(folder);
        }
        return true;
    }

    DeepScanParams params_;
    CarvedFileNode* recovered_ = nullptr;
    std::unique_ptr<DeepScanDevice> device_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    // Sectors from the range's start up to here belong to files found.
    std::uint64_t ownedEnd_ = 0;
    std::array<std::uint8_t, kChunkSectors> readable_{};
    std::array<int, engine::kDeepScanTypeSlots> fileCounters_{};
    StepClock clock_;
    std::int64_t lastTick_ = 0;
};

}  // namespace

int DeepScanThreadProc(const DeepScanParams& params) {
    DeepScanRun(params).Run();
    return 0;
}
