// Simple volumes of dynamic disks as the image backend mounts them, and as the
// disk engine names them, on the Windows-made dynamic disks and the dynamic
// GPT disk made from one of them; ldmtool says where each volume lies.
#include <algorithm>

#include "DiskEngineTestSupport.h"
#include "LdmTestSupport.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/StartupFacts.h"
#include "platform/Device.h"
#include "platform/Volumes.h"

namespace diskengine::testing {
namespace {

constexpr std::uint32_t kSector = 512;

// Every image of the Windows-made group, then the dynamic GPT disk.
std::string dynamicDiskSet() {
    std::string images;
    for (const auto& name : ldmImageNames()) images += ldmImagePath(name) + ";";
    return images + dataPath("ldm-gpt", "gpt-dynamic.img");
}

std::vector<char> definedLetters() {
    std::vector<char> letters;
    std::string target;
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        if (platform::QueryDosDeviceA(std::string(1, letter) + ":", target)) letters.push_back(letter);
    return letters;
}

struct SimpleVolume {
    const char* folder;
    const char* image;
    char letter;  // the backend's
    bool mbr;     // the older partition query answers on an MBR disk only
};

TEST_F(EngineTest, SimpleDynamicVolumesGetLettersAndServeTheExtentLdmtoolGives) {
    ASSERT_TRUE(platform::UseDiskImages(dynamicDiskSet()));
    // The group's simple volume takes E:, the letter its database records; the
    // GPT disk's copy records E: too and gets the next free one. Spanned,
    // striped, mirrored and RAID-5 volumes get none.
    EXPECT_EQ(definedLetters(), (std::vector<char>{'D', 'E'}));
    const SimpleVolume cases[] = {
        {"ldm", "ldm-2003r2-simple-1", 'E', true},
        {"ldm-gpt", "gpt-dynamic", 'D', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const auto tool = ldmToolPartitions(c.image, c.folder);
        ASSERT_EQ(tool.size(), 1u);
        ASSERT_EQ(tool[0].pieces, 1u);
        const std::string image = dataPath(c.folder, std::string(c.image) + ".img");
        const std::uint64_t first = tool[0].start * kSector, length = tool[0].sectors * kSector;

        const auto volume = platform::OpenDevice(platform::volumeDeviceName(c.letter), platform::kGenericRead);
        ASSERT_TRUE(volume.valid()) << platform::GetLastError();
        std::vector<std::uint8_t> sector(kSector);
        std::uint32_t done = 0;
        ASSERT_TRUE(platform::ReadAt(volume, 0, sector, done));
        EXPECT_EQ(sector, fileBytes(image, first, kSector));
        ASSERT_TRUE(platform::ReadAt(volume, length - kSector, sector, done));
        EXPECT_EQ(sector, fileBytes(image, first + length - kSector, kSector));
        EXPECT_FALSE(platform::ReadAt(volume, length, sector, done)) << "one sector beyond the volume";
        EXPECT_EQ(platform::GetLastError(), platform::kErrorSectorNotFound);

        platform::VolumeInformation info;
        ASSERT_TRUE(platform::GetVolumeInformationA(std::string(1, c.letter) + ":\\", info));
        EXPECT_EQ(info.FileSystemName, tool[0].fileSystem);
        EXPECT_EQ(info.VolumeName, tool[0].label);

        // A dynamic volume is no partition of one disk.
        platform::StorageDeviceNumber number;
        EXPECT_FALSE(platform::StorageGetDeviceNumber(volume, number));
        EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidFunction);
        // A handle that cannot say which disk it leads to is never emptied.
        g_strErrorText.clear();
        g_nSystemDisk = g_nProgramDisk = 63;
        EXPECT_EQ(CMyPartition::InitializeDiskMbr(volume, 0), 0);
        EXPECT_EQ(g_strErrorText, "This disk can not be initialized.\r\n");
        platform::PartitionInformationEx ex;
        EXPECT_FALSE(platform::DiskGetPartitionInfoEx(volume, ex));
        platform::PartitionInformation older;
        EXPECT_EQ(platform::DiskGetPartitionInfo(volume, older), c.mbr);
        if (c.mbr) {
            EXPECT_EQ(older.StartingOffset, first);
            EXPECT_EQ(older.PartitionLength, length);
        }
    }
}

TEST_F(EngineTest, DynamicVolumesKeepTheirLettersThroughTheVolumeNamePass) {
    const auto names = ldmImageNames();
    scan(dynamicDiskSet());
    EXPECT_TRUE(boxes_.empty());
    for (std::size_t disk = 0; disk <= names.size(); ++disk) {
        const bool gpt = disk == names.size();
        const std::string name = gpt ? "gpt-dynamic" : names[disk];
        SCOPED_TRACE(name);
        const auto expected = ldmToolPartitions(name, gpt ? "ldm-gpt" : "ldm");
        const auto got = partitions(static_cast<int>(disk));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Pieces whose label cannot be read on this disk alone carry the
            // letter only.
            const std::string letter = std::string(1, expected[i].letter) + ": ";
            EXPECT_EQ(got[i].displayName.substr(0, 3), letter);
            if (expected[i].label != "?") {
                EXPECT_EQ(got[i].displayName, letter + expected[i].label);
            }
            EXPECT_EQ(got[i].inLayout, 0);
        }
    }
    // The simple volume's record opens, through its letter, the volume ldmtool
    // places, and carries that volume's byte figures.
    const auto simple = std::find(names.begin(), names.end(), "ldm-2003r2-simple-1");
    ASSERT_NE(simple, names.end());
    const auto record = partitions(static_cast<int>(simple - names.begin())).at(0);
    const auto volume = platform::OpenDevice(platform::volumeDeviceName(record.displayName[0]), platform::kGenericRead);
    ASSERT_TRUE(volume.valid());
    std::vector<std::uint8_t> boot(kSector);
    std::uint32_t done = 0;
    ASSERT_TRUE(platform::ReadAt(volume, 0, boot, done));
    EXPECT_EQ(boot, fileBytes(ldmImagePath(*simple), record.startSector * kSector, kSector));
    platform::DiskFreeSpace space;
    ASSERT_TRUE(platform::GetDiskFreeSpaceExA(record.displayName.substr(0, 2) + "\\", space));
    EXPECT_NE(space.TotalNumberOfBytes, 0u);
    EXPECT_EQ(record.sizeBytes, space.TotalNumberOfBytes);
    EXPECT_EQ(record.freeBytes, space.TotalNumberOfFreeBytes);
    EXPECT_EQ(record.usedBytes, space.TotalNumberOfBytes - space.TotalNumberOfFreeBytes);
}

}  // namespace
}  // namespace diskengine::testing
