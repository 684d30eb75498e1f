#include "DriveTableFill.h"
#include "dialogs/VolumeRows.h"
#include "engine/disk/MyPartition.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/DiskImages.h"
#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// A volume's size reads as the copy wizards and the disk maps show sizes:
// two decimals rounded to the nearest, so a file system 512 bytes short of
// 10 MiB reads 10.00 MB in both, never 9 MB here and 10.00 MB there.
TEST(VolumeCapacityText, ReadsAsEverySizeOfTheProgram) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.00 bite"},         {1023, "1023.00 bite"},   {1024, "1.00 KB"},           {10485760 - 512, "10.00 MB"},
        {405000000, "386.24 MB"}, {415223808, "395.99 MB"}, {500107862016, "465.76 GB"}, {2000398934016, "1.82 TB"},
    };
    for (const Case& c : cases) {
        std::string wizardText;
        EXPECT_EQ(VolumeCapacityText(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(VolumeCapacityText(c.bytes), CMyPartition::FormatSize(wizardText, static_cast<double>(c.bytes)));
    }
}

TEST(VolumeColumnWidths, AThirdTwoFifthsAndTheRest) {
    EXPECT_EQ(VolumeColumnWidths(566), (std::array<int, 4>{188, 113, 113, 152}));
    EXPECT_EQ(VolumeColumnWidths(0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(VolumeColumnWidths(-5), (std::array<int, 4>{0, 0, 0, 0}));
}

// What fsck.fat and ntfsinfo said about the image's volumes, by file system and
// label: total bytes.
std::map<std::string, std::uint64_t> ToolTotals(const std::string& path) {
    std::map<std::string, std::uint64_t> totals;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string start, fs, label;
        std::uint64_t total = 0, free = 0;
        fields >> start >> fs >> total >> free >> label;
        totals[label] = total;
    }
    return totals;
}

TEST(ReadVolumeRows, OneRowPerDriveOfAnImageWithTheToolsCapacities) {
    const std::string data = std::getenv("VELMARIS_TEST_DATA");
    ASSERT_TRUE(platform::UseDiskImages(data + "/platform/mbr-sfdisk.img"));
    const auto totals = ToolTotals(data + "/platform/mbr-sfdisk.volumes");
    ASSERT_EQ(totals.size(), 4u);

    CFileRecovery engine;
    FillDriveTableFromVolumes(engine);
    const std::vector<VolumeRow> rows = ReadVolumeRows(engine);
    // The system drive first, then the image's four volumes in letter order.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].volume, "C:");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const VolumeRow& row = rows[i];
        ASSERT_EQ(row.volume.size(), 2u);
        EXPECT_EQ(row.volume[1], ':');
        ASSERT_TRUE(totals.count(row.name)) << row.name;
        EXPECT_EQ(row.capacity, VolumeCapacityText(totals.at(row.name))) << row.name;
        EXPECT_EQ(row.fileSystem, row.name.find("NTFS") != std::string::npos ? "NTFS"
                                  : row.name == "LOGFAT32"                   ? "FAT32"
                                                                             : "FAT")
            << row.name;
    }
    // Partitions of 8 and 40 MiB whose file systems hold a little less: the
    // NTFS one 4 KiB less, rounded to 8.00 MB as the copy wizards show it.
    EXPECT_EQ(rows[2].capacity, "8.00 MB");
    EXPECT_EQ(rows[3].capacity, "39.37 MB");
}

// A volume whose file system is broken is listed as RAW, with the size of
// its partition.
TEST(ReadVolumeRows, ARawVolumeShowsRawAndItsPartitionsSize) {
    namespace fs = std::filesystem;
    const std::string data = std::getenv("VELMARIS_TEST_DATA");
    const fs::path copy =
        fs::temp_directory_path() /
        ("velmaris-raw-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".img");
    fs::copy_file(data + "/platform/mbr-sfdisk.img", copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    {
        std::fstream image(copy, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(18432 * 512 + 11);  // PRIMNTFS's bytes per sector
        image.write("\0\0", 2);
    }
    ASSERT_TRUE(platform::UseDiskImages(copy.string()));
    CFileRecovery engine;
    FillDriveTableFromVolumes(engine);
    const std::vector<VolumeRow> rows = ReadVolumeRows(engine);
    platform::UseDiskImages("");
    fs::remove(copy);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].volume, "E:");
    EXPECT_EQ(rows[2].fileSystem, "RAW");
    EXPECT_EQ(rows[2].capacity, "8.00 MB");
    EXPECT_EQ(rows[3].fileSystem, "FAT32");
}

TEST(ReadVolumeRows, ACountBeyondTheTableIsCutToItsEntries) {
    CFileRecovery engine;
    engine.ResetDriveCount();
    engine.ClearDriveTable();
    for (int i = 0; i < kDriveTableEntries + 5; ++i) engine.IncrementDriveCount();
    const std::vector<VolumeRow> rows = ReadVolumeRows(engine);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDriveTableEntries));
    EXPECT_EQ(rows.back().volume, "  ");  // cleared entries read as blanks
    engine.ResetDriveCount();
    EXPECT_TRUE(ReadVolumeRows(engine).empty());
}

}  // namespace
