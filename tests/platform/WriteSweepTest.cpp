// The write sweep that the write operations' tests stand on: a recorded run
// laid over the image as it was gives the disk of a stop at any write, and a
// refusal from write k on lets the writes before it through.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../support/PowerCut.h"
#include "../support/WriteSweep.h"
#include "PlatformTestData.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"

namespace platform {
namespace {

using testing::ScopedImages;

// Two sectors' worth, so one-sector writes take `first(512)`. The value differs from the 0x5A in
// `writeThree`, which tells the first write to sector 2 from the later one.
const std::vector<std::uint8_t> kMarks(1024, 0xA5);

// Three writes to the disk: sector 2, sectors 10-11, and sector 2 again.
void writeThree(const DeviceHandle& disk) {
    // Results and `done` go unchecked because some callers arrange for part of these writes to be
    // refused; they judge by the image instead.
    std::uint32_t done = 0;
    const std::vector<std::uint8_t> other(512, 0x5A);
    WriteAt(disk, 2 * 512, std::span(kMarks).first(512), done);
    WriteAt(disk, 10 * 512, kMarks, done);
    // Overwrites what the first write left, so the final content of sector 2 shows whether the
    // order of writes was kept.
    WriteAt(disk, 2 * 512, other, done);
}

TEST(WriteSweep, AStoppedRunHoldsExactlyTheWritesBeforeTheStop) {
    const auto copy = testing::TempImage::copyOf("mbr-sfdisk");
    // Sectors 0 to 15, enough to take in everything `writeThree` touches, up to sector 11.
    const auto before = testing::fileBytes(copy.path(), 0, 16 * 512);
    std::vector<writesweep::Write> writes;
    {
        const ScopedImages images(copy.path());
        const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
        ASSERT_TRUE(disk.valid());
        // Must be alive before the first write and still alive when its list is copied out, hence
        // the outer `writes`.
        const writesweep::WriteJournal journal;
        writeThree(disk);
        writes = journal.writes();
    }
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].offset, 10u * 512);
    const auto whole = testing::fileBytes(copy.path(), 0, 16 * 512);
    // A fresh copy, since `copy` already carries all three writes and can't serve as the state
    // before them.
    const auto original = testing::TempImage::copyOf("mbr-sfdisk");
    const auto stopped = testing::TempImage::copyOf("mbr-sfdisk");
    // `k` counts the writes that took place, so three writes give four disks: 0 is the untouched
    // image and 3 the finished run.
    for (std::size_t k = 0; k <= writes.size(); ++k) {
        writesweep::WriteStoppedImage(original.path(), stopped.path(), writes, k);
        auto expected = before;
        if (k >= 1) std::copy(kMarks.begin(), kMarks.begin() + 512, expected.begin() + 2 * 512);
        if (k >= 2) std::copy(kMarks.begin(), kMarks.end(), expected.begin() + 10 * 512);
        // By now sector 2 holds 0x5A again. The expected bytes come from the recorded run's own
        // image, which ties the replay to what the backend really wrote.
        if (k == 3) expected = whole;
        EXPECT_EQ(testing::fileBytes(stopped.path(), 0, 16 * 512), expected) << "stopped before write " << k;
    }
}

TEST(WriteSweep, ARefusalFromWriteKOnLetsTheEarlierWritesThrough) {
    const auto copy = testing::TempImage::copyOf("mbr-sfdisk");
    const auto before = testing::fileBytes(copy.path(), 0, 16 * 512);
    const ScopedImages images(copy.path());
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    ASSERT_TRUE(disk.valid());
    // Writes count from 0: write 0 passes, writes 1 and 2 are refused. `writes()` includes the
    // refused ones, hence 3 seen and 2 refused.
    const writesweep::FailWritesFrom failing(1);
    writeThree(disk);
    EXPECT_EQ(failing.writes(), 3u);
    EXPECT_EQ(failing.refused(), 2u);
    auto expected = before;
    // Sector 2 keeps 0xA5 because the 0x5A write that would have replaced it was refused.
    std::copy(kMarks.begin(), kMarks.begin() + 512, expected.begin() + 2 * 512);
    EXPECT_EQ(testing::fileBytes(copy.path(), 0, 16 * 512), expected);
}

TEST(WriteSweep, OneBadPlaceRefusesOnlyTheWritesThatTouchIt) {
    const auto copy = testing::TempImage::copyOf("mbr-sfdisk");
    const auto before = testing::fileBytes(copy.path(), 0, 16 * 512);
    const ScopedImages images(copy.path());
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    ASSERT_TRUE(disk.valid());
    // Bytes 5632 to 6143, which is sector 11. The write at 5120 covers sectors 10 and 11, so it
    // overlaps only with its second half, yet is refused whole and sector 10 stays as it was.
    const writesweep::FailWritesTouching failing(11 * 512, 512);
    writeThree(disk);
    EXPECT_EQ(failing.refused(), 1u);
    auto expected = before;
    std::fill(expected.begin() + 2 * 512, expected.begin() + 3 * 512, 0x5A);
    EXPECT_EQ(testing::fileBytes(copy.path(), 0, 16 * 512), expected);
    // The result is byte offsets of sector starts, ascending and without repeats: 1030 rounds down
    // to 1024 and merges with the third write.
    EXPECT_EQ(writesweep::WrittenSectors(std::vector<writesweep::Write>{{1030, {}}, {4096, {}}, {1024, {}}}, 512),
              (std::vector<std::uint64_t>{1024, 4096}));
}

TEST(WriteSweep, AFlushReachesTheImageAndIsJournalledInItsPlace) {
    const auto copy = testing::TempImage::copyOf("mbr-sfdisk");
    const ScopedImages images(copy.path());
    const auto reader = OpenDevice(physicalDriveName(0), kGenericRead);
    // A flush needs a handle opened for writing, so this read-only one is refused.
    EXPECT_FALSE(FlushFileBuffers(reader));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    ASSERT_TRUE(disk.valid());
    powercut::DiskHistory history;
    {
        const powercut::DiskJournal journal;
        std::uint32_t done = 0;
        WriteAt(disk, 2 * 512, std::span(kMarks).first(512), done);
        EXPECT_TRUE(FlushFileBuffers(disk));
        WriteAt(disk, 10 * 512, kMarks, done);
        history = journal.history(0);
    }
    EXPECT_EQ(history.writes.size(), 2u);
    // A flush is recorded as the number of writes before it. Here 1 of 2 writes precedes it, so
    // the last write isn't covered at the end.
    EXPECT_EQ(history.flushes, (std::vector<std::size_t>{1}));
    EXPECT_FALSE(powercut::FlushedAtEnd(history));
    // Captures `offset` by value because the returned predicate outlives this call.
    const auto at = [](std::uint64_t offset) { return [offset](const writesweep::Write& w) { return w.offset == offset; }; };
    EXPECT_TRUE(powercut::FlushedBetween(history, at(2 * 512), at(10 * 512)));
    InjectDeviceFlushFaultsForTest([] { return kErrorIoDevice; });
    // These two checks don't abort the test on failure, so the reset below is still reached and
    // the injected fault can't leak into later tests.
    EXPECT_FALSE(FlushFileBuffers(disk));
    EXPECT_EQ(GetLastError(), kErrorIoDevice);
    InjectDeviceFlushFaultsForTest(nullptr);
}

// A copy writes more than the image backend lets wait in the system's cache
// before it sets the writes on their way: what went early and the rest are
// all on the image once the copy's flush has answered.
TEST(WriteSweep, ABulkWriteIsWholeOnTheImageOnceFlushed) {
    constexpr std::uint64_t kMiB = 1 << 20, kBytes = 66 * kMiB;
    const auto image = testing::TempImage::blank(kBytes);
    {
        const ScopedImages images(image.path());
        const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
        ASSERT_TRUE(disk.valid());
        std::vector<std::uint8_t> chunk(kMiB);
        for (std::uint64_t at = 0; at < kBytes; at += kMiB) {
            // Fills run from 1 to 66: each fits a byte, none is zero and no two chunks share one,
            // so a missing or misplaced chunk shows.
            std::fill(chunk.begin(), chunk.end(), static_cast<std::uint8_t>(1 + at / kMiB));
            std::uint32_t done = 0;
            ASSERT_TRUE(WriteAt(disk, at, chunk, done));
        }
        EXPECT_TRUE(FlushFileBuffers(disk));
    }
    // Looks at the last byte of each MiB, so a chunk cut short is noticed too; the final one is
    // the last byte of the image.
    for (std::uint64_t at = 0; at < kBytes; at += kMiB)
        EXPECT_EQ(testing::fileBytes(image.path(), at + kMiB - 1, 1)[0], 1 + at / kMiB) << "MiB " << at / kMiB;
}

TEST(WriteSweep, PowerCutReplaysKeepFlushedWritesAndAnySubsetOfTheRest) {
    powercut::DiskHistory history;
    // Each write is two sectors long but starts one sector after the previous, so neighbours
    // overlap: write 0 covers sectors 0 and 1, write 1 covers 1 and 2.
    for (std::uint64_t k = 0; k < 6; ++k) history.writes.push_back({k * 512, std::vector<std::uint8_t>(1024, 1)});
    history.flushes = {2, 2, 6};
    const auto replays = powercut::Replays(history, 50, 7, 512);
    // 50 replays for each stretch with unflushed writes: writes 0 and 1 before the first flush,
    // writes 2 to 5 before the last. The repeated flush at 2 and the end after 6 leave nothing
    // pending, so they add none.
    ASSERT_EQ(replays.size(), 100u);
    for (const auto& replay : replays) {
        // In the first stretch nothing is flushed yet; in the other, writes 0 and 1 are, and they
        // lead the replay whole.
        const std::size_t durable = replay.interval == 0 ? 0 : 2;
        ASSERT_GE(replay.writes.size(), durable);
        for (std::size_t k = 0; k < durable; ++k) EXPECT_EQ(replay.writes[k].bytes.size(), 1024u);
        for (std::size_t k = durable; k < replay.writes.size(); ++k) {
            // Pending writes appear as single sectors, so a two-sector write can survive by half.
            // None starts before write 2, at byte 1024.
            EXPECT_EQ(replay.writes[k].bytes.size(), 512u);
            EXPECT_GE(replay.writes[k].offset, durable * 512);
        }
    }
    const auto again = powercut::Replays(history, 50, 7, 512);
    EXPECT_EQ(again.back().writes.size(), replays.back().writes.size());
}

TEST(WriteSweep, PointsCoverEveryWriteOrTheEndsAndASpread) {
    EXPECT_EQ(writesweep::SweepPoints(3), (std::vector<std::size_t>{0, 1, 2, 3}));
    // 658 writes have 659 stopping points, cut here to 60. The first ten (0 to 9) and last ten
    // (649 to 658) stay consecutive, leaving 40 for the range between.
    const auto points = writesweep::SweepPoints(658, 60);
    EXPECT_EQ(points.size(), 60u);
    EXPECT_EQ(points.front(), 0u);
    EXPECT_EQ(points[9], 9u);
    EXPECT_EQ(points[points.size() - 10], 649u);
    EXPECT_EQ(points.back(), 658u);
}

}  // namespace
}  // namespace platform
