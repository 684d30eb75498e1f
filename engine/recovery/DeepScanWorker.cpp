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
        device_ = std::make_unique<DeepScanDevice>(params_.devicePath, [this] { WalkTick(); });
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
            std::uint64_t next = chunk + sectors;
            if (!ScanChunk(chunk, sectors, next)) return false;
            chunk = next;
        }
        ReportDone(*params_.progress, params_.sectorCount);
        return true;
    }

    // Examines every readable sector of the chunk. A file found here moves
    // `next` past its own last sector, so the file's remaining sectors in
    // later chunks are not examined again and nothing outside it is skipped.
    bool ScanChunk(std::uint64_t chunk, std::uint64_t sectors, std::uint64_t& next) {
        std::uint64_t runEnd = 0;  // end of the readable run holding sector i
        for (std::uint64_t i = 0; i < sectors; ++i) {
            if (Stopped()) return false;
            if (!readable_[i]) continue;
            if (runEnd <= i) {
                runEnd = i;
                while (runEnd < sectors && readable_[runEnd]) ++runEnd;
            }
            const platform::Bytes sector(buffer_.get() + i * kSectorSize, (runEnd - i) * kSectorSize);
            const std::uint64_t offset = (params_.firstSector + chunk + i) * kSectorSize;
            const int type = engine::IdentifySignature(sector, *device_, offset);
            if (type < 1 || type > engine::kDeepScanTypeCount || params_.enabledTypes[type] != 1) continue;
            const std::uint32_t size = engine::DeepScanFileSize(type, sector.first(kSectorSize), *device_, offset);
            if (size == 0) continue;
            File(type, offset, size);
            next = std::max(next, chunk + i + SectorsOf(size));
        }
        return true;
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
