/*
 * Checks how an NTFS boot sector is validated and decoded into volume geometry. Sectors come from
 * volume images: some are compared with saved fsstat reports or known cluster sizes, others are
 * patched field by field to provoke a particular fault. The check runs before decoding, since its
 * result is the reason a sector is refused while decoding only yields the values. The two one-byte
 * size codes, for clusters and for records, are also tested on their own because they switch from
 * a count to a power of two in different ways.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "NtfsTestSupport.h"
#include "format/ByteReader.h"
#include "format/ntfs/NtfsBootSector.h"

namespace {

using ntfs::BootFault;

std::vector<std::uint8_t> bootSectorOf(const std::string& image) {
    return ntfstest::readAt(image, 0, ntfs::kBootSectorBytes);
}

// Base 16 accepts the serial number with or without a 0x prefix.
std::uint64_t hexValue(const std::string& text) { return std::stoull(text, nullptr, 16); }
// Parsing stops at the first character that is not a digit, so text after the number does no harm.
// A fact without a leading number throws instead of passing as 0.
std::uint64_t leadingNumber(const std::string& text) { return std::stoull(text); }

// The parameter is the fixture's base name, from which both the image and its fsstat report are
// found.
class NtfsBootSectorOfVolume : public testing::TestWithParam<const char*> {};

TEST_P(NtfsBootSectorOfVolume, DecodesWhatFsstatReports) {
    const std::string name = GetParam();
    const auto sector = bootSectorOf(ntfstest::volumeFixture(name + (name == "ntfs3" ? ".raw" : ".img")));
    // Stops here on a bad sector, so that a damaged fixture shows up as its fault and not as a row
    // of wrong numbers.
    ASSERT_EQ(ntfs::checkBootSector(sector), BootFault::None);
    const auto boot = ntfs::decodeBootSector(sector);
    ASSERT_TRUE(boot);
    auto facts = ntfstest::readFsstat(ntfstest::volumeFixture(name + ".fsstat"));
    EXPECT_EQ(boot->serialNumber, hexValue(facts["Volume Serial Number"]));
    EXPECT_EQ(boot->mftLcn, leadingNumber(facts["First Cluster of MFT"]));
    EXPECT_EQ(boot->mftMirrorLcn, leadingNumber(facts["First Cluster of MFT Mirror"]));
    EXPECT_EQ(boot->fileRecordSize, leadingNumber(facts["Size of MFT Entries"]));
    EXPECT_EQ(boot->indexBlockSize, leadingNumber(facts["Size of Index Records"]));
    EXPECT_EQ(boot->bytesPerSector, leadingNumber(facts["Sector Size"]));
    EXPECT_EQ(boot->clusterSize, leadingNumber(facts["Cluster Size"]));
    std::istringstream range(facts["Total Cluster Range"]);  // "0 - last"
    std::uint64_t first = 0, last = 0;
    char dash = 0;
    range >> first >> dash >> last;
    // The range names the last cluster, counted from 0, so a last cluster of 16382 means 16383
    // clusters.
    EXPECT_EQ(boot->clusterCount, last + 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsBootSectorOfVolume, testing::Values("small", "large", "ntfs3"));

// The code is a signed byte. A positive value counts clusters: 0x7F with 64 KiB clusters gives 127
// * 65536 bytes. A negative one is a shift: 0xF6 is -10 and gives 2^10 = 1024, and 0xE1 is -31 and
// gives 2^31, the last that fits 32 bits. Zero has no meaning and yields no size.
TEST(NtfsBootSector, RecordSizeCodes) {
    struct Case {
        std::uint8_t code;
        std::uint32_t clusterSize;
        std::optional<std::uint32_t> bytes;
    };
    const Case cases[] = {
        {0xF6, 4096, 1024},  // 2^10 bytes whatever the cluster
        {0x01, 4096, 4096},  // one cluster
        {0x02, 512, 1024},          {0xF4, 512, 4096},           {0xE1, 4096, 0x80000000u},  // the largest shift
        {0xE0, 4096, std::nullopt},                                                          // 2^32 does not fit
        {0x00, 4096, std::nullopt}, {0x7F, 65536, 127u * 65536},
    };
    for (const auto& c : cases) {
        // The cast to int makes the trace print a number; a uint8_t would come out as a character.
        SCOPED_TRACE(int(c.code));
        EXPECT_EQ(ntfs::sizeFromClustersCode(static_cast<std::int8_t>(c.code), c.clusterSize), c.bytes);
    }
}

TEST(NtfsBootSector, RefusesCorruptGeometry) {
    const auto good = bootSectorOf(ntfstest::volumeFixture("ntfs3.raw"));
    ASSERT_EQ(ntfs::checkBootSector(good), BootFault::None);
    // Each case patches one field of a sound sector. Code 0xF2 means 2^14 sectors, 8 MiB at 512
    // bytes each; record codes 0xF8 and 0xEF give 2^8 and 2^17 bytes, one below and one above the
    // accepted sizes. The volume has clusters 0 to 16382, so an MFT at 16383 is the first position
    // outside.
    const ntfstest::PatchCase<BootFault> cases[] = {
        {"checksum that does not add up", 0x50, 4, 1, BootFault::Checksum},
        {"FAT OEM id", 0x03, 4, 0x33544146, BootFault::OemId},
        {"520 bytes per sector", 0x0B, 2, 520, BootFault::BytesPerSector},
        {"0 bytes per sector", 0x0B, 2, 0, BootFault::BytesPerSector},
        {"8192 bytes per sector", 0x0B, 2, 8192, BootFault::BytesPerSector},
        {"3 sectors per cluster", 0x0D, 1, 3, BootFault::SectorsPerCluster},
        {"0 sectors per cluster", 0x0D, 1, 0, BootFault::SectorsPerCluster},
        {"sectors per cluster code 0x81", 0x0D, 1, 0x81, BootFault::SectorsPerCluster},
        {"8 MiB clusters", 0x0D, 1, 0xF2, BootFault::ClusterSize},
        {"reserved sectors", 0x0E, 2, 1, BootFault::FatFields},
        {"32-bit sector count", 0x20, 4, 1000, BootFault::FatFields},
        {"record code 0", 0x40, 1, 0, BootFault::RecordSize},
        {"record of 3 clusters", 0x40, 1, 3, BootFault::RecordSize},
        {"record of 256 bytes", 0x40, 1, 0xF8, BootFault::RecordSize},
        {"record of 2 GiB", 0x40, 1, 0xE1, BootFault::RecordSize},
        {"record of 128 KiB", 0x40, 1, 0xEF, BootFault::RecordSize},
        {"index block of 128 KiB", 0x44, 1, 0xEF, BootFault::IndexSize},
        {"index code 0", 0x44, 1, 0, BootFault::IndexSize},
        {"MFT at the cluster count", 0x30, 8, 16383, BootFault::MftOutsideVolume},
        {"mirror beyond the volume", 0x38, 8, ~0ULL, BootFault::MftOutsideVolume},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The patch goes into a copy, so the cases do not add up.
        const auto sector = c.applyTo(good);
        EXPECT_EQ(ntfs::checkBootSector(sector), c.fault) << ntfs::describe(ntfs::checkBootSector(sector));
    }
    EXPECT_EQ(ntfs::checkBootSector(std::span(good).first(511)), BootFault::TooShort);
    // Sector size and code are each acceptable alone; only their product, 4096 * 1024, is too
    // large. Both limits have to be applied to the result in bytes.
    auto huge = good;  // 4096-byte sectors, 1024 per cluster: 4 MiB clusters
    platform::putLe16(huge, 0x0B, 4096);
    huge[0x0D] = 0xF6;
    EXPECT_EQ(ntfs::checkBootSector(huge), BootFault::ClusterSize);
}

// Up to 0x80 the byte is the count; from 0xF0 up, 2^(256 - code) sectors.
TEST(NtfsBootSector, SectorsPerClusterCodes) {
    // Codes from 0x81 to 0xEF belong to neither form and give 0, which stands for no valid count.
    // 0xF0 gives 2^16 = 65536 and 0xFF gives 2^1 = 2.
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {
        {0x00, 0},     {0x01, 1},    {0x08, 8},   {0x80, 128}, {0x81, 0}, {0xEF, 0},
        {0xF0, 65536}, {0xF4, 4096}, {0xF7, 512}, {0xF8, 256}, {0xFF, 2},
    };
    for (const auto& [code, sectors] : cases) {
        SCOPED_TRACE(int(code));
        EXPECT_EQ(ntfs::sectorsFromClusterCode(code), sectors);
    }
}

// Volumes of 128 KiB, 512 KiB and 2 MiB clusters, as mkntfs makes them.
TEST(NtfsBootSector, LargeClusterVolumesAreSound) {
    const struct {
        const char* name;
        std::uint8_t code;
        std::uint32_t clusterSize;
    } cases[] = {{"c128k", 0xF8, 131072}, {"c512k", 0xF6, 524288}, {"c2m", 0xF4, 2097152}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is kept because the image's file size is needed again for the expected cluster
        // count.
        const std::string image = ntfstest::clusterFixture(std::string(c.name) + ".img");
        const auto sector = bootSectorOf(image);
        ASSERT_EQ(ntfs::checkBootSector(sector), BootFault::None) << ntfs::describe(ntfs::checkBootSector(sector));
        const auto boot = ntfs::decodeBootSector(sector);
        // The raw code is stored beside the decoded count: 0xF8 stands for 2^8 = 256 sectors, or
        // 131072 bytes.
        EXPECT_EQ(boot->sectorsPerClusterCode, c.code);
        EXPECT_EQ(boot->clusterSize, c.clusterSize);
        EXPECT_EQ(boot->sectorsPerCluster, c.clusterSize / 512);
        // Records and index blocks smaller than a cluster cannot be given as a cluster count, so
        // these sizes depend on the negative codes: 0xF6 for 1024 bytes, 0xF4 for 4096.
        EXPECT_EQ(boot->fileRecordSize, 1024u);
        EXPECT_EQ(boot->indexBlockSize, 4096u);
        // mkntfs leaves the last sector for the backup boot sector.
        EXPECT_EQ(boot->clusterCount, (std::filesystem::file_size(image) / 512 - 1) / boot->sectorsPerCluster);
    }
}

TEST(NtfsBootSector, AcceptsReversedOemIdAndMatchingChecksum) {
    auto sector = bootSectorOf(ntfstest::volumeFixture("ntfs3.raw"));
    const char reversed[] = "    SFTN";
    // Copies eight characters without the terminating zero, which would overwrite the first byte
    // of the sector size at 0x0B.
    std::copy_n(reversed, 8, sector.begin() + 3);
    std::uint32_t sum = 0;
    // Adds the twenty little-endian 32-bit words before the checksum field, wrapping at 2^32. The
    // OEM id lies in this range, so it must be replaced before the sum is taken.
    for (std::size_t off = 0; off < 0x50; off += 4) sum += *platform::le32(sector, off);
    platform::putLe32(sector, 0x50, sum);
    EXPECT_EQ(ntfs::checkBootSector(sector), BootFault::None);
}

}  // namespace
