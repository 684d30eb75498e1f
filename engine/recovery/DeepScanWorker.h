// The deep-scan worker: reads a sector range in 800-sector chunks, carves the
// files whose signatures it meets and files them into the carved-file tree.
#pragma once

#include <atomic>

#include "engine/recovery/DeepScanParams.h"

// 1 when the latest deep scan could not open its device; 0 once a scan has
// opened it. The deep-scan commands pass it as the open-failure flag.
extern std::atomic<bool> g_bDeepScanOpenFailed;

// The worker's body, run on its own thread with its own copy of the block.
// Always returns 0; the busy flag is clear when it returns.
int DeepScanThreadProc(const DeepScanParams& params);
