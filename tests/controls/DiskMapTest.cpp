// The disk maps without windows: where a bar's blocks go, how a block's
// used-space bar looks, what a click leaves in the pick state, and which
// block a key moves the pick to.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "controls/DiskMapLayout.h"
#include "controls/DiskMapPick.h"
#include "controls/PartitionBlockLook.h"

namespace {

// One bar to lay out; regions holds sector counts, and spans the expected left and right edge of
// each block.
struct LayoutCase {
    const char* what;
    int width;
    std::uint64_t diskSectors;
    std::vector<std::uint64_t> regions;
    std::vector<DiskMapSpan> spans;
};

// The expected edges follow from a room of 720 - 120 = 600 pixels, two thirds shared equally and
// one third by size. In the first case the 10 per cent region gets 400 / 4 + 200 * 0.1 = 120
// pixels and ends at 240; the next starts 4 pixels on. The last would reach 552 + 180 = 732 and is
// cut at 720 - 6 = 714.
TEST(DiskMapLayoutTest, BlocksShareTheBarByCountAndBySize) {
    const LayoutCase cases[] = {
        {"four regions of 10, 20, 30 and 40 per cent on 720 pixels",
         720,
         1000,
         {100, 200, 300, 400},
         {{120, 240}, {244, 384}, {388, 548}, {552, 714}}},
        {"a single region reaches 6 pixels short of the edge", 720, 1000, {1000}, {{120, 714}}},
        {"a zero-size disk shares the room equally", 720, 0, {5, 5}, {{120, 320}, {324, 714}}},
        {"the last block ends at the margin whatever its width",
         720,
         1000,
         {1000, 1000, 1},
         {{120, 453}, {457, 714}, {714, 714}}},
        {"a bar as narrow as its label has no room", 120, 1000, {500, 500}, {{120, 120}, {120, 120}}},
        {"a bar narrower than its label overflows nothing", 60, 1000, {500, 500}, {{120, 120}, {120, 120}}},
        {"no regions, no blocks", 720, 1000, {}, {}},
        {"a region larger than the disk counts as the whole disk", 720, 100, {1000, 50}, {{120, 520}, {524, 714}}},
    };
    for (const LayoutCase& c : cases) EXPECT_EQ(LayOutDiskMap(c.width, c.diskSectors, c.regions), c.spans) << c.what;
}

// Crowded blocks may shrink to nothing, but they must not step back or pass the right margin, and
// the last one must end exactly on it.
TEST(DiskMapLayoutTest, MoreThan128RegionsShowTheFirst128WithinTheBar) {
    const std::vector<std::uint64_t> regions(300, 10);
    const std::vector<DiskMapSpan> spans = LayOutDiskMap(1000, 3000, regions);
    ASSERT_EQ(spans.size(), static_cast<std::size_t>(kDiskMapSlots));
    int x = kDiskMapLabelWidth;
    for (const DiskMapSpan& span : spans) {
        EXPECT_GE(span.left, x);
        EXPECT_LE(span.left, span.right);
        EXPECT_LE(span.right, 1000 - kDiskMapRightMargin);
        x = span.left;
    }
    EXPECT_EQ(spans.back().right, 1000 - kDiskMapRightMargin);
}

struct FillCase {
    const char* what;
    std::uint64_t used;
    std::uint64_t capacity;
    int right;
};

// The fill lies 2 pixels inside the bar, from 11 to at most 189, while its length is a share of
// the bar's full 182 pixels. Half used gives 182 / 2 = 91; all used would reach 11 + 182 = 193 and
// is held at 189; zero use still gets 3 pixels, ending at 14. In the last case used * 182 would
// not fit in 64 bits.
TEST(PartitionBlockLookTest, UsedPartRunsFromAStripToAFullBar) {
    const BoxRect bar{9, 5, 191, 19};  // a block 200 pixels wide
    const FillCase cases[] = {
        {"nothing used: a 3-pixel strip", 0, 1000, 14},
        {"nothing used of nothing: a strip, not a full bar", 0, 0, 14},
        {"something used of no capacity: full", 10, 0, 189},
        {"more used than the capacity: full", 2000, 1000, 189},
        {"half used", 500, 1000, 11 + 91},
        {"all used", 1000, 1000, 189},
        {"sizes beyond 2^63", UINT64_MAX / 2, UINT64_MAX, 11 + 91},
    };
    for (const FillCase& c : cases) {
        const BoxRect fill = UsedBarFill(bar, c.used, c.capacity);
        EXPECT_EQ(fill.left, 11) << c.what;
        EXPECT_EQ(fill.top, 7) << c.what;
        EXPECT_EQ(fill.bottom, 17) << c.what;
        EXPECT_EQ(fill.right, c.right) << c.what;
    }
}

// FAT32 has to be told apart from the shorter FAT, whose colours also serve FAT12 and FAT16;
// letter case makes no difference. EXT3 is known while EXT4 is not, and a name cut short, such as
// NTF, matches nothing.
TEST(PartitionBlockLookTest, FileSystemNameChoosesTheColoursByItsBeginning) {
    const std::uint32_t fat32 = UsedBarColoursFor("FAT32").free;
    const std::uint32_t fat = UsedBarColoursFor("FAT16").free;
    EXPECT_EQ(UsedBarColoursFor("fat32").free, fat32);
    EXPECT_EQ(UsedBarColoursFor("FAT12").free, fat);
    EXPECT_EQ(UsedBarColoursFor("FAT").free, fat);
    EXPECT_NE(fat, fat32);
    EXPECT_TRUE(UsedBarColoursFor("ntfs").hasUsedPart);
    EXPECT_TRUE(UsedBarColoursFor("EXT3").hasUsedPart);
    for (const char* none : {"Unformatted", "EXT4", "", "FA", "NTF"})
        EXPECT_FALSE(UsedBarColoursFor(none).hasUsedPart) << none;
    EXPECT_EQ(BlockTitle("C: System", "NTFS"), "C: System (NTFS)");
    EXPECT_EQ(BlockTitle("(*)", ""), "(*)");
}

// The pick state is global, so each test starts from known values. The whole-disk marks start at
// 7, which is neither the 0 a block click writes nor the 1 a disk click writes, so an untouched
// mark can be told from a written one.
class DiskMapPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_bMapPicked = 0;
        g_nMapCurDisk = 0;
        g_nMapStartSector = 0;
        g_bRangeDiskPicked = 7;
        g_bRecoverDiskPicked = 7;
        g_bDiskMapLocked = 0;
        g_bPartitionPickEnabled = 1;
    }
    void TearDown() override {
        g_bDiskMapLocked = 0;
        g_bMapPicked = 0;
    }
};

TEST_F(DiskMapPickTest, BlockClickPicksTheBlockOnlyWhilePicksAreEnabled) {
    EXPECT_TRUE(PickMapBlock(true, 2, 2048));
    EXPECT_EQ(g_bMapPicked, 1);
    EXPECT_EQ(g_nMapCurDisk, 2);
    EXPECT_EQ(g_nMapStartSector, 2048u);
    EXPECT_EQ(g_bRangeDiskPicked, 0);
    EXPECT_EQ(g_bRecoverDiskPicked, 0);

    // Puts the globals back to their starting values, so the second half does not see the first
    // pick.
    SetUp();
    g_bPartitionPickEnabled = 0;
    EXPECT_FALSE(PickMapBlock(true, 2, 2048));
    EXPECT_EQ(g_bMapPicked, 0);
    EXPECT_EQ(g_bRangeDiskPicked, 0) << "the whole-disk marks go even when the pick is refused";
    EXPECT_EQ(g_nMapCurDisk, 0);
}

// Here the marks keep their 7, unlike a block click with picks disabled, which clears them. The
// calls before the lock pass false and those after it pass true, so the two reasons for refusal
// are tested apart.
TEST_F(DiskMapPickTest, UnselectableOrLockedMapsRecordNothing) {
    EXPECT_FALSE(PickMapBlock(false, 1, 63));
    PickMapDisk(false, 1);
    DoubleClickMapDisk(false);
    g_bDiskMapLocked = 1;
    EXPECT_FALSE(PickMapBlock(true, 1, 63));
    PickMapDisk(true, 1);
    DoubleClickMapDisk(true);
    EXPECT_EQ(g_bMapPicked, 0);
    EXPECT_EQ(g_bRangeDiskPicked, 7);
    EXPECT_EQ(g_bRecoverDiskPicked, 7);
}

TEST_F(DiskMapPickTest, BarClickPicksTheWholeDiskAndDoubleClickOnlyMarksIt) {
    // Planted so that the 0 expected below can come from PickMapDisk alone.
    g_nMapStartSector = 99;
    PickMapDisk(true, 3);
    EXPECT_EQ(g_bMapPicked, 1);
    EXPECT_EQ(g_nMapCurDisk, 3);
    EXPECT_EQ(g_nMapStartSector, 0u);
    EXPECT_EQ(g_bRangeDiskPicked, 1);
    EXPECT_EQ(g_bRecoverDiskPicked, 1);

    SetUp();
    DoubleClickMapDisk(true);
    EXPECT_EQ(g_bRangeDiskPicked, 1);
    EXPECT_EQ(g_bRecoverDiskPicked, 1);
    EXPECT_EQ(g_bMapPicked, 0);
}

// current is the index of the picked block, or -1 when no block is picked; target uses the same
// numbering.
struct KeyCase {
    const char* what;
    MapKey key;
    int current;
    int count;
    int target;
};

// An index outside the bar is treated like -1, so Next from 9 with 4 blocks lands on 0. With a
// count of 0 the answer is -1 for both keys tried.
TEST(DiskMapKeysTest, TheKeysMoveThePickAlongTheBlocksAndStopAtTheEnds) {
    const KeyCase cases[] = {
        {"Right from the whole disk picks the first block", MapKey::Next, -1, 4, 0},
        {"Left from the whole disk picks the last block", MapKey::Previous, -1, 4, 3},
        {"Right moves one block on", MapKey::Next, 1, 4, 2},
        {"Left moves one block back", MapKey::Previous, 2, 4, 1},
        {"Right on the last block stays there", MapKey::Next, 3, 4, 3},
        {"Left on the first block stays there", MapKey::Previous, 0, 4, 0},
        {"Home picks the first block", MapKey::First, 2, 4, 0},
        {"End picks the last block", MapKey::Last, -1, 4, 3},
        {"a block beyond the bar counts as none", MapKey::Next, 9, 4, 0},
        {"a single block", MapKey::Previous, -1, 1, 0},
        {"a bar without blocks picks nothing", MapKey::Next, -1, 0, -1},
        {"nor does End on it", MapKey::Last, -1, 0, -1},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(KeyedMapBlock(c.key, c.current, c.count), c.target) << c.what;
}

}  // namespace
