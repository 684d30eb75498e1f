// An NTFS scan run the way the main window runs it, for the engine tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace recoverytest {

// Retires old results, reads the boot sector, reads the MFT, then builds the
// tree unless the MFT step gave up; waits for each worker. Full Scan reads
// from `offset` of `device` and names the volume node after `volumeName`;
// `afterReset` runs where the scan commands open their dialogs.
void runNtfsScan(bool fullScan, const std::string& device, const std::string& volumeName, std::uint64_t offset,
                 const std::function<void()>& afterReset = {});

}  // namespace recoverytest
