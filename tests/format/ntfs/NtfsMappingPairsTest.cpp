// Mapping pairs encoded from runlists: minimal field widths, holes with and
// without an LCN change, running out of room, and the runs of every
// non-resident attribute of Windows- and mkntfs-made volumes encoding back to
// the bytes stored.
#include <gtest/gtest.h>

#include "NtfsTestSupport.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRunList.h"

namespace {

using ntfs::LCN_ENOENT;
using ntfs::LCN_HOLE;
using ntfs::LCN_RL_NOT_MAPPED;
using ntfs::PairsFault;
using Bytes = std::vector<std::uint8_t>;

// The fields are signed, so the top bit of the last byte must match the sign. 0x7F fits one byte,
// but 0x80 alone would read as -128 and needs a second byte of zero; -0x80 fits one byte, while
// -0x81 becomes 7F FF.
TEST(NtfsMappingPairs, SignificantBytesAreTheMinimalSignedWidth) {
    const struct {
        std::int64_t n;
        int bytes;
    } cases[] = {{0, 1},         {1, 1},         {0x7F, 1},         {0x80, 2},        {-1, 1},  {-0x80, 1},
                 {-0x81, 2},     {0x7FFF, 2},    {0x8000, 3},       {-0x8001, 3},     {200, 2}, {-2, 1},
                 {INT64_MAX, 8}, {INT64_MIN, 8}, {0x7FFFFFFFFF, 5}, {0x8000000000, 6}};
    for (const auto& c : cases) EXPECT_EQ(ntfs::significantBytes(c.n), c.bytes) << c.n;
    Bytes dst(3, 0xEE);
    EXPECT_EQ(ntfs::writeSignificantBytes(dst, 0, -0x81), 2);
    EXPECT_EQ(dst, (Bytes{0x7F, 0xFF, 0xEE}));
    // When the number does not fit, the result is 0 and nothing is written, not even a first byte.
    EXPECT_EQ(ntfs::writeSignificantBytes(dst, 2, 0x80), 0) << "two bytes do not fit in one";
    EXPECT_EQ(dst[2], 0xEE);
}

TEST(NtfsMappingPairs, EncodesRunlists) {
    // A pair starts with a byte whose low nibble is the width of the run length and whose high
    // nibble is the width of the LCN change; the first change counts from 0. So 21 01 C8 00 is one
    // cluster at +200, and 11 02 FE is two clusters at -2, which is LCN 198. A zero byte ends the
    // array.
    const struct {
        const char* what;
        ntfs::runlist rl;
        // The VCN to encode from, which may lie inside a run. From 0x10 in the run at LCN 0x60,
        // 0x20 clusters are left, starting at LCN 0x70. The next change is 0x160 - 0x70 = 0xF0,
        // which needs two bytes to stay positive.
        std::int64_t start;
        // Chooses how a hole is stored. When false, it has a length but no LCN field, and the next
        // run counts from the last real LCN: 0x0F - 0x10 = -1. When true, the hole moves the LCN
        // to -1, so the change is -0x11 (EF) and the next run steps by 0x0F + 1 = 0x10.
        bool holesCarryLcn;
        Bytes pairs;
    } cases[] = {
        {"empty runlist", {}, 0, false, {0x00}},
        {"terminator only", {{0, LCN_ENOENT, 0}}, 0, false, {0x00}},
        {"200 needs a second byte, then a step back",
         {{0, 200, 1}, {1, 198, 2}, {3, LCN_ENOENT, 0}},
         0,
         false,
         {0x21, 0x01, 0xC8, 0x00, 0x11, 0x02, 0xFE, 0x00}},
        {"a hole stores no LCN from version 3",
         {{0, 0x10, 5}, {5, LCN_HOLE, 8}, {13, 0x0F, 3}, {16, LCN_ENOENT, 0}},
         0,
         false,
         {0x11, 0x05, 0x10, 0x01, 0x08, 0x11, 0x03, 0xFF, 0x00}},
        {"before version 3 a hole changes the LCN to -1",
         {{0, 0x10, 5}, {5, LCN_HOLE, 8}, {13, 0x0F, 3}, {16, LCN_ENOENT, 0}},
         0,
         true,
         {0x11, 0x05, 0x10, 0x11, 0x08, 0xEF, 0x11, 0x03, 0x10, 0x00}},
        {"from inside a run",
         {{0, 0x60, 0x30}, {0x30, 0x160, 0x10}, {0x40, LCN_ENOENT, 0}},
         0x10,
         false,
         {0x11, 0x20, 0x70, 0x21, 0x10, 0xF0, 0x00, 0x00}},
        {"from the terminator", {{0, 0x60, 0x30}, {0x30, LCN_ENOENT, 0}}, 0x30, false, {0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t size = 0;
        // The size includes the terminator, so an empty runlist still takes one byte. Sizing and
        // encoding must agree, as callers allocate by the first and write by the second.
        ASSERT_EQ(ntfs::mappingPairsSize(c.rl, c.start, c.holesCarryLcn, size), PairsFault::None);
        EXPECT_EQ(size, c.pairs.size());
        // Four spare bytes show that extra room does not change the result; only the part that was
        // needed is compared.
        Bytes dst(c.pairs.size() + 4, 0xEE);
        std::int64_t stop = -1;
        ASSERT_EQ(ntfs::encodeMappingPairs(c.rl, c.start, c.holesCarryLcn, dst, stop), PairsFault::None);
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(c.pairs.size())), c.pairs);
        // After complete encoding, stop is the VCN of the terminator, the end of the runs. An
        // empty runlist ends at 0.
        EXPECT_EQ(stop, c.rl.empty() ? 0 : c.rl.back().vcn);
    }
}

// The first pair takes 4 bytes and the second 3. Seven bytes would hold both but not the closing
// zero, so the second is dropped and the zero goes to index 4. Five bytes is the least that keeps
// the first pair.
TEST(NtfsMappingPairs, StopsAtTheFirstPairThatDoesNotFitAndStaysTerminated) {
    const ntfs::runlist rl{{0, 200, 1}, {1, 198, 2}, {3, LCN_ENOENT, 0}};
    // The whole array takes 8 bytes; with 7 the second pair cannot keep room for the terminator.
    for (std::size_t room : {7u, 5u}) {
        Bytes dst(room, 0xEE);
        std::int64_t stop = -1;
        EXPECT_EQ(ntfs::encodeMappingPairs(rl, 0, false, dst, stop), PairsFault::NoRoom);
        // The stop value is the VCN of the first run left out, where encoding of the rest has to
        // start.
        EXPECT_EQ(stop, 1);
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 5), (Bytes{0x21, 0x01, 0xC8, 0x00, 0x00}));
    }
    // With a single byte no pair fits, yet the array is still closed and stop stays at VCN 0.
    Bytes tiny(1, 0xEE);
    std::int64_t stop = -1;
    EXPECT_EQ(ntfs::encodeMappingPairs(rl, 0, false, tiny, stop), PairsFault::NoRoom);
    EXPECT_EQ(tiny[0], 0x00);
    EXPECT_EQ(stop, 0);
    Bytes none;
    // Even an empty runlist needs its terminator, so zero bytes are too few.
    EXPECT_EQ(ntfs::encodeMappingPairs({}, 0, false, none, stop), PairsFault::NoRoom);
}

TEST(NtfsMappingPairs, RefusesWhatCannotBeEncoded) {
    // A start may equal the terminator's VCN but not pass it: with an end at 1, a start of 2 is
    // refused. Unmapped runs have a fault of their own because their location is not known yet,
    // while a negative length or an LCN below the markers makes the run itself invalid.
    const struct {
        const char* what;
        ntfs::runlist rl;
        std::int64_t start;
        PairsFault fault;
    } cases[] = {
        {"negative start", {{0, 5, 1}, {1, LCN_ENOENT, 0}}, -1, PairsFault::BadStart},
        {"start past the end", {{0, 5, 1}, {1, LCN_ENOENT, 0}}, 2, PairsFault::BadStart},
        {"start before the first run", {{4, 5, 1}, {5, LCN_ENOENT, 0}}, 2, PairsFault::BadStart},
        {"no runlist but a start", {}, 3, PairsFault::BadStart},
        {"a run not mapped", {{0, 5, 1}, {1, LCN_RL_NOT_MAPPED, 4}, {5, LCN_ENOENT, 0}}, 0, PairsFault::Unmapped},
        {"an LCN below the markers", {{0, -7, 1}, {1, LCN_ENOENT, 0}}, 0, PairsFault::BadRun},
        {"a negative length", {{0, 5, 1}, {1, 6, -1}, {0, LCN_ENOENT, 0}}, 0, PairsFault::BadRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t size = 0;
        EXPECT_EQ(ntfs::mappingPairsSize(c.rl, c.start, false, size), c.fault);
        // 32 bytes are more than these lists could need, so lack of room cannot hide the expected
        // fault.
        Bytes dst(32);
        std::int64_t stop = 0;
        EXPECT_EQ(ntfs::encodeMappingPairs(c.rl, c.start, false, dst, stop), c.fault);
    }
}

// The runs of an extent as a runlist from its lowest VCN, closed by a terminator.
ntfs::runlist runlistOf(const std::vector<ntfs::Run>& runs, std::uint64_t lowest) {
    ntfs::runlist rl;
    // Without any runs, the terminator sits at the lowest VCN itself.
    std::int64_t end = static_cast<std::int64_t>(lowest);
    for (const auto& r : runs) {
        rl.push_back({static_cast<std::int64_t>(r.vcn), r.lcn, static_cast<std::int64_t>(r.length)});
        end = static_cast<std::int64_t>(r.endVcn());
    }
    rl.push_back({end, LCN_ENOENT, 0});
    return rl;
}

// Encodes the runs of every non-resident attribute of `records` and compares
// the result with the stored mapping pairs up to their terminator.
std::size_t expectPairsRoundTrip(const std::vector<Bytes>& records) {
    std::size_t checked = 0;
    // Records are taken by copy because opening one changes its bytes, and the caller's list is
    // const.
    for (Bytes record : records) {
        ntfs::RecordHeader header;
        // Slots that do not open as a record are passed over, as are attributes whose runs do not
        // decode; the count returned lets the caller notice when too much was skipped.
        if (ntfs::openFileRecord(record, header) != ntfs::Fault::None) continue;
        ntfs::AttributeWalker walker(record, header);
        while (auto a = walker.next()) {
            std::vector<ntfs::Run> runs;
            if (!a->nonResident || ntfs::decodeRunList(*a, runs) != ntfs::Fault::None) continue;
            std::size_t size = 0;
            const auto rl = runlistOf(runs, a->lowestVcn);
            // An extent that continues an attribute does not begin at VCN 0, so encoding starts at
            // its own lowest VCN.
            const auto start = static_cast<std::int64_t>(a->lowestVcn);
            EXPECT_EQ(ntfs::mappingPairsSize(rl, start, false, size), PairsFault::None);
            Bytes encoded(size);
            std::int64_t stop = 0;
            EXPECT_EQ(ntfs::encodeMappingPairs(rl, start, false, encoded, stop), PairsFault::None);
            // The stored pairs may be longer because attributes are padded to an aligned length;
            // being shorter would mean the encoding is not minimal.
            EXPECT_LE(size, a->mappingPairs.size());
            // A failed EXPECT does not stop the function, so this guard keeps the comparison from
            // reading past the stored bytes.
            if (size <= a->mappingPairs.size()) {
                EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), a->mappingPairs.begin()))
                    << "record " << header.recordNumber << " attribute 0x" << std::hex << a->type;
            }
            ++checked;
        }
    }
    return checked;
}

std::vector<Bytes> recordsOfMftFile(const std::string& path) {
    const Bytes mft = ntfstest::readFile(path);
    std::vector<Bytes> records;
    // Steps through the file in records of 1024 bytes; an incomplete tail is left out.
    for (std::size_t at = 0; at + 1024 <= mft.size(); at += 1024)
        records.emplace_back(mft.begin() + at, mft.begin() + at + 1024);
    return records;
}

// In a volume image the MFT has to be located first, so records are fetched by number instead of
// by file offset.
std::vector<Bytes> recordsOfImage(const std::string& image) {
    const auto mft = ntfstest::MftOnImage::open(image);
    std::vector<Bytes> records;
    for (std::uint64_t i = 0; i < mft.recordCount(); ++i) records.push_back(mft.record(i));
    return records;
}

TEST(NtfsMappingPairs, StoredPairsOfWindowsAndMkntfsVolumesEncodeBackToTheirBytes) {
    std::size_t checked = 0;
    for (const char* file : {"unicode.mft", "deleted.mft"})
        checked += expectPairsRoundTrip(recordsOfMftFile(ntfstest::windowsImage(file)));
    for (const char* image : {"ntfs3.raw", "small.img", "large.img"})
        checked += expectPairsRoundTrip(recordsOfImage(ntfstest::volumeFixture(image)));
    // Since unusable records are skipped silently, a minimum count keeps the test from passing
    // without having compared much.
    EXPECT_GT(checked, 50u);
}

}  // namespace
