// The FAT check against fsck.fat -n on clean and damaged images: the two agree
// on every image, the check names what it found, and it never writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "FatLibTestSupport.h"
#include "FatMaintTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibCheck.h"

namespace {

using namespace fat;

struct CheckCase {
    const char* folder;
    const char* image;
    int sound;
    const char* logged;  // a part of the reason, for an unsound one
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c) { return out << c.folder << "/" << c.image; }

const CheckCase kChecks[] = {
    {"fat-tree", "fat16-tree", 1, ""},
    {"fat-tree", "fat32-tree", 1, ""},
    {"fat-sizes", "fat16-small", 1, ""},    // a cluster size no format of ours would choose
    {"fat-sizes", "fat32-unknown", 1, ""},  // FSInfo free count 0xFFFFFFFF
    {"fat-maint", "fat16-files", 1, ""},
    {"fat-maint", "fat32-files", 1, ""},
    {"fat-maint", "fat32-moved-root", 1, ""},
    {"fat-tree", "fat16-crosslink", 0, "is cross-linked for \\HALF.BIN and \\TWO.BIN."},
    {"fat-tree", "fat16-loop", 0, "Bad FAT: the chain of \\TWO.BIN loops back to its cluster "},
    {"fat-tree", "fat16-outside", 0, "outside filesystem in chain for \\TWO.BIN"},
    {"fat-tree", "fat32-unterminated", 0, "Bad FAT: unterminated chain for \\TWO.BIN"},
    {"fat-tree", "fat16-shortchain", 0, "\\TWO.BIN is 4k, but it has 1 clusters (2k)."},
    {"fat-tree", "fat16-longchain", 0, "\\TWO.BIN is 1k, but it has 2 clusters (4k)."},
    {"fat-tree", "fat32-fatcopy", 0, "The FATs don't match."},
    {"fat-maint", "fat32-wrongfree", 0, "File system is reporting the free space as "},
    {"fat-maint", "fat32-lost", 0, "1 clusters are marked in use in the FAT but belong to no file or directory."},
};

class FatChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(FatChecks, CheckAgreesWithFsckAndWritesNothing) {
    const CheckCase c = GetParam();
    const std::string path = fatlibtest::fixture(c.folder, std::string(c.image) + ".img");
    const auto written = std::filesystem::last_write_time(path);
    fatlibtest::Image image(path);  // opened for reading only
    std::atomic<std::uint64_t> done{0}, total{0};
    FatVolume volume;
    FatRange range = image.wholeRange();
    fslog::ClearErrorLog();
    const FatError found = fat_check_volume(volume, range, FatMaintProgress{&done, &total});
    EXPECT_EQ(found, c.sound ? FatError::None : FatError::Corrupt) << fslog::ErrorLogText();
    if (!c.sound) {
        EXPECT_NE(fslog::ErrorLogText().find(c.logged), std::string::npos) << fslog::ErrorLogText();
    }
    if (c.sound) {
        EXPECT_EQ(total.load(), static_cast<std::uint64_t>(volume.info.cluster_count));
        EXPECT_GT(done.load(), total.load() / 10);  // a tenth, then one per directory entry
        int result = -1;
        EXPECT_EQ(CFatEngine().CheckFileSystem(image.handle, 0, image.sectors, image.sectors, 512, &result),
                  FatError::None);
        EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
    if (const auto fsck = fatmainttest::runTool("fsck.fat -n '" + path + "'")) {
        EXPECT_EQ(fsck->status == 0, c.sound == 1) << fsck->output;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, FatChecks, testing::ValuesIn(kChecks));

}  // namespace
