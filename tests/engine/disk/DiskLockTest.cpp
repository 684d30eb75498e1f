// Holding the disks of queued operations, and the rescan after an operation.
#include <filesystem>
#include <memory>

#include "DiskEngineTestSupport.h"
#include "LdmTestSupport.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "platform/Device.h"
#include "platform/Volumes.h"
#include "tests/support/BoundedWait.h"

namespace diskengine::testing {
namespace {

// Fixture for tests that queue operations by hand, lock their disks and run rescans. The engine
// object and the thread start fault are global, so TearDown clears both before the base class
// cleans up; otherwise a test that stops halfway would pass held disks or failing threads on to
// the next one.
class DiskLockTest : public EngineTest {
protected:
    void TearDown() override {
        g_MyPartition.UnlockDisks();
        platform::FailThreadStartsForTest(platform::kErrorSuccess);
        EngineTest::TearDown();
    }
    // Appends a table block for a queued operation; the engine's chain owns
    // the block and a copy of the operation.
    static DiskOperation between(int source, int target) {
        DiskOperation operation;
        operation.sourceDisk = source;
        operation.targetDisk = target;
        return operation;
    }
    // Links the block by hand instead of going through the engine's queue functions, so a test can
    // name any pair of disks. The current last block is fetched before linking, since it becomes
    // the new block's predecessor. Ownership runs forward through next; previous is only a plain
    // pointer back.
    void queue(const DiskOperation& operation) {
        DiskTableBlock* newest = g_MyPartition.NewestBlock();
        auto block = std::make_unique<DiskTableBlock>();
        g_MyPartition.InitDiskTable(block.get());
        block->operation = std::make_unique<DiskOperation>(operation);
        block->previous = newest;
        newest->next = std::move(block);
    }
    // A return of 1 does not prove that the rescan has finished, or even that its thread started,
    // so the done flag is what has to be waited for.
    void rescan() {
        ASSERT_EQ(g_MyPartition.StartRescan(), 1);
        testsupport::waitOrDie("the rescan", [] { return g_bRescanDone.load() != 0; });
    }
    // Lists the held disks in ascending order. An entry sits in the slot of its own disk number,
    // and a slot without a handle is free.
    std::vector<int> heldDisks() const {
        std::vector<int> held;
        for (int disk = 0; disk < kDiskSlots; ++disk) {
            const LockedDiskEntry& entry = g_MyPartition.LockedDisks()[disk];
            if (entry.handle) {
                EXPECT_EQ(entry.diskNumber, disk);
                held.push_back(disk);
            }
        }
        return held;
    }
};

TEST_F(DiskLockTest, LockHoldsEachDiskOfTheQueueOnceAndEveryDynamicDisk) {
    const std::string mbr = dataPath("diskengine", "mbr-gaps.img");
    const std::string gpt = dataPath("platform", "gpt-sgdisk.img");
    ImageCopy dynamic(ldmImagePath("ldm-2003r2-simple-1"));
    // The empty name between the two semicolons leaves disk 2 absent, so the dynamic disk is
    // number 3 and the second MBR image is number 4.
    scan(mbr + ";" + gpt + ";;" + dynamic.path() + ";" + mbr);
    // The two operations name the same disks in opposite roles, so a lock taken per operation
    // would try to open disks 0 and 1 twice.
    DiskOperation copy = between(0, 1), back = between(1, 0);
    queue(copy);
    queue(back);
    ASSERT_EQ(g_MyPartition.LockDisks(), 1);
    // Disks 0 and 1 come from the queue. Disk 3 is held only for being dynamic, and disk 4 is left
    // alone because it is neither queued nor dynamic.
    EXPECT_EQ(heldDisks(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(g_MyPartition.UnlockDisks(), 1);
    EXPECT_TRUE(heldDisks().empty());
    // Unlocking also resets the number in the slot to -1, so a freed slot cannot pass for disk 0.
    EXPECT_EQ(g_MyPartition.LockedDisks()[0].diskNumber, -1);
}

TEST_F(DiskLockTest, HeldDiskStopsTheLockAndReleasesWhatItTook) {
    const std::string mbr = dataPath("diskengine", "mbr-gaps.img");
    scan(mbr + ";" + mbr);
    DiskOperation copy = between(0, 1);
    queue(copy);
    // Share mode 0 shuts out other openers for as long as this handle lives, which is what makes
    // the lock on disk 1 fail.
    const auto holder =
        platform::OpenDevice(platform::physicalDriveName(1), platform::kGenericRead | platform::kGenericWrite, 0);
    ASSERT_TRUE(holder);
    EXPECT_EQ(g_MyPartition.LockDisks(), 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              "Lock device failed. Please make sure the device is ready and close other disk manage software and try "
              "again.");
    // A failed lock has to give back what it already held. The exclusive open below proves this
    // from outside, as it would fail while another handle to disk 0 existed.
    EXPECT_TRUE(heldDisks().empty());
    // Nothing holds disk 0 any more.
    EXPECT_TRUE(platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead, 0));
}

TEST_F(DiskLockTest, RescanSeesAnAddedPartitionAndARemovedDisk) {
    ImageCopy image(dataPath("rescan", "before.img"));
    const std::string other = dataPath("platform", "gpt-sgdisk.img");
    scan(image.path() + ";" + other);
    ASSERT_EQ(partitions(0).size(), 1u);
    // The new content goes under the same path, as if the disk had been repartitioned by another
    // program since the scan.
    std::filesystem::copy_file(dataPath("rescan", "after.img"), image.path(),
                               std::filesystem::copy_options::overwrite_existing);
    // Only one image is named now, so disk 1 disappears in the same step.
    ASSERT_TRUE(platform::UseDiskImages(image.path()));
    rescan();
    const auto expected = toolPartitions("rescan", "after");
    const auto got = partitions(0);
    // The sizes must agree before the loop, which indexes both lists with one counter.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].startSector, expected[i].start);
        EXPECT_EQ(got[i].sectorCount, expected[i].sectors);
    }
    EXPECT_TRUE(g_MyPartition.IsDiskPresent(0));
    EXPECT_FALSE(g_MyPartition.IsDiskPresent(1));
    EXPECT_TRUE(records(1).empty());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(DiskLockTest, RescanDropsTheLetterOfAVanishedVolume) {
    ImageCopy image(dataPath("rescan", "before.img"));
    scan(image.path());
    const auto named = partitions(0);
    ASSERT_EQ(named.size(), 1u);
    ASSERT_TRUE(named[0].hasDriveLetter());
    // The display name of a volume with a letter begins with that letter. It is saved now because
    // the record is gone after the rescan.
    const char letter = named[0].displayName[0];
    // Here the image is overwritten without being attached again, so it is the rescan itself that
    // has to notice the loss.
    std::filesystem::copy_file(dataPath("rescan", "gone.img"), image.path(),
                               std::filesystem::copy_options::overwrite_existing);
    rescan();
    // Cleared first, so that the code read afterwards can only come from the failed open.
    platform::SetLastError(platform::kErrorSuccess);
    EXPECT_FALSE(platform::OpenDevice(platform::volumeDeviceName(letter), platform::kGenericRead));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    EXPECT_TRUE(partitions(0).empty());
}

TEST_F(DiskLockTest, RescanRemovesTheLettersOfARemovedImageFromTheBackendsTable) {
    ImageCopy basic(dataPath("rescan", "before.img"));
    scan(basic.path() + ";" + ldmImagePath("ldm-2003r2-simple-1"));
    ASSERT_TRUE(partitions(0).at(0).hasDriveLetter());
    const char kept = partitions(0)[0].displayName[0];
    const char gone = partitions(1).at(0).displayName[0];
    std::string target;
    ASSERT_TRUE(platform::QueryDosDeviceA(std::string(1, gone) + ":", target));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> announced;
    // The listener writes to a local vector, so it is taken off again after the rescan, before
    // that vector goes out of scope.
    platform::SetVolumeChangeListener(
        [&](std::uint32_t event, std::uint32_t mask) { announced.emplace_back(event, mask); });

    ASSERT_TRUE(platform::RemoveDiskImage(1));
    platform::SetLastError(platform::kErrorSuccess);
    EXPECT_FALSE(platform::OpenDevice(platform::volumeDeviceName(gone), platform::kGenericRead));
    // Removing the image leaves the letter in place with nothing behind it, hence path not found.
    // After the rescan the letter itself is gone and the same open reports file not found.
    EXPECT_EQ(platform::GetLastError(), platform::kErrorPathNotFound) << "the letter stayed behind its volume";
    rescan();
    platform::SetVolumeChangeListener({});

    EXPECT_FALSE(platform::QueryDosDeviceA(std::string(1, gone) + ":", target));
    platform::SetLastError(platform::kErrorSuccess);
    EXPECT_FALSE(platform::OpenDevice(platform::volumeDeviceName(gone), platform::kGenericRead));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    // Bit 0 of the mask stands for A, bit 1 for B and so on. Setting 0x20 turns either case into
    // lower case, so E and e both give 1 << 4, or 0x10.
    const std::uint32_t goneBit = 1u << ((gone | 0x20) - 'a');
    // Comparing the whole list also shows that the removal is announced just once and that the
    // surviving letter is not announced.
    EXPECT_EQ(announced,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{platform::kDbtDeviceRemoveComplete, goneBit}}));
    EXPECT_TRUE(platform::OpenDevice(platform::volumeDeviceName(kept), platform::kGenericRead));
    EXPECT_EQ(partitions(0).at(0).displayName[0], kept);
    EXPECT_FALSE(g_MyPartition.IsDiskPresent(1));
    EXPECT_TRUE(boxes_.empty());
    // The rescan left no disk or volume open behind it.
    EXPECT_TRUE(platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead, 0));
    // Exclusive opens are used as a probe here: they succeed only if the rescan closed its own
    // handles.
    EXPECT_TRUE(platform::OpenDevice(platform::volumeDeviceName(kept), platform::kGenericRead, 0));
}

TEST_F(DiskLockTest, RescanThatCannotStartStillEndsTheWait) {
    platform::FailThreadStartsForTest(platform::kErrorNotEnoughMemory);
    EXPECT_EQ(g_MyPartition.StartRescan(), 1);
    // The flag is read without waiting: no thread exists that could set it later, so StartRescan
    // must have set it before returning. If it did not, callers waiting for the flag would hang.
    EXPECT_EQ(g_bRescanDone.load(), 1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              "Not enough storage is available to process this command.Please close some programs to get more memory "
              "and try again.'");
}

TEST_F(DiskLockTest, BlockStyleComesFromTheNewestBlock) {
    scan(dataPath("diskengine", "mbr-gaps.img"));
    DiskOperation copy = between(0, 0);
    queue(copy);
    // Only the queued block is changed; the base block keeps the style that the scan read.
    g_MyPartition.NewestBlock()->disks[0].style = kStyleBasicGpt;
    // The base block is passed in, yet the answer is the style set in the newest one. A null block
    // gives 0, and a bad disk number has a status of its own.
    EXPECT_EQ(g_MyPartition.GetBlockDiskStyle(0, g_MyPartition.BaseBlock()), kStyleBasicGpt);
    EXPECT_EQ(g_MyPartition.GetBlockDiskStyle(0, nullptr), 0);
    EXPECT_EQ(g_MyPartition.GetBlockDiskStyle(-1, g_MyPartition.BaseBlock()), kStatusBadDisk);
}

}  // namespace
}  // namespace diskengine::testing
