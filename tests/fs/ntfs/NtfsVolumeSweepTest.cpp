// A label change, a move and a format of a small volume, stopped before each
// of their writes and failing from each write on. A label change must leave a
// volume that mounts with every file at every point; a move leaves the whole
// volume at its old place until it has written where the two places overlap;
// a format leaves the old volume, no volume at all, or the new one. A failure
// leaves what a stop there leaves and says which of these it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsResizeTestSupport.h"
#include "NtfsWriteSweepSupport.h"
#include "format/ByteReader.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsFormat.h"
#include "fs/ntfs/NtfsLabel.h"
#include "fs/ntfs/NtfsVolumeMove.h"

namespace {

using namespace ntfs;
using namespace ntfssweep;
using ntfsresizetest::knownHashes;
using ntfsresizetest::kSector;
using ntfsresizetest::resizeFixture;

constexpr std::uint64_t kMoveStart = 2048;  // the volume's first sector on the moves' disk

bool bootSectorAt(const std::string& image, std::uint64_t at) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at + 3));
    char oem[8] = {};
    in.read(oem, sizeof oem);
    return std::string(oem, sizeof oem) == "NTFS    ";
}

// The label the library reads from the volume.
std::string labelOf(const std::string& image) {
    std::string name = "<does not mount>";
    runOn(image, [&](const platform::DeviceHandle* disk) {
        auto vol = ntfs_mount(disk, 0);
        if (!vol) return;
        name = vol->vol_name;
        ntfs_umount(vol, 0);
    });
    return name;
}

// `image` at sector `start` of a new disk of `bytes` bytes.
void placeImage(const std::string& image, std::uint64_t start, std::uint64_t bytes, const std::string& disk) {
    const auto content = ntfswritetest::fileBytes(image);
    std::ofstream out(disk, std::ios::binary | std::ios::trunc);
    out.seekp(static_cast<std::streamoff>(start * kSector));
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    std::filesystem::resize_file(disk, bytes);
}

class NtfsVolumeSweep : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ntfswritetest::toolsAvailable()) GTEST_SKIP() << "needs ntfs-3g's and sleuthkit's tools";
        fslog::ClearErrorLog();
    }

    // Fails every write from each point on: the disk must be what a stop there
    // left; `check` looks at the outcome, the log and that disk.
    void sweepFailures(const std::string& original, const std::vector<writesweep::Write>& writes,
                       const std::function<NtfsError(const platform::DeviceHandle*)>& operation,
                       const std::function<void(std::size_t, NtfsError, const std::string&)>& check) {
        for (const std::size_t k : writesweep::SweepPoints(writes.size())) {
            SCOPED_TRACE("failing from write " + std::to_string(k));
            const std::string failed = scratch.path("failed.img");
            std::filesystem::copy_file(original, failed, std::filesystem::copy_options::overwrite_existing);
            fslog::ClearErrorLog();
            NtfsError result = NtfsError::None;
            runOn(failed, [&](const platform::DeviceHandle* disk) {
                const writesweep::FailWritesFrom refusing(k);
                result = operation(disk);
            });
            writesweep::WriteStoppedImage(original, scratch.path("stopped.img"), writes, k);
            EXPECT_TRUE(sameBytes(failed, scratch.path("stopped.img")));
            if (k == writes.size()) EXPECT_EQ(result, NtfsError::None) << fslog::ErrorLogText();
            else check(k, result, failed);
        }
    }

    Scratch scratch;
};

// The label's records go through spare clusters and two boot sector writes:
// at the two points where the boot sector has changed and its backup not yet
// (or the other way round), ntfsfix reports the backup; everything else is
// clean.
TEST_F(NtfsVolumeSweep, ALabelStoppedOrFailingAtAnyWriteLeavesAVolumeThatMountsWithEveryFile) {
    const std::string original = resizeFixture("sweep.img");
    const auto hashes = knownHashes("sweep");
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(original));
    const auto relabel = [bytes](const platform::DeviceHandle* disk) {
        return ntfs_set_volume_label(disk, 0, bytes, "Renamed");
    };
    const auto writes = recordWrites(original, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
        EXPECT_EQ(relabel(disk), NtfsError::None) << fslog::ErrorLogText();
    });
    EXPECT_EQ(labelOf(scratch.path("run.img")), "Renamed");
    Tally clean;
    std::size_t backupOnly = 0;
    for (const std::size_t k : writesweep::SweepPoints(writes.size())) {
        writesweep::WriteStoppedImage(original, scratch.path("stopped.img"), writes, k);
        const Verdict v = judgeVolume(scratch.path("stopped.img"), 0, hashes);
        EXPECT_TRUE(v.mountsWithEveryFile()) << "stopped before write " << k << "\n" << v.detail;
        clean.add(k, v);
        backupOnly += v.backupBootOnly ? 1 : 0;
    }
    std::printf("%s (the backup boot sector apart at %zu)\n",
                clean.summary("label of " + std::to_string(writes.size()) + " writes").c_str(), backupOnly);
    EXPECT_LE(backupOnly, 2u);
    EXPECT_EQ(clean.sound + backupOnly, clean.points);

    sweepFailures(original, writes, relabel, [&](std::size_t k, NtfsError result, const std::string& image) {
        EXPECT_EQ(result, NtfsError::WriteFailed);
        const std::string log = fslog::ErrorLogText();
        if (k == 0) return;
        const bool unchanged = log.find("The label was not changed.") != std::string::npos;
        EXPECT_NE(unchanged, log.find("The new label is written") != std::string::npos) << log;
        EXPECT_EQ(labelOf(image), unchanged ? "Sweep" : "Renamed") << log;
    });
}

// A disk with the sweep volume at kMoveStart and room up to `bytes` bytes, and
// the writes of its whole move to `to`.
struct MoveRun {
    std::string disk;
    std::uint64_t to = 0;
    std::vector<writesweep::Write> writes;
};

NtfsError moveTo(const platform::DeviceHandle* disk, std::uint64_t to) {
    ntfs_move_progress progress;
    const std::uint64_t sectors = std::filesystem::file_size(resizeFixture("sweep.img")) / kSector;
    return ntfs_move_volume(disk, to, kMoveStart, sectors, kSector, 8, progress);
}

MoveRun recordMove(Scratch& scratch, std::uint64_t to, std::uint64_t bytes) {
    MoveRun run{scratch.path("disk.img"), to, {}};
    placeImage(resizeFixture("sweep.img"), kMoveStart, bytes, run.disk);
    run.writes = recordWrites(run.disk, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
        EXPECT_EQ(moveTo(disk, to), NtfsError::None) << fslog::ErrorLogText();
    });
    EXPECT_TRUE(judgeVolume(scratch.path("run.img"), to * kSector, knownHashes("sweep")).sound());
    return run;
}

// Whether any of the first `count` writes reaches the volume's bytes at the
// old place: until one does, a stop leaves them as they were.
bool reachesOldPlace(const std::vector<writesweep::Write>& writes, std::size_t count) {
    const std::uint64_t first = kMoveStart * kSector, end = first + std::uint64_t{24576} * kSector;
    for (std::size_t i = 0; i < count && i < writes.size(); ++i)
        if (writes[i].offset < end && first < writes[i].offset + writes[i].bytes.size()) return true;
    return false;
}

// What a stop before write k leaves: the whole volume at its old place, at
// its new one, or at neither.
struct MovePoint {
    bool oldWhole = false, newWhole = false;
};

std::map<std::size_t, MovePoint> sweepMoveStops(Scratch& scratch, const MoveRun& run) {
    const auto hashes = knownHashes("sweep");
    const bool originalWhole = judgeVolume(run.disk, kMoveStart * kSector, hashes).sound();
    EXPECT_TRUE(originalWhole);
    std::map<std::size_t, MovePoint> points;
    for (const std::size_t k : writesweep::SweepPoints(run.writes.size())) {
        MovePoint& p = points[k];
        if (!reachesOldPlace(run.writes, k)) {
            p.oldWhole = originalWhole;
            continue;
        }
        const std::string stopped = scratch.path("stopped.img");
        writesweep::WriteStoppedImage(run.disk, stopped, run.writes, k);
        p.oldWhole = judgeVolume(stopped, kMoveStart * kSector, hashes).sound();
        if (!p.oldWhole) p.newWhole = judgeVolume(stopped, run.to * kSector, hashes).mountsWithEveryFile();
    }
    return points;
}

std::string moveSummary(const std::string& what, const MoveRun& run, const std::map<std::size_t, MovePoint>& points) {
    std::size_t old = 0, fresh = 0;
    std::string neither;
    for (const auto& [k, p] : points) {
        old += p.oldWhole ? 1 : 0;
        fresh += p.newWhole ? 1 : 0;
        if (!p.oldWhole && !p.newWhole) neither += " " + std::to_string(k);
    }
    return what + " of " + std::to_string(run.writes.size()) + " writes: of " + std::to_string(points.size()) +
           " points " + std::to_string(old) + " leave the whole volume at its old place, " + std::to_string(fresh) +
           " at its new one" + (neither.empty() ? "" : "; neither before write" + neither);
}

// No write of a move to a place apart reaches the old place: every stop
// leaves the volume whole there.
TEST_F(NtfsVolumeSweep, AMoveToAPlaceApartStoppedAtAnyWriteLeavesTheWholeVolumeAtItsOldPlace) {
    const std::uint64_t to = kMoveStart + 2 * 24576;  // two volumes' length on
    const MoveRun run = recordMove(scratch, to, (to + 26624) * kSector);
    const auto points = sweepMoveStops(scratch, run);
    std::printf("%s\n", moveSummary("move apart", run, points).c_str());
    for (const auto& [k, p] : points) EXPECT_TRUE(p.oldWhole) << "stopped before write " << k;
}

// Moving by less than its length, the move overwrites the old place: from
// its first write to a cluster the volume uses there until its last write,
// the volume is whole at neither place, and a failure says which it is.
TEST_F(NtfsVolumeSweep, AMoveOverItsOwnPlaceSaysWhichPlaceHoldsTheVolume) {
    const std::uint64_t to = kMoveStart + 8192;  // 4 MiB on: the places overlap
    const MoveRun run = recordMove(scratch, to, (to + 26624) * kSector);
    const auto points = sweepMoveStops(scratch, run);
    std::printf("%s\n", moveSummary("move over itself", run, points).c_str());
    EXPECT_TRUE(points.at(0).oldWhole);
    sweepFailures(
        run.disk, run.writes, [to](const platform::DeviceHandle* disk) { return moveTo(disk, to); },
        [&](std::size_t k, NtfsError result, const std::string&) {
            EXPECT_EQ(result, NtfsError::WriteFailed);
            // The disk is what the stop before write k left (checked above).
            const MovePoint p = points.at(k);
            const std::string log = fslog::ErrorLogText();
            const bool whole = log.find("The volume at its old place is whole") != std::string::npos;
            const bool moved = log.find("Every cluster is at the new place") != std::string::npos;
            const bool neither = log.find("neither place holds the whole volume") != std::string::npos;
            EXPECT_EQ(whole + moved + neither, 1) << log;
            EXPECT_EQ(p.oldWhole, whole) << log;
            if (moved) {
                EXPECT_TRUE(p.newWhole) << log;
            }
            if (neither) {
                EXPECT_FALSE(p.newWhole) << log;
            }
        });
}

// A stopped format leaves the old volume (its backup boot sector cleared at
// the very first write), no volume at all (the partition's first sector holds
// no boot sector), or the new volume, whole and clean.
TEST_F(NtfsVolumeSweep, AFormatStoppedOrFailingAtAnyWriteLeavesTheOldVolumeNoVolumeOrTheNewOne) {
    const std::string original = resizeFixture("sweep.img");
    const auto hashes = knownHashes("sweep");
    const auto format = [&](const platform::DeviceHandle* disk) {
        NtfsFormatRequest q;
        q.dev = disk;
        q.label = "Fresh";
        q.sectors = std::filesystem::file_size(original) / kSector;
        q.cluster_size = 4096;
        q.seed = 7;
        q.clock = [] { return std::int64_t{1700000000}; };
        return ntfs_format_volume(q);
    };
    const auto writes = recordWrites(original, scratch.path("run.img"), [&](const platform::DeviceHandle* disk) {
        EXPECT_EQ(format(disk), NtfsError::None) << fslog::ErrorLogText();
    });
    std::size_t before = 0, none = 0, after = 0;
    for (const std::size_t k : writesweep::SweepPoints(writes.size())) {
        SCOPED_TRACE("stopped before write " + std::to_string(k));
        const std::string stopped = scratch.path("stopped.img");
        writesweep::WriteStoppedImage(original, stopped, writes, k);
        if (!bootSectorAt(stopped, 0)) {
            ++none;
            continue;
        }
        const Verdict old = judgeVolume(stopped, 0, hashes);
        if (old.mountsWithEveryFile()) {
            ++before;
            continue;
        }
        const Verdict fresh = judgeVolume(stopped, 0, {});
        EXPECT_TRUE(fresh.sound()) << fresh.detail;
        EXPECT_EQ(k, writes.size());
        ++after;
    }
    std::printf("format of %zu writes: %zu points the old volume, %zu no volume, %zu the new one\n", writes.size(),
                before, none, after);
    EXPECT_GE(before, 1u);
    EXPECT_EQ(after, 1u);

    // The message is what the partition holds, with nothing before it; where
    // it holds no volume, a backup boot sector lies at its end only when the
    // message says so.
    const std::uint64_t backupAt = std::filesystem::file_size(original) - kSector;
    sweepFailures(original, writes, format, [&](std::size_t, NtfsError result, const std::string& image) {
        const std::string log = fslog::ErrorLogText();
        EXPECT_EQ(result, NtfsError::WriteFailed) << log;
        EXPECT_TRUE(log.rfind("The volume the partition held keeps its boot sector.", 0) == 0 ||
                    log.rfind("The partition's boot sector is cleared: it holds no volume", 0) == 0)
            << log;
        if (!bootSectorAt(image, 0)) {
            EXPECT_EQ(bootSectorAt(image, backupAt), log.find("names the new volume") != std::string::npos) << log;
        }
    });
}

}  // namespace
