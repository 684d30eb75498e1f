// The MFT scan of Fast Scan and Full Scan: every record along the MFT's own
// runs becomes an entry of a new entry table, chained under its parent.
#pragma once

#include <string>

#include "engine/common/ByteSource.h"
#include "engine/recovery/NtfsScanTypes.h"

enum class MftScanEnd {
    Completed,  // every run read; the table holds the entries
    Stopped,    // the stop flag was obeyed; the entries so far stay in the table
    GaveUp,     // no MFT runs or no table
};

// Scans through `source`: rebuilds *params.mftRuns, stores a new table through
// params.entryTable and fills it, updating the progress state as it goes. Fast
// Scan keeps deleted files and all folders; Full Scan keeps every record that
// passes params.filter. A damaged record is skipped; the scan goes on. Leaves
// the busy flag to the caller. A scan that gives up says why in `why`.
MftScanEnd ScanMft(ByteSource& source, const ScanThreadParams& params, std::string* why = nullptr);

// The worker: opens the device for reading, scans, and reports the end
// through g_bStepAborted, the stop flag and the busy flag.
void ReadMftThreadProc(ScanThreadParams params);
