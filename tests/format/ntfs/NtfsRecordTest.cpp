/*
 * Checks how an NTFS file record is guarded against torn writes: protectBlock saves the last word
 * of every 512-byte stride in the update sequence array and puts a running number in its place,
 * and applyFixup verifies that number and puts the words back. openFileRecord does the fixup and
 * then validates the header. The cases start from real records of 1024 and 4096 bytes, and the
 * corrupt ones patch a single field, so an expected fault has one cause.
 */
#include <gtest/gtest.h>

#include "NtfsTestSupport.h"
#include "format/ntfs/NtfsRecord.h"

namespace {

using ntfs::Fault;

using ntfstest::kRecordBytes;

// Record 0 of a Windows MFT as read: update sequence array at 0x30 with 3 words,
// 0x1A0 bytes in use, first attribute at 0x38.
std::vector<std::uint8_t> windowsRecord() {
    auto mft = ntfstest::readFile(ntfstest::windowsImage("unicode.mft"));
    mft.resize(kRecordBytes);
    return mft;
}

std::vector<std::uint8_t> largeVolumeRecord() {
    return ntfstest::MftOnImage::open(ntfstest::volumeFixture("large.img")).record(0);
}

// asRead comes out of openFileRecord with its stride ends restored. They are then replaced with
// known words, protected and fixed up again, so a word lost or put back in the wrong stride shows.
void expectProtectAndFixupRoundTrip(std::vector<std::uint8_t> asRead) {
    ntfs::RecordHeader header;
    ASSERT_EQ(ntfs::openFileRecord(asRead, header), Fault::None);
    std::vector<std::uint8_t> fixed = asRead;
    const std::size_t strides = fixed.size() / ntfs::kUpdateSequenceStride;
    ASSERT_GE(strides, 2u);
    for (std::size_t i = 0; i < strides; ++i) {  // a distinct word at the end of every stride
        fixed[(i + 1) * 512 - 2] = static_cast<std::uint8_t>(0xA0 + i);
        fixed[(i + 1) * 512 - 1] = 0x5C;
    }
    std::vector<std::uint8_t> written = fixed;
    ASSERT_EQ(ntfs::protectBlock(written), Fault::None);
    const std::uint16_t usn = *platform::le16(written, header.usaOffset);
    EXPECT_EQ(usn, static_cast<std::uint16_t>(*platform::le16(asRead, header.usaOffset) + 1));
    for (std::size_t i = 0; i < strides; ++i) EXPECT_EQ(*platform::le16(written, (i + 1) * 512 - 2), usn);
    ASSERT_EQ(ntfs::applyFixup(written), Fault::None);
    // All but the update sequence array itself reads as before.
    const std::size_t arrayBytes = 2u * header.usaCount;
    // The array now holds the new number and the saved words, which the unprotected copy never
    // had; 3 words make 6 bytes in a 1024-byte record.
    std::copy_n(written.begin() + header.usaOffset, arrayBytes, fixed.begin() + header.usaOffset);
    EXPECT_EQ(written, fixed);
}

TEST(NtfsRecord, FixupRestoresEveryStrideOfA1024ByteRecord) { expectProtectAndFixupRoundTrip(windowsRecord()); }

TEST(NtfsRecord, FixupRestoresEveryStrideOfA4096ByteRecord) {
    const auto record = largeVolumeRecord();
    ASSERT_EQ(record.size(), 4096u);
    // Eight strides of 512 bytes plus the number itself.
    EXPECT_EQ(ntfs::decodeRecordHeader(record)->usaCount, 9);
    expectProtectAndFixupRoundTrip(record);
}

TEST(NtfsRecord, UpdateSequenceNumberSkipsZeroAndAllOnes) {
    // 0xFFFE would step to 0xFFFF and then to 0, both skipped, so it goes to 1.
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {{0xFFFE, 1}, {0xFFFF, 1}, {1, 2}, {0, 1}};
    for (const auto& [before, after] : cases) {
        auto record = windowsRecord();
        platform::putLe16(record, 0x30, before);
        ASSERT_EQ(ntfs::protectBlock(record), Fault::None);
        EXPECT_EQ(*platform::le16(record, 0x30), after);
    }
}

TEST(NtfsRecord, CorruptRecordsAreReportedAndLeftAsRead) {
    const ntfstest::PatchCase<Fault> cases[] = {
        {"BAAD signature", 0x00, 4, ntfs::kBaadMagic, Fault::BadMagic},
        {"odd array offset", 0x04, 2, 0x31, Fault::BadUpdateSequence},
        {"array past the first stride", 0x04, 2, 0x1FC, Fault::BadUpdateSequence},
        {"count of one stride", 0x06, 2, 2, Fault::BadUpdateSequence},
        {"count of three strides", 0x06, 2, 4, Fault::BadUpdateSequence},
        {"count of 0", 0x06, 2, 0, Fault::BadUpdateSequence},
        {"first stride torn", 510, 2, 0x1234, Fault::TornSector},
        {"second stride torn", 1022, 2, 0x1234, Fault::TornSector},
        {"bytes in use past the record", 0x18, 4, 0x401, Fault::BadHeader},
        {"first attribute inside the header", 0x14, 2, 0x10, Fault::BadHeader},
        {"first attribute unaligned", 0x14, 2, 0x3A, Fault::BadHeader},
        {"first attribute past the bytes in use", 0x14, 2, 0x1A0, Fault::BadHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto record = c.applyTo(windowsRecord());
        const auto asRead = record;
        ntfs::RecordHeader header;
        EXPECT_EQ(ntfs::openFileRecord(record, header), c.fault);
        // The header is judged after the fixup has changed the bytes, so only earlier faults leave
        // the record as read. For a torn second stride that means the first is not left restored
        // either.
        if (c.fault != Fault::BadHeader) {
            EXPECT_EQ(record, asRead);
        }
    }
    auto record = windowsRecord();
    ntfs::RecordHeader header;
    EXPECT_EQ(ntfs::openFileRecord(std::span(record).first(0x20), header), Fault::Truncated);
    // Half a record is one stride, which needs a count of 2, but the array says 3.
    EXPECT_EQ(ntfs::openFileRecord(std::span(record).first(512), header), Fault::BadUpdateSequence);
    EXPECT_EQ(ntfs::applyFixup(record, 1000), Fault::BadUpdateSequence);
}

TEST(NtfsRecord, ReferencesSplitIntoRecordAndSequence) {
    // The top 16 bits are the sequence, the low 48 the record number. The last case sets bit 47,
    // which a 32-bit or sign-extended number would get wrong.
    EXPECT_EQ(ntfs::recordNumberOf(0x0005'0000'0000'002AULL), 0x2Au);
    EXPECT_EQ(ntfs::sequenceOf(0x0005'0000'0000'002AULL), 5);
    EXPECT_EQ(ntfs::recordNumberOf(0xFFFF'8000'0000'0001ULL), 0x8000'0000'0001ULL);
}

}  // namespace
