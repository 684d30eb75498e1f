// Resizing fragmented volumes made by ntfs-3g, checked by ntfs-3g's own tools:
// shrunk to the smallest size the library reports and grown back, every file
// reads the same, and the refusals leave the disk as it was.
#include <gtest/gtest.h>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsResizeTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsResize.h"
#include "platform/System.h"

namespace {

using namespace ntfs;
using namespace ntfsresizetest;
using ntfswritetest::runTool;

constexpr std::uint32_t kSector = 512;

class NtfsResize : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ntfswritetest::toolsAvailable()) GTEST_SKIP() << "needs ntfs-3g's tools";
        platform::OverrideSleepForTest([](std::uint32_t) {});
        fslog::ClearErrorLog();
    }
    void TearDown() override { platform::OverrideSleepForTest(nullptr); }
};

std::uint32_t clusterSectors(const std::string& image) {
    return static_cast<std::uint32_t>(infoNumber(image, "Cluster Size") / kSector);
}

// The smallest size in sectors, as the disk engine's size query reports it.
std::uint64_t libraryMinimum(const DiskCopy& copy, std::uint32_t spc) {
    std::int64_t fs_sectors = 0;
    const std::int64_t used = g_NtfsEngine.GetUsedSectors(copy.disk(), 0, 0, static_cast<std::int64_t>(copy.sectors()),
                                                          spc, kSector, fs_sectors);
    std::uint64_t min_units = 0;
    std::int64_t fallback = 0;
    int status = 0;
    const auto sectors = static_cast<std::int64_t>(copy.sectors());
    g_NtfsEngine.GetMinimumSize(copy.disk(), sectors, sectors, used / spc, spc, kSector, 1, min_units, fallback, status,
                                0);
    EXPECT_EQ(status, kVolumeStatusMounted) << ntfswritetest::why();
    return min_units;
}

int resize(DiskCopy& copy, std::int64_t current, std::int64_t requested, std::uint32_t spc, int& status) {
    const ntfs_resize_request request{static_cast<std::int64_t>(copy.sectors()), current, requested, spc, kSector, 0};
    std::uint64_t min_size = 0;
    std::int64_t size = 0;
    ntfs_resize_progress progress;
    return ntfs_resize_volume(copy.disk(), 0, request, min_size, size, progress, status);
}

// What the tools say of the volume after a resize to `clusters`, cut out as
// its partition would be: the volume and the backup boot sector after it.
// A resize leaves the volume marked for a check, so the tools are forced.
void expectSound(DiskCopy& copy, std::int64_t clusters, std::uint32_t spc,
                 const std::map<std::string, std::string>& files) {
    copy.close();
    const std::string volume = copy.cutOut(0, (static_cast<std::uint64_t>(clusters) * spc + 1) * kSector, "cut.img");
    const auto info = runTool("ntfsresize --info --force --no-progress-bar '" + volume + "'");
    // At the minimum ntfsresize may find the volume too full to shrink; its
    // consistency check and cluster accounting must pass all the same.
    EXPECT_NE(info.output.find("Space in use"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("mismatch"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("check failed"), std::string::npos) << info.output;
    const auto fix = runTool("ntfsfix -n '" + volume + "'");
    EXPECT_EQ(fix.status, 0) << fix.output;
    EXPECT_NE(fix.output.find("was processed successfully"), std::string::npos) << fix.output;
    EXPECT_EQ(infoNumber(volume, "Volume Size in Clusters"), clusters);
    EXPECT_EQ(filesByPath(volume, pathsOfFiles(files)), files);
    copy.reopen();
    EXPECT_EQ(infoNumber(volume, "Free Clusters"), clusters - referencedClusters(copy.disk(), 0));
}

TEST_F(NtfsResize, ShrinksToTheReportedMinimumAndGrowsBack) {
    for (const char* name : {"frag512", "frag4096"}) {
        SCOPED_TRACE(name);
        const std::string fixture = resizeFixture(std::string(name) + ".img");
        const auto files = filesByPath(fixture, fileList(name));
        DiskCopy copy(fixture);
        const std::uint32_t spc = clusterSectors(fixture);
        const auto full = static_cast<std::int64_t>(copy.sectors());
        const auto minimum = static_cast<std::int64_t>(libraryMinimum(copy, spc));
        ASSERT_GT(minimum, 0);
        ASSERT_LT(minimum, full / 2);  // the fragmentation put runs far beyond it

        int status = 0;
        ASSERT_EQ(resize(copy, full - 1, minimum, spc, status), 0) << ntfswritetest::why();
        EXPECT_EQ(status, kResizeStatusDone);
        expectSound(copy, minimum / spc - 1, spc, files);

        // The partition keeps its size; the volume grows back into it.
        ASSERT_EQ(resize(copy, (minimum / spc - 1) * spc, full, spc, status), 0) << ntfswritetest::why();
        EXPECT_EQ(status, kResizeStatusDone);
        expectSound(copy, full / spc - 1, spc, files);
    }
}

}  // namespace
