// What the image backend shows of a volume: its label, version and free space.
#include <gtest/gtest.h>

#include "NtfsTestSupport.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsBitmap.h"
#include "format/ntfs/NtfsRecord.h"

namespace {

// NTFS keeps the volume's label and version in record 3 and its cluster bitmap in record 6.
constexpr std::uint64_t kVolumeRecord = 3;
constexpr std::uint64_t kBitmapRecord = 6;

std::string imageOf(const std::string& name) {
    return ntfstest::volumeFixture(name + (name == "ntfs3" ? ".raw" : ".img"));
}

class NtfsVolumeFacts : public testing::TestWithParam<const char*> {};

TEST_P(NtfsVolumeFacts, LabelAndVersionComeFromTheVolumeRecord) {
    const auto mft = ntfstest::MftOnImage::open(imageOf(GetParam()));
    auto record = mft.record(kVolumeRecord);
    ntfs::RecordHeader header;
    ASSERT_EQ(ntfs::openFileRecord(record, header), ntfs::Fault::None);
    // A volume without a label may lack the name attribute, and operator[] likewise gives an empty
    // string for a key fsstat did not print, so the two still compare equal.
    std::u16string label;
    if (const auto name = ntfs::findAttribute(record, header, ntfs::attr::kVolumeName))
        label = ntfs::decodeVolumeName(name->value).value();
    auto facts = ntfstest::readFsstat(ntfstest::volumeFixture(std::string(GetParam()) + ".fsstat"));
    EXPECT_EQ(ntfstest::toUtf8(label), facts["Volume Name"]);
    const auto info = ntfs::findAttribute(record, header, ntfs::attr::kVolumeInformation);
    ASSERT_TRUE(info);
    const auto version = ntfs::decodeVolumeInformation(info->value);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->majorVersion, 3);
    EXPECT_EQ(version->minorVersion, 1);  // fsstat: "Windows XP"
}

TEST_P(NtfsVolumeFacts, FreeClustersFromTheBitmapMatchNtfsinfo) {
    const auto mft = ntfstest::MftOnImage::open(imageOf(GetParam()));
    auto record = mft.record(kBitmapRecord);
    ntfs::RecordHeader header;
    ASSERT_EQ(ntfs::openFileRecord(record, header), ntfs::Fault::None);
    const auto data = ntfs::findAttribute(record, header, ntfs::attr::kData);
    // The runs can be decoded only from a non-resident attribute.
    ASSERT_TRUE(data && data->nonResident);
    std::vector<ntfs::Run> runs;
    ASSERT_EQ(ntfs::decodeRunList(*data, runs), ntfs::Fault::None);
    const auto bitmap = mft.readRuns(runs, data->dataSize);
    const auto expected = ntfstest::readFile(ntfstest::volumeFixture(std::string(GetParam()) + ".free"));
    // The stoull below throws on text without a number.
    ASSERT_FALSE(expected.empty());
    // The bitmap can be longer than the volume, so the count is limited to the volume's clusters.
    EXPECT_EQ(ntfs::countFreeClusters(bitmap, mft.boot.clusterCount),
              std::stoull(std::string(expected.begin(), expected.end())));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsVolumeFacts, testing::Values("small", "large", "ntfs3"));

// The lowest bit of a byte is its first cluster, and a set bit is a cluster in use. In 0x0F
// clusters 16 to 19 are used and 20 to 23 free, so 20 clusters give 8 free and 22 give 10.
// Clusters beyond the bitmap, as with 1000, do not count as free.
TEST(NtfsBitmap, CountsClearBitsOfTheClustersGiven) {
    const std::vector<std::uint8_t> bitmap{0xFF, 0x00, 0x0F, 0xF0};
    struct Case {
        std::uint64_t clusters;
        std::uint64_t free;
    };
    const Case cases[] = {{0, 0}, {8, 0}, {16, 8}, {20, 8}, {22, 10}, {24, 12}, {28, 16}, {32, 16}, {1000, 16}};
    for (const auto& c : cases) EXPECT_EQ(ntfs::countFreeClusters(bitmap, c.clusters), c.free) << c.clusters;
    // Counted in byte-aligned pieces the sum is the same.
    const std::span<const std::uint8_t> all(bitmap);
    // The first two bytes hold only 16 of the 30 clusters asked for and give 8; the other 14 give
    // 8 more.
    EXPECT_EQ(ntfs::countFreeClusters(all.first(2), 30) + ntfs::countFreeClusters(all.subspan(2), 30 - 16),
              ntfs::countFreeClusters(all, 30));
}

}  // namespace
