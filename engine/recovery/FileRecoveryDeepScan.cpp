// CFileRecovery: starting the deep scan.
#include <algorithm>

#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/recovery/DeepScanWorker.h"
#include "engine/recovery/FileRecovery.h"

// Gathers the scan target's device path, the chosen types and the caller's range and flags into
// one parameter block, then hands a copy of it to a worker thread.
int CFileRecovery::StartDeepScan(std::uint64_t firstSector, std::uint64_t sectorCount,
                                 std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy,
                                 std::atomic<bool>* openFailed) {
    m_DeepScanParams.devicePath = m_szDevicePath;
    std::copy(m_DeepScanTypes.begin(), m_DeepScanTypes.end(), m_DeepScanParams.enabledTypes.begin());
    m_DeepScanParams.firstSector = firstSector;
    m_DeepScanParams.sectorCount = sectorCount;
    m_DeepScanParams.progress = progress;
    m_DeepScanParams.busy = busy;
    // Borrowed, not owned: the copied parameters still point into this tree, so the root must
    // outlive the worker.
    m_DeepScanParams.carvedRoot = m_pCarvedRoot.get();
    m_DeepScanParams.openFailed = openFailed;
    m_DeepScanParams.unreadSectors = &m_nDeepScanUnreadSectors;
    // Reset before the start because the worker shares this counter; resetting it later could
    // erase sectors already counted.
    m_nDeepScanUnreadSectors = 0;
    // The worker keeps its own copy: a later start never changes a running scan.
    const DeepScanParams params = m_DeepScanParams;
    return StartWorker([params] { DeepScanThreadProc(params); }, busy) ? 0 : 2;
}
