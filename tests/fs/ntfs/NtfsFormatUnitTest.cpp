// The format's pieces on their own: geometry checks, cluster layout, extents,
// collation, security data and the boot sector; and requests it must refuse
// without writing a byte.
#include <gtest/gtest.h>

#include <fstream>

#include "NtfsFormatTestSupport.h"
#include "NtfsLibWriteTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsFormatState.h"
#include "fs/ntfs/NtfsLibIndex.h"
#include "platform/DiskImages.h"

namespace {

using namespace ntfs;
using ntfsformattest::fixedRequest;
using ntfsformattest::formatImage;
using ntfsformattest::makeBlankImage;
using ntfsformattest::ScratchDir;

// A state with its volume record, as the driver prepares it.
NtfsFormatState stateFor(std::uint32_t clusterSize = 0) {
    NtfsFormatState st;
    st.fmt_volume = std::make_unique<ntfs_volume>();
    st.vol()->major_ver = 3;
    st.vol()->minor_ver = 1;
    // Zero leaves the choice to ntfs_fmt_check_geometry, which stores the size it picks in this
    // same field.
    st.vol()->cluster_size = clusterSize;
    return st;
}

// Runs the planning steps up to the boot area without any device. The geometry check goes first,
// as it settles the cluster size and count that the layout is built on. A step reports success as
// 1; a failed one is recorded and the remaining steps still run.
NtfsFormatState plannedState(std::uint64_t sectors, std::uint32_t clusterSize = 0) {
    NtfsFormatState st = stateFor(clusterSize);
    EXPECT_EQ(ntfs_fmt_check_geometry(st, 0, 512, static_cast<std::int64_t>(sectors)), 1) << fslog::ErrorLogText();
    EXPECT_EQ(ntfs_fmt_plan_bitmaps(st), 1);
    EXPECT_EQ(ntfs_fmt_plan_mft(st, sectors), 1);
    EXPECT_EQ(ntfs_fmt_plan_logfile(st), 1);
    EXPECT_EQ(ntfs_fmt_plan_boot(st), 1);
    return st;
}

// One call of the geometry check. With a message, the call must fail and log text containing it;
// without one, the cluster field is the size the check must settle on.
struct GeometryCase {
    std::uint32_t sectorBytes;
    std::int64_t sectors;
    std::uint32_t clusterSize;
    std::int64_t start;
    std::uint64_t heads;
    const char* message;  // nullptr: accepted
    std::uint32_t cluster;
};

TEST(NtfsFormatGeometry, ChecksEachLimitAndChoosesTheCluster) {
    constexpr std::int64_t kMiB = 1 << 20;
    // Several rows sit on either side of a limit. 2049 sectors pass and 2048 do not, since one
    // sector at the end is set aside and 1 MiB must remain. At 20 TiB, 4096-byte clusters would
    // number 5,368,709,120, more than 32 bits can count, so 8192 is chosen. A cluster of 131072 is
    // 256 sectors of 512 and breaks the limit of 128, but just 32 sectors of 4096, where the limit
    // of 65536 bytes applies instead.
    const GeometryCase cases[] = {
        {255, 1 << 20, 0, 0, 255, "The sector size is invalid", 0},
        {4097, 1 << 20, 0, 0, 255, "The sector size is invalid", 0},
        {256, 1 << 20, 0, 0, 255, nullptr, 4096},
        {4096, 1 << 20, 0, 0, 255, nullptr, 4096},
        {512, kMiB / 512 + 1, 0, 0, 255, nullptr, 4096},
        {512, kMiB / 512, 0, 0, 255, "Minimum NTFS volume size is 7MB", 0},
        {512, 100 * (kMiB * 1024 / 512), 0, 0, 255, nullptr, 4096},
        {512, 20 * (kMiB * 1024 * 1024 / 512), 0, 0, 255, nullptr, 8192},
        {512, 1 << 20, 3000, 0, 255, "It must be a power of two", 0},
        {512, 1 << 20, 256, 0, 255, "equal to, or larger than", 0},
        {512, 1 << 20, 131072, 0, 255, "128 times", 0},
        {4096, 1 << 20, 131072, 0, 255, "maximum cluster size is 65536", 0},
        {512, 1 << 20, 0, std::int64_t{1} << 32, 255, "Invalid partition start sector", 0},
        {512, 1 << 20, 0, -1, 255, "start sector specified < 0", 0},
        {512, 1 << 20, 0, 0, 65536, "Invalid number of heads", 0},
        {512, -1, 0, 0, 255, "Couldn't determine the size", 0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectorBytes << " x " << c.sectors << ", cluster " << c.clusterSize);
        // Otherwise a message left by an earlier row could satisfy this row's search.
        fslog::ClearErrorLog();
        NtfsFormatState st = stateFor(c.clusterSize);
        st.request.heads = c.heads;
        const int result = ntfs_fmt_check_geometry(st, c.start, c.sectorBytes, c.sectors);
        if (c.message == nullptr) {
            EXPECT_EQ(result, 1) << fslog::ErrorLogText();
            EXPECT_EQ(st.vol()->cluster_size, c.cluster);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_NE(fslog::ErrorLogText().find(c.message), std::string::npos) << fslog::ErrorLogText();
        }
    }
}

TEST(NtfsFormatLayout, OneGibibytePartitionPlacesTheSystemData) {
    const NtfsFormatState st = plannedState(2097152);
    // The last sector is kept out of the clusters: 2097151 / 8 gives 262143 whole ones.
    EXPECT_EQ(st.vol()->nr_clusters, 262143);
    EXPECT_EQ(st.fmt_rl_boot[0].lcn, 0);
    // The boot area takes 8192 bytes, which is 2 clusters here and 16 in the 512-byte test below.
    EXPECT_EQ(st.fmt_rl_boot[0].length, 2);
    EXPECT_EQ(st.fmt_rl_mft_bitmap[0].lcn, 2);
    // Byte 16384 in both layouts: 4 * 4096 here, 32 * 512 with small clusters. The gap after the
    // MFT bitmap stays free.
    EXPECT_EQ(st.fmt_mft_lcn, 4);
    EXPECT_EQ(st.fmt_rl_mft[0].length, 7);
    // 27 records of 1024 bytes; the 7 clusters reserved for them hold 28672.
    EXPECT_EQ(st.fmt_mft_size, 27648);
    // The mirror lies at the middle of the volume, and the log file starts in the cluster right
    // after it.
    EXPECT_EQ(st.fmt_mftmirr_lcn, 131072);
    EXPECT_EQ(st.fmt_logfile_lcn, 131073);
    EXPECT_EQ(st.fmt_logfile_size, 64 << 20);
    // One bit per cluster: 262143 bits round up to 32768 bytes.
    EXPECT_EQ(st.fmt_lcn_bitmap_size, 32768);
    std::vector<std::uint8_t> bits(1);
    // The second number is the first cluster and the third the count. The lowest bit stands for
    // the first cluster.
    ntfs_fmt_bitmap_from_extents(st, bits, 0, 8);
    EXPECT_EQ(bits[0], 0xF7);  // boot 0-1, MFT bitmap 2, MFT from 4; cluster 3 free
    // Clusters run from 0 to 262142, so the last bit of this byte has no cluster behind it. It is
    // set so that it does not look free.
    ntfs_fmt_bitmap_from_extents(st, bits, 262136, 8);
    EXPECT_EQ(bits[0], 0x80);  // the padding cluster 262,143
}

TEST(NtfsFormatLayout, SmallClustersMoveTheMftPastTheBootArea) {
    const NtfsFormatState st = plannedState(2097152, 512);
    EXPECT_EQ(st.fmt_rl_boot[0].length, 16);
    EXPECT_EQ(st.fmt_rl_mft_bitmap[0].lcn, 16);
    EXPECT_EQ(st.fmt_mft_lcn, 32);
}

TEST(NtfsFormatLayout, LogFileSizeFollowsTheVolume) {
    struct Case {
        std::uint64_t sectors;
        std::int32_t logfile;
    };
    // The extra sector in these counts is the one set aside at the end, so the sizes compared are
    // exact: 3 MiB gets a 512 KiB log, 4 MiB gets 1 MiB and 200 MiB gets 2 MiB. A single 4096-byte
    // cluster beyond 200 MiB moves the log to 64 MiB.
    const Case cases[] = {{3145728 / 512 + 1, 524288},
                          {209715200 / 512 + 1, 2097152},
                          {(209715200 + 4096) / 512 + 1, 64 << 20},
                          {8193, 1 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        EXPECT_EQ(plannedState(c.sectors).fmt_logfile_size, c.logfile);
    }
}

TEST(NtfsFormatLayout, ExtentsMergeOverlapAndRelease) {
    NtfsFormatState st = stateFor();
    EXPECT_EQ(ntfs_fmt_extent_add(st, 5, 5), 1);
    // Clusters 5-9 and 10-14 touch, so they become one extent of 10.
    EXPECT_EQ(ntfs_fmt_extent_add(st, 10, 5), 1);
    ASSERT_EQ(st.fmt_used_extents.size(), 1u);
    EXPECT_EQ(st.fmt_used_extents[0].count, 10);
    // 12-15 overlaps the extent 5-14 and is refused.
    EXPECT_EQ(ntfs_fmt_extent_add(st, 12, 4), 0);
    NtfsFormatState released = stateFor();
    ntfs_fmt_extent_add(released, 5, 10);
    // Releasing 7-8 from the middle of 5-14 splits it into 5-6 and 9-14.
    EXPECT_EQ(ntfs_fmt_extent_release(released, 7, 2), 1);
    ASSERT_EQ(released.fmt_used_extents.size(), 2u);
    EXPECT_EQ(released.fmt_used_extents[0].first, 5);
    EXPECT_EQ(released.fmt_used_extents[0].count, 2);
    EXPECT_EQ(released.fmt_used_extents[1].first, 9);
    EXPECT_EQ(released.fmt_used_extents[1].count, 6);
}

TEST(NtfsFormatLayout, AllocationThatCannotBeMetTakesNothing) {
    NtfsFormatState st = plannedState(4096);
    // 64 bytes cover 512 clusters, which is the whole volume: 4095 / 8 gives 511, plus the padding
    // bit.
    std::vector<std::uint8_t> bitmap(64), after(64);
    ntfs_fmt_bitmap_from_extents(st, bitmap, 0, 512);
    // The system areas already occupy some clusters, so a request for all of them can not be met.
    // Equal bitmaps before and after show that no partial allocation was left behind.
    EXPECT_FALSE(ntfs_fmt_alloc_clusters(st, st.vol()->nr_clusters));
    ntfs_fmt_bitmap_from_extents(st, after, 0, 512);
    EXPECT_EQ(bitmap, after);
    const auto taken = ntfs_fmt_alloc_clusters(st, 3);
    ASSERT_TRUE(taken);
    // The runlist ends in a terminator whose vcn is the number of clusters allocated.
    EXPECT_EQ(taken->back().vcn, 3);
}

TEST(NtfsFormatCollation, OrdersNamesAndRefusesMissingOnes) {
    std::vector<std::uint16_t> table(kDefaultUpcaseEntries);
    ntfs_upcase_table_build(table);
    struct Case {
        std::u16string a, b;
        bool ic;
        int order;
    };
    // Even with ic false, names are compared in upper case first: "ab" sorts before "AC" although
    // 'a' is greater than 'A'. Case then breaks a tie at the first differing character, so "Ab"
    // comes before "aB". With ic true, '$' (0x24) sorts before '.' (0x2E).
    const Case cases[] = {{u"aB", u"ab", false, -1},   {u"Ab", u"aB", false, -1}, {u"ab", u"ab", false, 0},
                          {u"a", u"ab", false, -1},    {u"ab", u"AC", false, -1}, {u"$MFT", u"$AttrDef", true, 1},
                          {u"$Volume", u".", true, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ntfs_names_collate(c.a.data(), c.a.size(), c.b.data(), c.b.size(), c.ic, table), c.order)
            << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
    EXPECT_EQ(ntfs_names_collate(nullptr, 0, u"a", 1, false, table), kCollateError);
    // A missing upcase table is an error even for equal names, so a caller can tell it from a
    // result of 0.
    EXPECT_EQ(ntfs_names_collate(u"a", 1, u"a", 1, true, {}), kCollateError);
    EXPECT_NE(fslog::ErrorLogText().find("ntfs_names_collate received NULL pointer!"), std::string::npos);
}

TEST(NtfsFormatCollation, ViewKeysCompareByRule) {
    // Little-endian 1 and 256. Compared byte by byte they would sort the other way round, so the
    // -1 shows a numeric comparison.
    const std::uint8_t one[4] = {1, 0, 0, 0}, owner[4] = {0, 1, 0, 0};
    EXPECT_EQ(ntfs_fmt_keys_compare(one, owner, 0x10), -1);
    const std::uint8_t h1[8] = {1, 0, 0, 0, 9, 0, 0, 0}, h2[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    // The first words are equal, so the second ones decide: 9 is greater than 2.
    EXPECT_EQ(ntfs_fmt_keys_compare(h1, h2, 0x12), 1);
    // The shorter key is a prefix of the longer one, and the longer one sorts after it.
    EXPECT_EQ(ntfs_fmt_keys_compare(h1, std::span(h1, 4), 0x13), 1);
    // An unknown rule makes any pair equal, even these two different keys.
    EXPECT_EQ(ntfs_fmt_keys_compare(h1, h2, 0x99), 0);
}

TEST(NtfsFormatSecurity, SdsStreamHoldsTwoHashedEntriesAndTheirMirror) {
    const auto sds = ntfs_fmt_build_sds();
    // 262144 + 252: the two entries fill 252 bytes, and their mirror starts 256 KiB after them.
    ASSERT_EQ(sds.size(), 262396u);
    EXPECT_TRUE(std::equal(sds.begin(), sds.begin() + 252, sds.begin() + 262144));
    // An entry starts with its hash, followed by its security id. The second entry begins at byte
    // 128, and the ids count up from 0x100.
    EXPECT_EQ(*platform::le32(sds, 0), 0xF80312F0u);
    EXPECT_EQ(*platform::le32(sds, 4), 0x100u);
    EXPECT_EQ(*platform::le32(sds, 128), 0x00B32451u);
    EXPECT_EQ(*platform::le32(sds, 132), 0x101u);
    EXPECT_EQ(ntfs_fmt_root_sd().size(), 4140u);
    EXPECT_EQ(ntfs_fmt_system_file_sd(4).size(), 100u);
    EXPECT_TRUE(ntfs_fmt_system_file_sd(-1).empty());
}

TEST(NtfsFormatBoot, BootSectorEncodesRecordAndBlockSizes) {
    struct Case {
        std::uint32_t cluster;
        std::uint8_t perCluster, record, block;
    };
    // A record smaller than a cluster is stored as a negative power of two: 0xF6 is -10, so 2^10 =
    // 1024 bytes. With 512-byte clusters the plain count fits: 2 clusters per record and 8 per
    // 4096-byte index block.
    for (const Case& c : {Case{4096, 8, 0xF6, 0x01}, Case{512, 1, 0x02, 0x08}}) {
        NtfsFormatState st = plannedState(2097152, c.cluster);
        st.request.sectors_per_track = 63;
        ASSERT_EQ(ntfs_fmt_build_boot(st, 2097152, 512), 1) << fslog::ErrorLogText();
        EXPECT_EQ(st.boot[0x0D], c.perCluster);
        EXPECT_EQ(st.boot[0x40], c.record);
        EXPECT_EQ(st.boot[0x44], c.block);
        // One less than the partition's 2097152 sectors, as the last one lies outside the volume
        // and holds the backup boot sector.
        EXPECT_EQ(*platform::le64(st.boot, 0x28), 2097151u);
        EXPECT_EQ(st.boot[0x1FE], 0x55);
    }
}

TEST(NtfsFormatUsn, DecrementWrapsBelowOne) {
    std::vector<std::uint8_t> record(1024, 0);
    // Bytes 4-5 of a record give the offset of its update sequence array, whose first word is the
    // number being decremented.
    record[4] = 48;
    // 0 and 0xFFFF are skipped: both 1 and 0 step to 0xFFFE.
    for (const auto& [from, to] : {std::pair{5, 4}, std::pair{1, 0xFFFE}, std::pair{0, 0xFFFE}}) {
        platform::putLe16(record, 48, static_cast<std::uint16_t>(from));
        ASSERT_EQ(fmt_ntfs_mft_usn_dec(record), 0);
        EXPECT_EQ(*platform::le16(record, 48), to);
    }
    EXPECT_EQ(fmt_ntfs_mft_usn_dec({}), -1);
}

// A runlist write pads its last sector with zeros from a copy, never from
// past the caller's data, and a hole is reported written without a write.
TEST(NtfsFormatWrite, RunlistWriteRoundsUpToWholeSectors) {
    ScratchDir dir;
    const std::string image = dir.file("runs.img");
    makeBlankImage(image, 4 << 20);
    platform::UseDiskImages(image);
    platform::DeviceHandle disk =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    ASSERT_TRUE(disk.valid());
    NtfsFormatState st = stateFor(4096);
    st.request.dev = &disk;
    st.vol()->dev = st.request.dev;  // the format writes through its volume's device
    const std::vector<std::uint8_t> data(262396, 0xA5);
    // A run is vcn, lcn and length, ended by LCN_ENOENT. 65 clusters hold 266240 bytes, enough for
    // the data.
    const runlist rl{{0, 10, 65}, {65, LCN_ENOENT, 0}};
    // 262396 bytes reach into a 513th sector, and 513 * 512 = 262656 is returned. The hole below
    // returns the unrounded size, as no sector is written for it.
    EXPECT_EQ(ntfs_fmt_runlist_write(st, rl, data, 262396, FmtWriteMode::Data), 262656);
    const runlist hole{{0, LCN_HOLE, 65}, {65, LCN_ENOENT, 0}};
    EXPECT_EQ(ntfs_fmt_runlist_write(st, hole, data, 262396, FmtWriteMode::Data), 262396);
    // Closed before the image is read as a file and before ScratchDir removes its folder.
    disk.close();
    const auto bytes = ntfsformattest::imageBytes(image);
    const std::size_t at = 10 * 4096;
    EXPECT_EQ(bytes[at + 262395], 0xA5);
    EXPECT_EQ(bytes[at + 262396], 0);
}

// A change that spoils an otherwise valid request, and part of the text the refusal must log. The
// name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct RefusedCase {
    const char* name;
    void (*adjust)(NtfsFormatRequest&);
    const char* message;
};

// NoRoomForSystemFiles passes the size limit with its 2049 sectors, but 1 MiB in clusters of 65536
// bytes leaves 16 clusters. Label129 is one character over the length accepted in
// LabelOf128CharactersIsKept.
const RefusedCase kRefused[] = {
    {"SectorSize", [](NtfsFormatRequest& r) { r.bytes_per_sector = 4097; }, "The sector size is invalid"},
    {"TooSmall", [](NtfsFormatRequest& r) { r.sectors = 2048; }, "Device is too small"},
    {"Cluster", [](NtfsFormatRequest& r) { r.cluster_size = 3000; }, "power of two"},
    {"Heads", [](NtfsFormatRequest& r) { r.heads = 65536; }, "Invalid number of heads"},
    {"SectorsPerTrack", [](NtfsFormatRequest& r) { r.sectors_per_track = 70000; }, "sectors per track"},
    {"Start", [](NtfsFormatRequest& r) { r.start_sector = std::int64_t{1} << 32; }, "partition start sector"},
    {"Compression", [](NtfsFormatRequest& r) { r.cluster_size = 65536, r.enable_compression = true; },
     "cannot use compression"},
    {"NoRoomForSystemFiles", [](NtfsFormatRequest& r) { r.sectors = 2049, r.cluster_size = 65536; },
     "too small to hold the NTFS system files"},
    {"Label256", [](NtfsFormatRequest& r) { r.label = std::string(256, 'L'); }, "label is too long"},
    {"Label129", [](NtfsFormatRequest& r) { r.label = std::string(129, 'L'); }, "label is too long"},
    {"LabelNotText", [](NtfsFormatRequest& r) { r.label = "\xff\xfe"; }, "label is not valid text"},
};

class RefusedFormat : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFormat, WritesNothing) {
    ScratchDir dir;
    const std::string image = dir.file("refused.img");
    makeBlankImage(image, 8 << 20);
    {
        std::fstream keep(image, std::ios::binary | std::ios::in | std::ios::out);
        // A marker where the boot sector would go, so that even zeros written there would change
        // the image.
        keep.write("keep", 4);
    }
    const auto before = ntfsformattest::imageBytes(image);
    fslog::ClearErrorLog();
    // This request is valid as it stands, so the refusal comes from the adjustment.
    NtfsFormatRequest request = fixedRequest((8 << 20) / 512, 512, 0, "");
    GetParam().adjust(request);
    EXPECT_NE(formatImage(image, request), NtfsError::None);
    EXPECT_NE(fslog::ErrorLogText().find(GetParam().message), std::string::npos) << fslog::ErrorLogText();
    EXPECT_TRUE(ntfsformattest::imageBytes(image) == before);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedFormat, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NtfsFormat, LabelOf128CharactersIsKept) {
    // ntfslabel and ntfsfix judge the volume independently of the library that wrote it.
    if (!ntfswritetest::toolsAvailable()) GTEST_SKIP() << "the independent tools run only natively";
    ScratchDir dir;
    const std::string image = dir.file("label.img");
    makeBlankImage(image, 8 << 20);
    const std::string label(128, 'x');
    ASSERT_EQ(formatImage(image, fixedRequest((8 << 20) / 512, 512, 0, label)), NtfsError::None)
        << fslog::ErrorLogText();
    EXPECT_EQ(ntfswritetest::runTool("ntfslabel '" + image + "'").output, label + "\n");
    // With -n, ntfsfix changes nothing and reports its verdict in the exit status.
    EXPECT_EQ(ntfswritetest::runTool("ntfsfix -n '" + image + "'").status, 0);
}

}  // namespace

namespace {

TEST(NtfsFormat, SmallestVolumeIsAccepted) {
    if (!ntfswritetest::toolsAvailable()) GTEST_SKIP() << "the independent tools run only natively";
    // 0 lets the format choose the cluster size; 512 gives the most clusters the same 2049 sectors
    // can have.
    for (const std::uint32_t cluster : {0u, 512u}) {
        ScratchDir dir;
        const std::string image = dir.file("small.img");
        makeBlankImage(image, 2049 * 512);
        ASSERT_EQ(formatImage(image, fixedRequest(2049, 512, cluster, "Tiny")), NtfsError::None)
            << fslog::ErrorLogText();
        const auto fix = ntfswritetest::runTool("ntfsfix -n '" + image + "'");
        EXPECT_EQ(fix.status, 0) << fix.output;
        EXPECT_EQ(ntfswritetest::runTool("fsstat '" + image + "'").status, 0);
    }
}

}  // namespace
