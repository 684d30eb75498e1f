// One disk copy (MBR, sector for sector) or one partition copy between two
// image files, as the executor runs it, its target flushed as the copy
// flushes it; bench/table.py times it against dd of the same bytes.
//   bench_disk_copy disk SOURCE TARGET
//   bench_disk_copy partition SOURCE TARGET START SECTORS
// The partition copy lands at the same sector of the target as on the source.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/common/ProgressState.h"
#include "engine/disk/DiskCopySteps.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/OperationErrors.h"
#include "fs/FsErrorLog.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"

namespace {

constexpr std::uint32_t kSector = 512;

int usage() {
    std::fprintf(stderr,
                 "usage: bench_disk_copy disk SOURCE TARGET\n"
                 "       bench_disk_copy partition SOURCE TARGET START SECTORS\n");
    return 2;
}

platform::DeviceHandle openDisk(int disk) {
    return platform::OpenDevice(platform::physicalDriveName(disk), platform::kGenericRead | platform::kGenericWrite);
}

int copyDisk(platform::DeviceHandle& source, platform::DeviceHandle& target) {
    std::uint64_t bytes = 0;
    if (!platform::DiskGetLengthInfo(source, bytes)) return 0;
    DiskTableBlock block;
    block.operation = std::make_unique<DiskOperation>();
    DiskOperation& operation = *block.operation;
    operation.kind = kOperationCopyDisk;
    operation.sourceDisk = 0;
    operation.targetDisk = 1;
    operation.sectorsToCopy = bytes / kSector;
    std::atomic<std::int32_t> result{0};
    OperationParams params;
    params.result = &result;
    params.lockedDisks[0] = {0, &source};
    params.lockedDisks[1] = {1, &target};
    g_nProgressTotal = operation.sectorsToCopy;
    return diskengine::CopyDiskToDisk(params, block);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string_view mode = argv[1];
    const std::string source = argv[2], target = argv[3];
    const bool partition = mode == "partition";
    if (!partition && mode != "disk") return usage();
    if (partition && argc < 6) return usage();
    if (!platform::UseDiskImages(source + ";" + target)) return 1;
    int copied = 0;
    {
        platform::DeviceHandle from = openDisk(0), to = openDisk(1);
        if (!from || !to) return 1;
        if (partition) {
            const std::uint64_t start = std::strtoull(argv[4], nullptr, 10);
            const std::uint64_t sectors = std::strtoull(argv[5], nullptr, 10);
            copied = diskengine::CopyPartitionToPartition(&from, &to, 0, 1, nullptr, start, start, sectors, kSector);
        } else {
            copied = copyDisk(from, to);
        }
    }
    platform::UseDiskImages("");
    if (copied != 1) {
        std::fprintf(stderr, "copy failed: %s%s\n", g_strErrorText.c_str(), fslog::ErrorLogText().c_str());
        return 1;
    }
    return 0;
}
