// Drive letters of new partitions on the image backend: the pending-volume
// handshake between a table writer and the window's arrival handler, and the
// letter calls around it. No letter another volume holds is ever taken.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "WriterTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/StartupFacts.h"
#include "engine/disk/VolumeLocation.h"
#include "platform/Device.h"
#include "platform/Volumes.h"
#include "tests/support/ProgressWatch.h"

namespace diskengine::testing {
namespace {

// mbr-primaries.img: D: is the FAT16 partition at 2048, E: the NTFS one at 18432.
constexpr std::uint64_t kFatStart = 2048;
constexpr std::uint64_t kNtfsStart = 18432;

// Each test gets its own copy of the image with two lettered volumes. The letters are asserted
// first, because the tests name D: and E: outright and would otherwise fail in misleading ways.
class PendingVolumeTest : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        ASSERT_TRUE(platform::UseDiskImages(copy_.path()));
        ASSERT_EQ(letterAt(kFatStart), 'D');
        ASSERT_EQ(letterAt(kNtfsStart), 'E');
    }
    // The letter of disk 0's volume at `start`, 0 for none.
    static char letterAt(std::uint64_t start) {
        // Volumes report their start in bytes and the tests count in sectors, so the sector is
        // multiplied before the comparison.
        for (const VolumeLocation& v : locateListedVolumes())
            if (v.disk == 0 && v.startingOffset == start * kSector) return v.letter;
        return 0;
    }
    // Counts the entries still waiting; a letter of 0 marks a free place. The lock is needed
    // because a test may run the arrival handler on another thread.
    static int usedEntries() {
        std::lock_guard lock(g_PendingVolumesLock);
        int used = 0;
        for (const PendingVolume& entry : g_PendingVolumes) used += entry.letter != 0;
        return used;
    }
    platform::DeviceHandle openDisk() const {
        return platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    }

    // As a member it exists before SetUp asks for its path, and it lasts until the test is over.
    ImageCopy copy_{dataPath("partwriter", "mbr-primaries.img")};
};

// The letter is given in lower case and comes out as R. The full list shows a move and not an
// addition: E is gone from it. The matched entry leaves the table, so a later arrival cannot meet
// it again.
TEST_F(PendingVolumeTest, ArrivalMovesThePendingVolumeToItsLetter) {
    ASSERT_TRUE(RegisterPendingVolume(0, kNtfsStart, 'r'));
    EXPECT_EQ(g_bVolumePending.load(), 1);
    EXPECT_TRUE(MatchArrivedVolumes());
    EXPECT_EQ(g_nNewVolumeResult.load(), 1);
    EXPECT_EQ(letterAt(kNtfsStart), 'R');
    EXPECT_EQ(listedDriveLetters(), (std::vector<char>{'C', 'D', 'R'}));
    EXPECT_EQ(usedEntries(), 0);
}

// A logical partition may be announced 63 sectors behind the registered start, the gap between an
// EBR and its partition. Here 18432 - 63 = 18369 is registered and the volume at 18432 must still
// count as the awaited one.
TEST_F(PendingVolumeTest, VolumeAnnouncedAtTheEbrGapAfterItsStartMatches) {
    ASSERT_TRUE(RegisterPendingVolume(0, kNtfsStart - 63, 'S'));
    EXPECT_TRUE(MatchArrivedVolumes());
    EXPECT_EQ(g_nNewVolumeResult.load(), 1);
    EXPECT_EQ(letterAt(kNtfsStart), 'S');
}

// One entry has the right disk but a start where no volume lies, the other a fitting start on the
// wrong disk. Both parts have to agree for a match.
TEST_F(PendingVolumeTest, UnrelatedArrivalLeavesTheResultAndTheTableAlone) {
    ASSERT_TRUE(RegisterPendingVolume(0, 50000, 'R'));
    ASSERT_TRUE(RegisterPendingVolume(1, kNtfsStart, 'S'));
    EXPECT_FALSE(MatchArrivedVolumes());
    EXPECT_EQ(g_nNewVolumeResult.load(), 0) << "the operation goes on waiting for its own volume";
    EXPECT_EQ(usedEntries(), 2);
    EXPECT_EQ(letterAt(kNtfsStart), 'E');
}

// The arrival is matched, so the handler returns true, but the result is -1 and not 0: the waiting
// side learns of the failure instead of waiting on.
TEST_F(PendingVolumeTest, LetterOfAnotherVolumeIsNeverTaken) {
    ASSERT_TRUE(RegisterPendingVolume(0, kNtfsStart, 'D'));
    EXPECT_TRUE(MatchArrivedVolumes());
    EXPECT_EQ(g_nNewVolumeResult.load(), -1);
    EXPECT_EQ(letterAt(kFatStart), 'D');
    EXPECT_EQ(letterAt(kNtfsStart), 'E') << "the volume keeps the letter it had";
}

// The letter is in use, but by this very volume, so the request is already met. The lower-case d
// must be recognised as the D: it holds.
TEST_F(PendingVolumeTest, VolumeThatHasItsLetterAlreadyIsLeftAsItIs) {
    ASSERT_TRUE(RegisterPendingVolume(0, kFatStart, 'd'));
    EXPECT_TRUE(MatchArrivedVolumes());
    EXPECT_EQ(g_nNewVolumeResult.load(), 1);
    EXPECT_EQ(letterAt(kFatStart), 'D');
}

// Both entries fit the one volume, the first by its exact start and the second through the gap of
// 63. When a matched entry is removed and another moves into its place, that place has to be
// looked at again, or the moved one is skipped. The second match finds R: already set, so the
// result stays 1.
TEST_F(PendingVolumeTest, EntryMovedIntoAFreedPlaceIsMatchedToo) {
    ASSERT_TRUE(RegisterPendingVolume(0, kNtfsStart, 'R'));
    ASSERT_TRUE(RegisterPendingVolume(0, kNtfsStart - 63, 'R'));
    EXPECT_TRUE(MatchArrivedVolumes());
    EXPECT_EQ(usedEntries(), 0) << "no entry stays behind for a later arrival to match";
    EXPECT_EQ(g_nNewVolumeResult.load(), 1);
    EXPECT_EQ(letterAt(kNtfsStart), 'R');
}

TEST_F(PendingVolumeTest, OnlyDriveLettersAreRegistered) {
    EXPECT_FALSE(RegisterPendingVolume(0, kNtfsStart, '1'));
    EXPECT_FALSE(RegisterPendingVolume(0, kNtfsStart, ':'));
    EXPECT_EQ(g_bVolumePending.load(), 0);
    EXPECT_EQ(usedEntries(), 0);
    // None of these starts belongs to a volume; they only fill the places. Each success raises the
    // pending flag, so the 0 after the refused call shows that a refusal lowers it and no wait
    // begins for a volume that is not in the table.
    for (int k = 0; k < kPendingVolumeSlots; ++k) ASSERT_TRUE(RegisterPendingVolume(0, 100000 + k, 'Q'));
    EXPECT_FALSE(RegisterPendingVolume(0, 99, 'Q')) << "the table is full";
    EXPECT_EQ(g_bVolumePending.load(), 0);
}

// A table writer asks for R:, the window thread answers the arrival, and the
// writer's wait ends with the volume under R:.
TEST_F(PendingVolumeTest, NewPartitionArrivesUnderItsWantedLetter) {
    // The threads are kept so that they can be joined: destroying a std::thread that is still
    // joinable ends the program.
    std::vector<std::thread> window;
    platform::SetVolumeChangeListener([&](std::uint32_t event, std::uint32_t) {
        // Other volume events are ignored. The handler runs on a thread of its own, as the window
        // would answer while the writer goes on.
        if (event == platform::kDbtDeviceArrival) window.emplace_back([] { MatchArrivedVolumes(); });
    });
    std::uint32_t exitCode = 1;
    // Automatic mounting off: the writer's own run of the mount tool (by its
    // path in the system folder) must switch it on for the volume to come.
    ASSERT_TRUE(platform::RunProcessAndWait("cmd.exe /c mountvol /N", exitCode));
    {
        const auto disk = openDisk();
        ASSERT_EQ(CMyPartition::CreateMbrPartition(disk, 0, "R:", 1, 0, "NTFS", 40960, 8192, kSector, 131072), 1);
    }
    // The wait polls the window thread's answer in real time.
    platform::OverrideSleepForTest({});
    EXPECT_EQ(g_bVolumePending.load(), 1);
    const std::uint64_t counter = g_nWorkCounter;
    g_nProgressTotal = counter + 31;  // a recovery's unit for the partition and 30 for its volume
    // 7 is not a result the wait gives, so the 1 checked below must have been written through the
    // pointer.
    g_nVolumeWaitResult = 7;
    EXPECT_EQ(CMyPartition::WaitForNewVolume(&g_nVolumeWaitResult), 1);
    for (std::thread& t : window) t.join();
    EXPECT_EQ(g_nVolumeWaitResult, 1);
    // The wait counts its 30 units and leaves the last of the 31 to the partition itself.
    EXPECT_EQ(g_nWorkCounter.load(), counter + 30);
    EXPECT_EQ(g_nProgressDone.load(), counter + 30);
    EXPECT_EQ(g_strDetailStatus.get(), "");
    EXPECT_EQ(letterAt(40960), 'R');
    EXPECT_EQ(usedEntries(), 0);
}

// The wait counts only the units its step's total holds for it, whatever
// its length: a recovery's 30, and none after a copy, whose total is its
// sectors.
TEST_F(PendingVolumeTest, WaitForAVolumeThatNeverComesEndsAfterItsRoundsWithinItsUnits) {
    // With 31 units of room the wait counts its full 30; with none it counts nothing, as min(room,
    // 30) says. The counter is read anew in each round because the first one has moved it.
    for (const std::uint64_t room : {std::uint64_t{31}, std::uint64_t{0}}) {
        const std::uint64_t counter = g_nWorkCounter;
        g_nProgressTotal = counter + room;
        g_nProgressRange = counter + room;
        g_nProgressDone = counter;
        int result = 7;
        {
            testsupport::ProgressWatch watch("the wait for a volume");
            EXPECT_EQ(CMyPartition::WaitForNewVolume(&result), 0);
        }
        // The 7 is overwritten on a timeout too, so a caller reading the variable does not take an
        // old value for the outcome.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(g_nWorkCounter.load(), counter + std::min<std::uint64_t>(room, 30)) << room;
        // The shown progress must end level with the work counter, or the next step would start
        // from a wrong place.
        EXPECT_EQ(g_nProgressDone.load(), g_nWorkCounter.load()) << room;
        EXPECT_EQ(g_strDetailStatus.get(), "");
    }
}

// The order matters. The call with a lower-case e succeeds only because the volume is still E: at
// that point; the next one then moves it to R: through the gap of 63 sectors. The two refusals
// come first and must leave both letters alone.
TEST_F(PendingVolumeTest, FindPartitionVolumeMovesTheFoundVolume) {
    EXPECT_FALSE(CMyPartition::FindPartitionVolume(0, 50000, 'R'));
    EXPECT_FALSE(CMyPartition::FindPartitionVolume(0, kNtfsStart, 'D')) << "D: belongs to another volume";
    EXPECT_TRUE(CMyPartition::FindPartitionVolume(0, kNtfsStart, 'e'));
    EXPECT_TRUE(CMyPartition::FindPartitionVolume(0, kNtfsStart - 63, 'R'));
    EXPECT_EQ(letterAt(kNtfsStart), 'R');
    EXPECT_EQ(letterAt(kFatStart), 'D');
}

TEST_F(PendingVolumeTest, AssignDriveLetterGivesTheVolumeOnlyTheWantedLetter) {
    const auto disk = openDisk();
    ASSERT_EQ(CMyPartition::CreateMbrPartition(disk, 0, "", 1, 0, "NTFS", 40960, 8192, kSector, 131072), 1);
    const char given = letterAt(40960);
    // C:, D: and E: are taken, so F: is the next free letter.
    ASSERT_EQ(given, 'F') << "the system's own letter";

    EXPECT_EQ(CMyPartition::AssignDriveLetter(disk, 0, 40960, 0, kSector, 'D', 0), 0);
    EXPECT_EQ(g_strErrorText, "Drive letter D: is used by another volume.\r\n");
    EXPECT_EQ(g_strErrorCaption, "Assign drive letter failed!");
    EXPECT_EQ(letterAt(kFatStart), 'D');

    EXPECT_EQ(CMyPartition::AssignDriveLetter(disk, 0, 40960, 0, kSector, 'R', 0), 1);
    EXPECT_EQ(letterAt(40960), 'R');
    std::string target;
    // Setting R: must also remove F:, or the volume could be reached under both.
    EXPECT_FALSE(platform::QueryDosDeviceA("F:", target)) << "one letter per volume";
    EXPECT_EQ(CMyPartition::AssignDriveLetter(disk, 0, 40960, 0, kSector, 'r', 0), 1) << "it has R: already";

    // Cleared so that the comparison below sees this call's message alone. The text names the
    // sector asked for, not a byte offset.
    g_strErrorText.clear();
    EXPECT_EQ(CMyPartition::AssignDriveLetter(disk, 0, 12345, 0, kSector, 'S', 0), 0);
    EXPECT_EQ(g_strErrorText, "Locate volume at offset: 12345 failed while assigning letter.\r\n");
    EXPECT_EQ(CMyPartition::AssignDriveLetter(disk, 0, 40960, 0, kSector, '7', 0), 0);
    EXPECT_EQ(CMyPartition::AssignDriveLetter(disk, -1, 40960, 0, kSector, 'S', 0), -1);
    // Two calls above asked for S: and failed, one for want of a volume and one for a bad disk
    // number. Neither may leave the name defined.
    EXPECT_FALSE(platform::QueryDosDeviceA("S:", target)) << "no passing definition stays behind";
}

// The letter passed in is only a claim. The first call deletes the partition at 18432 while naming
// D:, which belongs to the volume at 2048, so D: must survive. The second names the right one and
// D: goes.
TEST_F(PendingVolumeTest, DeletingAPartitionTakesOnlyItsOwnLetter) {
    const auto disk = openDisk();
    ASSERT_EQ(CMyPartition::DeleteMbrPartition(disk, 0, kNtfsStart, kSector, "D:"), 1);
    EXPECT_EQ(letterAt(kFatStart), 'D') << "D: is not the deleted partition's letter";
    ASSERT_EQ(CMyPartition::DeleteMbrPartition(disk, 0, kFatStart, kSector, "D:"), 1);
    std::string target;
    EXPECT_FALSE(platform::QueryDosDeviceA("D:", target));
}

TEST_F(PendingVolumeTest, LetterCallsTakeDriveLettersOnly) {
    EXPECT_EQ(CMyPartition::ChangeDriveLetter("E:", "1:"), 0);
    EXPECT_EQ(CMyPartition::ChangeDriveLetter("E:", "&:"), 0);
    // The old name lacks its colon and so is not a drive letter to change. That counts as nothing
    // to do and returns 1, while a bad new letter above returns 0.
    EXPECT_EQ(CMyPartition::ChangeDriveLetter("E", "R:"), 1) << "no letter asked for: nothing to do";
    EXPECT_EQ(CMyPartition::RemoveDriveLetter('#'), 0);
    EXPECT_EQ(letterAt(kNtfsStart), 'E');
    EXPECT_EQ(CMyPartition::ChangeDriveLetter("e:", "T:"), 1);
    EXPECT_EQ(letterAt(kNtfsStart), 'T');
    EXPECT_TRUE(CMyPartition::IsLetterChar('z'));
    // The character [ follows Z directly in ASCII and lies before a, so a single range check from
    // A to z would wrongly accept it.
    EXPECT_FALSE(CMyPartition::IsLetterChar('['));
}

TEST_F(PendingVolumeTest, FailedMoveGivesTheOldLetterBack) {
    // D:'s DOS name goes, its mount point stays: the letter looks free but
    // cannot be set, so the move fails after E: was taken away.
    ASSERT_TRUE(platform::DefineDosDeviceA(platform::kDddRemoveDefinition, "D:", ""));
    std::string target;
    // The failure depends on D: looking free; if the name were still there, the move would be
    // refused before E: was touched and the test would prove nothing.
    ASSERT_FALSE(platform::QueryDosDeviceA("D:", target));
    EXPECT_EQ(CMyPartition::ChangeDriveLetter("E:", "D:"), 0);
    EXPECT_EQ(letterAt(kNtfsStart), 'E');
    // The listing alone is not enough: the DOS name has to be defined again as well.
    EXPECT_TRUE(platform::QueryDosDeviceA("E:", target));
}

TEST_F(PendingVolumeTest, MountToolIsTheSystemFoldersOwnOrTheOneBesideTheProgram) {
    platform::OverrideSystemDirectoryForTest("C:\\Windows\\system32");
    platform::OverrideModuleFileNameForTest("C:\\Program Files\\Velmaris\\VelmarisRecovery.exe");
    g_chSystemDrive = 'C';
    EXPECT_TRUE(CMyPartition::IsMountvolPresent());
    std::string helper;
    // The helper's path is the program's own with the file name replaced, so it does not depend on
    // the current folder or the search path.
    CMyPartition::GetMountHelperPath(helper);
    EXPECT_EQ(helper, "C:\\Program Files\\Velmaris\\mount32.exe");
    // Only the drive letter changes, and the tool is no longer found, so the check depends on the
    // system drive.
    g_chSystemDrive = 'Q';
    EXPECT_FALSE(CMyPartition::IsMountvolPresent());
    g_chSystemDrive = 'C';
    // The overrides are taken back for the tests that follow. The checks above are EXPECTs, which
    // do not leave the function, so these lines are reached even when one of them fails.
    platform::OverrideSystemDirectoryForTest(std::nullopt);
    platform::OverrideModuleFileNameForTest(std::nullopt);
}

}  // namespace
}  // namespace diskengine::testing
