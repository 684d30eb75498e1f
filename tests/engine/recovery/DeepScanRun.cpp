#include "DeepScanRun.h"

#include "engine/common/ProgressState.h"
#include "platform/System.h"

namespace deepscan_test {

ScanOutcome ReadCarvedTree(const CFileRecovery& engine) {
    ScanOutcome out;
    const CarvedFileNode* recovered = engine.GetCarvedRoot()->firstChild;
    if (!recovered) return out;
    out.hasRecoveredFiles = recovered->name == "Recovered Files" && !recovered->next;
    for (const CarvedFileNode* folder = recovered->firstChild; folder; folder = folder->next) {
        out.folders.push_back(folder->name);
        for (const CarvedFileNode* file = folder->firstChild; file; file = file->next) {
            out.files.push_back({file->type, file->location, file->size, file->fileNumber, file->name, folder->name});
        }
    }
    return out;
}

ScanOutcome RunDeepScan(const std::string& devicePath, std::uint64_t first, std::uint64_t count, const TypeFlags& types,
                        std::uint64_t stopAfter) {
    CFileRecovery engine;
    engine.InitSession();
    engine.SetScanTarget(devicePath, "", first * engine::kSectorBytes, count);
    int flags[engine::kDeepScanTypeSlots];
    std::copy(types.begin(), types.end(), flags);
    engine.SetDeepScanTypes(flags);
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> busy{true};
    std::atomic<bool> openFailed{false};
    g_nProgressTotal = count;
    const int started = engine.StartDeepScan(first, count, &progress, &busy, &openFailed);
    bool stopAsked = false;
    while (busy) {
        if (!stopAsked && progress >= stopAfter) {
            g_bStopRequested = true;
            stopAsked = true;
        }
        platform::Sleep(1);
    }
    ScanOutcome out = ReadCarvedTree(engine);
    out.started = started;
    out.progress = progress;
    out.openFailed = openFailed;
    out.unreadSectors = engine.GetDeepScanUnreadSectors();
    return out;
}

}  // namespace deepscan_test
