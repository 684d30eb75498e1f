// The queue of disk operations: the record and the layout snapshot each
// queue function appends, what it refuses before it appends anything, and
// the dropping of queued blocks.
#include <filesystem>
#include <set>

#include "OperationTestSupport.h"

#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"

namespace diskengine::testing {
namespace {

// Fixture that looks at the chain of table blocks from outside: the base block holds the layout as
// read, and each queued operation adds a block with its own snapshot of the disks.
class DiskQueueTest : public OperationTest {
protected:
    static std::vector<PartitionRecord> newest(int disk) {
        std::vector<PartitionRecord> out;
        // The first node of a partition list is only a head without a partition, so the walk
        // begins behind it.
        for (const PartitionRecord* r = g_MyPartition.NewestBlock()->disks[disk].partitionList->next; r != nullptr;
             r = r->next) {
            out.push_back(*r);
            // The copies lose their links, because those would still point into the engine's live
            // list, which a later drop can free.
            out.back().next = out.back().previous = nullptr;
        }
        return out;
    }
    // The base block is counted as well, so 1 means that nothing is queued.
    static int blocks() {
        int count = 0;
        for (const DiskTableBlock* b = g_MyPartition.BaseBlock(); b != nullptr; b = b->next.get()) ++count;
        return count;
    }
};

TEST_F(DiskQueueTest, RecoveryQueuesTheChosenFoundPartitionsAndShowsTheFoundLayout) {
    ImageCopy copy(operationImage("mbr-lost.img"));
    scan(copy.path());
    const std::size_t baseRecords = records(0).size();
    // Four of the six entries are chosen. The one at 18432 is marked as not chosen and the one at
    // 34816 is an unallocated gap, so neither may reach the operation.
    setFoundList(0, {{2048, 16384, "FAT32"},
                     {18432, 16384, "fat16", false},
                     {34816, 100, "Unallocated", false, kKindUnallocated, "(*)"},
                     {40000, 16384, "NTFS"},
                     {60000, 100, "FAT"},
                     {70000, 100, "Ext3"}});
    std::uint8_t queued = 0;
    // The status is 0 here and also when a request is refused for its content, so the queued flag
    // is what tells a caller whether a block was added.
    ASSERT_EQ(g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued), 0);
    EXPECT_EQ(queued, 1);
    const DiskOperation& op = newestOperation();
    EXPECT_EQ(op.title, "1 . Partition recovery on disk 0 .");
    EXPECT_EQ(op.sourceDisk, 0);
    EXPECT_EQ(op.targetDisk, 0);
    EXPECT_EQ(op.bytesPerSector, 512u);
    // The chosen partitions are packed without holes: 40000 comes second although it was fourth in
    // the found list. Ext3 has no code of its own and falls under the other file systems.
    const std::pair<std::uint64_t, std::int32_t> expected[] = {
        {2048, kRecoveryFsFat32}, {40000, kRecoveryFsNtfs}, {60000, kRecoveryFsFat}, {70000, kRecoveryFsOther}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(op.entries[i].start, expected[i].first);
        EXPECT_EQ(op.entries[i].fileSystem, expected[i].second);
        EXPECT_EQ(op.entries[i].driveLetter, 0);
    }
    // A start of 0 marks the first unused entry and so ends the list.
    EXPECT_EQ(op.entries[4].start, 0u);
    const auto snapshot = newest(0);
    ASSERT_EQ(snapshot.size(), 6u) << "chosen, unchosen and gaps alike";
    EXPECT_EQ(snapshot[1].startSector, 18432u);
    EXPECT_EQ(snapshot[1].chosenMark, 0);
    EXPECT_EQ(records(0).size(), baseRecords) << "the base layout stays as read";

    // The number in the title is the position in the queue, so the same request gets a 2 the
    // second time.
    g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued);
    EXPECT_EQ(newestOperation().title, "2 . Partition recovery on disk 0 .");
    EXPECT_EQ(blocks(), 3);
    // Dropping takes away the last block only; discarding removes all that are left but keeps the
    // base block and its records.
    g_MyPartition.DropNewestOperation();
    EXPECT_EQ(blocks(), 2);
    g_MyPartition.DiscardPendingOperations();
    EXPECT_EQ(blocks(), 1);
    EXPECT_EQ(records(0).size(), baseRecords);
}

TEST_F(DiskQueueTest, MoreThan128ChosenPartitionsAreRefusedNotDropped) {
    ImageCopy copy(operationImage("mbr-lost.img"));
    scan(copy.path());
    std::vector<Found> many;
    // 129 is one more than an operation can hold. The request has to fail as a whole, since
    // cutting the list short would lose a partition that was chosen.
    for (std::uint64_t i = 0; i < 129; ++i) many.push_back({2048 + i * 100, 100, "FAT16"});
    setFoundList(0, many);
    // Preset to a value that is neither answer, so the test shows that the refusal writes a 0.
    std::uint8_t queued = 9;
    EXPECT_EQ(g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "", &queued), 0);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(blocks(), 1);
    ASSERT_EQ(boxes_.size(), 1u);
}

TEST_F(DiskQueueTest, BadDiskNumbersChangeNothing) {
    std::uint8_t queued = 0;
    EXPECT_EQ(g_MyPartition.QueuePartitionRecovery(-1, kOperationRecoverPartitions, "", &queued), -1);
    // The source is in range and only the target is wrong, so both numbers have to be checked.
    EXPECT_EQ(g_MyPartition.QueueCopyDisk(0, 64, kOperationCopyDisk, 10, "", &queued), -1);
    EXPECT_EQ(g_MyPartition.QueueCopyPartition(-2, 5, "", "", "", "", 1, 1, 0, 1, 1, 1, "", 0, "", &queued), -1);
    EXPECT_EQ(blocks(), 1);
    EXPECT_EQ(boxes_.size(), 3u);
}

TEST_F(DiskQueueTest, CopyDiskShowsTheSourceLayoutOnTheLargerTargetWithDistinctLetters) {
    ImageCopy source(operationImage("mbr-intact.img"));
    ImageCopy target(operationImage("gpt-intact.img"));
    // The target becomes 132072 sectors long, so the copied layout leaves room at the end that
    // must turn up in the last record.
    std::filesystem::resize_file(target.path(), (131072 + 1000) * kSector);
    scan(source.path() + ";" + target.path());
    std::uint8_t queued = 0;
    ASSERT_EQ(g_MyPartition.QueueCopyDisk(0, 1, kOperationCopyDisk, 131072, "64 MB", &queued), 0);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(newestOperation().title, "1 . Copy disk 0 to disk 1.");
    // The target held a GPT, but it takes over the style of its source.
    EXPECT_EQ(newestOperation().targetStyle, kStyleBasicMbr);
    const auto sourceList = records(0);
    const auto targetList = newest(1);
    ASSERT_FALSE(sourceList.empty());
    // The last record is left out because it is the free space, which has another end on the
    // larger disk: 132072 - 1 = 132071. The starts stay the same, while the disk number is changed
    // to the target's.
    for (std::size_t i = 0; i + 1 < sourceList.size(); ++i) {
        EXPECT_EQ(targetList[i].startSector, sourceList[i].startSector);
        EXPECT_EQ(targetList[i].diskNumber, 1);
    }
    EXPECT_EQ(targetList.back().endSector, 131072u + 1000u - 1u) << "the free end grows to the target's end";
    std::set<char> letters;
    int entries = 0;
    for (const RecoveryEntry& entry : newestOperation().entries) {
        if (entry.start == 0) continue;
        ++entries;
        if (entry.driveLetter != 0) {
            // The insert reports false for a letter already in the set, which would mean two
            // copied partitions sharing one letter. Entries without a letter are skipped.
            EXPECT_TRUE(letters.insert(entry.driveLetter).second) << entry.driveLetter;
        }
    }
    EXPECT_EQ(entries, 4) << "three primaries and the logical partition";
}

TEST_F(DiskQueueTest, CopyPartitionSplitsTheTargetGap) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    scan(copy.path());
    const PartitionRecord* gap = lastRecord(g_MyPartition.NewestBlock()->disks[0].partitionList.get());
    ASSERT_EQ(gap->kind, kKindUnallocated);
    // The gap's figures are copied out before queueing, so that the later checks do not depend on
    // the record they came from.
    const std::uint64_t s = gap->startSector, end = gap->endSector, gapSectors = gap->sectorCount;
    std::uint8_t queued = 0;
    ASSERT_EQ(g_MyPartition.QueueCopyPartition(0, kOperationCopyPartition, "FIRSTFAT", "C: FIRSTFAT", "", "FAT16", 2048,
                                               4000, 0, s, 4000, kKindLogical, "", 0, "2 MB", &queued),
              0);
    EXPECT_EQ(queued, 1);
    const auto list = newest(0);
    // The copy is followed by what remains of the gap, so it is the last record but one.
    const PartitionRecord& copied = list[list.size() - 2];
    // The logical copy's EBR takes the gap's first 63 sectors, never the
    // partition before the gap.
    EXPECT_EQ(copied.kind, kKindLogical);
    EXPECT_EQ(copied.startSector, s + 63);
    EXPECT_EQ(copied.tableSector, s);
    // The end sector is included: 4000 sectors from s + 63 end at s + 63 + 3999, and the remaining
    // gap begins one sector later.
    EXPECT_EQ(copied.endSector, s + 63 + 3999);
    EXPECT_EQ(copied.displayName, "(*)FIRSTFAT");
    EXPECT_EQ(list.back().startSector, s + 63 + 4000);
    EXPECT_EQ(list.back().endSector, end);
    EXPECT_EQ(list.back().sectorCount, gapSectors - 63 - 4000);
    // The operation stores where the partition's data begins, not the sector s that was passed in
    // and now holds the EBR.
    EXPECT_EQ(g_MyPartition.NewestBlock()->operation->targetStart, s + 63);
}

TEST_F(DiskQueueTest, CopyPartitionAsPrimaryStartsAtTheGap) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    scan(copy.path());
    const PartitionRecord* gap = lastRecord(g_MyPartition.NewestBlock()->disks[0].partitionList.get());
    const std::uint64_t s = gap->startSector, gapSectors = gap->sectorCount;
    std::uint8_t queued = 0;
    g_MyPartition.QueueCopyPartition(0, kOperationCopyPartition, "X", "C: X", "", "FAT16", 2048, gapSectors, 0, s,
                                     gapSectors, kKindPrimary, "", 0, "", &queued);
    ASSERT_EQ(queued, 1) << "a primary copy may fill its gap";
    const auto list = newest(0);
    // The copy uses up the whole gap, so no free record follows and the last record is the copy
    // itself. A primary has no EBR, so its table sector is 0 and it is not moved by 63.
    EXPECT_EQ(list.back().startSector, s);
    EXPECT_EQ(list.back().tableSector, 0u);
    EXPECT_EQ(list.back().sectorCount, gapSectors);
}

TEST_F(DiskQueueTest, LogicalCopyWithoutRoomForItsEbrIsRefused) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    scan(copy.path());
    const PartitionRecord* gap = lastRecord(g_MyPartition.NewestBlock()->disks[0].partitionList.get());
    // A logical copy needs 63 sectors on top of its own. With room equal to the gap minus 62, the
    // total is the gap plus 1, a single sector too many.
    const std::uint64_t s = gap->startSector, room = gap->sectorCount - 62;
    std::uint8_t queued = 9;
    g_MyPartition.QueueCopyPartition(0, 5, "", "C: X", "", "FAT16", 2048, room, 0, s, room, kKindLogical, "", 0, "",
                                     &queued);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(blocks(), 1);
}

TEST_F(DiskQueueTest, CopyPartitionOutsideAWholeGapIsRefusedBeforeAnythingChanges) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    scan(copy.path());
    const PartitionRecord* gap = lastRecord(g_MyPartition.NewestBlock()->disks[0].partitionList.get());
    std::uint8_t queued = 9;
    // Onto an existing partition, and into a gap too small for the copy.
    g_MyPartition.QueueCopyPartition(0, 5, "", "C: X", "", "FAT16", 2048, 100, 0, 18432, 100, 1, "", 0, "", &queued);
    EXPECT_EQ(queued, 0);
    // The gap record can still be used here because the refused call before it left the newest
    // block as it was.
    g_MyPartition.QueueCopyPartition(0, 5, "", "C: X", "", "FAT16", 2048, gap->sectorCount + 1, 0, gap->startSector,
                                     gap->sectorCount + 1, 1, "", 0, "", &queued);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(blocks(), 1);
}

TEST(DriveLetterIndexTest, CountsFromCInEitherCase) {
    // C and Z give the two ends, 0 and 23. B lies just before the range and the colon is no
    // letter; both give -1, which must not be used as an index.
    const std::pair<char, int> cases[] = {{'c', 0}, {'C', 0}, {'Z', 23}, {'z', 23}, {'B', -1}, {':', -1}};
    for (const auto& [letter, index] : cases) EXPECT_EQ(CMyPartition::DriveLetterIndex(letter), index) << letter;
}

}  // namespace
}  // namespace diskengine::testing
