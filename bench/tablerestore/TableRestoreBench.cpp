// One partition-table restore of a damage disk, as the Partition Recovery
// wizard's Finish runs it. Of boot-backup.img (its table wiped, its NTFS and
// FAT32 boot sectors gone with their copies whole): a new MBR, two boot
// sectors from their copies, four entries, the read-back; the fixed pauses of
// the step (1 s per entry, 2 s at the end) are taken out, as the tests take
// them out: they are the same on every build and would hide what is measured.
// With --waits, of ebr-backward.img (its NTFS primary's entry deleted beside
// an EBR chain that runs backwards): the primary goes back with the drive
// letter the review gives it, before the three logical drives the table
// holds, and the step runs as in the program, its pauses and its wait for
// the new volume kept, the system's arrival notice answered on a thread of
// its own as the main window answers it.
// Prints the step's wall time in milliseconds; run.sh runs it.
//   bench_table_restore IMAGE [--waits]
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/ProgressState.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/OperationState.h"
#include "engine/disk/PendingVolumes.h"
#include "engine/disk/StartupFacts.h"
#include "platform/DiskImages.h"
#include "platform/System.h"
#include "platform/Volumes.h"

namespace {

struct Chosen {
    std::uint64_t start, count;
    const char* fileSystem;
    const char* name = "(*)FOUND";
};

// The four volumes of boot-backup.img and of ebr-backward.img
// (tests/fixtures/partition-recovery-disks.sh).
constexpr Chosen kBootBackup[] = {
    {2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {88064, 8192, "FAT16"}, {98304, 16384, "FAT16"}};
constexpr Chosen kBackwardChain[] = {
    {2048, 16384, "NTFS", "P: FOUND"}, {22528, 16384, "FAT16"}, {40960, 16384, "NTFS"}, {59392, 16384, "FAT16"}};

void chooseAll(std::span<const Chosen> chosen) {
    PartitionRecord* at = g_MyPartition.FoundListHead();
    diskengine::freeRecordsAfter(at);
    for (const Chosen& c : chosen) {
        diskengine::OwnedRecord r = diskengine::newRecord();
        r->diskNumber = 0;
        r->startSector = r->tableSector = c.start;
        r->sectorCount = c.count;
        r->endSector = c.start + c.count - 1;
        r->kind = kKindPrimary;
        r->fileSystemName = c.fileSystem;
        r->displayName = c.name;
        r->chosenMark = kChosenMark;
        at = diskengine::linkAfter(at, std::move(r));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool waits = argc == 3 && std::string(argv[2]) == "--waits";
    if (argc != 2 && !waits) {
        std::fprintf(stderr, "usage: bench_table_restore IMAGE [--waits]\n");
        return 2;
    }
    std::vector<std::thread> window;
    if (waits) {
        platform::SetVolumeChangeListener([&window](std::uint32_t event, std::uint32_t) {
            if (event == platform::kDbtDeviceArrival) window.emplace_back([] { MatchArrivedVolumes(); });
        });
    } else {
        platform::OverrideSleepForTest([](std::uint32_t) {});
    }
    if (!platform::UseDiskImages(argv[1])) return 1;
    g_MyPartition.Init();
    g_MyPartition.ReadOsVersion();
    g_MyPartition.DetectGptSupport();
    DiskScanParams scan{g_MyPartition.BaseBlock()};
    g_MyPartition.ScanDisksThread(&scan);
    chooseAll(waits ? std::span<const Chosen>(kBackwardChain) : std::span<const Chosen>(kBootBackup));
    std::uint8_t queued = 0;
    g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued);
    if (queued != 1 || g_MyPartition.LockDisks() != 1) return 1;
    const auto start = std::chrono::steady_clock::now();
    g_bWorkerBusy = true;
    g_MyPartition.StartOperationThread(&g_nProgressDone, &g_nProgressRange, &g_nCopyProgress, &g_nCopyProgressRange,
                                       &g_bWorkerBusy, &g_nOperationResult);
    while (g_bWorkerBusy.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    g_MyPartition.ResetOperationThread();
    const auto end = std::chrono::steady_clock::now();
    for (std::thread& t : window) t.join();
    platform::SetVolumeChangeListener({});
    g_MyPartition.DiscardPendingOperations();
    g_MyPartition.UnlockDisks();
    if (g_nOperationResult != 1) {
        std::fprintf(stderr, "the restore failed: %s\n", g_strErrorText.c_str());
        return 1;
    }
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(end - start).count());
    return 0;
}
