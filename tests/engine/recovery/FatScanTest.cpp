// Fast Scan and Full Scan of FAT volumes made by mkfs.fat + mtools and by
// Windows, against what fls and istat list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "FatScanTestSupport.h"
#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FatChains.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/SearchFilter.h"
#include "platform/DiskImages.h"
#include "platform/Volumes.h"
#include "tests/support/TempPath.h"

namespace {

using fatscantest::fixture;

using recoverytest::kPartitionOffset;

struct Image {
    const char* folder;
    const char* file;
    const char* sectorSuffix;  // "@4096" for images of 4096-byte sectors
    bool fat32;
};

void PrintTo(const Image& image, std::ostream* out) { *out << image.file; }

std::string base(const Image& image) {
    const std::string file = image.file;
    return file.substr(0, file.find('.'));
}

const Image kBareImages[] = {
    {"fat", "fat16-512.img", "", false},
    {"fat", "fat16-4096.img", "@4096", false},
    {"fat", "fat32-512.img", "", true},
    {"fat", "fat32-4096.img", "@4096", true},
    {"fatscan", "fat_deleted_dir_2.raw", "", false},
    {"fatscan", "fat16-64k.img", "@4096", false},
    {"fatscan", "fat16.raw", "", false},
};

class FatScanTest : public ::testing::TestWithParam<Image> {
protected:
    void TearDown() override { platform::UseDiskImages(""); }
};

// Every deleted entry fls lists, under the same path, and nothing fls does not list.
TEST_P(FatScanTest, FastScanListsTheDeletedEntriesFlsLists) {
    const Image& image = GetParam();
    ASSERT_TRUE(platform::UseDiskImages(fixture(image.folder, image.file) + image.sectorSuffix));
    const FatTreeNode* volume = fatscantest::fastScanAll(platform::physicalDriveName(0), image.fat32);
    std::vector<fatscantest::Listed> ours, theirs;
    for (const auto& [path, node] : fatscantest::pathsBelow(volume))
        if (node->deleted) ours.push_back({path, node->attribute == kAttrFolder ? 'd' : 'r'});
    for (const auto& e : fatscantest::readFls(fixture(image.folder, base(image) + ".del.fls")))
        theirs.push_back({e.path, e.type});
    EXPECT_EQ(fatscantest::unmatched(ours, theirs), "");
    // Live files are not part of a Fast Scan; live folders are.
    for (const auto& [path, node] : fatscantest::pathsBelow(volume))
        EXPECT_TRUE(node->deleted || node->attribute == kAttrFolder) << path;
}

// Every entry fls lists, live or deleted, with its size and times where the
// listing has them (the images with sizes hold no empty files below the
// root); files of size 0 below the root are left out by design (nothing to
// recover).
TEST_P(FatScanTest, FullScanListsEveryEntryWithSizeAndDates) {
    const Image& image = GetParam();
    std::string listing = fixture(image.folder, base(image) + ".all.fls");
    if (!std::ifstream(listing)) listing = fixture(image.folder, base(image) + ".fls");
    ASSERT_TRUE(platform::UseDiskImages(fixture(image.folder, image.file) + image.sectorSuffix));
    const FatTreeNode* volume = fatscantest::fullScan(platform::physicalDriveName(0), "Disk 0", 0, image.fat32);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->name, std::string("Disk 0") + (image.fat32 ? " (FAT32)" : " (FAT16)"));
    const auto paths = fatscantest::pathsBelow(volume);
    std::size_t compared = 0;
    for (const auto& e : fatscantest::readFls(listing)) {
        const bool timed = e.columns.size() >= 5;
        const bool inRoot = e.path.find('/') == std::string::npos;
        if (e.type == 'r' && !inRoot && timed && e.columns[4] == "0") continue;
        bool matched = false;
        for (const auto& [path, found] : paths) {
            const FatTreeNode& node = *found;
            if (matched || !fatscantest::samePath(path, e.path)) continue;
            matched = node.deleted == e.deleted && (node.attribute == kAttrFolder) == (e.type == 'd');
            if (!timed) continue;
            matched = matched && node.modified == fatscantest::flsTime(e.columns[0]) &&
                      node.created == fatscantest::flsTime(e.columns[3]) &&
                      (e.type == 'd' || node.size == std::stoull(e.columns[4]));
        }
        EXPECT_TRUE(matched) << e.path;
        ++compared;
    }
    EXPECT_GT(compared, 1u);
    EXPECT_EQ(g_nWorkCounter.load(), g_nProgressTotal.load());
}

INSTANTIATE_TEST_SUITE_P(Fat, FatScanTest, ::testing::ValuesIn(kBareImages), [](const auto& info) {
    std::string name = base(info.param);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

class FatDiskTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::UseDiskImages(fixture("fatscan", "disk32.img"))); }
    void TearDown() override {
        platform::UseDiskImages("");
        ResetSearchFilterTypes();
        g_bFilterByType = 0;
    }
};

TEST_F(FatDiskTest, FastScanThroughDriveLetterNamesTheVolumeAndListsOddAttributes) {
    const char letter = fatscantest::volumeLetter("FAT32");
    ASSERT_NE(letter, 0);
    const FatTreeNode* volume = fatscantest::fastScanAll(platform::volumeDeviceName(letter), true);
    platform::VolumeInformation info;
    ASSERT_TRUE(platform::GetVolumeInformationA(std::string(1, letter) + ":\\", info));
    EXPECT_EQ(volume->name, std::string(1, letter) + ": " + info.VolumeName + " (FAT32)");
    const auto paths = fatscantest::pathsBelow(volume);
    // Deleted files marked read-only, hidden and system, or with no attribute at all.
    for (const char* name : {"_O.TXT", "_IDDEN.TXT", "_OATTR.TXT", "_YSTEM.TXT", "_LAIN.TXT"}) {
        ASSERT_EQ(paths.count(name), 1u) << name;
        EXPECT_EQ(paths.find(name)->second->size, 700u) << name;
    }
    ASSERT_EQ(paths.count("Old"), 1u);
    EXPECT_TRUE(paths.find("Old")->second->deleted);
    EXPECT_EQ(paths.count("Old/Inner/_ost.txt"), 1u);
}

TEST_F(FatDiskTest, FullScanAtOffsetFollowsChainsAsIstatAndDeletedFilesAsContiguousRuns) {
    const FatTreeNode* volume = fatscantest::fullScan(platform::physicalDriveName(0), "Disk 0", kPartitionOffset, true);
    const auto paths = fatscantest::pathsBelow(volume);
    const FatBootFields& boot = g_FileRecovery.GetFatBootFields();
    const auto sectorsOf = [&](const char* path) {
        ClusterList clusters;
        EXPECT_EQ(GetFatFileClusters(clusters, *paths.find(path)->second, platform::physicalDriveName(0),
                                     kPartitionOffset, boot),
                  2);
        std::vector<std::uint64_t> sectors;
        for (const ClusterListCell& cell : clusters)
            for (std::uint32_t s = 0; s < boot.layout.sectorsPerCluster; ++s)
                sectors.push_back(*boot.layout.clusterFirstSector(cell.cluster) + s);
        return sectors;
    };
    ASSERT_EQ(paths.count("frag.bin"), 1u);
    EXPECT_EQ(sectorsOf("frag.bin"), fatscantest::istatSectors(fixture("fatscan", "disk32.istat")));
    // A deleted file of three clusters whose FAT entries were cleared.
    ASSERT_EQ(paths.count("Docs/Deleted with a long name.bin"), 1u);
    const auto deleted = sectorsOf("Docs/Deleted with a long name.bin");
    ASSERT_EQ(deleted.size(), 3u);
    EXPECT_EQ(deleted.back(), deleted.front() + 2);
}

TEST_F(FatDiskTest, FullScanFilterAppliesToFilesBelowTheRootOnly) {
    const FatTreeNode* volume = fatscantest::fullScan(platform::physicalDriveName(0), "", kPartitionOffset, true, [] {
        std::snprintf(g_szFilterExt[0], kFilterExtensionChars, "BIN");
    });
    const auto paths = fatscantest::pathsBelow(volume);
    EXPECT_EQ(paths.count("Docs/Deeper/TWO.BIN"), 1u);
    EXPECT_EQ(paths.count("Docs/Read me first.txt"), 0u);
    EXPECT_EQ(paths.count("Old/A name well past eight characters.doc"), 0u);
    EXPECT_EQ(paths.count("_O.TXT"), 1u);  // the root folder's files are listed unfiltered
    EXPECT_EQ(paths.count("Docs/Deeper"), 1u);
}

// The deleted folder Many held 500 files in 100 consecutive clusters, and its
// chain was cleared: read on past its first cluster (the undelete rule), it
// lists every one of them where it belongs, as fls finds them (most of them
// only as orphans, under their short names).
TEST(FatDeletedFolderTest, IsReadPastItsFirstClusterWhileTheNextOnesHoldItsEntries) {
    ASSERT_TRUE(platform::UseDiskImages(fixture("fatscan", "deldir32.img")));
    std::ifstream listing(fixture("fatscan", "deldir32.del.fls"));
    std::size_t flsFiles = 0;
    for (std::string line; std::getline(listing, line);)
        flsFiles += line.starts_with("r/r * ") || line.starts_with("-/r * ");
    EXPECT_EQ(flsFiles, 500u);
    for (const bool fullScan : {false, true}) {
        SCOPED_TRACE(fullScan ? "Full Scan" : "Fast Scan");
        const FatTreeNode* volume = fullScan ? fatscantest::fullScan(platform::physicalDriveName(0), "", 0, true)
                                             : fatscantest::fastScanAll(platform::physicalDriveName(0), true);
        const FatTreeNode* many = fatscantest::nodeAt(volume, "Many");
        ASSERT_NE(many, nullptr);
        std::set<std::string> names;
        for (const FatTreeNode* file = many->firstChild; file; file = file->next) {
            names.insert(file->name);
            EXPECT_TRUE(file->deleted) << file->name;
        }
        EXPECT_EQ(names.size(), flsFiles);
        for (int i = 1; i <= 500; ++i)
            EXPECT_EQ(names.count("Recovered file number " + std::to_string(i) + ".txt"), 1u) << i;
    }
    // A file from the folder's last cluster, as it was written.
    const FatTreeNode* last =
        fatscantest::nodeAt(g_FileRecovery.GetFatRoot()->firstChild, "Many/Recovered file number 500.txt");
    ASSERT_NE(last, nullptr);
    const std::string path = testsupport::uniqueTempPath("velmaris-deldir").string() + ".txt";
    ASSERT_EQ(g_FileRecovery.ExtractFat32FileFullScan(path, last->firstCluster, last->size), 2);
    {
        std::ifstream saved(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "file 500\n");
    }
    std::filesystem::remove(path);
    platform::UseDiskImages("");
}

TEST(FatCraftedTest, BrokenChainsAndFolderLoopsEndWithTheSoundResult) {
    ASSERT_TRUE(platform::UseDiskImages(fixture("fatscan", "crafted.img")));
    const FatTreeNode* volume = fatscantest::fullScan(platform::physicalDriveName(0), "", 0, true);
    auto paths = fatscantest::pathsBelow(volume);
    const FatBootFields& boot = g_FileRecovery.GetFatBootFields();
    const auto chainLength = [&](const char* path) {
        ClusterList clusters;
        GetFat32ClusterChain(clusters, paths.find(path)->second->firstCluster, platform::physicalDriveName(0), 0, boot);
        return clusters.size();
    };
    EXPECT_EQ(chainLength("LOOP.BIN"), 3u);  // stops before repeating its first cluster
    EXPECT_EQ(chainLength("ZERO.BIN"), 1u);  // an entry of 1 is no cluster
    EXPECT_EQ(chainLength("PAST.BIN"), 1u);  // nor one past the volume
    EXPECT_EQ(paths.count("SUB/INNER/KEPT.BIN"), 1u);
    EXPECT_EQ(paths.count("SUB/INNER/BACK"), 0u);  // points at an ancestor
    EXPECT_EQ(paths.count("SUB/ROOTLINK"), 0u);    // points at the root folder
    EXPECT_EQ(paths.count("ZEROCL"), 0u);
    ASSERT_EQ(paths.count("HUGE"), 1u);
    EXPECT_EQ(paths.find("HUGE")->second->contentLost, 1u);
    EXPECT_EQ(paths.find("HUGE")->second->firstChild, nullptr);

    // The root folder's chain loops on itself: it is read once.
    EXPECT_EQ(paths.count("LOOP.BIN"), 1u);
    paths = fatscantest::pathsBelow(fatscantest::fastScanAll(platform::physicalDriveName(0), true));
    EXPECT_EQ(paths.count("SUB/INNER"), 1u);
    EXPECT_EQ(paths.count("SUB/INNER/BACK"), 0u);
    platform::UseDiskImages("");
}

}  // namespace
