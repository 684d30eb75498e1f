/*
 * Pins down the empty state of the disk table: the fixture's base block before a scan, where each
 * slot has a list head with nothing behind it, and a block of the test's own, which InitDiskTable
 * clears except for its partition counts, dropping the chained block too.
 */
#include "DiskEngineTestSupport.h"

#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"

namespace diskengine::testing {
namespace {

TEST_F(EngineTest, BeforeTheScanEveryDiskIsAbsentWithAnEmptyList) {
    DiskTableBlock* base = g_MyPartition.BaseBlock();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(g_MyPartition.NewestBlock(), base);
    EXPECT_EQ(base->operation, nullptr);
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        const DiskRecord& record = base->disks[disk];
        // -1 marks an absent disk, since 0 is a valid disk number.
        EXPECT_EQ(record.diskNumber, -1);
        EXPECT_EQ(record.style, kStyleUnreadable);
        EXPECT_TRUE(record.name.empty());
        ASSERT_NE(record.partitionList.get(), nullptr);
        EXPECT_EQ(record.partitionList->kind, kKindListHead);
        EXPECT_EQ(record.partitionList->usable, 1);
        EXPECT_EQ(record.partitionList->next, nullptr);
        EXPECT_EQ(g_DiskGeometry[disk].bytesPerSector, 512u);
    }
    EXPECT_EQ(g_MyPartition.GetDiskCount(), 0);
    EXPECT_EQ(g_MyPartition.FirstFoundPartition(), 0);
}

TEST_F(EngineTest, InitDiskTableResetsABlockButKeepsPartitionCounts) {
    DiskTableBlock block;
    block.disks[3].diskNumber = 3;
    block.disks[3].partitionCount = 7;
    block.disks[3].name = "Disk 3";
    block.next = std::make_unique<DiskTableBlock>();
    EXPECT_EQ(g_MyPartition.InitDiskTable(&block), 1);
    EXPECT_EQ(block.disks[3].diskNumber, -1);
    EXPECT_EQ(block.disks[3].partitionCount, 7);
    EXPECT_TRUE(block.disks[3].name.empty());
    // InitDiskTable leaves no list head, unlike the base block above, so a reset block needs one
    // before its list is walked.
    EXPECT_EQ(block.disks[3].partitionList.get(), nullptr);
    EXPECT_EQ(block.next, nullptr);
}

}  // namespace
}  // namespace diskengine::testing
