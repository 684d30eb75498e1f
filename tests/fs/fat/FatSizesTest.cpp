// The FAT size queries and volume opening against mkfs.fat images, checked
// with fsck.fat's figures, and the FAT table and range rules on their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FatLibTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibTable.h"
#include "fs/fat/FatLibVolume.h"
#include "platform/DiskImages.h"
#include "tests/support/TempPath.h"

namespace {

using namespace fat;
using fatlibtest::Fsck;

std::string sizeFixture(const std::string& name) { return fatlibtest::fixture("fat-sizes", name); }

Fsck readFsck(const std::string& name) { return fatlibtest::readFsck(sizeFixture(name + ".fsck")); }

using fatlibtest::Image;
using fatlibtest::openImage;

// Byte 13 of the boot sector holds the sectors per cluster. It is read straight from the file so
// that the expected figure does not depend on the code under test.
std::uint8_t sectorsPerCluster(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(13);
    return static_cast<std::uint8_t>(in.get());
}

// Each name needs both an .img and a .fsck fixture, and the prefix fat32 decides which minimum
// size query is tested.
const char* const kImages[] = {"fat16-small", "fat16", "fat32", "fat32-unknown"};

class FatSizes : public testing::TestWithParam<const char*> {};

TEST_P(FatSizes, UsedSectorsLeaveFsckFreeClustersAndTotalIsTheBootCount) {
    const std::string name = GetParam();
    const Fsck fsck = readFsck(name);
    // With no clusters the last check would only ask that every sector be used.
    ASSERT_GT(fsck.clusters, 0u);
    Image image = openImage(sizeFixture(name + ".img"));
    const std::uint64_t S = sectorsPerCluster(sizeFixture(name + ".img"));
    std::uint64_t total = 0;
    // Despite its name the call returns used sectors: the whole file system less its free
    // clusters, so boot sectors, FATs and root area count as used. With 32,768 sectors and 8,000
    // clusters of 4 sectors, 500 of them used, that is 32,768 - 7,500 * 4 = 2,768.
    const std::uint64_t used = CFatEngine().CountFreeClusters(image.handle, 0, 0, 512, &total);
    EXPECT_EQ(total, fsck.sectors);
    EXPECT_EQ(used, fsck.sectors - (fsck.clusters - fsck.usedClusters) * S);
}

TEST_P(FatSizes, MinimumSizeHoldsTheDataAndFitsThePartition) {
    const std::string name = GetParam();
    Image image = openImage(sizeFixture(name + ".img"));
    CFatEngine engine;
    std::uint64_t total = 0;
    const std::uint64_t used = engine.CountFreeClusters(image.handle, 0, 0, 512, &total);
    const bool fat32 = name.rfind("fat32", 0) == 0;
    // The used figure is in sectors and the queries take it in bytes, hence the factor 512; the
    // FAT16 query wants it in sectors as well.
    const std::uint64_t minimum =
        fat32 ? engine.GetFat32MinimumSize(image.device, image.handle, 0, used * 512, 0, image.sectors)
              : engine.GetFat16MinimumSize(image.device, image.handle, 0, used * 512, used, 0, image.sectors);
    // A volume that no smaller layout can hold keeps its own size.
    EXPECT_GE(minimum, used);
    EXPECT_LE(minimum, image.sectors + 64);
    // Only this image must really shrink; the others may keep their own size.
    if (name == "fat32") {
        EXPECT_LT(minimum, image.sectors);
    }
    EXPECT_EQ(engine.OpenForMinimumSize(image.device, image.handle, 0, image.sectors, image.sectors - 1, 512),
              FatError::None);
}

INSTANTIATE_TEST_SUITE_P(Images, FatSizes, testing::ValuesIn(kImages));

// FSInfo's free count is only a hint and may be marked unknown, so the minimum must not depend on
// it.
TEST(FatSizesFsInfo, UnknownFreeCountGivesTheSameMinimumAsAKnownOne) {
    CFatEngine engine;
    std::uint64_t minimums[2] = {};
    const char* names[2] = {"fat32.img", "fat32-unknown.img"};
    for (int i = 0; i < 2; ++i) {
        Image image = openImage(sizeFixture(names[i]));
        std::uint64_t total = 0;
        const std::uint64_t used = engine.CountFreeClusters(image.handle, 0, 0, 512, &total);
        minimums[i] = engine.GetFat32MinimumSize(image.device, image.handle, 0, used * 512, 0, image.sectors);
    }
    // Two queries that both gave 0 would agree with each other, so a real size is asked for first.
    EXPECT_GT(minimums[0], 0u);
    EXPECT_EQ(minimums[0], minimums[1]);
}

void patchCopy(const std::string& from, const std::string& to, std::uint64_t offset, std::uint8_t value) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    // Opening for reading as well as writing keeps the content; writing alone would empty the
    // file, and the single byte would land in a file of zeros.
    std::fstream f(to, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.put(static_cast<char>(value));
}

TEST(FatVolumeOpen, DamagedBootSectorsAndFatsAreRefused) {
    struct Case {
        const char* what;
        std::uint64_t offset;
        std::uint8_t value;
        const char* logged;
        FatError code;
    };
    // Offset 16 is the number of FATs, 3 the first byte of the OEM name, 510 the first signature
    // byte, and sector 4 starts the first FAT, whose first byte repeats the media byte. The two
    // signature messages differ only in "system." and "systems.", so their spelling must stay
    // exact.
    const Case cases[] = {
        {"five FATs", 16, 5, "File system has an invalid number of FATS.", FatError::NotFat},
        {"no OEM name", 3, 0, "File system has an invalid signature for a FAT file system.", FatError::NotFat},
        {"no signature", 510, 0, "File system has an invalid signature for a FAT file systems.", FatError::NotFat},
        {"media differs", 4 * 512, 0xF0, "FAT 1 media f0 doesn't match the boot sector's media f8.", FatError::Corrupt},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy =
            testsupport::uniqueTempPath("velmaris-fat-damaged-" + std::to_string(index++)).string() + ".img";
        patchCopy(sizeFixture("fat16.img"), copy, c.offset, c.value);
        Image image = openImage(copy);
        // Cleared for each case, so that a message from the case before cannot satisfy the search
        // below.
        fslog::ClearErrorLog();
        EXPECT_EQ(CFatEngine().OpenForMinimumSize(image.device, image.handle, 0, image.sectors, image.sectors - 1, 512),
                  c.code);
        EXPECT_NE(fslog::ErrorLogText().find(c.logged), std::string::npos) << fslog::ErrorLogText();
        // The test's own handle and the backend's must both be gone before the copy can be
        // deleted.
        image.handle.close();
        // The image backend holds a listed image open, and Windows refuses
        // to delete an open file.
        platform::UseDiskImages("");
        // With an error code a failed delete leaves a stray temporary file instead of throwing and
        // ending the test.
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
    }
}

TEST(FatEntryTables, CountsFollowEverySet) {
    auto table = fat_table_create(FatType::Fat16, 1000, 512);
    ASSERT_TRUE(table);
    // The table is rounded up to whole sectors: 1,000 entries of 2 bytes fill 4 sectors of 512
    // bytes, which hold 1,024. Entries 0 and 1 are reserved, so 998 clusters remain.
    EXPECT_EQ(table->capacity, 1024);
    EXPECT_EQ(table->cluster_count, 998);
    EXPECT_EQ(table->free_count, 998);
    ASSERT_EQ(fat_table_set(*table, 5, 0xFFF8), 1);
    EXPECT_EQ(table->free_count, 997);
    // 0xFFF7 is FAT16's mark for a bad cluster. Freeing the entry afterwards must take it off the
    // bad count as well as add it to the free count, so a set has to look at the old value.
    ASSERT_EQ(fat_table_set(*table, 5, 0xFFF7), 1);
    fat_table_recount(*table);
    EXPECT_EQ(table->bad_count, 1);
    ASSERT_EQ(fat_table_set(*table, 5, 0), 1);
    EXPECT_EQ(table->free_count, 998);
    EXPECT_EQ(table->bad_count, 0);
    fslog::ClearErrorLog();
    // Entry 1,000 lies within the rounded capacity of 1,024 but past the last real entry, 999, and
    // is still refused.
    EXPECT_EQ(fat_table_get(*table, 1000), 0u);  // beyond the table: logged, not fatal
    EXPECT_EQ(fat_table_set(*table, 1000, 1), 0);
    EXPECT_NE(fslog::ErrorLogText().find("fat_table_set: cluster 1000 outside filesystem"), std::string::npos);
    EXPECT_FALSE(fat_table_create(FatType::Fat32, 1000, 520));
}

TEST(FatRanges, RangesStayOnTheDiskAndReadsInsideTheirRange) {
    FatDevice device;
    device.length = 1000;
    FatRange range;
    fslog::ClearErrorLog();
    // No disk is opened in this test, so the refusals must come before any transfer. A length of 0
    // would put the end at sector 9, before the start at 10.
    EXPECT_EQ(fat_range_init(&range, &device, 10, 0), 0);
    EXPECT_NE(fslog::ErrorLogText().find("Can't have the end before the start!"), std::string::npos);
    // 10 + 991 is one sector more than the disk has; 990 would be the longest length from here.
    EXPECT_EQ(fat_range_init(&range, &device, 10, 991), 0);
    EXPECT_NE(fslog::ErrorLogText().find("Can't have a partition outside the disk!"), std::string::npos);
    ASSERT_EQ(fat_range_init(&range, &device, 10, 100), 1);
    std::vector<std::uint8_t> buffer(4 * 512);
    // Sectors count from the start of the range, so the range holds 0 to 99. Two of the four
    // sectors lie inside it and all four lie on the disk, yet the whole read is refused.
    EXPECT_EQ(fat_range_read(range, buffer, 98, 4), 0);
    EXPECT_NE(fslog::ErrorLogText().find("Attempt to read sectors 98-101 outside of partition"), std::string::npos);
}

TEST(FatLayouts, ClusterCountsOutsideTheKindAreRefused) {
    // 64 MiB: FAT16 with 2-sector clusters fits, with 4-sector clusters it
    // has fewer than 32760 clusters; FAT32 needs more than 65520 clusters.
    EXPECT_TRUE(fat_layout_for_size(131072, 2, FatType::Fat16, 32, 2, 512));
    // Two FATs of 128 sectors and the root area leave at most 130,784 sectors, or 32,696 clusters
    // of 4.
    EXPECT_FALSE(fat_layout_for_size(131072, 4, FatType::Fat16, 32, 4, 512));
    EXPECT_TRUE(fat_layout_for_size(131072, 1, FatType::Fat32, 0, 1, 512));
    EXPECT_FALSE(fat_layout_for_size(131072, 2, FatType::Fat32, 0, 2, 512));
    // A report answers itself only when a single answer is allowed; with a choice of two, or while
    // reports are suppressed, it returns 0.
    EXPECT_EQ(fat_report(kFatSeverityError, kFatAnswerIgnore | kFatAnswerCancel, "x"), 0);
    EXPECT_EQ(fat_report(kFatSeverityError, kFatAnswerCancel, "x"), kFatAnswerCancel);
    fat_reports_suppress();
    EXPECT_EQ(fat_report(kFatSeverityError, kFatAnswerCancel, "x"), 0);
    // Suppression is not tied to any object, so without this it would outlast the test.
    fat_reports_resume();
}

}  // namespace
