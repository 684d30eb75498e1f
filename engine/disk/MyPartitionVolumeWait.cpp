// After a table write: waiting for the new partition's volume to be announced
// and lettered by the main window, and finding that volume without it.
#include <algorithm>
#include <string>

#include "engine/common/ProgressState.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/PendingVolumes.h"
#include "engine/disk/StartupFacts.h"
#include "engine/disk/VolumeLocation.h"
#include "platform/System.h"

namespace {

// At most 6,000 polls 5 ms apart: about 30 seconds. The answer comes within
// a few milliseconds of the volume's arrival, and the copy or restore waits
// for it alone. The wait advances the progress by exactly kWaitUnits, one
// every 30 ms until the last: a wait that lasts longer stands at its last
// unit until it ends.
constexpr int kWaitRounds = 6000;
constexpr std::uint32_t kWaitPollMs = 5;
constexpr int kPollsPerUnit = 6;
constexpr std::uint64_t kWaitUnits = 30;

}  // namespace

int CMyPartition::WaitForNewVolume(int* result) {
    // Only the units the step's total holds for the wait are counted: after
    // a copy, whose total is its sectors, there are none.
    const std::uint64_t start = g_nWorkCounter;
    const std::uint64_t settled = std::max(start, std::min(start + kWaitUnits, g_nProgressTotal.load()));
    if (result) *result = 0;
    diskengine::DetailStatus status("Updating system.");
    g_strElapsedTime.set("");
    for (int round = 0; round < kWaitRounds; ++round) {
        if (round % kPollsPerUnit == 0 && g_nWorkCounter + 1 < settled)
            ReportDone(g_nWorkCounter, g_nWorkCounter + 1);
        platform::Sleep(kWaitPollMs);
        const int answer = g_nNewVolumeResult;
        if (answer == 0) continue;
        if (result) *result = answer;
        break;
    }
    ReportDone(g_nWorkCounter, settled);
    // The wait answers the registration that set the flag: a later create
    // call that registers nothing (its partition already there) must not
    // wait again for a volume no one will announce.
    g_bVolumePending = 0;
    return g_nNewVolumeResult;
}

bool CMyPartition::FindPartitionVolume(int disk, std::uint64_t firstSector, char letter) {
    if (disk < 0 || disk >= kDiskSlots || !IsLetterChar(letter)) return false;
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    if (bytesPerSector == 0) return false;
    for (char listed : diskengine::listedDriveLetters()) {
        const auto volume = diskengine::locateVolume(listed);
        if (!volume || volume->disk != static_cast<std::uint32_t>(disk)) continue;
        const std::uint64_t start = volume->startingOffset / bytesPerSector;
        if (start != firstSector && start != firstSector + kEbrGap) continue;
        const std::string wanted{letter, ':'};
        return ChangeDriveLetter(std::string{volume->letter, ':'}, wanted) != 0;
    }
    return false;
}
