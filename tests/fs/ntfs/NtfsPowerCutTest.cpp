// Power cuts over the NTFS resize (shrink and grow), label, move to a place
// apart and format of a small volume. A disk with its write cache on keeps
// every write a flush put on the medium and any part of the later ones, in
// any order: one recorded run shows a flush between every write that must
// reach the medium before another and after the last, and seeded replays of
// each interval between two flushes (split into 512-byte sectors, so that a
// record written across two may land in part) leave the volume whole with
// every file as it was, or the volume the operation makes; a cut that tears
// a file's record loses that file alone. A boot sector and its backup share an
// interval: a replay may hold either alone, which the tools report of the
// backup and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsPowerCutSupport.h"
#include "NtfsResizeTestSupport.h"
#include "NtfsWriteSweepSupport.h"
#include "format/ByteReader.h"
#include "fs/FsErrorLog.h"

namespace {

using namespace ntfs;
using namespace ntfspowercut;
using ntfsresizetest::knownHashes;
using ntfsresizetest::kSector;
using ntfsresizetest::resizeFixture;
using powercut::DiskHistory;
using writesweep::Write;

constexpr std::uint64_t kSeed = 59;
constexpr std::size_t kPieceBytes = 512;    // a disk lands each sector whole
constexpr std::int64_t kSmaller = 5 << 11;  // sectors: every file, the journal and the mirror move
// What a cut in a resize's last write may leave marked in use that holds
// nothing: the spare clusters, a cluster past the end of the volume on them,
// $Bitmap's old clusters where it moved, and a grown volume's clusters
// covered by the old $Bitmap's last 512 bytes (at most 4,096).
constexpr std::int64_t kMostUnownedAtTheEnd = 4096 + 128;

bool isBootSector(const Write& w) { return bootMftCluster(w, w.offset) >= 0; }

// Every write before each boot sector written at `at` (but the boot sectors
// and their backups) is on the medium before it.
void expectFlushBeforeEachBootSector(const DiskHistory& h, std::uint64_t at) {
    std::size_t boots = 0;
    for (std::size_t k = 0; k < h.writes.size(); ++k) {
        if (bootMftCluster(h.writes[k], at) < 0) continue;
        ++boots;
        DiskHistory prefix{{h.writes.begin(), h.writes.begin() + static_cast<std::ptrdiff_t>(k) + 1}, {}};
        for (const std::size_t f : h.flushes)
            if (f <= k) prefix.flushes.push_back(f);
        EXPECT_TRUE(powercut::FlushedBetween(
            prefix, [](const Write& w) { return !isBootSector(w); },
            [&](const Write& w) { return bootMftCluster(w, at) >= 0; }))
            << "boot sector write " << k;
    }
    EXPECT_GT(boots, 0u);
}

// The first boot sector written at `at` that names another $MFT cluster than
// the volume's own: the one that puts it on spare clusters (-1: none).
std::int64_t spareCluster(const DiskHistory& h, const Layout& l) {
    const auto home = static_cast<std::int64_t>((l.mft_first - l.at) / l.cluster_bytes);
    for (const Write& w : h.writes)
        if (const std::int64_t mft = bootMftCluster(w, l.at); mft >= 0 && mft != home) return mft;
    return -1;
}

// The cluster counts the boot sectors written at byte 0 give: the new size,
// and the one the volume has while it stands on the spare clusters (a
// cluster more where a cluster is a sector, so that its backup boot sector
// lies apart from the final one's).
std::set<std::int64_t> sizesWritten(const DiskHistory& h) {
    std::set<std::int64_t> sizes;
    for (const Write& w : h.writes)
        if (isBootSector(w) && w.offset == 0 && w.bytes[13] != 0)
            sizes.insert(static_cast<std::int64_t>(platform::le64(w.bytes, 40).value_or(0)) / w.bytes[13]);
    return sizes;
}

// The record switch's own pairs: the boot sector that names the spares is on
// the medium before the home records are overwritten, and the one that names
// them again before $Bitmap frees the spares.
void expectSwitchOrder(const DiskHistory& h, const Layout& l) {
    const std::int64_t spare = spareCluster(h, l);
    ASSERT_GE(spare, 0);
    const auto home = static_cast<std::int64_t>((l.mft_first - l.at) / l.cluster_bytes);
    const auto naming = [&l](std::int64_t mft) {
        return [&l, mft](const Write& w) { return bootMftCluster(w, l.at) == mft; };
    };
    const auto homeRecords = [&l](const Write& w) { return w.offset == l.mft_first; };
    EXPECT_TRUE(powercut::FlushedBetween(h, naming(spare), homeRecords));
    EXPECT_TRUE(powercut::FlushedBetween(h, naming(home), [&l](const Write& w) { return l.intoBitmap(w); }));
}

// The resize's pairs beyond the boot sectors': the moved runs' copies are on
// the medium before the records that point to them.
void expectResizeOrder(const DiskHistory& h, const Layout& l) {
    expectFlushBeforeEachBootSector(h, 0);
    expectSwitchOrder(h, l);
    // The spare clusters are written in one piece.
    const auto spares = static_cast<std::uint64_t>(std::max<std::int64_t>(spareCluster(h, l), 0)) * l.cluster_bytes;
    const auto spare =
        std::find_if(h.writes.begin(), h.writes.end(), [&](const Write& w) { return w.offset == spares; });
    const std::uint64_t sparesEnd = spares + (spare == h.writes.end() ? 0 : spare->bytes.size());
    const auto copy = [&](const Write& w) {
        return l.intoFreeCluster(w) && (w.offset < spares || w.offset >= sparesEnd);
    };
    EXPECT_TRUE(powercut::FlushedBetween(h, copy, [&l](const Write& w) { return l.intoMft(w); }));
    EXPECT_TRUE(powercut::FlushedAtEnd(h));
}

class NtfsPowerCut : public ntfswritetest::CheckedWriteTest<> {
protected:
    using Verdict = std::function<std::string(const std::string&)>;

    // Lays `perInterval` replays of each interval over `original` and asks
    // `verdict` of each image ("" when it is good); the first replay of each
    // interval goes to the tools as well. Prints and checks the tally.
    void replay(const std::string& what, const std::string& original, const DiskHistory& history,
                std::size_t perInterval, const Verdict& verdict,
                const std::function<bool(const std::string&)>& toolsAgree, std::size_t pieceBytes = kPieceBytes) {
        std::size_t replays = 0, failed = 0, lastInterval = SIZE_MAX;
        std::string first;
        ReplayImage image(original, scratch.path("cut.img"));
        const std::string& cut = image.path();
        for (const powercut::ReplayCut& r : powercut::ReplayCuts(history, perInterval, kSeed, pieceBytes)) {
            image.lay(history, r);
            ++replays;
            interval = r.interval;
            if (const std::string why = verdict(cut); !why.empty() && failed++ == 0)
                first = "interval " + std::to_string(r.interval) + ": " + why;
            if (r.interval == lastInterval) continue;
            lastInterval = r.interval;
            EXPECT_TRUE(toolsAgree(cut)) << what << ": the tools, interval " << r.interval;
        }
        std::printf("%s: %zu flushes, %zu of %zu replays whole\n", what.c_str(), history.flushes.size(),
                    replays - failed, replays);
        EXPECT_EQ(failed, 0u) << what << ", first " << first;
    }

    // A volume whole with every file of `files`: "", else why not.
    static std::string sameFiles(const Reading& r, const std::map<std::string, std::string>& files) {
        if (!r.whole) return r.detail;
        return r.files == files ? "" : "a file reads back differently";
    }

    // Returns how many replays tore a record.
    std::size_t checkResize(const std::string& original, std::int64_t requested, std::size_t perInterval,
                            const std::map<std::string, std::string>& hashes = knownHashes("sweep"),
                            std::uint32_t sector_bytes = kSector) {
        const Reading before = readVolume(original, 0);
        EXPECT_TRUE(before.whole) << before.detail;
        const RecordedRun run =
            recordRun(original, scratch.path("run.img"), resizeTo(original, requested, sector_bytes), sector_bytes);
        EXPECT_EQ(run.result, NtfsError::None) << run.log;
        if (!before.whole || run.result != NtfsError::None) return 0;
        std::set<std::int64_t> sizes = sizesWritten(run.history);
        sizes.insert(before.clusters);
        const Layout layout = layoutOf(original, 0);
        expectResizeOrder(run.history, layout);
        // The resize writes the records of the files it moves in place: on
        // 512-byte sectors a cut may tear one, and that file is lost; every
        // other file, and the volume, must outlive any cut.
        std::size_t tearing = 0;
        const std::size_t last = powercut::ReplayCuts(run.history, 1, kSeed).back().interval;
        replay(
            "resize to " + std::to_string(requested) + " sectors", original, run.history, perInterval,
            [&](const std::string& cut) {
                const Reading r = readVolume(cut, 0);
                if (r.mounts && !sizes.contains(r.clusters)) return std::string("a size no boot sector gave");
                // The last write, after the last boot sector's, frees what the
                // switch needed: a cut in it leaves only those clusters marked
                // in use that hold nothing.
                if (interval == last && r.unowned > kMostUnownedAtTheEnd)
                    return std::to_string(r.unowned) + " clusters marked in use hold nothing";
                const std::set<std::uint64_t> torn = tornRecords(cut, 0);
                tearing += torn.empty() ? 0 : 1;
                return torn.empty() ? sameFiles(r, before.files) : sameFilesBesideTorn(before, r, torn);
            },
            [&](const std::string& cut) {
                auto kept = hashes;
                const std::set<std::uint64_t> torn = tornRecords(cut, 0);
                std::erase_if(kept, [&](const auto& file) { return foundThroughTorn(before, file.first, torn); });
                return ntfssweep::judgeVolume(cut, 0, kept).mountsWithEveryFile();
            },
            std::max<std::size_t>(kPieceBytes, sector_bytes));
        std::printf("%zu replays tore a record\n", tearing);
        return tearing;
    }

    ntfssweep::Scratch scratch;
    std::size_t interval = 0;  // of the replay being judged
};

TEST_F(NtfsPowerCut, AShrinkCutAtAnyMomentLeavesEveryFileOnTheOldOrTheNewVolume) {
    // The shrink moves files, and writes their records in place.
    EXPECT_GT(checkResize(resizeFixture("sweep.img"), kSmaller, 8), 0u);
}

TEST_F(NtfsPowerCut, AGrowCutAtAnyMomentLeavesEveryFileOnTheOldOrTheNewVolume) {
    const std::string small = scratch.path("small.img");
    std::filesystem::copy_file(resizeFixture("sweep.img"), small);
    std::string log;
    ASSERT_EQ(runLogged(small, resizeTo(small, kSmaller), log), NtfsError::None) << log;
    checkResize(small, imageSectors(small), 6);
}

// A full volume has no free clusters to spare: its grow takes the spare
// clusters from those it gains, and with clusters of one sector its larger
// $Bitmap goes there too.
TEST_F(NtfsPowerCut, AGrowOfAFullVolumeCutAtAnyMomentLeavesEveryFileOnTheOldOrTheNewVolume) {
    for (const std::string name : {"full", "full512"}) {
        SCOPED_TRACE(name);
        const std::string full = resizeFixture(name + ".img");
        checkResize(full, imageSectors(full), 6, knownHashes(name));
    }
}

// A shrink to the smallest size of the volume whose three files' moved runs
// go into new extension records, cut once in each interval between flushes:
// every file outlives the cut but for one a torn record describes.
TEST_F(NtfsPowerCut, AShrinkThatSpreadsAFilesRunsOverNewRecordsLeavesEveryFile) {
    const std::string crowded = resizeFixture("crowded.img");
    checkResize(crowded, smallestSize(crowded), 1, knownHashes("crowded"));
}

// A shrink to the smallest size the library accepts, and to a few clusters
// above it, on disks of 512-byte and 4,096-byte sectors and with clusters of
// one sector.
class NtfsSmallestShrinkCut : public NtfsPowerCut, public testing::WithParamInterface<SmallestShrink> {};

TEST_P(NtfsSmallestShrinkCut, EveryCutLeavesEveryFileOnTheOldOrTheNewVolume) {
    const SmallestShrink& c = GetParam();
    const std::int64_t requested = requestedSize(c);
    ASSERT_GT(requested, 0);
    checkResize(resizeFixture(std::string(c.fixture) + ".img"), requested, 2, knownHashes(c.fixture), c.sector_bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NtfsSmallestShrinkCut, testing::ValuesIn(kSmallestShrinks),
                         [](const auto& info) { return nameOf(info.param); });

TEST_F(NtfsPowerCut, ALabelCutAtAnyMomentLeavesAWholeVolumeWithTheOldOrTheNewLabel) {
    const std::string original = resizeFixture("sweep.img");
    const Reading before = readVolume(original, 0);
    ASSERT_TRUE(before.whole) << before.detail;
    const RecordedRun run = recordRun(original, scratch.path("run.img"), relabel(original, "Renamed"));
    ASSERT_EQ(run.result, NtfsError::None) << run.log;
    const Layout l = layoutOf(original, 0);
    expectFlushBeforeEachBootSector(run.history, 0);
    expectSwitchOrder(run.history, l);
    EXPECT_TRUE(powercut::FlushedAtEnd(run.history));
    const auto hashes = knownHashes("sweep");
    replay(
        "label", original, run.history, 16,
        [&](const std::string& cut) {
            const Reading r = readVolume(cut, 0);
            if (r.whole && r.label != before.label && r.label != "Renamed") return "the label " + r.label;
            return sameFiles(r, before.files);
        },
        [&](const std::string& cut) { return ntfssweep::judgeVolume(cut, 0, hashes).mountsWithEveryFile(); });
}

// Nothing is written at the old place; at the new one no boot sector names a
// volume before every other cluster of it is on the medium.
TEST_F(NtfsPowerCut, AMoveApartCutAtAnyMomentLeavesTheOldVolumeAndNoHalfNewOne) {
    const std::uint64_t volumeSectors = std::filesystem::file_size(resizeFixture("sweep.img")) / kSector;
    const std::uint64_t to = kMoveStart + volumeSectors + 2048;
    const std::string disk = scratch.path("disk.img");
    placeForMove(resizeFixture("sweep.img"), to, disk);
    const Reading before = readVolume(disk, kMoveStart * kSector);
    ASSERT_TRUE(before.whole) << before.detail;
    const RecordedRun run = recordRun(disk, scratch.path("run.img"), moveTo(to, volumeSectors));
    ASSERT_EQ(run.result, NtfsError::None) << run.log;
    expectFlushBeforeEachBootSector(run.history, to * kSector);
    EXPECT_TRUE(powercut::FlushedAtEnd(run.history));
    const auto hashes = knownHashes("sweep");
    replay(
        "move apart", disk, run.history, 16,
        [&](const std::string& cut) {
            if (const std::string old = sameFiles(readVolume(cut, kMoveStart * kSector), before.files); !old.empty())
                return "the old place: " + old;
            if (!bootSectorAt(cut, to * kSector)) return std::string();
            const std::string fresh = sameFiles(readVolume(cut, to * kSector), before.files);
            return fresh.empty() ? fresh : "the new place: " + fresh;
        },
        [&](const std::string& cut) {
            return ntfssweep::judgeVolume(cut, kMoveStart * kSector, hashes).sound() &&
                   (!bootSectorAt(cut, to * kSector) ||
                    ntfssweep::judgeVolume(cut, to * kSector, hashes).mountsWithEveryFile());
        });
}

// The old volume (its boot sector not yet cleared), no volume, or the whole
// new one.
TEST_F(NtfsPowerCut, AFormatCutAtAnyMomentLeavesTheOldVolumeNoVolumeOrTheNewOne) {
    const std::string original = resizeFixture("sweep.img");
    const Reading before = readVolume(original, 0);
    const RecordedRun run =
        recordRun(original, scratch.path("run.img"), formatFresh(static_cast<std::uint64_t>(imageSectors(original))));
    ASSERT_EQ(run.result, NtfsError::None) << run.log;
    expectFlushBeforeEachBootSector(run.history, 0);
    const auto cleared = [](const Write& w) {
        return std::all_of(w.bytes.begin(), w.bytes.end(), [](std::uint8_t b) { return b == 0; });
    };
    EXPECT_TRUE(powercut::FlushedBetween(
        run.history, [&](const Write& w) { return w.offset == 0 && cleared(w); },
        [&](const Write& w) { return !cleared(w); }));
    // The new volume's backup boot sector, in the partition's last sector,
    // is on the medium before its boot sector.
    const std::uint64_t backupAt = (static_cast<std::uint64_t>(imageSectors(original)) - 1) * kSector;
    EXPECT_TRUE(powercut::FlushedBetween(
        run.history, [&](const Write& w) { return w.offset == backupAt && !cleared(w); },
        [](const Write& w) { return bootMftCluster(w, 0) >= 0; }));
    EXPECT_TRUE(powercut::FlushedAtEnd(run.history));
    const auto hashes = knownHashes("sweep");
    replay(
        "format", original, run.history, 16,
        [&](const std::string& cut) {
            if (!bootSectorAt(cut, 0)) return std::string();
            const Reading r = readVolume(cut, 0);
            if (!r.whole || r.label != "Fresh") return sameFiles(r, before.files);
            if (!r.files.empty()) return std::string("files on the new volume");
            const Reading backup = readThroughBackup(cut, 0, scratch.path("backup.img"));
            return std::string(
                bootSectorAt(cut, backupAt) && backup.label == "Fresh" ? "" : "the new volume without its backup");
        },
        [&](const std::string& cut) {
            if (!bootSectorAt(cut, 0)) return true;
            const auto old = ntfssweep::judgeVolume(cut, 0, hashes);
            return old.mountsWithEveryFile() || ntfssweep::judgeVolume(cut, 0, {}).sound();
        });
}

}  // namespace
