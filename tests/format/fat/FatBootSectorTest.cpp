// Boot sector and FSInfo decoding: validity checks, type by cluster count,
// cluster mapping at the volume's edges.
#include "FatImage.h"
#include "format/fat/FatBootSector.h"
#include "format/fat/FatFsInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using fat::BootProblem;
using platform::putLe16;
using platform::putLe32;

// A boot sector of 512-byte sectors, one sector per cluster, one reserved
// sector, one FAT of `fatSectors`, `rootEntries` root entries and exactly
// `clusters` data clusters.
std::vector<std::uint8_t> bootSector(std::uint32_t clusters, std::uint16_t rootEntries, std::uint32_t fatSectors) {
    // Starting from zeros leaves every field not written below at 0, including the 16-bit total
    // sector count at offset 19, so the 32-bit count at offset 32 is the one that applies.
    std::vector<std::uint8_t> b(512, 0);
    putLe16(b, 11, 512);
    b[13] = 1;
    putLe16(b, 14, 1);
    b[16] = 1;
    putLe16(b, 17, rootEntries);
    // Root entries take 32 bytes each, rounded up to whole sectors: 512 entries give (16384 + 511)
    // / 512 = 32 sectors, and 0 entries give 0.
    const std::uint32_t rootSectors = (rootEntries * 32u + 511) / 512;
    // The total is built from its parts so that taking away the reserved sector, FAT and root area
    // leaves exactly `clusters`. For fat16Boot that is 1 + 40 + 32 + 10000 = 10073.
    putLe32(b, 32, 1 + fatSectors + rootSectors + clusters);
    // A fixed root area goes with the 16-bit FAT size at offset 22. Without one, that field stays
    // 0 and the FAT32 fields are used, with the root directory at cluster 2, the first data
    // cluster.
    if (rootEntries != 0) {
        putLe16(b, 22, static_cast<std::uint16_t>(fatSectors));
    } else {
        putLe32(b, 36, fatSectors);
        putLe32(b, 44, 2);
    }
    putLe16(b, 510, fat::kBootEndSignature);
    return b;
}

// Both FATs are large enough not to limit the cluster count: 40 sectors hold 10240 16-bit entries
// for 10002 needed, and 550 sectors hold 70400 32-bit entries for 70002 needed.
std::vector<std::uint8_t> fat16Boot() { return bootSector(10000, 512, 40); }
std::vector<std::uint8_t> fat32Boot() { return bootSector(70000, 0, 550); }

struct ProblemCase {
    const char* what;
    // A function rather than a buffer, so each case damages a fresh sector.
    std::vector<std::uint8_t> (*base)();
    std::function<void(std::vector<std::uint8_t>&)> damage;
    BootProblem expected;
};

TEST(BootSector, EachDamagedFieldIsNamed) {
    // Each damaged case changes one field of a valid sector, so the reported problem can only come
    // from that field. Limits follow from the base: 30 total sectors end before the 1 + 40 sectors
    // of reserved area and FAT, and 70000 clusters are numbered 2 to 70001, which makes 70002 the
    // first bad root cluster.
    const ProblemCase cases[] = {
        {"intact FAT16", fat16Boot, [](auto&) {}, BootProblem::None},
        {"intact FAT32", fat32Boot, [](auto&) {}, BootProblem::None},
        {"sector size 0", fat16Boot, [](auto& b) { putLe16(b, 11, 0); }, BootProblem::BytesPerSector},
        {"sector size 100", fat16Boot, [](auto& b) { putLe16(b, 11, 100); }, BootProblem::BytesPerSector},
        {"sector size 513", fat16Boot, [](auto& b) { putLe16(b, 11, 513); }, BootProblem::BytesPerSector},
        {"sector size 65535", fat16Boot, [](auto& b) { putLe16(b, 11, 65535); }, BootProblem::BytesPerSector},
        {"no sectors per cluster", fat16Boot, [](auto& b) { b[13] = 0; }, BootProblem::SectorsPerCluster},
        {"3 sectors per cluster", fat16Boot, [](auto& b) { b[13] = 3; }, BootProblem::SectorsPerCluster},
        {"no reserved sectors", fat16Boot, [](auto& b) { putLe16(b, 14, 0); }, BootProblem::ReservedSectors},
        {"no FATs", fat16Boot, [](auto& b) { b[16] = 0; }, BootProblem::NumberOfFats},
        {"FAT32 FAT size 0", fat32Boot, [](auto& b) { putLe32(b, 36, 0); }, BootProblem::FatSize},
        {"no sectors", fat16Boot, [](auto& b) { putLe32(b, 32, 0); }, BootProblem::TotalSectors},
        {"ends inside the FAT", fat16Boot, [](auto& b) { putLe32(b, 32, 30); }, BootProblem::TotalSectors},
        {"FAT32 with a root area", fat32Boot, [](auto& b) { putLe16(b, 17, 16); }, BootProblem::RootEntries},
        {"FAT32 root cluster 0", fat32Boot, [](auto& b) { putLe32(b, 44, 0); }, BootProblem::RootCluster},
        {"FAT32 root cluster 1", fat32Boot, [](auto& b) { putLe32(b, 44, 1); }, BootProblem::RootCluster},
        {"FAT32 root past the end", fat32Boot, [](auto& b) { putLe32(b, 44, 70002); }, BootProblem::RootCluster},
    };
    for (const auto& c : cases) {
        auto bytes = c.base();
        c.damage(bytes);
        // Decoding succeeds on damaged values as long as the sector is full length; computeLayout
        // is what judges them.
        auto result = fat::computeLayout(*fat::decodeBootSector(bytes));
        EXPECT_EQ(result.problem, c.expected) << c.what;
        // A layout must be present exactly when no problem is reported.
        EXPECT_EQ(result.layout.has_value(), c.expected == BootProblem::None) << c.what;
        EXPECT_FALSE(fat::describeBootProblem(result.problem).empty());
    }
}

TEST(BootSector, SectorSizesThatAreMultiplesOf128Decode) {
    for (std::uint16_t bps : {128, 512, 4096}) {
        auto bytes = fat16Boot();
        // Only the sector size changes, so the cluster count shifts with it; the test asks only
        // that a layout comes out.
        putLe16(bytes, 11, bps);
        EXPECT_TRUE(fat::computeLayout(*fat::decodeBootSector(bytes)).layout) << bps;
    }
}

TEST(BootSector, ShorterThanASectorGivesNothing) {
    std::vector<std::uint8_t> bytes(511, 0);
    EXPECT_FALSE(fat::decodeBootSector(bytes));
}

TEST(BootSector, TypeFollowsClusterCountAtEachBoundary) {
    const struct {
        std::uint32_t clusters;
        std::uint16_t rootEntries;
        fat::FatType type;
    } cases[] = {
        {4084, 512, fat::FatType::Fat12},
        {4085, 512, fat::FatType::Fat16},
        {65524, 512, fat::FatType::Fat16},
        {65525, 0, fat::FatType::Fat32},
    };
    for (const auto& c : cases) {
        // 600 FAT sectors cover even the 65527 four-byte entries of the FAT32 case, which need 512
        // sectors, so the count is never cut and the type rests on the boundary value alone.
        auto layout = fat::computeLayout(*fat::decodeBootSector(bootSector(c.clusters, c.rootEntries, 600))).layout;
        ASSERT_TRUE(layout) << c.clusters;
        EXPECT_EQ(layout->type, c.type) << c.clusters;
        EXPECT_EQ(layout->clusterCount, c.clusters);
    }
}

TEST(BootSector, ClusterMappingRefusesNumbersOutsideTheDataArea) {
    auto layout = *fat::computeLayout(*fat::decodeBootSector(fat16Boot())).layout;
    EXPECT_EQ(layout.firstDataSector, 1u + 40 + 32);
    EXPECT_FALSE(layout.clusterFirstSector(0));
    EXPECT_FALSE(layout.clusterFirstSector(1));
    EXPECT_EQ(layout.clusterFirstSector(2), layout.firstDataSector);
    // 10000 clusters are numbered 2 to 10001, so the last one has index 9999 and sits in sector 73
    // + 9999 = 10072, the final sector of the volume.
    EXPECT_EQ(layout.clusterByteOffset(10001), (layout.firstDataSector + 9999) * 512);
    EXPECT_FALSE(layout.clusterFirstSector(10002));
    EXPECT_FALSE(layout.clusterFirstSector(0xFFFFFFFFull));
    // The sector just before the data area belongs to the root directory and has no cluster
    // number.
    EXPECT_FALSE(layout.clusterOfSector(layout.firstDataSector - 1));
    EXPECT_EQ(layout.clusterOfSector(layout.firstDataSector + 5), 7u);
}

TEST(BootSector, ClusterCountIsCutToWhatTheFatDescribes) {
    // One 512-byte FAT16 sector holds 256 entries: clusters 2..255.
    auto layout = fat::computeLayout(*fat::decodeBootSector(bootSector(10000, 512, 1))).layout;
    ASSERT_TRUE(layout);
    // The type comes from the 10000 clusters the sector counts imply; judged by the reduced count
    // of 254, the volume would be FAT12.
    EXPECT_EQ(layout->type, fat::FatType::Fat16);
    EXPECT_EQ(layout->clusterCount, 254u);
}

TEST(BootSector, ExtendedRecordIsReadWhereTheVariantKeepsIt) {
    for (const char* name : {"fat16-4096", "fat32-512"}) {
        fattest::FatImage image(fattest::fixturePath(std::string(name) + ".img"));
        const auto& ext = image.boot().extended;
        // The label field is a fixed 11 bytes padded with spaces, so the padding is part of the
        // comparison.
        EXPECT_EQ(std::string(ext.volumeLabel.begin(), ext.volumeLabel.end()), "VELMARIS   ") << name;
        EXPECT_EQ(ext.bootSignature, 0x29) << name;
        EXPECT_TRUE(image.boot().hasEndSignature());
    }
}

TEST(FsInfo, MadeVolumesCarryValidSignaturesAndAPlausibleFreeCount) {
    for (const char* name : {"fat32-512", "fat32-4096"}) {
        fattest::FatImage image(fattest::fixturePath(std::string(name) + ".img"));
        const auto& l = image.layout();
        // The boot sector gives the FSInfo position as a sector number, which is turned into a
        // byte offset for the read.
        auto info = fat::decodeFsInfo(image.read(image.boot().fsInfoSector * l.bytesPerSector, l.bytesPerSector));
        ASSERT_TRUE(info) << name;
        EXPECT_TRUE(info->signaturesValid()) << name;
        auto free = info->freeClusters(l.clusterCount);
        ASSERT_TRUE(free) << name;
        EXPECT_LT(*free, l.clusterCount) << name;
        // The fixtures must stay nearly empty: 200 or more clusters in use would fail here.
        EXPECT_GT(*free, l.clusterCount - 200) << name;
    }
}

TEST(FsInfo, UnknownOrImpossibleFreeCountIsNoAnswer) {
    std::vector<std::uint8_t> sector(512, 0);
    putLe32(sector, 0, fat::kFsInfoLeadSignature);
    putLe32(sector, 484, fat::kFsInfoStructSignature);
    putLe32(sector, 508, fat::kFsInfoTrailSignature);
    putLe32(sector, 488, fat::kFsInfoUnknown);
    auto info = fat::decodeFsInfo(sector);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->signaturesValid());
    EXPECT_FALSE(info->freeClusters(1000));
    // One more free cluster than the volume has; the caller passes the cluster count that the
    // stored value is checked against.
    putLe32(sector, 488, 1001);
    EXPECT_FALSE(fat::decodeFsInfo(sector)->freeClusters(1000));
    // Clearing one byte of the middle signature is enough to fail the check, though the other two
    // still match.
    sector[484] = 0;
    EXPECT_FALSE(fat::decodeFsInfo(sector)->signaturesValid());
    EXPECT_FALSE(fat::decodeFsInfo(std::vector<std::uint8_t>(100, 0)));
}

}  // namespace
