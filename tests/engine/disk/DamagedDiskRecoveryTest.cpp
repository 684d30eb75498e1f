// Partition recovery on the damage disks arrive with: sector 0 wiped (an MBR
// disk, a GPT disk with both copies gone, a GPT disk whose copies are whole,
// a disk of 4,096-byte sectors), a GPT whose primary copy is gone, an MBR and
// its first EBR gone, NTFS and FAT32 boot sectors gone with their copies
// intact, a FAT32 boot region (boot sector, FSInfo, third sector) gone with
// its copy intact. Each is searched as the wizard's Quick Scan does, every find is
// ticked and written back; natively check-recovered-disk.sh then reads the
// disk with sfdisk or sgdisk, fls, fsck.fat and ntfsfix and compares every
// sector the recovery had no business writing.
#include <cstdlib>
#include <filesystem>

#include "OperationTestSupport.h"
#include "PartitionSearchTestSupport.h"
#include "ToolChecks.h"
#include "engine/disk/RecoveryTable.h"

namespace diskengine::testing {
namespace {

struct Row {
    std::uint64_t start, count;
    const char* fileSystem;
    std::string_view state = kRowStateLost;
};

struct DamageCase {
    const char* name;
    std::uint32_t bytesPerSector;
    int diskStyle;   // as the start-up scan reads the damaged disk
    int tableStyle;  // of the table the recovery writes
    std::vector<Row> rows;
    std::vector<std::uint64_t> restoredBootSectors;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

const std::vector<Row> kMbrRows = {
    {2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {88064, 8192, "FAT16"}, {98304, 16384, "FAT16"}};
const std::vector<Row> kGptRows = {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {90112, 16384, "FAT16"}};

const DamageCase kDamage[] = {
    {"raw-mbr", 512, kStyleUnreadable, kStyleBasicMbr, kMbrRows, {}},
    {"raw-gpt", 512, kStyleUnreadable, kStyleBasicMbr, kGptRows, {}},
    {"raw-gpt-header", 512, kStyleUnreadable, kStyleBasicGpt, kGptRows, {}},
    {"gpt-backup",
     512,
     kStyleBasicGpt,
     kStyleBasicGpt,
     {{2048, 16384, "NTFS", kRowStateExisting}, {18432, 69632, "FAT32", kRowStateExisting}, {90112, 16384, "FAT16"}},
     {}},
    {"mbr-ebr",
     512,
     kStyleUnreadable,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS"}, {22528, 16384, "FAT16"}, {40960, 16384, "FAT16"}, {59392, 16384, "FAT16"}},
     {}},
    {"boot-backup",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS", kRowStateFoundByBackup},
      {18432, 69632, "FAT32", kRowStateFoundByBackup},
      {88064, 8192, "FAT16"},
      {98304, 16384, "FAT16"}},
     {2048, 18432}},
    {"raw-4k", 4096, kStyleUnreadable, kStyleBasicMbr, {{256, 8192, "FAT16"}, {8448, 6144, "FAT16"}}, {}},
    {"boot-region",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS"},
      {18432, 69632, "FAT32", kRowStateFoundByBackup},
      {88064, 8192, "FAT16"},
      {98304, 16384, "FAT16"}},
     {18432, 18433, 18434}},
};

std::string rowText(std::uint64_t start, std::uint64_t count, std::string_view fileSystem, std::string_view state) {
    return std::to_string(start) + " " + std::to_string(count) + " " + std::string(fileSystem) + " " +
           std::string(state);
}

class DamagedDiskRecoveryTest : public OperationTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedDiskRecoveryTest, QuickScanListsTheVolumesAndFinishWritesThemBackWhole) {
    const DamageCase& c = GetParam();
    ImageCopy copy(dataPath("partrec", std::string(c.name) + ".img"));
    const std::string suffix = c.bytesPerSector == 512 ? "" : "@" + std::to_string(c.bytesPerSector);
    scan(copy.path() + suffix);
    EXPECT_EQ(g_MyPartition.GetDiskStyle(0), c.diskStyle);
    EXPECT_EQ(g_MyPartition.RecoveryTableStyle(0), c.tableStyle);

    SearchRun run;
    const std::uint64_t sectors = g_DiskGeometry[0].totalSectors;
    ASSERT_EQ(run.start(Search::Quick, 0, 0, sectors), 0);
    ASSERT_TRUE(run.waitForEnd());
    std::vector<std::string> listed, expected;
    std::vector<Found> ticked;
    for (const FoundPartitionRow& row : run.sink.rows()) {
        listed.push_back(rowText(row.firstSector, row.sectorCount, row.fileSystem, row.state));
        ticked.push_back({row.firstSector, row.sectorCount,
                          row.fileSystem == "NTFS"    ? "NTFS"
                          : row.fileSystem == "FAT32" ? "FAT32"
                                                      : "FAT16"});
    }
    for (const Row& row : c.rows) expected.push_back(rowText(row.start, row.count, row.fileSystem, row.state));
    ASSERT_EQ(listed, expected);

    setFoundList(0, ticked);
    std::uint8_t queued = 0;
    g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued);
    ASSERT_EQ(queued, 1);
    EXPECT_EQ(newestOperation().targetStyle, c.tableStyle);
    ASSERT_EQ(runQueued(), 1) << g_strErrorText;
    EXPECT_EQ(g_bOperationFailed.load(), 0);

    std::string command = std::string(std::getenv("VELMARIS_SOURCE_DIR")) + "/tests/fixtures/check-recovered-disk.sh " +
                          c.name + " '" + copy.path() + "' " + std::to_string(c.bytesPerSector);
    for (const std::uint64_t sector : c.restoredBootSectors) command += " " + std::to_string(sector);
    if (const auto check = runTool(command)) {
        EXPECT_EQ(check->status, 0) << check->output;
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedDiskRecoveryTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return caseName(info.param.name); });

}  // namespace
}  // namespace diskengine::testing
