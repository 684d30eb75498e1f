/*
 * Tests the decoding of mapping pairs, the packed list that maps a file's virtual clusters (VCN)
 * to volume clusters (LCN). Hand-written byte strings pin the encoding and its faults first;
 * decodeRunList then applies it to one extent, and lcnOf looks clusters up in the result. The last
 * tests take runs from records of the small image and compare the bytes found there with known
 * contents, so a wrong delta or base shows up as wrong data.
 */
#include <gtest/gtest.h>

#include "NtfsTestSupport.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRunList.h"

namespace {

using ntfs::Fault;
using ntfs::kHoleLcn;

// A pair starts with a byte whose low digit counts the length bytes and whose high digit counts
// the delta bytes; a zero byte ends the list. 0x31 0x20 00 00 0C is 0x20 clusters at LCN 0x0C0000,
// or 786432; 0x21 0x10 00 F0 is 16 more, starting 0x1000 lower. No delta bytes make a hole, and a
// length is signed, so 0x80 needs a second byte.
TEST(NtfsRunList, DecodesMappingPairs) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> pairs;
        std::vector<ntfs::Run> runs;
    };
    const Case cases[] = {
        {"three-byte delta, then a negative two-byte delta",
         {0x31, 0x20, 0x00, 0x00, 0x0C, 0x21, 0x10, 0x00, 0xF0, 0x00},
         {{0, 786432, 32}, {32, 786432 - 4096, 16}}},
        {"one run", {0x21, 0x18, 0x34, 0x56, 0x00}, {{0, 0x5634, 0x18}}},
        {"positive delta", {0x11, 0x30, 0x60, 0x21, 0x10, 0x00, 0x01, 0x00}, {{0, 0x60, 0x30}, {0x30, 0x160, 0x10}}},
        {"a hole keeps the base of the next delta",
         {0x11, 0x05, 0x10, 0x01, 0x08, 0x11, 0x03, 0xFF, 0x00},
         {{0, 0x10, 5}, {5, kHoleLcn, 8}, {13, 0x0F, 3}}},
        {"a length with its top bit in a second byte", {0x12, 0x80, 0x00, 0x01, 0x00}, {{0, 1, 0x80}}},
        {"no runs", {0x00}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ntfs::Run> runs;
        EXPECT_EQ(ntfs::decodeMappingPairs(c.pairs, 0, runs), Fault::None);
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(NtfsRunList, RefusesMalformedMappingPairsAndKeepsTheRunsSoFar) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> pairs;
        Fault fault;
    };
    // A hole of 2^63 - 1 clusters is the longest a signed length can give; the one-cluster hole
    // appended to it takes the next VCN past 63 bits.
    const std::vector<std::uint8_t> maxLength{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    std::vector<std::uint8_t> vcnOverflow = maxLength;
    vcnOverflow.insert(vcnOverflow.end(), {0x01, 0x01, 0x00});
    const Case cases[] = {
        {"empty", {}, Fault::MissingTerminator},
        {"no terminator", {0x11, 0x05, 0x10}, Fault::MissingTerminator},
        {"length field cut", {0x12, 0x05}, Fault::PastEnd},
        {"delta field cut", {0x21, 0x05, 0x10}, Fault::PastEnd},
        {"length of 0 bytes", {0x10, 0x05, 0x00}, Fault::BadField},
        {"delta of 9 bytes", {0x91, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00}, Fault::BadField},
        {"negative length", {0x11, 0xFF, 0x10, 0x00}, Fault::BadField},
        {"zero length", {0x11, 0x00, 0x10, 0x00}, Fault::BadField},
        {"cluster before the volume", {0x11, 0x05, 0xF0, 0x00}, Fault::BadField},
        {"VCN past 63 bits", vcnOverflow, Fault::Overflow},
        {"LCN past 63 bits", {0x81, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, Fault::Overflow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The list starts with a run of the caller's. A failed decode must leave just that one,
        // even when good pairs came before the fault, as in the case with no terminator.
        std::vector<ntfs::Run> runs{{0, 7, 1}};
        EXPECT_EQ(ntfs::decodeMappingPairs(c.pairs, 0, runs), c.fault);
        EXPECT_EQ(runs, (std::vector<ntfs::Run>{{0, 7, 1}}));
    }
}

TEST(NtfsRunList, ExtentRunsStartAtItsLowestVcnAndStayBelowItsHighest) {
    const std::vector<std::uint8_t> pairs{0x11, 0x30, 0x60, 0x00};
    ntfs::Attribute extent;
    extent.nonResident = true;
    extent.mappingPairs = pairs;
    // 0x30 is 48 clusters, so a run list starting at VCN 100 ends exactly at 147, and VCN 101 lies
    // one cluster after LCN 0x60.
    extent.lowestVcn = 100;
    extent.highestVcn = 147;
    std::vector<ntfs::Run> runs;
    ASSERT_EQ(ntfs::decodeRunList(extent, runs), Fault::None);
    EXPECT_EQ(runs, (std::vector<ntfs::Run>{{100, 0x60, 0x30}}));
    EXPECT_EQ(ntfs::lcnOf(runs, 101), 0x61);
    EXPECT_EQ(ntfs::lcnOf(runs, 99), std::nullopt);
    EXPECT_EQ(ntfs::lcnOf(runs, 148), std::nullopt);

    extent.highestVcn = 120;  // the runs reach past the extent
    EXPECT_EQ(ntfs::decodeRunList(extent, runs), Fault::BadField);
    extent.nonResident = false;
    EXPECT_EQ(ntfs::decodeRunList(extent, runs), Fault::BadField);
}

// The runs of a file on the small volume, decoded from its record.
std::vector<ntfs::Run> runsOfFile(const ntfstest::MftOnImage& mft, const std::string& path, std::uint64_t& size) {
    // 0 stands for not listed; it is the MFT's own record.
    std::uint64_t number = 0;
    for (const auto& e : ntfstest::readFls(ntfstest::volumeFixture("small.fls")))
        if (e.path == path) number = e.record;
    EXPECT_NE(number, 0u) << path;
    auto record = mft.record(number);
    ntfs::RecordHeader header;
    EXPECT_EQ(ntfs::openFileRecord(record, header), Fault::None);
    const auto data = ntfs::findAttribute(record, header, ntfs::attr::kData);
    std::vector<ntfs::Run> runs;
    if (!data) return runs;
    EXPECT_EQ(ntfs::decodeRunList(*data, runs), Fault::None);
    size = data->dataSize;
    return runs;
}

TEST(NtfsRunList, RunsOfWrittenFilesReadBackTheirContents) {
    const auto mft = ntfstest::MftOnImage::open(ntfstest::volumeFixture("small.img"));
    for (const char* name : {"big.bin", "frag.bin"}) {
        SCOPED_TRACE(name);
        std::uint64_t size = 0;
        const auto runs = runsOfFile(mft, name, size);
        const auto expected = ntfstest::readFile(ntfstest::volumeFixture(std::string("small.") + name));
        EXPECT_EQ(size, expected.size());
        // Compared with == inside EXPECT_TRUE so that a mismatch does not print both files.
        EXPECT_TRUE(mft.readRuns(runs, size) == expected);
    }
    std::uint64_t size = 0;
    EXPECT_GT(runsOfFile(mft, "frag.bin", size).size(), 1u) << "the fixture should fragment frag.bin";
}

TEST(NtfsRunList, SparseFileHasHolesAroundItsWrittenCluster) {
    const auto mft = ntfstest::MftOnImage::open(ntfstest::volumeFixture("small.img"));
    std::uint64_t size = 0;
    const auto runs = runsOfFile(mft, "sparse.bin", size);
    // Above 2^32, so a size cut to 32 bits would fail here.
    EXPECT_EQ(size, 5'000'000'000u);
    const std::uint64_t cluster = mft.boot.clusterSize;
    EXPECT_EQ(ntfs::lcnOf(runs, 0), kHoleLcn);
    EXPECT_EQ(ntfs::lcnOf(runs, (size - 1) / cluster), kHoleLcn);
    // With 4096-byte clusters, for example, this is byte 256 of VCN 24414.
    const std::uint64_t written = 100'000'000;
    const auto lcn = ntfs::lcnOf(runs, written / cluster);
    // No mapping and a negative LCN, neither of which is a place in the image, both stop here.
    ASSERT_TRUE(lcn && *lcn >= 0);
    const auto bytes = ntfstest::readAt(mft.image, std::uint64_t(*lcn) * cluster + written % cluster, 3);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "XYZ");
}

}  // namespace
