// An NTFS scan run the way the main window runs it, for the engine tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace recoverytest {

// Where a stop request meets a scan: none, before the MFT read's first step,
// or before the tree build's first step (each raised right after the step's
// starter returned).
enum class NtfsScanStop { None, BeforeRead, BeforeBuild };

// Retires old results, reads the boot sector, reads the MFT, then builds the
// tree unless the MFT step gave up; waits for each worker's one end (the
// step's busy flag cleared, and nothing touched after). Full Scan reads from
// `offset` of `device` and names the volume node after `volumeName`;
// `afterReset` runs where the scan commands open their dialogs.
void runNtfsScan(bool fullScan, const std::string& device, const std::string& volumeName, std::uint64_t offset,
                 const std::function<void()>& afterReset = {}, NtfsScanStop stop = NtfsScanStop::None);

}  // namespace recoverytest
