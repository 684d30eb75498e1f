// The library against real volumes: every fixture mounts, every file reads as
// ntfscat reads it, runlists match ntfsinfo, and the size queries match
// ntfsinfo's free clusters and ntfsresize's minimum (with room for the spare
// clusters a resize switches NTFS's own records through).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "NtfsLibTestSupport.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsRecordSwitch.h"
#include "tests/support/FileBytes.h"

namespace {

using namespace ntfs;
using ntfslibtest::libraryFixture;

// "NAME@4096": the fixture on a disk of 4,096-byte sectors.
const char* const kVolumes[] = {"c512",   "c1024",  "c2048", "c4096",      "c8192", "c16384",
                                "c32768", "c65536", "s4096", "s4096@4096", "ntfs3"};

std::string imageOf(const std::string& name) { return libraryFixture(name == "ntfs3" ? name + ".raw" : name + ".img"); }

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    return testsupport::fileBytes<std::vector<std::uint8_t>>(path);
}

std::int64_t number(const std::string& text) { return text.empty() ? -1 : std::stoll(text); }

class VolumeTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string param = GetParam();
        const auto at = param.find('@');
        name_ = param.substr(0, at);
        if (at != std::string::npos) sector_ = std::stoll(param.substr(at + 1));
        disk_ = ntfslibtest::openImageAsDisk(imageOf(name_), static_cast<std::uint32_t>(sector_));
        ASSERT_TRUE(disk_.valid()) << imageOf(name_);
    }
    // The partition (the whole image) in the disk's sectors.
    std::int64_t partitionSectors() const {
        return static_cast<std::int64_t>(std::filesystem::file_size(imageOf(name_))) / sector_;
    }
    std::string mft() const { return libraryFixture(name_ + ".mft"); }

    std::string name_;
    std::int64_t sector_ = 512;  // the disk's
    platform::DeviceHandle disk_;
};

TEST_P(VolumeTest, MountsWithTheGeometryNtfsinfoReports) {
    ntfs_volume_ptr vol = ntfs_mount(&disk_, 0);
    ASSERT_TRUE(vol) << g_ntfs_errno;
    EXPECT_EQ(vol->cluster_size, number(ntfslibtest::infoValue(mft(), "Cluster Size")));
    EXPECT_EQ(vol->nr_clusters, number(ntfslibtest::infoValue(mft(), "Volume Size in Clusters")));
    EXPECT_EQ(vol->mft_record_size, number(ntfslibtest::infoValue(mft(), "MFT Record Size")));
    EXPECT_EQ(vol->mftmirr_size, number(ntfslibtest::infoValue(mft(), "FILE_MFTMirr Size")));
    EXPECT_EQ(vol->mft_zone_start, number(ntfslibtest::infoValue(mft(), "MFT Zone Start")));
    EXPECT_EQ(vol->mft_zone_end, number(ntfslibtest::infoValue(mft(), "MFT Zone End")));
    EXPECT_EQ(vol->mft_zone_pos, number(ntfslibtest::infoValue(mft(), "MFT Zone Position")));
    EXPECT_EQ(vol->data1_zone_pos, number(ntfslibtest::infoValue(mft(), "Current Position in First Data Zone")));
    EXPECT_EQ(vol->attrdef_len, number(ntfslibtest::infoValue(mft(), "Size of Attribute Definition Table")));
    EXPECT_EQ(vol->vol_name, ntfslibtest::infoValue(mft(), "Volume Name"));
    EXPECT_EQ(std::to_string(vol->major_ver) + "." + std::to_string(vol->minor_ver),
              ntfslibtest::infoValue(mft(), "Volume Version"));
    ntfs_umount(vol, 0);
}

TEST_P(VolumeTest, EveryFileReadsAsNtfscatAndItsRunsAsNtfsinfo) {
    ntfs_volume_ptr vol = ntfs_mount(&disk_, 0);
    ASSERT_TRUE(vol);
    const auto files = ntfslibtest::filesOf(name_);
    ASSERT_FALSE(files.empty());
    for (const auto& [inode, expectedFile] : files) {
        SCOPED_TRACE(name_ + " inode " + std::to_string(inode));
        ntfs_inode_ptr ni = ntfs_inode_open(vol.get(), inode, 0);
        ASSERT_TRUE(ni) << g_ntfs_errno;
        ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
        ASSERT_TRUE(na);
        const auto expected = fileBytes(libraryFixture(expectedFile));
        ASSERT_EQ(na->data_size, static_cast<std::int64_t>(expected.size()));
        std::vector<std::uint8_t> bytes(expected.size() + 1);
        EXPECT_EQ(ntfs_attr_pread(na.get(), 0, na->data_size, bytes.data(), 0), na->data_size);
        bytes.pop_back();
        EXPECT_TRUE(bytes == expected);
        // A read from an odd position inside the file sees the same bytes.
        if (expected.size() > 5000) {
            std::vector<std::uint8_t> part(3001);
            ASSERT_EQ(ntfs_attr_pread(na.get(), 1999, 3001, part.data(), 0), 3001);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + 1999));
        }
        if (na->nonResident()) {
            ASSERT_EQ(ntfs_attr_map_whole_runlist(na.get(), 0), 0);
            const auto info = libraryFixture(name_ + "." + std::to_string(inode) + ".info");
            EXPECT_EQ(ntfslibtest::coalesce(na->rl), ntfslibtest::dataRunsFromInfo(info));
        }
        ntfs_attr_close(na);
        ntfs_inode_close(ni, 0);
    }
}

TEST_P(VolumeTest, UsedSectorsLeaveNtfsinfosFreeClusters) {
    const std::int64_t free = number(ntfslibtest::infoValue(mft(), "Free Clusters"));
    ntfs_volume_ptr vol = ntfs_mount(&disk_, 0);
    ASSERT_TRUE(vol);
    const std::int64_t spc = vol->cluster_size / vol->sector_size;
    ntfs_umount(vol, 0);
    std::int64_t fsSectors = 0;
    const std::int64_t partition = partitionSectors();
    const auto sector = static_cast<std::uint32_t>(sector_);
    const std::int64_t used = CNtfsEngine().GetUsedSectors(&disk_, 0, 0, partition, 0, sector, fsSectors);
    ASSERT_GT(fsSectors, 0);
    EXPECT_EQ(used, fsSectors - free * spc);
}

// The smallest size leaves room, beside what ntfsresize counts, for the spare
// clusters through which a resize changes NTFS's own records: on these
// volumes the first free clusters in a row lie below the clusters in use. It
// is a size the resize accepts: where the runs moved to it would not fit a
// file's record it is a cluster more (as on the volume of 2 KiB clusters).
TEST_P(VolumeTest, MinimumSizeIsNtfsresizesWithRoomForTheSpareClusters) {
    std::ifstream resize(libraryFixture(name_ + ".resize"));
    const std::string text{std::istreambuf_iterator<char>(resize), std::istreambuf_iterator<char>()};
    const std::string lead = "You might resize at ";
    const auto at = text.find(lead);
    ASSERT_NE(at, std::string::npos) << text;
    const std::int64_t theirs = std::stoll(text.substr(at + lead.size()));
    const std::int64_t partition = partitionSectors();
    const auto sector = static_cast<std::uint32_t>(sector_);
    CNtfsEngine engine;
    std::int64_t fsSectors = 0;
    const std::int64_t used = engine.GetUsedSectors(&disk_, 0, 0, partition, 0, sector, fsSectors);
    ntfs_volume_ptr vol = ntfs_mount(&disk_, 0);
    ASSERT_TRUE(vol);
    const std::int64_t clusterSize = vol->cluster_size, sectorSize = vol->sector_size;
    const std::int64_t spares = ntfs_switch_spare_clusters(vol.get(), ntfs_switched_records(vol.get()));
    ntfs_umount(vol, 0);
    std::uint64_t minUnits = 0;
    std::int64_t fallback = 0;
    int status = 0;
    const std::int64_t last = engine
                                  .GetMinimumSize(&disk_, partition, partition, used * sectorSize / clusterSize, 0,
                                                  sector, 1, minUnits, fallback, status, 0)
                                  .value;
    ASSERT_EQ(status, kVolumeStatusMounted);
    EXPECT_EQ(static_cast<std::int64_t>(minUnits) * sector_, last * clusterSize);
    EXPECT_GE(static_cast<std::int64_t>(minUnits) * sector_, theirs + spares * clusterSize);
    EXPECT_LE(static_cast<std::int64_t>(minUnits) * sector_, theirs + (spares + 1) * clusterSize);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VolumeTest, testing::ValuesIn(kVolumes), [](const auto& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '@', '_');
    return name;
});

}  // namespace
