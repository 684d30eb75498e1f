// Resizing and moving FAT file systems made by mkfs.fat and mtools: every
// file keeps its bytes (mcopy and sha256sum) and fsck.fat finds the result
// clean; conversions happen only when asked; a read error during the copy
// leaves the old file system as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "FatLibTestSupport.h"
#include "FatMaintTestSupport.h"
#include "format/fat/FatBootSector.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibAccount.h"
#include "fs/fat/FatLibResize.h"
#include "fs/fat/FatLibVolume.h"

namespace {

using namespace fat;
using fatmainttest::TempFolder;
using fatmainttest::WritableDisk;

std::string maintFixture(const std::string& name) { return fatlibtest::fixture("fat-maint", name); }

constexpr std::uint64_t kMiB = 2048;  // sectors

struct ResizeCase {
    const char* image;
    std::uint64_t sectors;  // of the file system before
    std::uint64_t new_start;
    std::uint64_t new_sectors;
    FatResizeKind kind;
    FatType expected;
    bool copies = true;  // clusters must move (a grow whose data area stays moves none)
};

std::ostream& operator<<(std::ostream& out, const ResizeCase& c) {
    return out << c.image << " to " << c.new_sectors << " at " << c.new_start << " as " << static_cast<int>(c.kind);
}

struct Resized {
    FatError answer = FatError::None;
    int status = 0;
    std::uint64_t copied = 0;
};

Resized resize(const std::string& image, std::uint64_t sectors, std::uint64_t new_start, std::uint64_t new_sectors,
               FatResizeKind kind) {
    WritableDisk disk(image, 512);
    std::atomic<std::uint64_t> done{0}, copied{0};
    FatProgressTimer timer;
    FatResizeProgress progress{&done, &copied, &timer};
    Resized r;
    fslog::ClearErrorLog();
    r.answer = fat_resize_partition(disk.device, disk.handle, 0, sectors, sectors - 1, new_start, new_sectors,
                                    new_start + new_sectors - 1, 512, progress, &r.status, kind);
    r.copied = copied.load();
    EXPECT_EQ(done.load(), r.copied);
    return r;
}

// Our own check of the file system on [start, start + sectors).
FatError checkAt(const std::string& image, std::uint64_t start, std::uint64_t sectors) {
    WritableDisk disk(image, 512);
    return CFatEngine().CheckFileSystem(disk.handle, start, sectors, disk.device.length, 512, nullptr);
}

FatType kindAt(const std::string& image, std::uint64_t start, std::uint64_t sectors) {
    WritableDisk disk(image, 512);
    FatVolumePtr volume = fat_open_volume(disk.range(start, sectors));
    return volume ? volume->info.kind : FatType::Fat12;
}

std::vector<std::uint8_t> sectorBytes(const std::string& path, std::uint64_t sector) {
    std::vector<std::uint8_t> bytes(512);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(sector * 512));
    in.read(reinterpret_cast<char*>(bytes.data()), 512);
    return bytes;
}

std::string labelOf(const std::vector<std::uint8_t>& sector) {
    const auto boot = decodeBootSector(sector);
    return boot ? std::string(boot->extended.volumeLabel.begin(), boot->extended.volumeLabel.end()) : "";
}

// fsck.fat and every file's hash on the file system at [start, start + sectors).
void expectToolsFindItWhole(const TempFolder& folder, const std::string& image, const std::string& fixture,
                            std::uint64_t start, std::uint64_t sectors) {
    if (!fatmainttest::toolsAvailable()) return;
    const std::string fs = folder.file("fs.img");
    ASSERT_TRUE(fatmainttest::sliceImage(image, start, sectors, 512, fs));
    const auto fsck = fatmainttest::runTool("fsck.fat -n '" + fs + "'");
    EXPECT_EQ(fsck->status, 0) << fsck->output;
    const auto hashes = fatmainttest::fileHashes(fs, folder.file("files"));
    ASSERT_TRUE(hashes);
    EXPECT_EQ(*hashes, fatmainttest::fileText(maintFixture(fixture + ".sha256")));
}

const ResizeCase kResizes[] = {
    // Shrinks: the files behind the freed space move in front of the new end.
    {"fat16-files", 64 * kMiB, 0, 33 * kMiB, FatResizeKind::Keep, FatType::Fat16},
    {"fat32-files", 96 * kMiB, 0, 40 * kMiB, FatResizeKind::Keep, FatType::Fat32},
    // Grows.
    {"fat16-files", 64 * kMiB, 0, 64 * kMiB + 400, FatResizeKind::Keep, FatType::Fat16, false},
    {"fat32-files", 96 * kMiB, 0, 150 * kMiB, FatResizeKind::Keep, FatType::Fat32},
    // Moves by whole clusters, towards the end and back.
    {"fat16-files", 64 * kMiB, 4096, 64 * kMiB, FatResizeKind::Keep, FatType::Fat16},
    {"fat32-files", 96 * kMiB, 2 * kMiB + 6, 90 * kMiB, FatResizeKind::Keep, FatType::Fat32},
    // Conversions, as asked.
    {"fat16-files", 64 * kMiB, 0, 100 * kMiB, FatResizeKind::Fat32, FatType::Fat32},
    {"fat32-files", 96 * kMiB, 0, 64 * kMiB, FatResizeKind::Fat16, FatType::Fat16},
};

class FatResizes : public testing::TestWithParam<ResizeCase> {};

TEST_P(FatResizes, EveryFileKeepsItsBytesAndTheResultIsClean) {
    const ResizeCase c = GetParam();
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    fatmainttest::copyImage(maintFixture(std::string(c.image) + ".img"), image);
    const Resized r = resize(image, c.sectors, c.new_start, c.new_sectors, c.kind);
    ASSERT_EQ(r.answer, FatError::None) << fslog::ErrorLogText();
    EXPECT_EQ(r.status, kFatResizeDone);
    EXPECT_EQ(r.copied > 0, c.copies);
    EXPECT_EQ(kindAt(image, c.new_start, c.new_sectors), c.expected);
    // A resize that keeps the kind keeps the loader mkfs.fat wrote, and every
    // resize keeps the label.
    const auto before = sectorBytes(maintFixture(std::string(c.image) + ".img"), 0);
    const auto after = sectorBytes(image, c.new_start);
    const std::size_t code = c.expected == FatType::Fat32 ? 90 : 62;
    if (c.kind == FatResizeKind::Keep) {
        EXPECT_TRUE(std::equal(before.begin() + code, before.begin() + 510, after.begin() + code));
    }
    EXPECT_EQ(labelOf(after), "MAINT      ");
    EXPECT_EQ(checkAt(image, c.new_start, c.new_sectors), FatError::None) << fslog::ErrorLogText();
    expectToolsFindItWhole(folder, image, c.image, c.new_start, c.new_sectors);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatResizes, testing::ValuesIn(kResizes));

TEST(FatResizeRefusals, OnlyAConversionFitsSoNothingHappensUnlessAsked) {
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    fatmainttest::copyImage(maintFixture("fat16-files.img"), image);
    const std::string before = fatmainttest::fileText(image);
    const Resized r = resize(image, 64 * kMiB, 0, 100 * kMiB, FatResizeKind::Keep);
    EXPECT_EQ(r.answer, FatError::NoSpace);
    EXPECT_EQ(r.status, kFatResizeFailed);
    EXPECT_NE(fslog::ErrorLogText().find("can only be resized to this size by converting to FAT32"), std::string::npos)
        << fslog::ErrorLogText();
    EXPECT_TRUE(fatmainttest::fileText(image) == before);
}

TEST(FatResizeRefusals, ASizeBelowTheSmallestIsRefusedWithBothSizes) {
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    fatmainttest::copyImage(maintFixture("fat32-files.img"), image);
    const std::string before = fatmainttest::fileText(image);
    const Resized r = resize(image, 96 * kMiB, 0, 2048, FatResizeKind::Keep);
    EXPECT_EQ(r.status, kFatResizeFailed);
    const std::string log = fslog::ErrorLogText();
    EXPECT_NE(log.find("The new size of the partition is too small.Please specify another one.The new size is "
                       ":1.00 MB.The minimum size is :"),
              std::string::npos)
        << log;
    EXPECT_TRUE(fatmainttest::fileText(image) == before);
}

TEST(FatResizeRefusals, ASizeNoOrderOfWritesReachesWholeLiesBelowTheSmallestAndIsRefusedUntouched) {
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    fatmainttest::copyImage(maintFixture("fat16-files.img"), image);
    const std::string before = fatmainttest::fileText(image);
    // Just above the fewest clusters FAT16 allows, the new FATs and root area
    // would have to lie over the FAT copy the old file system still uses.
    constexpr std::uint64_t kSize = 65875;
    {
        WritableDisk disk(image, 512);
        FatVolumePtr volume = fat_probe_volume_full(disk.range(0, 64 * kMiB));
        ASSERT_TRUE(volume);
        fslog::ClearErrorLog();
        EXPECT_FALSE(fat_resize_plan(*volume, disk.range(0, kSize), 512, FatResizeKind::Keep));
        EXPECT_NE(fslog::ErrorLogText().find("cannot be resized to this size without a moment at which it would not "
                                             "be whole"),
                  std::string::npos)
            << fslog::ErrorLogText();
        // The smallest size the resize accepts is one it has an order for.
        const auto constraint = fat_resize_constraint(*volume);
        ASSERT_TRUE(constraint);
        EXPECT_GT(constraint->min_size, static_cast<std::int64_t>(kSize));
    }
    const Resized r = resize(image, 64 * kMiB, 0, kSize, FatResizeKind::Keep);
    EXPECT_EQ(r.answer, FatError::NoSpace);
    EXPECT_EQ(r.status, kFatResizeFailed);
    EXPECT_NE(fslog::ErrorLogText().find("The new size of the partition is too small."), std::string::npos)
        << fslog::ErrorLogText();
    EXPECT_TRUE(fatmainttest::fileText(image) == before);
}

TEST(FatResizeRefusals, AnUnreadableClusterStopsTheResizeAndLeavesTheOldFileSystem) {
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    fatmainttest::copyImage(maintFixture("fat32-files.img"), image);
    // The files lie behind 50 MiB of freed space; a shrink to 40 MiB must
    // move them all, and one sector among them cannot be read.
    FailFatReadsForTest(52ull << 20, 512);
    const Resized r = resize(image, 96 * kMiB, 0, 40 * kMiB, FatResizeKind::Keep);
    FailFatReadsForTest(0, 0);
    EXPECT_EQ(r.status, kFatResizeFailed);
    EXPECT_NE(fslog::ErrorLogText().find("cannot be read."), std::string::npos) << fslog::ErrorLogText();
    EXPECT_NE(fslog::ErrorLogText().find("The file system was left whole at its old size."), std::string::npos)
        << fslog::ErrorLogText();
    EXPECT_EQ(checkAt(image, 0, 96 * kMiB), FatError::None) << fslog::ErrorLogText();
    expectToolsFindItWhole(folder, image, "fat32-files", 0, 96 * kMiB);
}

TEST(FatResizeSizeTexts, UnitsFollowTheSize) {
    EXPECT_EQ(fat_format_size_text(1023), "1023.00 bite");
    EXPECT_EQ(fat_format_size_text(1536), "1.50 KB");
    EXPECT_EQ(fat_format_size_text(3u << 20), "3.00 MB");
    EXPECT_EQ(fat_format_size_text(1ull << 40), "1024.00 GB");
    EXPECT_EQ(fat_format_size_text(3ull << 40), "3.00 TB");
    EXPECT_EQ(fat_format_size_text(5ull << 50), "5.00 PB");
}

}  // namespace
