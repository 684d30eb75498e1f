// The write side's small parts: runlists merged, split and truncated, sector
// writes that keep the bytes around them, update sequences applied and put
// back, empty records and list entries laid out, record geometry, attribute
// sizes checked against $AttrDef, and writes refused outside the volume.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "NtfsLibWriteTestSupport.h"
#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/FsErrorLog.h"
#include "platform/DiskImages.h"

namespace {

using namespace ntfs;
using namespace ntfswritetest;
using Bytes = std::vector<std::uint8_t>;

TEST(NtfsLibRunlistEdits, MergeFillsHolesAndUnmappedRangesAndAppends) {
    // Each element is first VCN, LCN and length. A run that goes on where the last one ends is
    // joined to it: 4 clusters from LCN 10 end at 13, so one at 14 makes a run of 7. A run put at
    // VCN 5 into a hole from 2 to 9 leaves 3 clusters of hole before it and 4 behind. Runs added
    // past the old end bring the source's terminator; otherwise the target's stays.
    const struct {
        const char* what;
        runlist dst, src, merged;
    } cases[] = {
        {"appended at the end",
         {{0, 10, 4}, {4, LCN_ENOENT, 0}},
         {{4, 20, 2}, {6, LCN_RL_NOT_MAPPED, 0}},
         {{0, 10, 4}, {4, 20, 2}, {6, LCN_RL_NOT_MAPPED, 0}}},
        {"continuing the last run",
         {{0, 10, 4}, {4, LCN_ENOENT, 0}},
         {{4, 14, 3}, {7, LCN_RL_NOT_MAPPED, 0}},
         {{0, 10, 7}, {7, LCN_RL_NOT_MAPPED, 0}}},
        {"splitting a hole",
         {{0, 10, 2}, {2, LCN_HOLE, 8}, {10, LCN_ENOENT, 0}},
         {{5, 30, 1}, {6, LCN_RL_NOT_MAPPED, 0}},
         {{0, 10, 2}, {2, LCN_HOLE, 3}, {5, 30, 1}, {6, LCN_HOLE, 4}, {10, LCN_ENOENT, 0}}},
        {"filling a hole at its start",
         {{0, LCN_HOLE, 4}, {4, 50, 2}, {6, LCN_ENOENT, 0}},
         {{0, 7, 2}, {2, LCN_RL_NOT_MAPPED, 0}},
         {{0, 7, 2}, {2, LCN_HOLE, 2}, {4, 50, 2}, {6, LCN_ENOENT, 0}}},
        {"replacing an unmapped range",
         {{0, 50, 100}, {100, LCN_RL_NOT_MAPPED, 60}, {160, LCN_ENOENT, 0}},
         {{0, LCN_RL_NOT_MAPPED, 100}, {100, 300, 60}, {160, LCN_RL_NOT_MAPPED, 0}},
         {{0, 50, 100}, {100, 300, 60}, {160, LCN_ENOENT, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto merged = ntfs_runlists_merge(c.dst, c.src);
        ASSERT_TRUE(merged);
        EXPECT_EQ(*merged, c.merged);
    }
    // VCN 2 already lies at LCN 12 in the first list, and the second puts it at 40.
    EXPECT_FALSE(ntfs_runlists_merge({{0, 10, 4}, {4, LCN_ENOENT, 0}}, {{2, 40, 1}, {3, LCN_RL_NOT_MAPPED, 0}}));
    EXPECT_EQ(g_ntfs_errno, kErrRange) << "two real runs for one VCN";
}

TEST(NtfsLibRunlistEdits, TruncateCutsAtAVcn) {
    const runlist rl{{0, 10, 4}, {4, LCN_HOLE, 4}, {8, 30, 2}, {10, LCN_ENOENT, 0}};
    // The VCN given is the first one cut off. At 6 the hole from 4 keeps 2 of its 4 clusters; at 4
    // the first run stays whole. A VCN at or past the end, or below 0, is refused with the list
    // unchanged, so the call cannot lengthen a list.
    const struct {
        const char* what;
        std::int64_t at;
        int result;
        runlist cut;
    } cases[] = {
        {"at the first VCN of a run", 4, 0, {{0, 10, 4}, {4, LCN_ENOENT, 0}}},
        {"inside a hole", 6, 0, {{0, 10, 4}, {4, LCN_HOLE, 2}, {6, LCN_ENOENT, 0}}},
        {"inside the last run", 9, 0, {{0, 10, 4}, {4, LCN_HOLE, 4}, {8, 30, 1}, {9, LCN_ENOENT, 0}}},
        {"at 0", 0, 0, {{0, LCN_ENOENT, 0}}},
        {"at the end", 10, -1, rl},
        {"past the end", 12, -1, rl},
        {"before the start", -1, -1, rl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runlist edited = rl;
        EXPECT_EQ(ntfs_rl_truncate(&edited, c.at), c.result);
        EXPECT_EQ(edited, c.cut);
    }
    EXPECT_EQ(ntfs_rl_truncate(nullptr, 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrInvalid);
}

TEST(NtfsLibRunlistEdits, SparseAndCompressedSizeCountRealRuns) {
    ntfs_volume vol;
    vol.cluster_size = 4096;
    const runlist plain{{0, 10, 4}, {4, 30, 2}, {6, LCN_ENOENT, 0}};
    // Only the real runs count toward the size: 4 + 2 clusters, not the 10 the list spans. With an
    // unmapped range neither question has an answer, hence the -1.
    const runlist holey{{0, 10, 4}, {4, LCN_HOLE, 4}, {8, 30, 2}, {10, LCN_ENOENT, 0}};
    const runlist unmapped{{0, 10, 4}, {4, LCN_RL_NOT_MAPPED, 4}, {8, LCN_ENOENT, 0}};
    EXPECT_EQ(ntfs_rl_sparse(&plain), 0);
    EXPECT_EQ(ntfs_rl_sparse(&holey), 1);
    EXPECT_EQ(ntfs_rl_sparse(&unmapped), -1);
    EXPECT_EQ(ntfs_rl_get_compressed_size(&vol, &holey), 6 * 4096);
    EXPECT_EQ(ntfs_rl_get_compressed_size(&vol, &unmapped), -1);
    EXPECT_EQ(ntfs_rl_sparse(nullptr), -1);
}

TEST(NtfsLibMappingPairs, HolesCarryAnLcnOnlyBeforeVersion3) {
    const runlist rl{{0, 0x10, 5}, {5, LCN_HOLE, 8}, {13, 0x0F, 3}, {16, LCN_ENOENT, 0}};
    ntfs_volume vol;
    // Version 3 takes 3 bytes for the first run, 2 for the hole without an LCN, 3 for the last
    // run, whose difference is 0x0F - 0x10 = -1, and 1 for the terminator: 9. Version 1 stores an
    // LCN byte for the hole too, which makes 10.
    for (const auto& [major, size] : {std::pair{3, 9}, std::pair{1, 10}}) {
        vol.major_ver = static_cast<std::uint8_t>(major);
        EXPECT_EQ(ntfs_get_size_for_mapping_pairs(&vol, rl, 0), size) << major;
    }
    fslog::ClearErrorLog();
    EXPECT_EQ(ntfs_get_size_for_mapping_pairs(&vol, rl, -3), -1);
    EXPECT_EQ(g_ntfs_errno, kErrInvalid);
    EXPECT_NE(fslog::ErrorLogText().find("start_vcn -3 (should be >= 0)"), std::string::npos);
    // An empty list still needs the terminating 0, so one byte is enough for it and too little for
    // rl.
    EXPECT_EQ(ntfs_get_size_for_mapping_pairs(&vol, {}, 0), 1);
    Bytes one(1, 0xEE);
    std::int64_t stop = -1;
    EXPECT_EQ(ntfs_mapping_pairs_build(&vol, one, {}, 0, &stop), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(ntfs_mapping_pairs_build(&vol, one, rl, 0, &stop), -1);
    EXPECT_EQ(g_ntfs_errno, kErrNoSpace);
    Bytes field(1);
    // 0x80 is 128, and as a signed number it needs a second byte, since one byte ends at 127. The
    // field has room for one.
    EXPECT_EQ(ntfs_write_significant_bytes(field, 0x80), -1);
    EXPECT_EQ(g_ntfs_errno, kErrNoSpace);
}

// A disk image of `sectors` sectors filled with a byte pattern, as disk 0.
class PatternDisk : public testing::Test {
protected:
    void SetUp() override {
        path_ = uniqueTempName("ntfswrite-pattern");
        original_.resize(8 * 512);
        // 13 is odd, so 256 bytes in a row all differ and data written a few bytes off shows in
        // the comparison.
        for (std::size_t i = 0; i < original_.size(); ++i) original_[i] = static_cast<std::uint8_t>(i * 13 + 5);
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the image set opens it.
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(original_.data()), 4096);
        platform::UseDiskImages(path_);
        disk_ = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        ASSERT_TRUE(disk_.valid());
    }
    void TearDown() override {
        disk_.close();
        // The image set holds the file open while it lists it, and Windows
        // deletes no open file.
        platform::UseDiskImages("");
        std::error_code error;
        std::filesystem::remove(path_, error);
    }
    Bytes onDisk() const { return fileBytes(path_); }

    std::string path_;
    Bytes original_;
    platform::DeviceHandle disk_;
};

TEST_F(PatternDisk, WritesChangeOnlyTheirOwnBytes) {
    // Positions count from the partition, so 9 at partition 1024 is byte 1033 of the disk. The
    // 1500 bytes from 700 end at 2199: parts of sectors 1 and 4 with sectors 2 and 3 whole between
    // them. The partial sectors must keep their other bytes, which takes a read before the write.
    const struct {
        const char* what;
        std::int64_t partition, pos, count;
    } cases[] = {
        {"three bytes inside a sector", 0, 100, 3}, {"across a sector boundary", 0, 510, 4},
        {"whole sectors", 0, 1024, 1024},           {"from inside one sector to inside another", 0, 700, 1500},
        {"at a partition offset", 1024, 9, 20},     {"the last bytes of the disk", 0, 4090, 6},
    };
    // The writes add up here from case to case, as they do in the file, so the whole image can be
    // compared each time.
    Bytes expected = original_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data(static_cast<std::size_t>(c.count));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA0 ^ i);
        EXPECT_EQ(ntfs_pwrite(&disk_, c.pos, c.count, data.data(), c.partition), c.count);
        std::copy(data.begin(), data.end(), expected.begin() + c.partition + c.pos);
        EXPECT_TRUE(onDisk() == expected);
        Bytes back(data.size());
        EXPECT_EQ(ntfs_pread(&disk_, c.pos, c.count, back.data(), c.partition), c.count);
        EXPECT_EQ(back, data);
    }
    const Bytes tail(10, 0x77);
    // Six of the ten bytes would still fit on the disk, but the call writes none of them and
    // returns 0.
    EXPECT_EQ(ntfs_pwrite(&disk_, 4090, 10, tail.data(), 0), 0) << "the sector past the disk cannot be read first";
    EXPECT_TRUE(onDisk() == expected);
    EXPECT_EQ(ntfs_pwrite(&disk_, -1, 1, tail.data(), 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrInvalid);
    EXPECT_EQ(ntfs_pwrite(&disk_, 0, 0, tail.data(), 0), 0);
}

// An MFT record of 1024 bytes with one attribute and the end marker.
Bytes oneAttributeRecord() {
    Bytes m(1024, 0);
    layoutEmptyRecord(m, 30, true);
    return m;
}

TEST(NtfsLibRecords, UpdateSequenceIsAppliedForTheWriteAndPutBack) {
    Bytes m = oneAttributeRecord();
    // These words end the two 512-byte strides, where the sequence number goes for the write, so
    // they are the bytes that must come back.
    platform::putLe16(m, 510, 0x1234);
    platform::putLe16(m, 1022, 0x5678);
    const Bytes before = m;
    for (std::uint16_t usn : {std::uint16_t{1}, std::uint16_t{0xFFFE}}) {
        m = before;
        platform::putLe16(m, 0x30, usn);
        ASSERT_EQ(ntfs_mst_pre_write_fixup(m), 0);
        // The number goes up by one for each write. After 0xFFFE it starts again at 1, which
        // leaves out 0xFFFF and 0.
        const std::uint16_t next = usn == 0xFFFE ? 1 : usn + 1;
        EXPECT_EQ(*platform::le16(m, 0x30), next);
        EXPECT_EQ(*platform::le16(m, 510), next);
        EXPECT_EQ(*platform::le16(m, 1022), next);
        ntfs_mst_post_write_fixup(m);
        EXPECT_EQ(*platform::le16(m, 510), 0x1234);
        EXPECT_EQ(*platform::le16(m, 1022), 0x5678);
        Bytes read = m;
        ASSERT_EQ(ntfs_mst_pre_write_fixup(read), 0);
        EXPECT_EQ(ntfs_mst_post_read_fixup(read), 0) << "what is written reads back";
    }
    platform::putLe32(m, 0, 0x44414142);  // "BAAD"
    EXPECT_EQ(ntfs_mst_pre_write_fixup(m), -1);
    EXPECT_EQ(g_ntfs_errno, kErrInvalid);
}

TEST(NtfsLibRecords, EmptyRecordsAreLaidOutForTheirVersion) {
    // The array has one word for the number and one for each 512 bytes: 3 for 1024 and 9 for 4096.
    // The attributes follow it at the next multiple of 8: 48 + 2 * 9 = 66 becomes 72, while 42 + 2
    // * 3 = 48 fits as it is.
    const struct {
        std::size_t size;
        std::uint8_t major, minor;
        std::uint16_t usaOffset, usaCount, attrs;
    } cases[] = {{1024, 3, 1, 48, 3, 56}, {1024, 3, 0, 42, 3, 48}, {4096, 3, 1, 48, 9, 72}, {4096, 1, 2, 42, 9, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, version " + std::to_string(c.major) + "." +
                     std::to_string(c.minor));
        ntfs_volume vol;
        vol.major_ver = c.major;
        vol.minor_ver = c.minor;
        Bytes m(c.size, 0xEE);
        ASSERT_EQ(ntfs_mft_record_layout(&vol, 77, m), 0);
        EXPECT_EQ(*platform::le32(m, 0), 0x454C4946u);
        EXPECT_EQ(*platform::le16(m, mrec::kUsaOffset), c.usaOffset);
        EXPECT_EQ(*platform::le16(m, mrec::kUsaCount), c.usaCount);
        EXPECT_EQ(*platform::le16(m, mrec::kSequenceNumber), 1);
        EXPECT_EQ(*platform::le16(m, mrec::kAttrsOffset), c.attrs);
        EXPECT_EQ(*platform::le32(m, mrec::kBytesInUse), c.attrs + 8u);
        EXPECT_EQ(*platform::le32(m, mrec::kBytesAllocated), c.size);
        EXPECT_EQ(*platform::le32(m, c.attrs), 0xFFFFFFFFu);
        // Only the longer header has a field for the record number. In the shorter one the same
        // bytes belong to the update sequence array and are 0 here.
        EXPECT_EQ(*platform::le32(m, mrec::kRecordNumber), c.usaOffset == 48 ? 77u : 0u);
        EXPECT_EQ(*platform::le16(m, mrec::kFlags), 0) << "not in use until allocated";
    }
    ntfs_volume vol;
    vol.major_ver = 3;
    vol.minor_ver = 1;
    Bytes m(1024);
    // This is 2^32, the first number that the 32-bit field cannot hold.
    EXPECT_EQ(ntfs_mft_record_layout(&vol, 0x1'0000'0000ULL, m), -1);
    EXPECT_EQ(g_ntfs_errno, kErrRange);
}

TEST(NtfsLibRecords, ListEntriesAreRoundedToEightBytes) {
    EXPECT_EQ(attributeListEntryBytes(0), 32);
    EXPECT_EQ(attributeListEntryBytes(2), 40);
    EXPECT_EQ(attributeListEntryBytes(4), 40);
    Bytes entry(40, 0xEE);
    // An entry for a name of two units fills the 40 bytes exactly; the 0xEE put there first would
    // show at the last byte if the rest after the name were not cleared.
    ASSERT_TRUE(encodeAttributeListEntry(entry, attr::kData, u"ab", 100, makeReference(70, 3), 9));
    const auto decoded = AttributeListWalker(entry).next();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, attr::kData);
    EXPECT_EQ(decoded->length, 40);
    EXPECT_EQ(decoded->lowestVcn, 100u);
    EXPECT_EQ(decoded->reference, makeReference(70, 3));
    EXPECT_EQ(decoded->instance, 9);
    EXPECT_EQ(utf16FromBytes(decoded->name), u"ab");
    EXPECT_EQ(entry[39], 0) << "zero-filled past the name";
}

TEST(NtfsLibRecords, AddedRecordsTakeTheirGeometry) {
    WritableCopy copy(writeFixture("w4096.img"));
    ASSERT_TRUE(copy.vol());
    ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), inodeOf("w4096", "/host.txt"), 0);
    ASSERT_TRUE(ni);
    const Bytes ten(10, 0x5A);
    // What comes back is the new attribute's offset in ni->mrec, or a negative number. The 24-byte
    // header and 8 bytes of name put the value at 32, and 32 + 10 is rounded up to a length of 48.
    const int resident = ntfs_resident_attr_record_add(ni.get(), attr::kData, u"name", ten, 10, 0, 0);
    ASSERT_GE(resident, 0) << why();
    EXPECT_EQ(*platform::le16(ni->mrec, resident + afield::kValueOffset), 32);
    EXPECT_EQ(*platform::le32(ni->mrec, resident + afield::kLength), 48u);
    // Type and name together must be new in the inode, so the same call fails the second time.
    EXPECT_EQ(ntfs_resident_attr_record_add(ni.get(), attr::kData, u"name", ten, 10, 0, 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrExists);
    // Lengths without the name, for the 10 bytes of mapping pairs asked for: 64 + 10 is rounded up
    // to 80. A sparse attribute has 8 header bytes more. The names take 10 and 12 bytes, both
    // rounded up to 16, so "plain" has its pairs at 80 and a length of 96.
    const struct {
        const char* name;
        std::uint16_t flags;
        std::uint32_t length, pairsAt;
    } cases[] = {{"plain", 0, 80, 64}, {"sparse", attr::kSparse, 88, 72}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string name(c.name, c.name + std::strlen(c.name));
        const int a = ntfs_non_resident_attr_record_add(ni.get(), attr::kBitmap, name, 0, 10, c.flags, 0);
        ASSERT_GE(a, 0) << why();
        EXPECT_EQ(*platform::le32(ni->mrec, a + afield::kLength), c.length + roundUp8(2 * name.size()));
        EXPECT_EQ(*platform::le16(ni->mrec, a + afield::kMappingPairsOffset), c.pairsAt + roundUp8(2 * name.size()));
        // No cluster is mapped yet, so the highest VCN is one below the lowest, 0.
        EXPECT_EQ(static_cast<std::int64_t>(*platform::le64(ni->mrec, a + afield::kHighestVcn)), -1);
    }
    EXPECT_EQ(ntfs_resident_attr_record_add(ni.get(), attr::kIndexAllocation, {}, ten, 10, 0, 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrNotPermitted);
    EXPECT_EQ(ntfs_non_resident_attr_record_add(ni.get(), attr::kFileName, {}, 0, 8, 0, 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrNotPermitted) << "$AttrDef keeps $FILE_NAME resident";
}

TEST(NtfsLibRecords, SizesAreCheckedAgainstTheAttributeDefinitions) {
    WritableCopy copy(writeFixture("w4096.img"));
    ntfs_volume* vol = copy.vol();
    ASSERT_TRUE(vol);
    // 0x40000 is the largest size allowed, so the limit itself passes and one byte more does not.
    EXPECT_EQ(ntfs_attr_size_bounds_check(vol, attr::kAttributeList, 0x40000), 0);
    EXPECT_EQ(ntfs_attr_size_bounds_check(vol, attr::kAttributeList, 0x40001), -1);
    EXPECT_EQ(g_ntfs_errno, kErrRange);
    EXPECT_EQ(ntfs_attr_size_bounds_check(vol, attr::kStandardInformation, 10), -1) << "below its minimum";
    EXPECT_EQ(g_ntfs_errno, kErrRange);
    EXPECT_EQ(ntfs_attr_size_bounds_check(vol, attr::kData, -1), -1);
    EXPECT_EQ(g_ntfs_errno, kErrInvalid);
    EXPECT_EQ(ntfs_attr_size_bounds_check(vol, 0x1234, 1), -1);
    EXPECT_EQ(g_ntfs_errno, kErrNotFound);
    EXPECT_EQ(ntfs_attr_can_be_resident(vol, attr::kIndexAllocation), -1);
    EXPECT_EQ(ntfs_attr_can_be_non_resident(vol, attr::kData), 0);
}

TEST(NtfsLibRecords, NothingIsWrittenOutsideTheVolume) {
    WritableCopy copy(writeFixture("w4096.img"));
    ntfs_volume* vol = copy.vol();
    ASSERT_TRUE(vol);
    const Bytes before = fileBytes(copy.path());
    const Bytes data(4096, 0x66);
    // Clusters are numbered from 0, so nr_clusters is the first number past the end.
    const runlist outside{{0, vol->nr_clusters, 1}, {1, LCN_ENOENT, 0}};
    fslog::ClearErrorLog();
    EXPECT_EQ(ntfs_rl_pwrite(vol, outside, 0, 4096, data.data(), 0), -1);
    EXPECT_EQ(g_ntfs_errno, kErrIo);
    EXPECT_NE(fslog::ErrorLogText().find("outside the volume"), std::string::npos);
    EXPECT_EQ(ntfs_bitmap_set_run(vol->lcnbmp_na.get(), vol->lcnbmp_na->data_size * 8, 1, 0), -1)
        << "a bit past the bitmap";
    EXPECT_EQ(g_ntfs_errno, kErrIo);
    const runlist hole{{0, LCN_HOLE, 1}, {1, LCN_ENOENT, 0}};
    EXPECT_EQ(ntfs_rl_pwrite(vol, hole, 0, 4096, data.data(), 0), -1) << "data cannot go into a hole";
    // Unmounting writes back what is dirty, so the comparison also catches a change held back
    // until then.
    copy.unmount();
    EXPECT_TRUE(fileBytes(copy.path()) == before);
}

}  // namespace
