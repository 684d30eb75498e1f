// The NTFS library's side of the partition explorer: a volume mounted from a
// disk opened read-only, and a folder's index read into plain entries (the
// library knows nothing of tree items); the explorer's tree is tested with the
// recovery engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsExplorerRead.h"
#include "fs/ntfs/NtfsLib.h"
#include "platform/DeviceFaults.h"
#include "platform/DiskImages.h"
#include "tests/support/TempFolderRemoval.h"

namespace {

using ntfs::ExplorerVolume;
using ntfs::NtfsFolderEntry;

class ExplorerRead : public ::testing::Test {
protected:
    void SetUp() override {
        const char* data = std::getenv("VELMARIS_TEST_DATA");
        ASSERT_NE(data, nullptr);
        ASSERT_TRUE(platform::UseDiskImages(std::string(data) + "/ntfs-explorer/c1024.img"));
    }
    static const NtfsFolderEntry* named(const ntfs::FolderEntries& read, const std::string& name) {
        const auto at = std::find_if(read.entries.begin(), read.entries.end(),
                                     [&](const NtfsFolderEntry& e) { return e.name == name; });
        return at == read.entries.end() ? nullptr : &*at;
    }
};

TEST_F(ExplorerRead, TheRootFolderGivesItsShownEntriesWithoutTheSystemFiles) {
    const ExplorerVolume volume(0, 0);
    ASSERT_TRUE(volume.mounted());
    EXPECT_EQ(volume.failureText(), "");
    const ntfs::FolderEntries root = volume.ReadFolder(ntfs::kRootFolderRecord);
    EXPECT_FALSE(root.outOfMemory);
    const struct {
        const char* name;
        std::int64_t kind;  // 0: not shown
        std::uint64_t size;
    } cases[] = {
        {"dated.txt", ntfs::kFolderEntryFile, 6},
        {"Many", ntfs::kFolderEntryFolder, 0},
        {"Hidden", ntfs::kFolderEntryFolder, 0},
        {"$MFT", 0, 0},
        {"$Extend", 0, 0},
        {".", 0, 0},
    };
    for (const auto& c : cases) {
        const NtfsFolderEntry* entry = named(root, c.name);
        if (c.kind == 0) {
            EXPECT_EQ(entry, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->kind, c.kind) << c.name;
        EXPECT_GT(entry->mftRecord, ntfs::kLastSystemRecord) << c.name;
        if (c.kind == ntfs::kFolderEntryFile) {
            EXPECT_EQ(entry->dataSize, c.size) << c.name;
        }
    }
    // A folder of many index blocks: every file of its blocks, each once.
    const ntfs::FolderEntries many = volume.ReadFolder(named(root, "Many")->mftRecord);
    EXPECT_EQ(many.entries.size(), 400u);
}

TEST_F(ExplorerRead, AVolumeThatDoesNotMountSaysWhyAndReadsNothing) {
    fslog::ClearErrorLog();
    const ExplorerVolume nothing(0, 4096);
    EXPECT_FALSE(nothing.mounted());
    EXPECT_EQ(nothing.failureText().rfind("The NTFS volume of this partition can not be opened: ", 0), 0u);
    EXPECT_EQ(fslog::LastErrorMessage(), "Open NTFS volume failed.");
    EXPECT_TRUE(nothing.ReadFolder(ntfs::kRootFolderRecord).entries.empty());
    const ExplorerVolume noDisk(7, 0);
    EXPECT_EQ(noDisk.failureText(), "The NTFS volume of this partition can not be opened: the disk can not be opened.");
}

// A volume that does not mount says whether the disk would not give its
// sectors or the volume is damaged: only the second is a file system's fault.
TEST_F(ExplorerRead, AVolumeThatDoesNotMountTellsAnUnreadableDiskFromDamage) {
    const std::string fixture = std::string(std::getenv("VELMARIS_TEST_DATA")) + "/ntfs-explorer/c1024.img";
    std::uint64_t mft = 0, mirror = 0;
    {
        auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
        ntfs::ntfs_volume_ptr vol = ntfs::ntfs_mount(&disk, 0);
        ASSERT_TRUE(vol);
        mft = static_cast<std::uint64_t>(vol->mft_lcn) * vol->cluster_size;
        mirror = static_cast<std::uint64_t>(vol->mftmirr_lcn) * vol->cluster_size;
        ntfs::ntfs_umount(vol, 0);
    }
    const std::string text = "The NTFS volume of this partition can not be opened: ";
    platform::FailDeviceTransfersForTest(
        [mft](bool write, std::uint64_t offset, std::size_t bytes) { return !write && offset <= mft && mft < offset + bytes; });
    const ExplorerVolume unreadable(0, 0);
    platform::FailDeviceTransfersForTest(nullptr);
    EXPECT_EQ(unreadable.failureText(), text + "its sectors can not be read.");

    // The mirror's copy of a record differs from the record.
    const auto folder =
        std::filesystem::temp_directory_path() / ("ntfs-explorer-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const std::string copy = (folder / "mirror.img").string();
    std::filesystem::copy_file(fixture, copy, std::filesystem::copy_options::overwrite_existing);
    {
        std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(mirror + 0x60));
        f.put('\x5A');
    }
    ASSERT_TRUE(platform::UseDiskImages(copy));
    const ExplorerVolume damaged(0, 0);
    EXPECT_EQ(damaged.failureText(), text + "its boot sector, its $MFT or its system files are damaged.");
    platform::UseDiskImages("");
    testsupport::removeTempFolder(folder);
}

}  // namespace
