// The volume facts the scan commands gather, from the disk-image backend,
// checked against what fsck.fat and ntfsinfo said when the image was made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "app/ScanVolume.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/DiskImages.h"

namespace {

struct ToolVolume {
    std::string fileSystem;
    std::uint64_t totalBytes = 0;
};

// label -> what the tools reported, from the fixture's ".volumes" list.
std::map<std::string, ToolVolume> ToolVolumes(const std::string& path) {
    std::map<std::string, ToolVolume> volumes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string start, label;
        ToolVolume volume;
        std::uint64_t free = 0;
        fields >> start >> volume.fileSystem >> volume.totalBytes >> free >> label;
        volumes[label] = volume;
    }
    return volumes;
}

class ScanVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string data = std::getenv("VELMARIS_TEST_DATA");
        ASSERT_TRUE(platform::UseDiskImages(data + "/platform/mbr-sfdisk.img"));
        tools_ = ToolVolumes(data + "/platform/mbr-sfdisk.volumes");
        ASSERT_EQ(tools_.size(), 4u);
    }
    void TearDown() override { platform::UseDiskImages(""); }

    std::map<std::string, ToolVolume> tools_;
};

TEST_F(ScanVolumeTest, DriveTableHoldsEveryFixedVolumeUnderItsLowerCaseDevice) {
    CFileRecovery engine;
    engine.IncrementDriveCount();  // a count left by an earlier scan starts again
    FillDriveTable(engine);
    // The system drive and the image's four volumes, in letter order.
    ASSERT_EQ(engine.GetDriveCount(), 5);
    const char* letters[] = {"c:", "d:", "e:", "f:", "g:"};
    for (int i = 0; i < 5; ++i) {
        std::string letter;
        engine.GetDriveLetter(i, letter);
        EXPECT_EQ(letter, letters[i]);
    }
    std::map<std::string, std::string> fileSystems;
    for (int i = 1; i < 5; ++i) {
        std::string label, fileSystem;
        engine.GetDriveLabel(i, label);
        engine.GetDriveFileSystem(i, fileSystem);
        fileSystems[label] = fileSystem;
    }
    for (const auto& [label, tool] : tools_) EXPECT_EQ(fileSystems[label], tool.fileSystem) << label;
}

TEST_F(ScanVolumeTest, ChosenVolumeGivesDeviceRootNameAndTheToolsSize) {
    CFileRecovery engine;
    FillDriveTable(engine);
    for (int i = 1; i < engine.GetDriveCount(); ++i) {
        std::string letter, label;
        engine.GetDriveLetter(i, letter);
        engine.GetDriveLabel(i, label);
        const ChosenVolume volume = ReadChosenVolume(letter);
        EXPECT_EQ(volume.devicePath, "\\\\.\\" + letter);
        EXPECT_EQ(volume.rootPath, letter + "\\");
        ASSERT_TRUE(tools_.count(label)) << label;
        EXPECT_EQ(volume.reportedFileSystem, tools_[label].fileSystem) << label;
        EXPECT_EQ(volume.totalBytes, tools_[label].totalBytes) << label;
        EXPECT_EQ(volume.sectorCount(), tools_[label].totalBytes / 512) << label;
    }
}

TEST(ScanVolume, UnknownLetterHasNoFileSystemAndNoSize) {
    ASSERT_TRUE(platform::UseDiskImages(""));
    const ChosenVolume volume = ReadChosenVolume("q:");
    EXPECT_EQ(volume.reportedFileSystem, "");
    EXPECT_EQ(volume.totalBytes, 0u);
    EXPECT_FALSE(IsScannableFileSystem(volume.reportedFileSystem));
}

TEST(ScanVolume, FastScanRoadFollowsTheWholeNameOnly) {
    struct Case {
        const char* reported;
        bool volumeScanAccepts;
        FastScanRoad road;
    };
    const Case cases[] = {
        {"NTFS", true, FastScanRoad::Ntfs},          {"ntfs", true, FastScanRoad::Ntfs},
        {"FAT32", true, FastScanRoad::Fat32},        {"fat32", true, FastScanRoad::Fat32},
        {"FAT", true, FastScanRoad::Fat16},          {"FAT16", true, FastScanRoad::Fat16},
        {"EXFAT", false, FastScanRoad::Unsupported}, {"FAT1632", false, FastScanRoad::Unsupported},
        {"", false, FastScanRoad::Unsupported},      {"CDFS", false, FastScanRoad::Unsupported},
    };
    for (const Case& c : cases) {
        const std::string engineName = FastScanFileSystemName(c.reported);
        EXPECT_EQ(FastScanRoadFor(engineName), c.road) << c.reported;
        EXPECT_EQ(IsScannableFileSystem(engineName), c.volumeScanAccepts) << c.reported;
    }
    EXPECT_EQ(FastScanFileSystemName("fat"), "FAT16");
    EXPECT_EQ(FastScanFileSystemName("FAT32"), "FAT32");
}

}  // namespace
