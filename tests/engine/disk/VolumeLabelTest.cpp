/*
 * Reads volume labels out of disk images through g_MyPartition and holds them against the expected
 * ones. Each test first puts its image in place, then asks by disk number, start sector and file
 * system name. Status and text are checked apart, because a status of 1 can come with an empty
 * label.
 */
#include "DiskEngineTestSupport.h"

#include "engine/disk/MyPartition.h"

namespace diskengine::testing {
namespace {

// Fills a label up to 11 characters, the width of a FAT label field: "DATA" gets 7 blanks. A
// longer label must not come in, as the unsigned difference would wrap.
std::string padded(const std::string& label) { return label + std::string(11 - label.size(), ' '); }

struct LabelCase {
    const char* folder;
    const char* name;
    const char* images;  // suffix of the image path
    int bytesPerSector;
};

class VolumeLabelTest : public EngineTest, public ::testing::WithParamInterface<LabelCase> {};

// Each volume's label equals what fatlabel / ntfslabel read; FAT labels keep
// their blanks, a FAT volume without any label gives none.
TEST_P(VolumeLabelTest, LabelsMatchTheLabelTools) {
    const LabelCase& c = GetParam();
    ASSERT_TRUE(platform::UseDiskImages(dataPath(c.folder, std::string(c.name) + ".img") + c.images));
    for (const auto& volume : toolVolumes(c.folder, c.name)) {
        SCOPED_TRACE(volume.start);
        // Starts non-empty, so that a call which leaves the text untouched fails where no label is
        // expected.
        std::string label = "stale";
        const int status = g_MyPartition.ReadVolumeLabel(0, volume.start, volume.fileSystem, c.bytesPerSector, label);
        if (volume.label == "-") {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(label, "");
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(label, "(*)" + (volume.fileSystem == "NTFS" ? volume.label : padded(volume.label)));
            EXPECT_EQ(label.substr(0, 3), "(*)");
        }
    }
}

// Image suffix and sector size go together: "@4096" with 4096, no suffix with 512.
INSTANTIATE_TEST_SUITE_P(Images, VolumeLabelTest,
                         ::testing::Values(LabelCase{"diskengine", "mbr-logicals", "", 512},
                                           LabelCase{"diskengine", "mbr-4k", "@4096", 4096},
                                           LabelCase{"platform", "mbr-sfdisk", "", 512},
                                           LabelCase{"platform", "gpt-sgdisk", "", 512}));

TEST_F(EngineTest, NoNameFat32TakesTheRootFolderLabel) {
    ASSERT_TRUE(platform::UseDiskImages(dataPath("diskengine", "fat32-rootlabel.bin")));
    const auto expected = fileLines(dataPath("diskengine", "fat32-rootlabel.label"));
    ASSERT_EQ(expected.size(), 1u);
    std::string label;
    EXPECT_EQ(g_MyPartition.ReadVolumeLabel(0, 0, "FAT32", 512, label), 1);
    EXPECT_EQ(label, "(*)" + padded(expected[0]));
}

TEST_F(EngineTest, LabelOfForeignOrUnreadableFileSystemIsNone) {
    ASSERT_TRUE(platform::UseDiskImages(dataPath("diskengine", "mbr-logicals.img")));
    std::string label;
    EXPECT_EQ(g_MyPartition.ReadVolumeLabel(0, 2049, "Ext3", 512, label), 0);
    // An NTFS name asked of a FAT volume, and a start past the disk's end.
    EXPECT_EQ(g_MyPartition.ReadVolumeLabel(0, 2049, "NTFS", 512, label), 1);
    EXPECT_EQ(label, "");
    // Sector 2^40 at 512 bytes each lies 512 TiB in.
    EXPECT_EQ(g_MyPartition.ReadVolumeLabel(0, 1ull << 40, "FAT16", 512, label), 1);
    EXPECT_EQ(label, "");
    EXPECT_EQ(g_MyPartition.ReadVolumeLabel(-1, 2049, "FAT16", 512, label), -1);
    // A bad disk number gives -1 and also leaves a text in boxes_.
    EXPECT_EQ(boxes_.back().text, "Invalid disk ID.");
}

}  // namespace
}  // namespace diskengine::testing
