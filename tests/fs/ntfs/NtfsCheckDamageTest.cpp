// The check against damage that no record check sees: a corrupt index block
// of a folder, and a $Bitmap that disagrees with the clusters the files use.
// Each is named with the file's path, on a disk of 512-byte and of 4,096-byte
// sectors, and confirmed by ntfs-3g's tools.
#include <gtest/gtest.h>

#include "NtfsCheckTestSupport.h"
#include "NtfsLibWriteTestSupport.h"
#include "format/ByteReader.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace {

using namespace ntfs;
using namespace ntfschecktest;
using ntfswritetest::runTool;

// Where the damage goes, found through the library on the fixture.
struct Layout {
    std::uint64_t folder = 0, data = 0;  // records of /Big Folder and /data.bin
    std::int64_t blockAt = 0;            // the folder's index block at VCN 0
    std::int64_t bitmapAt = 0;           // $Bitmap's data (one run in the fixtures)
    std::int64_t dataCluster = 0;        // data.bin's first cluster
    std::int64_t freeCluster = -1;       // the last cluster $Bitmap marks free
};

std::int64_t firstRunByte(ntfs_volume* vol, ntfs_attr* na) {
    if (na == nullptr || !na->nonResident()) {
        ADD_FAILURE() << "the fixture lacks a non-resident attribute it should have";
        return 0;
    }
    EXPECT_EQ(ntfs_attr_map_whole_runlist(na, 0), 0);
    return na->rl.front().lcn * vol->cluster_size;
}

Layout layoutOf(const std::string& name, const std::string& disk) {
    Layout out;
    out.folder = fixtureInode(name, "/Big Folder");
    out.data = fixtureInode(name, "/data.bin");
    platform::UseDiskImages(disk);
    auto handle = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    ntfs_volume_ptr vol = ntfs_mount(&handle, 0);
    if (!vol) {
        ADD_FAILURE() << disk << " does not mount";
        return out;
    }
    ntfs_inode_ptr folder = ntfs_inode_open(vol.get(), out.folder, 0);
    ntfs_attr_ptr blocks = ntfs_attr_open(folder.get(), attr::kIndexAllocation, u"$I30", 0);
    out.blockAt = firstRunByte(vol.get(), blocks.get());
    ntfs_inode_ptr data = ntfs_inode_open(vol.get(), out.data, 0);
    ntfs_attr_ptr stream = ntfs_attr_open(data.get(), attr::kData, {}, 0);
    out.dataCluster = firstRunByte(vol.get(), stream.get()) / vol->cluster_size;
    out.bitmapAt = firstRunByte(vol.get(), vol->lcnbmp_na.get());
    std::vector<std::uint8_t> bitmap(static_cast<std::size_t>((vol->nr_clusters + 7) / 8));
    ntfs_attr_pread(vol->lcnbmp_na.get(), 0, static_cast<std::int64_t>(bitmap.size()), bitmap.data(), 0);
    for (std::int64_t c = vol->nr_clusters - 1; c >= 0 && out.freeCluster < 0; --c)
        if ((bitmap[static_cast<std::size_t>(c / 8)] >> (c % 8) & 1) == 0) out.freeCluster = c;
    ntfs_attr_close(blocks);
    ntfs_attr_close(stream);
    ntfs_inode_close(folder, 0);
    ntfs_inode_close(data, 0);
    ntfs_umount(vol, 0);
    return out;
}

void flipBitmapBit(const std::string& image, const Layout& at, std::int64_t cluster) {
    const auto byte = static_cast<std::uint64_t>(at.bitmapAt + cluster / 8);
    const auto old = readAt(image, byte, 1);
    patch(image, byte, {static_cast<std::uint8_t>(old[0] ^ (1u << (cluster % 8)))});
}

enum class Harm { IndexSignature, IndexEntryLength, IndexFixup, FileClusterFree, FreeClusterUsed };

struct DamageCase {
    const char* what;
    Harm harm;
    const char* logged;  // after the folder's or the file's path and record
};

const DamageCase kDamages[] = {
    {"index block without its signature", Harm::IndexSignature,
     "index block at VCN 0 is corrupt: it has no INDX signature."},
    {"index entry shorter than its header", Harm::IndexEntryLength,
     "index block at VCN 0 is corrupt: an entry runs past the node."},
    {"index block torn", Harm::IndexFixup, "index block at VCN 0 is corrupt: its update sequence does not match."},
    {"file cluster free in $Bitmap", Harm::FileClusterFree, "1 clusters in use are marked free in $Bitmap."},
    {"free cluster marked in use", Harm::FreeClusterUsed,
     "1 clusters are marked in use in $Bitmap but belong to no file."},
};

// The bytes before `logged`: the path and the record of the file it names.
std::string namedBy(const DamageCase& c, const Layout& at) {
    switch (c.harm) {
        case Harm::IndexSignature:
        case Harm::IndexEntryLength:
        case Harm::IndexFixup: return "Folder \\Big Folder (record " + std::to_string(at.folder) + "): ";
        case Harm::FileClusterFree: return "\\data.bin (record " + std::to_string(at.data) + "): ";
        case Harm::FreeClusterUsed: break;
    }
    return "";
}

void harm(const std::string& image, const DamageCase& c, const Layout& at) {
    const auto block = static_cast<std::uint64_t>(at.blockAt);
    switch (c.harm) {
        case Harm::IndexSignature: patch(image, block, {'X', 'X', 'X', 'X'}); break;
        case Harm::IndexEntryLength: {
            const std::uint64_t first = block + 24 + *platform::le32(readAt(image, block + 24, 4), 0);
            patch(image, first + 8, {0x08, 0x00});
            break;
        }
        case Harm::IndexFixup: patch(image, block + 510, {0x5A, 0x5A}); break;
        case Harm::FileClusterFree: flipBitmapBit(image, at, at.dataCluster); break;
        case Harm::FreeClusterUsed: flipBitmapBit(image, at, at.freeCluster); break;
    }
}

// What ntfs-3g's tools see of the same damage: index blocks they cannot
// read lose their entries from the listing, and ntfsresize counts the
// cluster accounting mismatches.
void expectToolsSeeIt(const std::string& image, const DamageCase& c) {
    if (!ntfswritetest::toolsAvailable()) return;
    if (c.harm == Harm::FileClusterFree || c.harm == Harm::FreeClusterUsed) {
        const auto resize = runTool("ntfsresize --info --force --no-progress-bar '" + image + "'");
        EXPECT_NE(resize.status, 0);
        EXPECT_NE(resize.output.find("cluster accounting mismatches"), std::string::npos) << resize.output;
        return;
    }
    const auto listed = runTool("ntfsls -p '/Big Folder' '" + image + "' | grep -c '^entry'");
    EXPECT_LT(std::stoi(listed.output), 24) << listed.output;
}

struct Disk {
    const char* name;    // fixture
    const char* suffix;  // its sector size, for the image backend
};

class CheckDamage : public ::testing::TestWithParam<Disk> {
protected:
    void SetUp() override {
        platform::OverrideSleepForTest([](std::uint32_t) {});
        fslog::ClearErrorLog();
    }
    void TearDown() override { platform::OverrideSleepForTest({}); }
};

// Checks `disk` (an image-set entry) as a damaged volume: the check runs to
// its end, the verdict is 0 and the image is unchanged. The log is left for
// the caller.
void checkDamaged(const std::string& image, const std::string& suffix) {
    const std::string before = digestOf(image);
    platform::UseDiskImages(image + suffix);
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    CNtfsEngine engine;
    int verdict = -1;
    fslog::ClearErrorLog();
    EXPECT_EQ(engine.ntfs_check_volume(&disk, 0, verdict), 1);
    EXPECT_EQ(verdict, 0);
    disk.close();
    platform::UseDiskImages("");
    EXPECT_EQ(digestOf(image), before);
}

TEST_P(CheckDamage, IsNamedWithItsPathAndTurnsTheVerdict) {
    const Disk& d = GetParam();
    const std::string fixture = checkFixture(std::string(d.name) + ".img");
    const Layout at = layoutOf(d.name, fixture + d.suffix);
    ASSERT_GE(at.freeCluster, 0);
    for (const DamageCase& c : kDamages) {
        SCOPED_TRACE(c.what);
        const TempCopy copy(fixture);
        harm(copy.path(), c, at);
        checkDamaged(copy.path(), d.suffix);
        const std::string wanted = namedBy(c, at) + c.logged;
        EXPECT_NE(fslog::ErrorLogText().find(wanted), std::string::npos) << wanted << "\n" << fslog::ErrorLogText();
        expectToolsSeeIt(copy.path(), c);
    }
}

TEST_P(CheckDamage, TheUndamagedVolumePasses) {
    const Disk& d = GetParam();
    platform::UseDiskImages(checkFixture(std::string(d.name) + ".img") + d.suffix);
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    CNtfsEngine engine;
    int verdict = -1;
    EXPECT_EQ(engine.ntfs_check_volume(&disk, 0, verdict), 1);
    EXPECT_EQ(verdict, 1);
    EXPECT_EQ(fslog::ErrorLogText(), "");
}

// Makes the first run of record `record`'s data start at cluster `lcn`,
// through the library, on disk `disk` (an image-set entry).
void moveFirstRun(const std::string& disk, std::uint64_t record, std::int64_t lcn) {
    platform::UseDiskImages(disk);
    auto handle =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    ntfs_volume_ptr vol = ntfs_mount(&handle, 0);
    ASSERT_TRUE(vol);
    ntfs_inode_ptr ni = ntfs_inode_open(vol.get(), record, 0);
    ntfs_attr_ptr na = ni ? ntfs_attr_open(ni.get(), attr::kData, {}, 0) : nullptr;
    ASSERT_TRUE(na && ntfs_attr_map_whole_runlist(na.get(), 0) == 0);
    na->rl.front().lcn = lcn;
    EXPECT_EQ(ntfs_attr_update_mapping_pairs(na.get(), 0, 0), 0) << ntfswritetest::why();
    ntfs_attr_close(na);
    EXPECT_EQ(ntfs_inode_close(ni, 0), 0);
    ntfs_umount(vol, 0);
    handle.close();
    platform::UseDiskImages("");
}

// /data.bin's data moved onto the clusters of the folder's first index block:
// the file met later in the MFT is named, and so is the file it shares with.
TEST_P(CheckDamage, ACrossLinkNamesBothFiles) {
    const Disk& d = GetParam();
    const std::string fixture = checkFixture(std::string(d.name) + ".img");
    const Layout at = layoutOf(d.name, fixture + d.suffix);
    ASSERT_LT(at.folder, at.data);
    const TempCopy copy(fixture);
    moveFirstRun(copy.path() + d.suffix, at.data, at.blockAt / 4096);  // the fixtures' clusters are 4096 bytes
    checkDamaged(copy.path(), d.suffix);
    const std::string log = fslog::ErrorLogText();
    const std::string file = "\\data.bin (record " + std::to_string(at.data) + "): ";
    const std::string other = " clusters are also used by \\Big Folder (record " + std::to_string(at.folder) + ").";
    const auto line = log.find(file);
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(other), std::string::npos) << log;
    if (ntfswritetest::toolsAvailable()) {
        const auto resize = runTool("ntfsresize --info --force --no-progress-bar '" + copy.path() + "'");
        EXPECT_NE(resize.output.find("referenced multiple times"), std::string::npos) << resize.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, CheckDamage, ::testing::Values(Disk{"folder512", ""}, Disk{"folder4k", "@4096"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
