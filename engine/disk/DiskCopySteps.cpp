// Placeholder until the copy steps are written: every copy fails visibly.
#include "engine/disk/DiskCopySteps.h"

#include "engine/disk/OperationErrors.h"

namespace diskengine {

int CopyPartitionToPartition(const platform::DeviceHandle*, const platform::DeviceHandle*, int, int, int* status,
                             std::uint64_t, std::uint64_t, std::uint64_t, std::uint32_t) {
    // Cleared before the report, so a caller that checks the status afterwards finds 0 and not the
    // 2 that marks an invalid target handle or write position; a null pointer means the caller
    // wants no status.
    if (status != nullptr) *status = 0;
    reportFailure("Copy partition to partition error!\r\n Description: \r\n", "Not built yet.", "");
    return 0;
}

int CopyDiskToDisk(const OperationParams&, const DiskTableBlock&) {
    reportFailure("Copy disk to disk error!\r\n Description: \r\n", "Not built yet.", "");
    return 0;
}

}  // namespace diskengine
