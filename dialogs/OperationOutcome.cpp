/*
 * Picks the closing sentence by operation code. The two copies share one lead and name disks
 * through DiskDeviceText, the restore puts its own lead before the caller's `finished` text, and
 * any other code returns that text unchanged.
 */
#include "dialogs/OperationOutcome.h"

#include "dialogs/ProgressText.h"

namespace {

constexpr int kRestoreCode = 7;
constexpr int kPartitionCopyCode = 8;
constexpr int kDiskCopyCode = 9;
constexpr std::string_view kCopyNotStopped = "The copy was finished before it could be stopped: ";

}  // namespace

std::string FinishedBeforeStopText(int operationCode, int source, int target, std::string_view finished) {
    switch (operationCode) {
        case kDiskCopyCode:
            return std::string(kCopyNotStopped) + DiskDeviceText(target) + " now holds a whole copy of " +
                   DiskDeviceText(source) + ".";
        case kPartitionCopyCode:
            // Names the target disk only; `source` and `finished` play no part for this code.
            return std::string(kCopyNotStopped) + DiskDeviceText(target) +
                   " now holds a whole copy of the partition, as a partition of its own.";
        case kRestoreCode: return "The restore was finished before it could be stopped: " + std::string(finished);
        default: return std::string(finished);
    }
}
