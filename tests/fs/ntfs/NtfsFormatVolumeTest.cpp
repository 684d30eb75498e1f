// Whole formats of blank images, judged by ntfs-3g's tools, The Sleuth Kit
// and the library's own mount.
#include <gtest/gtest.h>

#include "NtfsFormatTestSupport.h"
#include "NtfsLibWriteTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLib.h"
#include "platform/DiskImages.h"

namespace {

using ntfsformattest::fixedRequest;
using ntfsformattest::formatImage;
using ntfsformattest::makeBlankImage;
using ntfsformattest::ScratchDir;
using ntfswritetest::runTool;

// Formats blank image files with several mixes of sector size, cluster size, label and root
// options, then judges the results through command-line tools, the library's own mount and raw
// bytes. A table row flows through fixedRequest and formatImage into three checks that share one
// image on disk. The copy check must come last, because it adds payload.bin to the root, whose
// listing expectToolsAccept compares name by name. Two further tests read the image bytes
// directly, for the mirror and for repeatable output.
struct VolumeCase {
    const char* name;
    std::uint32_t sectorBytes;
    std::uint32_t clusterSize;
    const char* label;
    std::uint32_t expectedCluster;
    bool rootOptions = false;  // compressed and not content-indexed root
    std::uint64_t imageBytes = 64ull << 20;
};

constexpr std::uint64_t kImageBytes = 64ull << 20;

// A cluster size of 0 leaves the choice to the formatter, and expectedCluster says what it must
// pick. Rows that stop early get the plain root and 64 MiB. The last row is 10,485,760 sectors of
// 512 bytes, so its byte count no longer fits in 32 bits.
const VolumeCase kVolumeCases[] = {
    {"Sector512Default", 512, 0, "", 4096},
    {"Sector512Cluster512Labelled", 512, 512, "Velmaris", 512},
    {"Sector512Cluster64K", 512, 65536, "Archive", 65536},
    {"Sector4096DefaultLabelled", 4096, 0, "Recovered", 4096},
    {"Sector4096Cluster64K", 4096, 65536, "", 65536},
    {"Sector512CompressedRoot", 512, 4096, "Options", 4096, true},
    {"Sector512Default5GiB", 512, 0, "Large", 4096, false, 5ull << 30},
};

// Every tool of the acceptance list opens the volume and finds it sound.
void expectToolsAccept(const std::string& image, const VolumeCase& c) {
    const std::string q = " '" + image + "'";
    const auto info = runTool("ntfsinfo -m" + q);
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Cluster Size: " + std::to_string(c.expectedCluster)), std::string::npos) << info.output;
    const auto ls = runTool("ntfsls -s -a" + q);
    EXPECT_EQ(ls.status, 0) << ls.output;
    // The root's index lists its entries in collation order: upper-cased unit by unit.
    EXPECT_EQ(
        ls.output,
        ".\n..\n$AttrDef\n$BadClus\n$Bitmap\n$Boot\n$Extend\n$LogFile\n$MFT\n$MFTMirr\n$Secure\n$UpCase\n$Volume\n");
    // With -n ntfsfix only reports, so the tools after it still see the bytes the formatter wrote.
    const auto fix = runTool("ntfsfix -n" + q);
    EXPECT_EQ(fix.status, 0) << fix.output;
    const auto resize = runTool("ntfsresize --info --force" + q);
    EXPECT_EQ(resize.status, 0) << resize.output;
    const auto label = runTool("ntfslabel" + q);
    EXPECT_EQ(label.status, 0) << label.output;
    // An empty label still prints its line end, so the unlabelled cases expect a lone newline.
    EXPECT_EQ(label.output, std::string(c.label) + "\n");
    const auto fsstat = runTool("fsstat" + q);
    EXPECT_EQ(fsstat.status, 0) << fsstat.output;
    EXPECT_NE(fsstat.output.find("File System Type: NTFS"), std::string::npos) << fsstat.output;
    const auto fls = runTool("fls" + q);
    EXPECT_EQ(fls.status, 0) << fls.output;
    EXPECT_NE(fls.output.find("$MFTMirr"), std::string::npos) << fls.output;
}

// A file copied in with ntfscp reads back the same with ntfscat.
void expectFileRoundTrip(const ScratchDir& dir, const std::string& image) {
    const std::string source = dir.file("payload.bin");
    // 300,000 bytes take 586 clusters of 512 bytes or 5 of 64 KiB, so the copy needs clusters of
    // its own at either extreme. The asserts stop at the first failed step, as each later command
    // needs what the earlier one made.
    ASSERT_EQ(runTool("head -c 300000 /dev/urandom > '" + source + "'").status, 0);
    const auto cp = runTool("ntfscp -f '" + image + "' '" + source + "' payload.bin");
    ASSERT_EQ(cp.status, 0) << cp.output;
    const auto cat = runTool("ntfscat '" + image + "' payload.bin > '" + dir.file("back.bin") + "'");
    ASSERT_EQ(cat.status, 0) << cat.output;
    EXPECT_EQ(ntfswritetest::fileBytes(source), ntfswritetest::fileBytes(dir.file("back.bin")));
    const auto fix = runTool("ntfsfix -n '" + image + "'");
    EXPECT_EQ(fix.status, 0) << fix.output;
}

// The library mounts the volume from a disk of the sectors it was made for
// and reads every system file's data in full.
void expectLibraryReadsSystemFiles(const std::string& image, const std::string& label, std::uint32_t sectorBytes) {
    // A bare path stands for 512-byte sectors; another size is appended, as in volume.img@4096.
    platform::UseDiskImages(sectorBytes == 512 ? image : image + "@" + std::to_string(sectorBytes));
    platform::DeviceHandle disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    ASSERT_TRUE(disk.valid());
    auto vol = ntfs::ntfs_mount(&disk, 0);
    ASSERT_NE(vol, nullptr) << ntfswritetest::why();
    EXPECT_EQ(vol->major_ver, 3);
    EXPECT_EQ(vol->minor_ver, 1);
    EXPECT_EQ(vol->vol_name, label);
    // Records 16 to 23 are left out; each one listed must open, even if it has no data.
    for (std::uint64_t record : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26}) {
        auto ni = ntfs::ntfs_inode_open(vol.get(), record, 0);
        ASSERT_NE(ni, nullptr) << "record " << record << ": " << ntfswritetest::why();
        auto na = ntfs::ntfs_attr_open(ni.get(), ntfs::attr::kData, {}, 0);
        // Directories such as the root, record 5, have no unnamed data, so a missing or empty
        // attribute passes.
        if (na && na->data_size > 0) {
            std::vector<std::uint8_t> data(static_cast<std::size_t>(na->data_size));
            EXPECT_EQ(ntfs::ntfs_attr_pread(na.get(), 0, na->data_size, data.data(), 0), na->data_size)
                << "record " << record;
        }
        if (na) ntfs::ntfs_attr_close(na);
        EXPECT_EQ(ntfs::ntfs_inode_close(ni, 0), 0);
    }
    ntfs::ntfs_umount(vol, 0);
}

class FormattedVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(FormattedVolume, IsAcceptedByTheToolsAndTheLibrary) {
    if (!ntfswritetest::toolsAvailable()) GTEST_SKIP() << "the independent tools run only natively";
    const VolumeCase& c = GetParam();
    ScratchDir dir;
    const std::string image = dir.file("volume.img");
    makeBlankImage(image, c.imageBytes);
    // The request counts sectors, not bytes: 64 MiB gives 131,072 of 512 bytes or 16,384 of 4,096.
    auto request = fixedRequest(c.imageBytes / c.sectorBytes, c.sectorBytes, c.clusterSize, c.label);
    request.enable_compression = request.disable_indexing = c.rootOptions;
    // A failed format ends the test here, while an assert that fails inside a helper leaves only
    // that helper and the next one still runs.
    ASSERT_EQ(formatImage(image, request), ntfs::NtfsError::None) << fslog::ErrorLogText();
    expectToolsAccept(image, c);
    expectLibraryReadsSystemFiles(image, c.label, c.sectorBytes);
    expectFileRoundTrip(dir, image);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormattedVolume, ::testing::ValuesIn(kVolumeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every record of the MFT (with 64 KiB clusters that is 64 of them) carries a
// valid update sequence, and the mirror holds the very bytes of the first
// records as they stand at the end.
TEST(NtfsFormat, MftRecordsAreProtectedAndMirroredExactly) {
    ScratchDir dir;
    const std::string image = dir.file("mirror.img");
    makeBlankImage(image, kImageBytes);
    ASSERT_EQ(formatImage(image, fixedRequest(kImageBytes / 512, 512, 65536, "Mirror")), ntfs::NtfsError::None)
        << fslog::ErrorLogText();
    const auto bytes = ntfsformattest::imageBytes(image);
    const std::uint64_t cluster = 65536, record = 1024;
    // The boot sector gives both places as cluster numbers, the MFT at 0x30 and the mirror at
    // 0x38. Times 65,536 they become byte offsets, so cluster 4 would be byte 262,144.
    const std::size_t mft = static_cast<std::size_t>(*platform::le64(bytes, 0x30) * cluster);
    const std::size_t mirror = static_cast<std::size_t>(*platform::le64(bytes, 0x38) * cluster);
    // The mirror is compared over a whole cluster, 64 records, in raw form with the update
    // sequences included, so a record rewritten after it was mirrored would show.
    EXPECT_TRUE(std::equal(bytes.begin() + mft, bytes.begin() + mft + cluster, bytes.begin() + mirror));
    for (std::size_t n = 0; n < cluster / record; ++n) {
        // The fixup puts the saved words back at the sector ends in place, so it works on a copy.
        std::vector<std::uint8_t> copy(bytes.begin() + mft + n * record, bytes.begin() + mft + (n + 1) * record);
        EXPECT_EQ(ntfs::ntfs_mst_post_read_fixup(copy), 0) << "record " << n;
        EXPECT_EQ(std::string(copy.begin(), copy.begin() + 4), "FILE") << "record " << n;
    }
}

TEST(NtfsFormat, SameSeedAndClockGiveIdenticalBytes) {
    ScratchDir dir;
    const std::string a = dir.file("a.img"), b = dir.file("b.img");
    for (const auto& path : {a, b}) {
        makeBlankImage(path, kImageBytes);
        // Both formats get the same arguments; only the path differs, and that must leave no trace
        // in the image.
        ASSERT_EQ(formatImage(path, fixedRequest(kImageBytes / 512, 512, 0, "Same")), ntfs::NtfsError::None)
            << fslog::ErrorLogText();
    }
    EXPECT_TRUE(ntfsformattest::imageBytes(a) == ntfsformattest::imageBytes(b));
}

}  // namespace
