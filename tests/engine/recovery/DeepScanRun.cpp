/*
 * Drives one deep scan from start to end on an engine local to the call and turns the carved tree
 * into plain values that outlive it. The scan reports through three atomics handed over by
 * pointer, while a stop travels through the global g_bStopRequested. The tree is read twice, once
 * inside the end check and once after it, and the two readings must agree.
 */
#include "DeepScanRun.h"

#include <gtest/gtest.h>

#include "engine/common/ProgressState.h"
#include "platform/Device.h"
#include "platform/System.h"
#include "tests/support/ProgressWatch.h"
#include "tests/support/WorkerEnd.h"

namespace deepscan_test {

ScanOutcome ReadCarvedTree(const CFileRecovery& engine) {
    ScanOutcome out;
    const CarvedFileNode* recovered = engine.GetCarvedRoot()->firstChild;
    // A root without children gives the default outcome, as after a scan stopped before its first
    // step.
    if (!recovered) return out;
    // True only when this folder is the root's sole child.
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
                        std::uint64_t stopAfter, bool stopBeforeStart) {
    CFileRecovery engine;
    engine.InitSession();
    // The start goes in as bytes, the length as sectors.
    engine.SetScanTarget(devicePath, "", first * engine::kSectorBytes, count);
    int flags[engine::kDeepScanTypeSlots];
    std::copy(types.begin(), types.end(), flags);
    engine.SetDeepScanTypes(flags);
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> busy{true};
    std::atomic<bool> openFailed{false};
    // As the deep-scan commands leave the totals before the start.
    g_nProgressTotal = count;
    g_nProgressRange = 100;
    g_nProgressDone = 0;
    testsupport::ProgressWatch watch("the deep scan", progress);
    int started = -1;
    const auto start = [&] { started = engine.StartDeepScan(first, count, &progress, &busy, &openFailed); };
    // The stop is asked by the worker's own first read past `stopAfter`
    // sectors, so it lands there however fast the scan runs.
    const std::uint64_t stopByte = stopAfter == UINT64_MAX ? UINT64_MAX : (first + stopAfter) * engine::kSectorBytes;
    // Installed only for a stop, so a hook the calling test set itself stays in place.
    if (stopByte != UINT64_MAX)
        platform::InjectDeviceFaultsForTest(
            [stopByte](bool write, std::uint64_t offset, std::size_t) -> std::optional<platform::DeviceTransferFault> {
                if (!write && offset >= stopByte) g_bStopRequested = true;
                return std::nullopt;
            });
    if (stopBeforeStart) {
        testsupport::startHeld(start, [] { g_bStopRequested = true; });
    } else {
        start();
    }
    // The worker holds pointers to this function's locals, so returning before busy clears would
    // leave them dangling.
    testsupport::waitOrDie("the deep scan", [&] { return !busy; });
    if (stopByte != UINT64_MAX) platform::InjectDeviceFaultsForTest({});
    std::size_t filesAtEnd = 0;
    bool openFailedAtEnd = false;
    testsupport::expectSingleEnd("the deep scan", busy, [&] {
        filesAtEnd = ReadCarvedTree(engine).files.size();
        openFailedAtEnd = openFailed;
    });
    ScanOutcome out = ReadCarvedTree(engine);
    // A file added after the first reading would show here as a differing count.
    EXPECT_EQ(filesAtEnd, out.files.size()) << "the tree was complete when the scan said it had ended";
    EXPECT_EQ(openFailedAtEnd, openFailed.load());
    out.started = started;
    out.progress = progress;
    out.openFailed = openFailed;
    out.unreadSectors = engine.GetDeepScanUnreadSectors();
    return out;
}

}  // namespace deepscan_test
