// The maintenance operations on volumes of 128 KiB, 512 KiB and 2 MiB
// clusters, as mkntfs makes them: the check finds them sound and writes
// nothing, a shrink to the smallest size and the grow back keep every file,
// a label and a move leave volumes that ntfs-3g's tools find sound with
// every file as it was written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsResizeTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLabel.h"
#include "fs/ntfs/NtfsResize.h"
#include "fs/ntfs/NtfsVolumeMove.h"
#include "platform/System.h"

namespace {

using namespace ntfs;
using namespace ntfsresizetest;
using ntfswritetest::runTool;

std::string clusterFixture(const std::string& name) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : "") + "/ntfs-clusters/" + name;
}

// NAME.files: path -> SHA-256 of what was written.
std::map<std::string, std::string> writtenHashes(const std::string& name) {
    std::map<std::string, std::string> hashes;
    std::ifstream in(clusterFixture(name + ".files"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        hashes[line.substr(tab + 1)] = line.substr(0, tab);
    }
    return hashes;
}

std::vector<std::string> pathsOf(const std::map<std::string, std::string>& hashes) {
    std::vector<std::string> paths;
    for (const auto& [path, hash] : hashes) paths.push_back(path);
    return paths;
}

// ntfsfix -n finds the volume sound, and ntfscat reads every file as written.
void expectSoundWithEveryFile(const std::string& volume, const std::string& name) {
    const auto fix = runTool("ntfsfix -n '" + volume + "'");
    EXPECT_EQ(fix.status, 0) << fix.output;
    EXPECT_NE(fix.output.find("was processed successfully"), std::string::npos) << fix.output;
    const auto written = writtenHashes(name);
    ASSERT_EQ(written.size(), 6u);
    EXPECT_EQ(ntfscatHashes(volume, pathsOf(written)), written);
}

class LargeClusterVolume : public ntfswritetest::CheckedWriteTest<::testing::TestWithParam<const char*>> {
protected:
    std::string name() const { return GetParam(); }
    std::string image() const { return clusterFixture(name() + ".img"); }
};

TEST_P(LargeClusterVolume, CheckFindsItSoundAndWritesNothing) {
    DiskCopy copy(image());
    const std::string before = fileHash(copy.path());
    CNtfsEngine engine;
    int verdict = -1;
    EXPECT_EQ(engine.ntfs_check_volume(copy.disk(), 0, verdict), 1);
    EXPECT_EQ(verdict, 1) << fslog::ErrorLogText();
    copy.close();
    EXPECT_EQ(fileHash(copy.path()), before);
}

TEST_P(LargeClusterVolume, ShrinksToTheReportedMinimumAndGrowsBack) {
    DiskCopy copy(image());
    const std::uint32_t spc = clusterSectors(image());
    const auto full = static_cast<std::int64_t>(copy.sectors());
    std::int64_t fs_sectors = 0;
    const std::int64_t used = g_NtfsEngine.GetUsedSectors(copy.disk(), 0, 0, full, spc, kSector, fs_sectors);
    std::uint64_t minimum = 0;
    std::int64_t fallback = 0;
    int status = 0;
    g_NtfsEngine.GetMinimumSize(copy.disk(), full, full, used / spc, spc, kSector, 1, minimum, fallback, status, 0);
    ASSERT_EQ(status, kVolumeStatusMounted) << ntfswritetest::why();

    std::uint64_t moved = 0;  // clusters the latest resize moved
    const auto resize = [&](std::int64_t current, std::int64_t requested) {
        // A resize marks the volume for a check: the grow back is forced.
        const ntfs_resize_request request{full, current, requested, spc, kSector, 0, 1};
        std::uint64_t min_size = 0;
        std::int64_t size = 0;
        ntfs_resize_progress progress;
        const NtfsError result = ntfs_resize_volume(copy.disk(), 0, request, min_size, size, progress, status);
        moved = progress.step;
        return result;
    };
    // The volume's partition of `sectors`, whose last one keeps the backup boot sector.
    const auto expectSize = [&](std::int64_t sectors) {
        copy.close();
        const std::int64_t clusters = (sectors - 1) / spc;
        const auto bytes = static_cast<std::uint64_t>(sectors) * kSector;
        const std::string cut = copy.cutOut(0, bytes, "cut.img");
        EXPECT_EQ(infoNumber(cut, "Volume Size in Clusters"), clusters);
        expectSoundWithEveryFile(cut, name());
        copy.reopen();
    };
    ASSERT_EQ(resize(full - 1, static_cast<std::int64_t>(minimum)), NtfsError::None) << ntfswritetest::why();
    EXPECT_GT(moved, 0u) << "files lay past the smallest size";
    const auto shrunk = static_cast<std::int64_t>(minimum);
    expectSize(shrunk);
    ASSERT_EQ(resize(shrunk - 1, full), NtfsError::None) << ntfswritetest::why();
    expectSize(full);
}

TEST_P(LargeClusterVolume, LabelIsWhatNtfslabelReads) {
    DiskCopy copy(image());
    const auto bytes = static_cast<std::int64_t>(copy.sectors() * kSector);
    ASSERT_EQ(ntfs_set_volume_label(copy.disk(), 0, bytes, "Relabelled"), NtfsError::None) << ntfswritetest::why();
    copy.close();
    EXPECT_EQ(runTool("ntfslabel '" + copy.path() + "'").output, "Relabelled\n");
    expectSoundWithEveryFile(copy.path(), name());
}

// Up by 1 MiB, across the volume's own place; with 2 MiB clusters that is
// half a cluster, whose old and new place overlap: it moves in pieces, the
// last first.
TEST_P(LargeClusterVolume, MovesUpAMegabyte) {
    constexpr std::uint64_t kShift = 1 << 20;
    const std::uint64_t volume = std::filesystem::file_size(image());
    DiskCopy copy(image(), 0, volume + kShift);
    const std::uint32_t spc = clusterSectors(image());
    ntfs_move_progress progress;
    ASSERT_EQ(ntfs_move_volume(copy.disk(), kShift / kSector, 0, volume / kSector, kSector, spc, progress),
              NtfsError::None)
        << ntfswritetest::why();
    copy.close();
    expectSoundWithEveryFile(copy.cutOut(kShift, volume, "moved.img"), name());
}

INSTANTIATE_TEST_SUITE_P(Volumes, LargeClusterVolume, ::testing::Values("c128k", "c512k", "c2m"));

}  // namespace
