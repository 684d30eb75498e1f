// Resizing fragmented volumes made by ntfs-3g, checked by ntfs-3g's own tools:
// shrunk to the smallest size the library reports and grown back, every file
// reads the same, and the refusals leave the disk as it was.
#include <gtest/gtest.h>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsPowerCutSupport.h"
#include "NtfsResizeTestSupport.h"
#include "NtfsWriteSweepSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/FsProgress.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsResize.h"
#include "fs/ntfs/NtfsVolumeMove.h"
#include "platform/Device.h"
#include "platform/DeviceFaults.h"
#include "platform/System.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace ntfs;
using namespace ntfsresizetest;
using ntfswritetest::runTool;
using ntfswritetest::ToolRun;


class NtfsResize : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ntfswritetest::toolsAvailable()) GTEST_SKIP() << "needs ntfs-3g's tools";
        platform::OverrideSleepForTest([](std::uint32_t) {});
        fslog::ClearErrorLog();
    }
    void TearDown() override {
        platform::OverrideSleepForTest(nullptr);
        platform::FailDeviceTransfersForTest(nullptr);
    }
};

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

NtfsError resize(DiskCopy& copy, std::int64_t current, std::int64_t requested, std::uint32_t spc, int& status,
                 int force = 0) {
    const ntfs_resize_request request{
        static_cast<std::int64_t>(copy.sectors()), current, requested, spc, kSector, 0, force};
    std::uint64_t min_size = 0;
    std::int64_t size = 0;
    ntfs_resize_progress progress;
    return ntfs_resize_volume(copy.disk(), 0, request, min_size, size, progress, status);
}

// What the tools say of the volume after a resize to `clusters`, cut out as
// its partition would be: the volume and the backup boot sector after it.
// A resize leaves the volume marked for a check, so the tools are forced.
void expectSound(DiskCopy& copy, std::int64_t sectors, std::uint32_t spc,
                 const std::map<std::string, std::string>& files) {
    copy.close();
    // The volume's partition: its last sector keeps the backup boot sector.
    const std::int64_t clusters = (sectors - 1) / spc;
    const std::string volume = copy.cutOut(0, static_cast<std::uint64_t>(sectors) * kSector, "cut.img");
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
        ASSERT_EQ(resize(copy, full - 1, minimum, spc, status), NtfsError::None) << ntfswritetest::why();
        EXPECT_EQ(status, kResizeStatusDone);
        expectSound(copy, minimum, spc, files);

        // The partition keeps its size; the volume grows back into it. Nothing
        // moves, so the progress counters go by their 100 fixed steps. The
        // shrink left the volume marked for a check: only a forced resize
        // goes ahead before it.
        const std::uint64_t done = g_nProgressDone, copied = g_nCopyProgress;
        ASSERT_EQ(resize(copy, minimum - 1, full, spc, status, 1), NtfsError::None) << ntfswritetest::why();
        EXPECT_EQ(g_nProgressDone - done, 100u);
        EXPECT_EQ(g_nCopyProgress - copied, 100u);
        EXPECT_EQ(status, kResizeStatusDone);
        expectSound(copy, full, spc, files);
    }
}

// Volumes whose smallest size earlier rounds answered but could not reach:
// ntfs-3g's, filled with files of one cluster and every second one deleted,
// so that free space lies only in holes of a cluster or so (its $MFT has an
// attribute list and an extension record already, and the shrink spreads
// its runs over another), the same with thousands of small files more (its
// $MFT in two extension records, one of its folders' index in runs its
// record cannot hold once they move), large files in over a thousand runs
// each over extension records full of them (which no shrink moves as yet),
// and fresh ones of 16 KiB and of 64 KiB clusters. Each is shrunk to the size
// the size query answers and grown back to its partition: the library's
// check and ntfsfix find both clean, and every file reads as it was written,
// through ntfs-3g too. (The volume of holes whose $MFT has no attribute list
// yet is the resize sweep's.)
struct SmallestCase {
    const char* fixture;
    std::uint32_t sector_bytes;
};
constexpr SmallestCase kSmallestCases[] = {{"holes", 512},   {"extended", 512}, {"large", 512},
                                           {"crowded", 512}, {"c16k", 512},     {"c64k", 4096}};

// The SHA-256 of each file of `known` (path -> SHA-256) as ntfs-3g reads it,
// the volume mounted read-only.
std::map<std::string, std::string> mountedHashes(const std::string& image,
                                                 const std::map<std::string, std::string>& known) {
    const std::string mount = image + ".mnt";
    std::filesystem::create_directory(mount);
    const ToolRun run = runTool("ntfs-3g -o ro '" + image + "' '" + mount + "' && (cd '" + mount +
                                "' && find . -type f -exec sha256sum {} +); umount '" + mount + "'");
    std::filesystem::remove(mount);
    std::map<std::string, std::string> read;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 67 || line.compare(64, 3, "  .") != 0) continue;
        const std::string path = line.substr(67);
        if (known.contains(path)) read[path] = line.substr(0, 64);
    }
    return read;
}

// The sequence numbers of $MFT's records 16 to 23, and whether each is in
// use, read from the image's bytes (its first records lie in $MFT's first run).
std::map<std::uint64_t, std::pair<std::uint16_t, bool>> reservedRecords(const std::string& image) {
    const std::vector<std::uint8_t> boot = ntfssweep::readAt(image, 0, 512);
    const std::uint64_t cluster = std::uint64_t{*platform::le16(boot, 11)} * boot.at(13);
    const std::uint64_t mft = *platform::le64(boot, 48) * cluster;
    std::map<std::uint64_t, std::pair<std::uint16_t, bool>> records;
    for (std::uint64_t n = 16; n < 24; ++n) {
        const std::vector<std::uint8_t> record = ntfssweep::readAt(image, mft + n * 1024, 24);
        records[n] = {*platform::le16(record, 16), (*platform::le16(record, 22) & 1) != 0};
    }
    return records;
}

class NtfsSmallestResize : public NtfsResize, public ::testing::WithParamInterface<SmallestCase> {};

TEST_P(NtfsSmallestResize, ShrinksToTheSizeTheQueryAnswersAndGrowsBack) {
    const SmallestCase& c = GetParam();
    const std::string name = c.fixture;
    ntfssweep::Scratch scratch;
    const std::string image = scratch.path("volume.img");
    std::filesystem::copy_file(resizeFixture(name + ".img"), image);
    const auto hashes = knownHashes(name);
    const std::int64_t full = ntfspowercut::imageSectors(image) * kSector / c.sector_bytes;
    const std::int64_t smallest = ntfspowercut::queriedSmallest(image, c.sector_bytes);
    ASSERT_GT(smallest, 0);
    ASSERT_LE(smallest, full);
    const auto reservedBefore = reservedRecords(image);
    for (const std::int64_t size : {smallest, full}) {
        SCOPED_TRACE("resized to " + std::to_string(size) + " sectors");
        std::string log;
        ASSERT_EQ(
            ntfspowercut::runLogged(image, ntfspowercut::resizeTo(image, size, c.sector_bytes), log, c.sector_bytes),
            NtfsError::None)
            << log;
        EXPECT_EQ(ntfspowercut::bootSectorCount(image), size - 1);
        // A record that becomes one of $MFT's extension records gets the next
        // sequence number: a reference to what it held before matches no more.
        for (const auto& [n, now] : reservedRecords(image)) {
            const auto& [sequence, inUse] = reservedBefore.at(n);
            if (now.second && !inUse) {
                EXPECT_EQ(now.first, sequence + 1) << "record " << n;
            }
        }
        int verdict = 0;
        ntfssweep::runOn(
            image, [&](const platform::DeviceHandle* disk) { CNtfsEngine().ntfs_check_volume(disk, 0, verdict); },
            c.sector_bytes);
        EXPECT_EQ(verdict, 1) << fslog::ErrorLogText();
        const ntfssweep::Verdict v = ntfssweep::judgeVolume(image, 0, hashes);
        EXPECT_TRUE(v.sound()) << v.detail;
        EXPECT_TRUE(mountedHashes(image, hashes) == hashes) << "ntfs-3g reads other files";
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, NtfsSmallestResize, ::testing::ValuesIn(kSmallestCases),
                         [](const auto& info) { return std::string(info.param.fixture); });

// A shrink below the size the query answers is refused before any write,
// and the message gives the smallest size; the volumes whose files lie in over a
// thousand runs each shrink further than their records could list before.
TEST_F(NtfsResize, AShrinkBelowTheQueriedSizeIsRefusedNamingIt) {
    struct Case {
        const char* fixture;
        std::int64_t below;  // sectors: the query's answer is under this
    };
    for (const Case& c : {Case{"extended", 120082}, Case{"large", 196608 - 8}}) {
        SCOPED_TRACE(c.fixture);
        ntfssweep::Scratch scratch;
        const std::string image = scratch.path("volume.img");
        std::filesystem::copy_file(resizeFixture(std::string(c.fixture) + ".img"), image);
        const std::string before = fileHash(image);
        const std::int64_t queried = ntfspowercut::queriedSmallest(image);
        ASSERT_LT(queried, c.below);
        std::string log;
        EXPECT_NE(ntfspowercut::runLogged(image, ntfspowercut::resizeTo(image, queried - 64), log), NtfsError::None);
        EXPECT_NE(log.find("The minimum size is :"), std::string::npos) << log;
        EXPECT_EQ(fileHash(image), before);
        EXPECT_EQ(ntfspowercut::smallestSize(image), queried);
    }
}

// The text the messages give a size of `sectors` of `sector_bytes` in.
std::string sizeText(std::int64_t sectors, std::uint32_t sector_bytes) {
    char text[256] = "";
    ntfs_format_size(static_cast<double>(sectors) * sector_bytes, text);
    return text;
}

// A shrink one cluster below the smallest size the query answers is refused
// before any write, says that size first (and nothing of a fragmentation),
// and hands it back: on fresh volumes, one of 4,096-byte sectors, fragmented
// ones, and those whose $MFT or files lie in hundreds of runs, where the plan
// of the size asked for refuses it rather than the constraints.
TEST_F(NtfsResize, AShrinkJustBelowTheSmallestSizeSaysTheSmallestSize) {
    for (const SmallestCase& c : {SmallestCase{"plain", 512}, SmallestCase{"c64k", 4096}, SmallestCase{"sweep", 512},
                                  SmallestCase{"frag4096", 512}, SmallestCase{"extended", 512},
                                  SmallestCase{"large", 512}}) {
        SCOPED_TRACE(c.fixture);
        ntfssweep::Scratch scratch;
        const std::string image = scratch.path("volume.img");
        std::filesystem::copy_file(resizeFixture(std::string(c.fixture) + ".img"), image);
        const ntfs_smallest_size answer = ntfspowercut::findSmallest(image, c.sector_bytes);
        ASSERT_TRUE(answer.shrinks) << answer.reason;
        const std::int64_t perCluster = ntfssweep::readAt(image, 0, 512).at(13);
        const auto smallest = static_cast<std::int64_t>(answer.sectors);
        const std::string before = fileHash(image);
        std::string log;
        std::uint64_t minimum = 0;
        EXPECT_EQ(ntfspowercut::runLogged(
                      image, ntfspowercut::resizeTo(image, smallest - perCluster, c.sector_bytes, &minimum), log,
                      c.sector_bytes),
                  NtfsError::NoSpace);
        EXPECT_EQ(minimum, answer.sectors);
        EXPECT_EQ(log.rfind("The new size of the partition is too small.", 0), 0u) << log;
        EXPECT_NE(log.find("The minimum size is :" + sizeText(smallest, c.sector_bytes) + "."), std::string::npos)
            << log;
        EXPECT_EQ(fileHash(image), before);
    }
}

// Marks every record of $MFT past its first 24 in use in $MFT's bitmap, as
// though files held them all.
void takeEveryRecord(const std::string& image) {
    std::uint64_t at = 0;
    std::int64_t bytes = 0;
    ntfssweep::runOn(image, [&](const platform::DeviceHandle* disk) {
        auto vol = ntfs_mount(disk, 0);
        ASSERT_TRUE(vol);
        bytes = std::min<std::int64_t>(vol->mftbmp_na->data_size, vol->cluster_size);
        ntfs_umount(vol, 0);
        at = attributeByte(disk, 0, attr::kBitmap, {}, 0);
    });
    std::vector<std::uint8_t> bits = ntfssweep::readAt(image, at, static_cast<std::size_t>(bytes));
    std::fill(bits.begin() + 3, bits.end(), 0xFF);
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bits.data()), static_cast<std::streamsize>(bits.size()));
}

// Volumes that shrink to no smaller size: one filled to its last cluster, and
// one whose files lie in more pieces than their records can list once any of
// their runs move, while every free record of $MFT past its first 24 is
// taken. The query answers that no shrink is possible and why, and a shrink
// to any size, above or below what the constraints allow, is refused before
// any write with that reason.
TEST_F(NtfsResize, AVolumeThatShrinksNoFurtherSaysWhyForEverySize) {
    struct Case {
        const char* fixture;
        bool takeRecords;
        const char* reason;
    };
    for (const Case& c : {Case{"full", false, "every cluster of it is in use"},
                          Case{"large", true, "$MFT has no free record past its first 24"}}) {
        SCOPED_TRACE(c.fixture);
        ntfssweep::Scratch scratch;
        const std::string image = scratch.path("volume.img");
        std::filesystem::copy_file(resizeFixture(std::string(c.fixture) + ".img"), image);
        if (c.takeRecords) takeEveryRecord(image);
        const ntfs_smallest_size answer = ntfspowercut::findSmallest(image);
        EXPECT_FALSE(answer.shrinks);
        EXPECT_NE(answer.reason.find(c.reason), std::string::npos) << answer.reason;
        const std::int64_t volume = ntfspowercut::bootSectorCount(image) + 1;
        EXPECT_EQ(static_cast<std::int64_t>(answer.sectors), volume);
        const std::string before = fileHash(image);
        for (const std::int64_t size : {volume - 64, volume * 3 / 4, std::int64_t{2048}}) {
            SCOPED_TRACE("shrunk to " + std::to_string(size) + " sectors");
            std::string log;
            std::uint64_t minimum = 0;
            EXPECT_EQ(ntfspowercut::runLogged(image, ntfspowercut::resizeTo(image, size, 512, &minimum), log),
                      NtfsError::NoSpace);
            EXPECT_EQ(minimum, answer.sectors);
            EXPECT_NE(log.find("the volume cannot shrink as it stands: " + answer.reason), std::string::npos) << log;
        }
        EXPECT_EQ(fileHash(image), before);
    }
}

// The inode of a path, as ntfsinfo finds it.
std::uint64_t inodeOf(const std::string& image, const std::string& path) {
    const std::string out = runTool("ntfsinfo -F '" + path + "' '" + image + "'").output;
    const auto at = out.find("Dumping Inode ");
    return at == std::string::npos ? 0 : std::stoull(out.substr(at + 14));
}

// Makes the first cluster of `second` the first cluster of `first` as well.
void crossLink(DiskCopy& copy, std::uint64_t first, std::uint64_t second) {
    auto vol = ntfs_mount(copy.disk(), 0);
    ASSERT_TRUE(vol);
    auto a = ntfs_inode_open(vol.get(), first, 0);
    auto b = ntfs_inode_open(vol.get(), second, 0);
    ASSERT_TRUE(a && b);
    auto na = ntfs_attr_open(a.get(), attr::kData, {}, 0);
    auto nb = ntfs_attr_open(b.get(), attr::kData, {}, 0);
    ASSERT_TRUE(na && nb);
    ASSERT_EQ(ntfs_attr_map_whole_runlist(na.get(), 0), 0);
    ASSERT_EQ(ntfs_attr_map_whole_runlist(nb.get(), 0), 0);
    nb->rl[0].lcn = na->rl[0].lcn;
    ASSERT_EQ(ntfs_attr_update_mapping_pairs(nb.get(), 0, 0), 0) << ntfswritetest::why();
    ntfs_attr_close(na);
    ntfs_attr_close(nb);
    EXPECT_EQ(ntfs_inode_close(a, 0), 0);
    EXPECT_EQ(ntfs_inode_close(b, 0), 0);
    ntfs_umount(vol, 0);
}

// The root folder's first index block loses its "INDX" signature.
void breakRootIndexBlock(DiskCopy& copy) {
    const std::uint64_t at = attributeByte(copy.disk(), 5, attr::kIndexAllocation, u"$I30", 0);
    copy.close();
    std::fstream f(copy.path(), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write("XXXX", 4);
    f.close();
    copy.reopen();
}

constexpr std::int64_t kHalf = INT64_MIN;

// $Bitmap's data and initialised sizes halved in its record: it covers the
// volume's first half of clusters only.
void halveBitmap(DiskCopy& copy) {
    copy.close();
    const std::vector<std::uint8_t> boot = ntfssweep::readAt(copy.path(), 0, 512);
    const std::uint64_t cluster = std::uint64_t{*platform::le16(boot, 11)} * boot.at(13);
    const std::uint64_t record = *platform::le64(boot, 48) * cluster + 6 * 1024;
    std::vector<std::uint8_t> m = ntfssweep::readAt(copy.path(), record, 1024);
    std::size_t a = *platform::le16(m, 20);
    while (a + 0x40 <= m.size() && *platform::le32(m, a) != 0x80) a += *platform::le32(m, a + 4);
    ASSERT_LT(a + 0x40, m.size());
    std::fstream f(copy.path(), std::ios::binary | std::ios::in | std::ios::out);
    for (const std::size_t field : {a + 0x30, a + 0x38}) {
        const std::uint64_t half = *platform::le64(m, field) / 2;
        f.seekp(static_cast<std::streamoff>(record + field));
        for (int i = 0; i < 8; ++i) f.put(static_cast<char>(half >> (8 * i)));
    }
    f.close();
    copy.reopen();
}

struct Refusal {
    const char* what;
    void (*prepare)(DiskCopy& copy);
    std::int64_t requested;  // sectors; kHalf: half the volume
    NtfsError result;
    int status;
    const char* logged;
};

const Refusal kRefusals[] = {
    {"no size", nullptr, 0, NtfsError::InvalidArgument, kResizeStatusFailed,
     "The new size of the partition is incorrect."},
    {"negative size", nullptr, -8, NtfsError::InvalidArgument, kResizeStatusFailed,
     "The new size of the partition is incorrect."},
    {"beyond the partition", nullptr, 65536 + 2048, NtfsError::TooBig, kResizeStatusFailed,
     "The new size of the partition is too big.Please specify another one.The new size is :33.00 MB"},
    {"the same clusters", nullptr, 65536, NtfsError::None, kResizeStatusDone,
     "Nothing to do: NTFS volume size is already OK."},
    {"below the data", nullptr, 4096, NtfsError::NoSpace, kResizeStatusFailed,
     "The new size of the partition is too small.Please specify another one.The new size is :2.00 MB.The minimum "
     "size is :"},
    {"a folder index block without its signature", breakRootIndexBlock, kHalf, NtfsError::Corrupt, kResizeStatusFailed,
     "Folder \\ (record 5): index block at VCN 0 is corrupt: it has no INDX signature."},
    {"cross-linked clusters",
     [](DiskCopy& copy) {
         const std::string image = resizeFixture("frag4096.img");
         crossLink(copy, inodeOf(image, "/big1.bin"), inodeOf(image, "/big2.bin"));
     },
     kHalf, NtfsError::Corrupt, kResizeStatusFailed, "cross-linked clusters"},
    {"a log not clean",
     [](DiskCopy& copy) {
         std::uint64_t at = 0;
         std::int64_t bytes = 0;
         locateLog(copy.disk(), at, bytes);
         copy.close();
         writeLogPages(copy.path(), at, bytes, {{0, {10, false}}});
         copy.reopen();
     },
     kHalf, NtfsError::Unclean, kResizeStatusFailed, "The volume was not shut down cleanly."},
    {"a $Bitmap that covers half the clusters", halveBitmap, kHalf, NtfsError::Corrupt, kResizeStatusFailed, ""},
};

TEST_F(NtfsResize, RefusalsLeaveTheDiskAsItWas) {
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.what);
        fslog::ClearErrorLog();
        DiskCopy copy(resizeFixture("frag4096.img"));
        if (r.prepare != nullptr) r.prepare(copy);
        copy.close();
        const std::string before = fileHash(copy.path());
        copy.reopen();
        const std::int64_t full = static_cast<std::int64_t>(copy.sectors());
        int status = 0;
        EXPECT_EQ(resize(copy, full - 1, r.requested == kHalf ? full / 2 : r.requested, 8, status), r.result);
        EXPECT_EQ(status, r.status);
        EXPECT_NE(fslog::ErrorLogText().find(r.logged), std::string::npos) << fslog::ErrorLogText();
        copy.close();
        EXPECT_EQ(fileHash(copy.path()), before);
        // The size query answers no size for a volume the resize refuses.
        if (r.prepare != nullptr) {
            EXPECT_EQ(ntfspowercut::queriedSmallest(copy.path()), 0);
        }
    }
}

// A full volume has no free clusters for the switch of NTFS's own records: a
// grow that gains fewer than the switch takes is refused, and nothing is
// written.
TEST_F(NtfsResize, AGrowOfAFullVolumeWithoutRoomForTheSpareClustersWritesNothing) {
    for (const auto& [name, spc] : {std::pair{"full", 8}, std::pair{"full512", 1}}) {
        SCOPED_TRACE(name);
        fslog::ClearErrorLog();
        const std::string image = resizeFixture(std::string(name) + ".img");
        const std::int64_t clusters = infoNumber(image, "Volume Size in Clusters");
        DiskCopy copy(image);
        copy.close();
        const std::string before = fileHash(copy.path());
        copy.reopen();
        int status = 0;
        // Three clusters more, beside the one past the volume's end.
        EXPECT_EQ(resize(copy, clusters * spc, (clusters + 4) * spc, static_cast<std::uint32_t>(spc), status),
                  NtfsError::NoSpace);
        EXPECT_EQ(status, kResizeStatusFailed);
        EXPECT_NE(fslog::ErrorLogText().find("through which the resize changes the records NTFS keeps for itself. "
                                             "Nothing was written"),
                  std::string::npos)
            << fslog::ErrorLogText();
        copy.close();
        EXPECT_EQ(fileHash(copy.path()), before);
    }
}

// Every write from the n-th on fails: the resize reports failure, never success.
TEST_F(NtfsResize, FailedWritesFailTheResize) {
    for (const int allowed : {0, 1, 4, 40, 400}) {
        SCOPED_TRACE(allowed);
        fslog::ClearErrorLog();
        DiskCopy copy(resizeFixture("frag4096.img"));
        auto writes = std::make_shared<int>(0);
        platform::FailDeviceTransfersForTest(
            [writes, allowed](bool write, std::uint64_t, std::size_t) { return write && (*writes)++ >= allowed; });
        const std::int64_t full = static_cast<std::int64_t>(copy.sectors());
        int status = 0;
        EXPECT_EQ(resize(copy, full - 1, full / 2, 8, status), NtfsError::WriteFailed);
        platform::FailDeviceTransfersForTest(nullptr);
        EXPECT_EQ(status, kResizeStatusFailed);
        EXPECT_GT(*writes, allowed);
        EXPECT_EQ(g_bOperationFailed.load(), 1);
    }
}

TEST_F(NtfsResize, FailedReadsOfMovedClustersFailTheResize) {
    DiskCopy copy(resizeFixture("frag4096.img"));
    const std::int64_t full = static_cast<std::int64_t>(copy.sectors());
    const std::uint64_t newEnd = static_cast<std::uint64_t>(full / 2) * kSector;
    // Clusters are copied 64 KiB at a time, the metadata is read in smaller
    // pieces: the failures start with the first copy and then take in the
    // sector-by-sector retry too.
    auto armed = std::make_shared<bool>(false);
    platform::FailDeviceTransfersForTest([newEnd, armed](bool write, std::uint64_t offset, std::size_t bytes) {
        if (!write && offset >= newEnd && bytes >= 65536) *armed = true;
        return !write && offset >= newEnd && *armed;
    });
    int status = 0;
    // The disk could not be read: that is no failure of a write.
    EXPECT_EQ(resize(copy, full - 1, full / 2, 8, status), NtfsError::ReadFailed);
    platform::FailDeviceTransfersForTest(nullptr);
    EXPECT_EQ(status, kResizeStatusFailed);
    EXPECT_NE(fslog::ErrorLogText().find("Relocating inodes error."), std::string::npos) << fslog::ErrorLogText();
}

// The disk refuses the reads of one part of the volume that the library reads
// through its attribute I/O after the mount: the resize stops before any
// write and says the disk cannot be read, never that the volume is damaged.
TEST_F(NtfsResize, ADiskThatCannotBeReadIsNoDamagedVolume) {
    struct Unreadable {
        const char* what;
        std::uint64_t record;
        std::uint32_t type;
        std::u16string_view name;
        std::int64_t pos;  // in the attribute; -1: the record of /big1.bin in $MFT
    };
    const Unreadable cases[] = {
        {"a file's MFT record", 0, attr::kData, {}, -1},
        {"the root folder's index block", 5, attr::kIndexAllocation, u"$I30", 0},
        {"$Bitmap's data", 6, attr::kData, {}, 0},
    };
    const std::string image = resizeFixture("frag4096.img");
    for (const Unreadable& u : cases) {
        SCOPED_TRACE(u.what);
        fslog::ClearErrorLog();
        DiskCopy copy(image);
        const std::int64_t pos = u.pos >= 0 ? u.pos : static_cast<std::int64_t>(inodeOf(image, "/big1.bin")) * 1024;
        const std::uint64_t at = attributeByte(copy.disk(), u.record, u.type, u.name, pos);
        copy.close();
        const std::string before = fileHash(copy.path());
        copy.reopen();
        platform::FailDeviceTransfersForTest([at](bool write, std::uint64_t offset, std::size_t bytes) {
            return !write && offset <= at && at < offset + bytes;
        });
        const std::int64_t full = static_cast<std::int64_t>(copy.sectors());
        int status = 0;
        EXPECT_EQ(resize(copy, full - 1, full / 2, 8, status), NtfsError::ReadFailed);
        platform::FailDeviceTransfersForTest(nullptr);
        EXPECT_EQ(status, kResizeStatusFailed);
        const std::string log = fslog::ErrorLogText();
        EXPECT_EQ(log.find("Open NTFS volume failed."), std::string::npos) << log;  // it mounted
        EXPECT_NE(log.find(NtfsErrorText(NtfsError::ReadFailed)), std::string::npos) << log;
        copy.close();
        EXPECT_EQ(fileHash(copy.path()), before);
    }
}

TEST_F(NtfsResize, TheEstimateWritesNothing) {
    DiskCopy copy(resizeFixture("frag4096.img"));
    copy.close();
    const std::string before = fileHash(copy.path());
    copy.reopen();
    const std::int64_t full = static_cast<std::int64_t>(copy.sectors());
    const ntfs_resize_request request{full, full - 1, full / 2, 8, kSector, 0};
    ntfs_resize_progress progress;
    progress.accumulator = 7;
    int status = 0;
    ASSERT_EQ(ntfs_estimate_resize(copy.disk(), 0, request, progress, status), NtfsError::None) << ntfswritetest::why();
    EXPECT_EQ(status, kResizeStatusDone);
    EXPECT_GT(progress.total.load(), 100u);
    EXPECT_EQ(progress.accumulator.load(), 7 + progress.total.load());
    copy.close();
    EXPECT_EQ(fileHash(copy.path()), before);
}

TEST_F(NtfsResize, EstimatesFailVisiblyOnAnUnreadableDisk) {
    DiskCopy copy(resizeFixture("frag4096.img"));
    const std::int64_t full = static_cast<std::int64_t>(copy.sectors());
    platform::FailDeviceTransfersForTest([](bool write, std::uint64_t, std::size_t) { return !write; });
    const ntfs_resize_request request{full, full - 1, full / 2, 8, kSector, 0};
    ntfs_resize_progress progress;
    int status = 0;
    EXPECT_EQ(ntfs_estimate_resize(copy.disk(), 0, request, progress, status), NtfsError::ReadFailed);
    EXPECT_EQ(status, kResizeStatusFailed);
    EXPECT_NE(fslog::ErrorLogText().find("Open NTFS volume failed."), std::string::npos) << fslog::ErrorLogText();
    std::uint64_t used = 0, accumulator = 0;
    EXPECT_EQ(ntfs_estimate_move(copy.disk(), 0, kSector, 4096, used, accumulator), NtfsError::ReadFailed);
    EXPECT_NE(fslog::ErrorLogText().find("Open device failed in move ntfs volume."), std::string::npos);
    EXPECT_EQ(accumulator, 0u);
}

}  // namespace
