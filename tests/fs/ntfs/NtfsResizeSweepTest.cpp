// A shrink and a grow of a small volume, stopped before each of their writes
// and failing from each write on: every point must leave a volume that
// ntfsfix finds clean with every file as it was written, and a failure must
// leave exactly what a stop there leaves and say which volume that is. Then
// the clusters a stopped shrink leaves reserved: a failed shrink gives them
// back, and a later resize frees those a stop left.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsPowerCutSupport.h"
#include "NtfsResizeTestSupport.h"
#include "NtfsWriteSweepSupport.h"
#include "format/ByteReader.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsClusterAccount.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsResize.h"
#include "platform/DeviceFaults.h"
#include "platform/System.h"

namespace {

using namespace ntfs;
using namespace ntfssweep;
using ntfsresizetest::knownHashes;
using ntfsresizetest::kSector;
using ntfsresizetest::resizeFixture;

constexpr std::uint32_t kClusterSectors = 8;
constexpr std::int64_t kSmaller = 5 << 11;  // sectors: every file, the journal and the mirror move
constexpr std::size_t kPoints = 50;         // stop points of a long run: its first and last ten and a spread

std::int64_t volumeSectors(const std::string& image) {
    std::ifstream in(image, std::ios::binary);
    std::vector<std::uint8_t> boot(512);
    in.read(reinterpret_cast<char*>(boot.data()), 512);
    return static_cast<std::int64_t>(platform::le64(boot, 40).value_or(0));
}

struct Outcome {
    NtfsError error = NtfsError::None;
    int status = 0;
};

// Resizes the volume that fills `image` (its partition) to `requested` sectors.
Outcome resize(const platform::DeviceHandle* disk, const std::string& image, std::int64_t requested,
               std::uint32_t clusterSectors = kClusterSectors) {
    const auto partition = static_cast<std::int64_t>(std::filesystem::file_size(image) / kSector);
    const ntfs_resize_request request{partition, volumeSectors(image), requested, clusterSectors, kSector, 0, 0};
    std::uint64_t min_size = 0;
    std::int64_t size = 0;
    ntfs_resize_progress progress;
    Outcome out;
    out.error = ntfs_resize_volume(disk, 0, request, min_size, size, progress, out.status);
    return out;
}

// Resizes the volume that fills `image` to `requested` sectors, which must
// leave it `sectors` long, clean by the library's check, with the files it
// had `before`.
void expectFinished(const std::string& image, std::int64_t requested, std::int64_t sectors,
                    const ntfspowercut::Reading& before) {
    fslog::ClearErrorLog();
    Outcome out;
    runOn(image, [&](const platform::DeviceHandle* disk) { out = resize(disk, image, requested); });
    ASSERT_EQ(out.error, NtfsError::None) << fslog::ErrorLogText();
    EXPECT_EQ(volumeSectors(image), sectors);
    int verdict = 0;
    runOn(image, [&](const platform::DeviceHandle* disk) { CNtfsEngine().ntfs_check_volume(disk, 0, verdict); });
    EXPECT_EQ(verdict, 1) << fslog::ErrorLogText();
    const ntfspowercut::Reading now = ntfspowercut::readVolume(image, 0);
    EXPECT_TRUE(now.whole) << now.detail;
    EXPECT_EQ(now.files, before.files);
}

class NtfsResizeSweep : public ntfswritetest::CheckedWriteTest<> {
protected:
    // Stops before every chosen write; the result is in `stops`.
    void sweepStops(const std::string& original, const std::vector<writesweep::Write>& writes) {
        const auto hashes = knownHashes("sweep");
        for (const std::size_t k : writesweep::SweepPoints(writes.size(), kPoints)) {
            writesweep::WriteStoppedImage(original, scratch.path("stopped.img"), writes, k);
            stops.add(k, judgeVolume(scratch.path("stopped.img"), 0, hashes));
        }
    }

    // Fails every write from each chosen one on: the disk must be what the stop
    // there left, and the message must say which size the volume has.
    void sweepFailures(const std::string& original, const std::vector<writesweep::Write>& writes,
                       std::int64_t requested) {
        const std::int64_t before = volumeSectors(original);
        for (const std::size_t k : writesweep::SweepPoints(writes.size(), kPoints)) {
            SCOPED_TRACE("failing from write " + std::to_string(k));
            const std::string failed = scratch.path("failed.img");
            std::filesystem::copy_file(original, failed, std::filesystem::copy_options::overwrite_existing);
            fslog::ClearErrorLog();
            Outcome out;
            runOn(failed, [&](const platform::DeviceHandle* disk) {
                const writesweep::FailWritesFrom refusing(k);
                out = resize(disk, failed, requested);
            });
            writesweep::WriteStoppedImage(original, scratch.path("stopped.img"), writes, k);
            EXPECT_TRUE(sameBytes(failed, scratch.path("stopped.img")));
            const std::string log = fslog::ErrorLogText();
            if (k == writes.size()) {
                EXPECT_EQ(out.error, NtfsError::None) << log;
                continue;
            }
            EXPECT_EQ(out.status, kResizeStatusFailed);
            if (k == 0) continue;  // the disk is as it was
            const bool old = log.find("keeps its old size") != std::string::npos ||
                             log.find("nothing else changed") != std::string::npos;
            const bool grown = log.find("has its new size") != std::string::npos;
            EXPECT_NE(old, grown) << log;
            EXPECT_EQ(volumeSectors(failed) == before, old) << log;
        }
    }

    Scratch scratch;
    Tally stops;
};

TEST_F(NtfsResizeSweep, AShrinkStoppedOrFailingAtAnyWriteLeavesEveryFileOnACleanVolume) {
    const std::string original = resizeFixture("sweep.img");
    const auto writes = recordWrites(original, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
        EXPECT_EQ(resize(disk, original, kSmaller).error, NtfsError::None) << fslog::ErrorLogText();
    });
    ASSERT_GT(writes.size(), 20u);
    EXPECT_EQ(volumeSectors(scratch.path("run.img")), kSmaller - 1);
    sweepStops(original, writes);
    std::printf("%s\n", stops.summary("shrink of " + std::to_string(writes.size()) + " writes").c_str());
    EXPECT_EQ(stops.sound, stops.points) << stops.summary("shrink");
    sweepFailures(original, writes, kSmaller);
}

TEST_F(NtfsResizeSweep, AGrowStoppedOrFailingAtAnyWriteLeavesEveryFileOnACleanVolume) {
    const std::string small = scratch.path("small.img");
    std::filesystem::copy_file(resizeFixture("sweep.img"), small);
    runOn(small, [&](const platform::DeviceHandle* disk) {
        ASSERT_EQ(resize(disk, small, kSmaller).error, NtfsError::None) << fslog::ErrorLogText();
    });
    const auto full = static_cast<std::int64_t>(std::filesystem::file_size(small) / kSector);
    const auto writes = recordWrites(small, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
        EXPECT_EQ(resize(disk, small, full).error, NtfsError::None) << fslog::ErrorLogText();
    });
    EXPECT_EQ(volumeSectors(scratch.path("run.img")), full - 1);
    sweepStops(small, writes);
    std::printf("%s\n", stops.summary("grow of " + std::to_string(writes.size()) + " writes").c_str());
    EXPECT_EQ(stops.sound, stops.points) << stops.summary("grow");
    sweepFailures(small, writes, full);
}

// With clusters of one sector, the boot sector that puts the volume on the
// spare clusters cannot give it one sector more without a cluster more. A
// shrink of such a volume that moves the mirror, stopped between its two
// boot sector writes and after the last: each boot sector finds its own
// backup, and every file reads back.
TEST_F(NtfsResizeSweep, AShrinkOfOneSectorClustersKeepsEachBootSectorsBackupApart) {
    const std::string original = resizeFixture("frag512.img");
    std::map<std::string, std::string> paths;
    for (const std::string& p : ntfsresizetest::fileList("frag512")) paths[p] = "";
    const auto hashes = judgeVolume(original, 0, paths).read;
    const std::int64_t smaller = 30000;  // sectors: the mirror, in the middle, moves
    const auto writes = recordWrites(original, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
        EXPECT_EQ(resize(disk, original, smaller, 1).error, NtfsError::None) << fslog::ErrorLogText();
    });
    std::vector<std::size_t> boots;
    for (std::size_t k = 0; k < writes.size(); ++k)
        if (writes[k].offset == 0) boots.push_back(k);
    ASSERT_EQ(boots.size(), 2u);
    const auto sectorsOf = [&](std::size_t k) { return platform::le64(writes[k].bytes, 40).value_or(0); };
    EXPECT_NE(sectorsOf(boots[0]), sectorsOf(boots[1]));
    for (const std::size_t k : {boots[0] + 1, writes.size()}) {
        writesweep::WriteStoppedImage(original, scratch.path("stopped.img"), writes, k);
        stops.add(k, judgeVolume(scratch.path("stopped.img"), 0, hashes));
    }
    EXPECT_EQ(stops.sound, stops.points) << stops.summary("the shrink's boot sector writes");
}

// A shrink to the smallest size stopped at each of its last writes: those of
// $MFT's new attribute list and the bitmaps written before the switch of
// NTFS's own records, its boot sector writes (the volume then stands on the
// spare clusters) and the final $Bitmap. On clusters of 8 sectors and of one,
// and on the 32 MiB volume whose free space lies in one-cluster holes: each
// stop leaves a whole volume for which the size query answers a size, the
// same shrink run again ends at the size asked for, and the library's check
// then finds the volume clean with every file as it was.
TEST_F(NtfsResizeSweep, AShrinkStoppedAtItsLastWritesIsFinishedByTheSameShrink) {
    struct Case {
        const char* name;
        std::uint32_t perCluster;
        bool everyWrite;  // else one write of each stage: before $Bitmap's new data, before the boot sector, after it
    };
    constexpr std::size_t kBeforeBoot = 6;
    for (const Case& c :
         {Case{"sweep", kClusterSectors, true}, Case{"sweep512", 1, true}, Case{"holes32", kClusterSectors, false}}) {
        SCOPED_TRACE(c.name);
        const std::string original = resizeFixture(std::string(c.name) + ".img");
        const ntfspowercut::Reading before = ntfspowercut::readVolume(original, 0);
        const std::int64_t smallest = ntfspowercut::smallestSize(original);
        const auto writes = recordWrites(original, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
            EXPECT_EQ(resize(disk, original, smallest, c.perCluster).error, NtfsError::None) << fslog::ErrorLogText();
        });
        const std::int64_t target = volumeSectors(scratch.path("run.img"));
        std::size_t firstBoot = 0;
        while (firstBoot < writes.size() && writes[firstBoot].offset != 0) ++firstBoot;
        ASSERT_LT(firstBoot + 1, writes.size());
        ASSERT_GE(firstBoot, kBeforeBoot);
        std::vector<std::size_t> points{firstBoot - 3, firstBoot, firstBoot + 1};
        if (c.everyWrite) {
            points.clear();
            for (std::size_t k = firstBoot - kBeforeBoot; k < writes.size(); ++k) points.push_back(k);
        }
        const std::string stopped = scratch.path("stopped.img");
        for (const std::size_t k : points) {
            SCOPED_TRACE("stopped before write " + std::to_string(k));
            writesweep::WriteStoppedImage(original, stopped, writes, k);
            const ntfspowercut::Reading atStop = ntfspowercut::readVolume(stopped, 0);
            EXPECT_TRUE(atStop.whole) << atStop.detail;
            EXPECT_EQ(atStop.files, before.files);
            // The stopped volume can always go to the size the shrink finishes at
            // (late stops, with runs already packed, may answer less).
            const std::int64_t queried = ntfspowercut::queriedSmallest(stopped);
            EXPECT_GT(queried, 0);
            EXPECT_LE(queried, smallest);
            fslog::ClearErrorLog();
            Outcome out;
            runOn(stopped,
                  [&](const platform::DeviceHandle* disk) { out = resize(disk, stopped, smallest, c.perCluster); });
            ASSERT_EQ(out.error, NtfsError::None) << fslog::ErrorLogText();
            EXPECT_EQ(volumeSectors(stopped), target);
            int verdict = 0;
            runOn(stopped,
                  [&](const platform::DeviceHandle* disk) { CNtfsEngine().ntfs_check_volume(disk, 0, verdict); });
            EXPECT_EQ(verdict, 1) << fslog::ErrorLogText();
            const ntfspowercut::Reading now = ntfspowercut::readVolume(stopped, 0);
            EXPECT_TRUE(now.whole) << now.detail;
            EXPECT_EQ(now.files, before.files);
        }
        // The tools agree on the last of them.
        const Verdict v = judgeVolume(stopped, 0, knownHashes(c.name));
        EXPECT_TRUE(v.sound()) << v.detail;
    }
}

// A shrink of the volume whose $MFT lies in hundreds of runs over two
// extension records, stopped (or failing) while it moves runs, and while the
// volume stands on the spare clusters, whose first ones lie apart: the same
// shrink finishes it, and from the spare clusters so do a grow and a shrink
// to another size. The library's check then finds
// the volume clean with every file as it was, and the tools agree.
TEST_F(NtfsResizeSweep, AShrinkStoppedOnSpareClustersInSeveralRunsIsFinishedByAnyResize) {
    const std::string original = resizeFixture("extended.img");
    const ntfspowercut::Reading before = ntfspowercut::readVolume(original, 0);
    ASSERT_TRUE(before.whole) << before.detail;
    constexpr std::int64_t kTarget = 129000, kOther = 127000;
    const auto writes = recordWrites(original, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
        EXPECT_EQ(resize(disk, original, kTarget).error, NtfsError::None) << fslog::ErrorLogText();
    });
    std::vector<std::size_t> boots;
    for (std::size_t k = 0; k < writes.size(); ++k)
        if (writes[k].offset == 0) boots.push_back(k);
    ASSERT_EQ(boots.size(), 2u);
    const auto finish = [&](const std::string& image, std::int64_t requested, std::int64_t sectors) {
        expectFinished(image, requested, sectors, before);
    };
    const std::string stopped = scratch.path("stopped.img");
    const auto sectorsOf = [](std::int64_t requested) { return requested - 1; };
    // A point among the copies and records of the moved runs, the first
    // write after the spare boot sector and the last before the final one
    // (the sweep volume's sweeps stop at every write of each kind).
    for (const std::size_t k : {boots[0] * 2 / 3, boots[0] + 1, boots[1]}) {
        SCOPED_TRACE("stopped before write " + std::to_string(k));
        writesweep::WriteStoppedImage(original, stopped, writes, k);
        finish(stopped, kTarget, sectorsOf(kTarget));
    }
    // A failure there leaves what a stop leaves; the retry finishes it.
    const std::string failed = scratch.path("failed.img");
    std::filesystem::copy_file(original, failed);
    runOn(failed, [&](const platform::DeviceHandle* disk) {
        const writesweep::FailWritesFrom refusing(boots[0] + 2);
        EXPECT_EQ(resize(disk, failed, kTarget).status, kResizeStatusFailed);
    });
    finish(failed, kTarget, sectorsOf(kTarget));
    const auto full = static_cast<std::int64_t>(std::filesystem::file_size(original) / kSector);
    for (const std::int64_t other : {full, kOther}) {
        SCOPED_TRACE("resized to " + std::to_string(other) + " sectors instead");
        writesweep::WriteStoppedImage(original, stopped, writes, boots[0] + 1);
        finish(stopped, other, sectorsOf(other));
        // The volume that resize left shrinks to the size the query answers.
        const ntfs_smallest_size answer = ntfspowercut::findSmallest(stopped);
        ASSERT_TRUE(answer.shrinks) << answer.reason;
        ASSERT_LT(static_cast<std::int64_t>(answer.sectors), kOther);
        EXPECT_EQ(ntfspowercut::queriedSmallest(stopped), static_cast<std::int64_t>(answer.sectors));
        finish(stopped, static_cast<std::int64_t>(answer.sectors),
               sectorsOf(static_cast<std::int64_t>(answer.sectors)));
    }
    const Verdict v = judgeVolume(stopped, 0, knownHashes("extended"));
    EXPECT_TRUE(v.sound()) << v.detail;
}

// A shrink to the smallest size of the volume whose three files lie in 2,500
// runs each, over extension records full of them: their moved runs take more
// room than their records have, and go into new extension records that their
// attribute lists, written anew, name. Stopped before, or failing from, writes
// spread over the whole shrink and over the records, lists and bitmaps it
// writes: every file reads as it was, and the same shrink finishes the
// volume; the library's check then finds it clean, and the tools agree.
TEST_F(NtfsResizeSweep, AShrinkThatSpreadsAFilesRunsOverNewRecordsIsFinishedByTheSameShrink) {
    const std::string original = resizeFixture("crowded.img");
    const ntfspowercut::Reading before = ntfspowercut::readVolume(original, 0);
    ASSERT_TRUE(before.whole) << before.detail;
    const std::int64_t target = ntfspowercut::queriedSmallest(original);
    const auto full = static_cast<std::int64_t>(std::filesystem::file_size(original) / kSector);
    ASSERT_GT(target, 0);
    ASSERT_LT(target, full * 3 / 4);
    const auto writes = recordWrites(original, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
        EXPECT_EQ(resize(disk, original, target).error, NtfsError::None) << fslog::ErrorLogText();
    });
    std::printf("shrink from %lld to %lld sectors in %zu writes\n", static_cast<long long>(full),
                static_cast<long long>(target), writes.size());
    // The files' runs went into more extension records than they had.
    const auto extents = [](const std::string& image) {
        std::size_t count = 0;
        for (const char* file : {"/crowded1.bin", "/crowded2.bin", "/crowded3.bin"}) {
            const std::string out =
                ntfswritetest::runTool("ntfsinfo -F " + std::string(file) + " '" + image + "'").output;
            for (std::size_t at = out.find("Dumping attribute $DATA"); at != std::string::npos;
                 at = out.find("Dumping attribute $DATA", at + 1))
                ++count;
        }
        return count;
    };
    const std::size_t extentsBefore = extents(original);
    EXPECT_GT(extentsBefore, 5u);
    EXPECT_GT(extents(scratch.path("run.img")), extentsBefore);
    std::size_t firstBoot = 0;
    while (firstBoot < writes.size() && writes[firstBoot].offset != 0) ++firstBoot;
    ASSERT_LT(firstBoot, writes.size());
    // Writes of a record or a bitmap's bytes, before the boot sector's: the
    // relocation's and the split's; and a spread of the rest.
    std::vector<std::size_t> small;
    for (std::size_t k = 0; k < firstBoot; ++k)
        if (writes[k].bytes.size() <= 1024) small.push_back(k);
    ASSERT_FALSE(small.empty());
    std::vector<std::size_t> points;
    constexpr std::size_t kSmallPoints = 9, kSpread = 3;
    for (std::size_t i = 0; i < kSmallPoints; ++i) points.push_back(small[i * (small.size() - 1) / (kSmallPoints - 1)]);
    for (std::size_t i = 1; i <= kSpread; ++i) points.push_back(i * writes.size() / (kSpread + 1));
    const auto finish = [&](const std::string& image) {
        const ntfspowercut::Reading atStop = ntfspowercut::readVolume(image, 0);
        EXPECT_TRUE(atStop.mounts) << atStop.detail;
        EXPECT_EQ(atStop.files, before.files);
        // The library's check names the extension records no file lists, and
        // counts none of their clusters as a file's.
        int verdict = 0;
        fslog::ClearErrorLog();
        runOn(image, [&](const platform::DeviceHandle* disk) { CNtfsEngine().ntfs_check_volume(disk, 0, verdict); });
        EXPECT_EQ(fslog::ErrorLogText().find("claimed twice"), std::string::npos) << fslog::ErrorLogText();
        expectFinished(image, target, target - 1, before);
    };
    const std::string stopped = scratch.path("stopped.img");
    for (const std::size_t k : points) {
        SCOPED_TRACE("stopped before write " + std::to_string(k) + " of " + std::to_string(writes.size()));
        writesweep::WriteStoppedImage(original, stopped, writes, k);
        finish(stopped);
    }
    const Verdict v = judgeVolume(stopped, 0, knownHashes("crowded"));
    EXPECT_TRUE(v.sound()) << v.detail;
    // A failure among the split's writes leaves what a stop there leaves; the
    // retry finishes it.
    const std::size_t failing = small[small.size() * 2 / 3];
    SCOPED_TRACE("failing from write " + std::to_string(failing));
    const std::string failed = scratch.path("failed.img");
    std::filesystem::copy_file(original, failed);
    runOn(failed, [&](const platform::DeviceHandle* disk) {
        const writesweep::FailWritesFrom refusing(failing);
        EXPECT_EQ(resize(disk, failed, target).status, kResizeStatusFailed);
    });
    finish(failed);
}

// After a stop the size query answers a size the resize then accepts, and
// the resize refuses one cluster less, handing that size back (or, for a
// volume that already has its new size, saying it shrinks no further). A shrink of
// the volume whose files lie in over a thousand runs each, and of one of
// 4,096-byte sectors, stopped among its first copies, halfway, on the spare
// clusters and before its last write: the resize to the answer finishes it
// with every file as it was.
TEST_F(NtfsResizeSweep, AfterAStopTheSizeQueryAnswersWhatTheResizeThenAccepts) {
    struct Case {
        const char* name;
        std::uint32_t sectorBytes;
    };
    for (const Case& c : {Case{"large", 512}, Case{"sweep4k", 4096}}) {
        SCOPED_TRACE(c.name);
        const std::string original = resizeFixture(std::string(c.name) + ".img");
        const ntfspowercut::Reading before = ntfspowercut::readVolume(original, 0);
        const auto target = static_cast<std::int64_t>(ntfspowercut::findSmallest(original, c.sectorBytes).sectors);
        const ntfspowercut::RecordedRun run = ntfspowercut::recordRun(
            original, scratch.path("run.img"), ntfspowercut::resizeTo(original, target, c.sectorBytes), c.sectorBytes);
        ASSERT_EQ(run.result, NtfsError::None) << run.log;
        const std::vector<writesweep::Write>& writes = run.history.writes;
        std::size_t firstBoot = 0;
        while (firstBoot < writes.size() && writes[firstBoot].offset != 0) ++firstBoot;
        ASSERT_LT(firstBoot + 1, writes.size());
        const std::int64_t perCluster = ntfssweep::readAt(original, 0, 512).at(13);
        const std::string stopped = scratch.path("stopped.img"), refused = scratch.path("refused.img");
        for (const std::size_t k : {std::size_t{3}, firstBoot / 2, firstBoot + 1, writes.size() - 1}) {
            SCOPED_TRACE("stopped before write " + std::to_string(k) + " of " + std::to_string(writes.size()));
            writesweep::WriteStoppedImage(original, stopped, writes, k);
            // Once the volume has its new size it may shrink no further: the
            // answer is then its own size, which finishes it just the same.
            const ntfs_smallest_size answer = ntfspowercut::findSmallest(stopped, c.sectorBytes);
            ASSERT_GT(answer.sectors, 0u);
            EXPECT_TRUE(answer.shrinks || k + 1 == writes.size()) << answer.reason;
            const auto smallest = static_cast<std::int64_t>(answer.sectors);
            EXPECT_EQ(ntfspowercut::queriedSmallest(stopped, c.sectorBytes), smallest);
            std::filesystem::copy_file(stopped, refused, std::filesystem::copy_options::overwrite_existing);
            std::string log;
            std::uint64_t minimum = 0;
            EXPECT_EQ(ntfspowercut::runLogged(
                          refused, ntfspowercut::resizeTo(refused, smallest - perCluster, c.sectorBytes, &minimum), log,
                          c.sectorBytes),
                      NtfsError::NoSpace);
            EXPECT_EQ(minimum, answer.sectors) << log;
            EXPECT_TRUE(sameBytes(refused, stopped)) << log;
            ASSERT_EQ(ntfspowercut::runLogged(stopped, ntfspowercut::resizeTo(stopped, smallest, c.sectorBytes), log,
                                              c.sectorBytes),
                      NtfsError::None)
                << log;
            EXPECT_EQ(ntfspowercut::bootSectorCount(stopped), smallest - 1);
            const ntfspowercut::Reading now = ntfspowercut::readVolume(stopped, 0);
            EXPECT_TRUE(now.whole) << now.detail;
            EXPECT_EQ(now.files, before.files);
        }
    }
}

// A resize told the partition's size as the volume's current size, after a
// shrink stopped on the spare clusters: the volume's size is its boot
// sector's, and the resize finishes the shrink, or grows the volume back.
TEST_F(NtfsResizeSweep, AResizeToldThePartitionsSizeAsTheVolumesFinishesAStoppedShrink) {
    const std::string original = resizeFixture("sweep.img");
    const auto writes = recordWrites(original, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
        EXPECT_EQ(resize(disk, original, kSmaller).error, NtfsError::None) << fslog::ErrorLogText();
    });
    std::size_t firstBoot = 0;
    while (firstBoot < writes.size() && writes[firstBoot].offset != 0) ++firstBoot;
    ASSERT_LT(firstBoot + 1, writes.size());
    const auto partition = static_cast<std::int64_t>(std::filesystem::file_size(original) / kSector);
    for (const std::int64_t requested : {kSmaller, partition}) {
        SCOPED_TRACE("resized to " + std::to_string(requested) + " sectors");
        const std::string stopped = scratch.path("stopped.img");
        writesweep::WriteStoppedImage(original, stopped, writes, firstBoot + 1);
        fslog::ClearErrorLog();
        NtfsError result = NtfsError::InvalidArgument;
        runOn(stopped, [&](const platform::DeviceHandle* disk) {
            const ntfs_resize_request request{partition, partition, requested, kClusterSectors, kSector, 0, 1};
            std::uint64_t min_size = 0;
            std::int64_t size = 0;
            ntfs_resize_progress progress;
            int status = 0;
            result = ntfs_resize_volume(disk, 0, request, min_size, size, progress, status);
        });
        ASSERT_EQ(result, NtfsError::None) << fslog::ErrorLogText();
        EXPECT_EQ(volumeSectors(stopped), requested - 1);
        const Verdict v = judgeVolume(stopped, 0, knownHashes("sweep"));
        EXPECT_TRUE(v.sound()) << v.detail;
    }
}

// Clusters $Bitmap marks in use that no file claims: 0 when it agrees with
// the files, -1 when it calls a used cluster free or cannot be read.
std::int64_t unownedClusters(const std::string& image) {
    std::int64_t unowned = -1;
    runOn(image, [&](const platform::DeviceHandle* disk) {
        auto vol = ntfs_mount(disk, 0);
        if (!vol) return;
        ntfs_cluster_check check;
        ntfs_bitmap_mismatch found;
        if (ntfs_check_cluster_allocation(vol.get(), check, 0) == 0 &&
            (ntfs_compare_cluster_bitmap(vol.get(), check.bitmap, 0, &found) == 0 || found.unmarked == 0))
            unowned = found.unowned;
        ntfs_umount(vol, 0);
    });
    return unowned;
}

// Where the volume's $Bitmap data lies, in bytes from its start.
std::pair<std::uint64_t, std::uint64_t> bitmapExtent(const std::string& image) {
    std::pair<std::uint64_t, std::uint64_t> extent{0, 0};
    runOn(image, [&](const platform::DeviceHandle* disk) {
        auto vol = ntfs_mount(disk, 0);
        ASSERT_TRUE(vol);
        ASSERT_EQ(ntfs_attr_map_whole_runlist(vol->lcnbmp_na.get(), 0), 0);
        const runlist_element& r = vol->lcnbmp_na->rl.front();
        extent = {static_cast<std::uint64_t>(r.lcn * vol->cluster_size),
                  static_cast<std::uint64_t>((r.lcn + r.length) * vol->cluster_size)};
        ntfs_umount(vol, 0);
    });
    return extent;
}

// A shrink that cannot read the first clusters it is to move fails before
// any file moves: $Bitmap no longer keeps the clusters it had reserved for
// them, and the disk is as it was.
TEST_F(NtfsResizeSweep, AFailedCopyGivesBackTheClustersItReserved) {
    const std::string image = scratch.path("failed.img");
    std::filesystem::copy_file(resizeFixture("sweep.img"), image);
    const std::string before = ntfsresizetest::fileHash(image);
    const std::uint64_t newEnd = static_cast<std::uint64_t>(kSmaller) * kSector;
    // The copies read 64 KiB at a time: the first one fails, and so does the
    // sector-by-sector retry of its bytes.
    auto failing = std::make_shared<std::uint64_t>(0);
    Outcome out;
    runOn(image, [&](const platform::DeviceHandle* disk) {
        platform::FailDeviceTransfersForTest([newEnd, failing](bool write, std::uint64_t offset, std::size_t bytes) {
            if (!write && *failing == 0 && offset >= newEnd && bytes >= 65536) *failing = offset;
            return !write && *failing != 0 && offset >= *failing && offset < *failing + 65536;
        });
        out = resize(disk, image, kSmaller);
        platform::FailDeviceTransfersForTest(nullptr);
    });
    EXPECT_EQ(out.status, kResizeStatusFailed);
    const std::string log = fslog::ErrorLogText();
    EXPECT_NE(log.find("The clusters the resize had reserved are free again."), std::string::npos) << log;
    EXPECT_EQ(unownedClusters(image), 0);
    EXPECT_EQ(ntfsresizetest::fileHash(image), before);
}

// A shrink stopped while it copies leaves $Bitmap marking the clusters it
// had reserved; nothing owns them, so the next resize goes ahead, says so,
// and frees them.
TEST_F(NtfsResizeSweep, ClustersAStoppedShrinkLeftMarkedAreFreedByTheNextResize) {
    const std::string original = resizeFixture("sweep.img");
    const auto writes = recordWrites(original, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
        EXPECT_EQ(resize(disk, original, kSmaller).error, NtfsError::None) << fslog::ErrorLogText();
    });
    // Stopped just after $Bitmap took the reservation.
    const auto [first, end] = bitmapExtent(original);
    std::size_t k = 0;
    while (k < writes.size() && (writes[k].offset < first || writes[k].offset >= end)) ++k;
    ASSERT_LT(k + 1, writes.size());
    const std::string stopped = scratch.path("stopped.img");
    writesweep::WriteStoppedImage(original, stopped, writes, k + 1);
    const std::int64_t orphans = unownedClusters(stopped);
    ASSERT_GT(orphans, 0);

    fslog::ClearErrorLog();
    Outcome out;
    runOn(stopped, [&](const platform::DeviceHandle* disk) { out = resize(disk, stopped, kSmaller); });
    const std::string log = fslog::ErrorLogText();
    ASSERT_EQ(out.error, NtfsError::None) << log;
    EXPECT_NE(log.find(std::to_string(orphans) + " clusters are marked in use in $Bitmap but belong to no file"),
              std::string::npos)
        << log;
    EXPECT_EQ(unownedClusters(stopped), 0);
    EXPECT_TRUE(judgeVolume(stopped, 0, knownHashes("sweep")).sound());
}

}  // namespace
