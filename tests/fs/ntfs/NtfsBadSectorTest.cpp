// The NTFS resize, label, move to a place apart and format on a disk with one
// sector that refuses writes while the rest take them, and on one whose
// flush fails: every message says what the disk then holds, the volume it
// names is whole with every file, and so is the volume its backup boot
// sector names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsPowerCutSupport.h"
#include "NtfsResizeTestSupport.h"
#include "NtfsWriteSweepSupport.h"
#include "platform/Device.h"

namespace {

using namespace ntfs;
using namespace ntfspowercut;
using ntfsresizetest::kSector;
using ntfsresizetest::resizeFixture;

constexpr const char* kFlushFailed = "the disk did not confirm that the writes made so far reached it";
// Of a shrink to its smallest size, the bad sectors and refused writes tried:
// the last ones, and a few spread over the rest.
constexpr std::size_t kLastPicked = 7, kEarlierPicked = 2;

bool logs(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// A failed flush: the `which`-th flush from the hook's making fails.
class FailFlush {
public:
    explicit FailFlush(std::size_t which) {
        platform::InjectDeviceFlushFaultsForTest(
            [this, which] { return calls_++ == which ? platform::kErrorIoDevice : platform::kErrorSuccess; });
    }
    ~FailFlush() { platform::InjectDeviceFlushFaultsForTest(nullptr); }
    FailFlush(const FailFlush&) = delete;
    FailFlush& operator=(const FailFlush&) = delete;

private:
    std::size_t calls_ = 0;
};

// What one operation is, and what must hold of the disk after it failed.
struct Case {
    std::string name;
    std::string original;
    std::uint64_t at = 0;  // the volume's first byte
    Operation run;
    // Checks the failed run's answer and log against the disk it left.
    std::function<void(NtfsError, const std::string& log, const std::string& disk)> check = {};
    std::uint32_t sector_bytes = kSector;  // the disk's
};

class NtfsBadSector : public ntfswritetest::CheckedWriteTest<> {
protected:
    void SetUp() override {
        ntfswritetest::CheckedWriteTest<>::SetUp();
        if (IsSkipped()) return;
        before = readVolume(resizeFixture("sweep.img"), 0);
        ASSERT_TRUE(before.whole) << before.detail;
    }

    // The volume at `at` of `disk` whole with every file, and so the volume its
    // backup boot sector names.
    void expectWhole(const std::string& disk, std::uint64_t at, const std::string& log) {
        const Reading now = readVolume(disk, at);
        EXPECT_TRUE(now.whole) << now.detail << "\n" << log;
        EXPECT_EQ(now.files, before.files) << log;
        const Reading backup = readThroughBackup(disk, at, scratch.path("backup.img"));
        EXPECT_TRUE(backup.whole) << "through the backup boot sector: " << backup.detail << "\n" << log;
        EXPECT_EQ(backup.files, before.files) << "through the backup boot sector\n" << log;
        EXPECT_FALSE(logs(log, "Leaving inconsistent metadata")) << log;
    }

    // The resize of the volume filling `original` to `requested` sectors.
    Case resizeCase(const std::string& name, const std::string& original, std::int64_t requested,
                    std::uint32_t sector_bytes = kSector) {
        Case c{name, original, 0, resizeTo(original, requested, sector_bytes)};
        c.sector_bytes = sector_bytes;
        const std::int64_t oldCount = bootSectorCount(original);
        c.check = [this, oldCount, requested](NtfsError result, const std::string& log, const std::string& disk) {
            EXPECT_EQ(result, NtfsError::WriteFailed) << log;
            const bool old = logs(log, "keeps its old size") || logs(log, "nothing else changed");
            const bool resized = logs(log, "has its new size");
            const bool either = logs(log, "has its old size or its new one");
            EXPECT_EQ(old + resized + either, 1) << log;
            if (old) {
                EXPECT_EQ(bootSectorCount(disk), oldCount) << log;
            } else if (resized) {
                EXPECT_NE(bootSectorCount(disk), oldCount) << log;
                // On the spare clusters a volume of one-sector clusters may
                // stand a cluster larger, and the message says so.
                const std::int64_t larger = logs(log, "Until the next resize its boot sector gives it") ? 1 : 0;
                EXPECT_LT(bootSectorCount(disk), requested + larger) << log;
            }
            expectWhole(disk, 0, log);
        };
        return c;
    }

    // Of `count` places, those a sweep tries.
    using Pick = std::function<std::vector<std::size_t>(std::size_t count)>;

    // One bad sector at a time, for at most `most` of the sectors the whole run
    // writes to; then each flush failing in turn.
    void sweep(const Case& c, std::size_t most) {
        const auto spread = [most](std::size_t count) { return writesweep::SweepPoints(count - 1, most); };
        sweep(c, spread, [](std::size_t) { return std::vector<std::size_t>{}; });
    }

    // The same with the bad sectors `sectorsTried` picks, and every write
    // refused from each write `refusedFrom` picks on, which must leave what a
    // stop there leaves.
    void sweep(const Case& c, const Pick& sectorsTried, const Pick& refusedFrom) {
        const RecordedRun run = recordRun(c.original, scratch.path("run.img"), c.run, c.sector_bytes);
        ASSERT_EQ(run.result, NtfsError::None) << run.log;
        const auto sectors = writesweep::WrittenSectors(run.history.writes, c.sector_bytes);
        std::size_t tried = 0;
        for (const std::size_t i : sectorsTried(sectors.size())) {
            SCOPED_TRACE(c.name + ": sector " + std::to_string(sectors[i] / c.sector_bytes) + " refuses writes");
            Failed failed;
            {
                const writesweep::FailWritesTouching bad(sectors[i], c.sector_bytes);
                failed = runFailing(c);
                EXPECT_GT(bad.refused(), 0u);
            }
            c.check(failed.result, failed.log, disk());
            ++tried;
        }
        const auto& writes = run.history.writes;
        const auto points = refusedFrom(writes.size());
        for (const std::size_t k : points) {
            SCOPED_TRACE(c.name + ": every write refused from write " + std::to_string(k) + " on");
            Failed failed;
            {
                const writesweep::FailWritesFrom refusing(k);
                failed = runFailing(c);
            }
            writesweep::WriteStoppedImage(c.original, scratch.path("stopped.img"), writes, k);
            EXPECT_TRUE(ntfssweep::sameBytes(disk(), scratch.path("stopped.img")));
            c.check(failed.result, failed.log, disk());
        }
        for (std::size_t f = 0; f < run.history.flushes.size(); ++f) {
            SCOPED_TRACE(c.name + ": flush " + std::to_string(f) + " fails");
            Failed failed;
            {
                const FailFlush failing(f);
                failed = runFailing(c);
            }
            EXPECT_TRUE(logs(failed.log, kFlushFailed)) << failed.log;
            c.check(failed.result, failed.log, disk());
        }
        std::printf("%s: %zu bad sectors of %zu, writes refused from %zu points on, %zu failed flushes\n",
                    c.name.c_str(), tried, sectors.size(), points.size(), run.history.flushes.size());
    }

    // The case's run on a fresh copy of its disk, under the faults the caller
    // arms.
    struct Failed {
        NtfsError result = NtfsError::None;
        std::string log;
    };
    Failed runFailing(const Case& c) {
        std::filesystem::remove(disk());
        std::filesystem::copy_file(c.original, disk());
        Failed failed;
        failed.result = runLogged(disk(), c.run, failed.log, c.sector_bytes);
        return failed;
    }
    std::string disk() const { return scratch.path("disk.img"); }

    // The new, empty volume the format makes.
    static void expectFresh(const Reading& made, const std::string& log) {
        EXPECT_TRUE(made.whole && made.label == "Fresh" && made.files.empty()) << made.detail << "\n" << log;
    }

    Reading before;
    ntfssweep::Scratch scratch;
};

TEST_F(NtfsBadSector, AFailedLabelSaysWhichLabelTheWholeVolumeHas) {
    const std::string original = resizeFixture("sweep.img");
    Case c{"label", original, 0, relabel(original, "Renamed")};
    c.check = [&](NtfsError result, const std::string& log, const std::string& disk) {
        EXPECT_EQ(result, NtfsError::WriteFailed) << log;
        const bool unchanged = logs(log, "The label was not changed.");
        const bool renamed = logs(log, "The new label is written");
        const bool either = logs(log, "with its old label or the new one");
        EXPECT_EQ(unchanged + renamed + either, 1) << log;
        const std::string label = readVolume(disk, 0).label;
        if (unchanged || renamed) {
            EXPECT_EQ(label, unchanged ? before.label : "Renamed") << log;
            // The backup boot sector names the same volume, unless the
            // message says it names the old one.
            const bool backupOld = logs(log, "still names their old place, where the volume has its old label");
            EXPECT_EQ(readThroughBackup(disk, 0, scratch.path("backup.img")).label, backupOld ? before.label : label)
                << log;
            // Records left on the spare clusters are named by the backup too,
            // unless the message says otherwise.
            const auto mftNamedAt = [&](std::uint64_t at) {
                return bootMftCluster({at, ntfssweep::readAt(disk, at, 512)}, at);
            };
            if (logs(log, "stay in clusters") && !backupOld) {
                EXPECT_EQ(mftNamedAt(static_cast<std::uint64_t>(bootSectorCount(disk)) * kSector), mftNamedAt(0))
                    << log;
            }
        }
        expectWhole(disk, 0, log);
    };
    sweep(c, 40);
}

TEST_F(NtfsBadSector, AFailedShrinkSaysWhichSizeTheWholeVolumeHas) {
    const std::string original = resizeFixture("sweep.img");
    sweep(resizeCase("shrink", original, 5 << 11), 24);
}

// A full volume has no free clusters to spare: its grow takes the spare
// clusters from those it gains, and with clusters of one sector its larger
// $Bitmap goes there too.
TEST_F(NtfsBadSector, AFailedGrowOfAFullVolumeSaysWhichSizeTheWholeVolumeHas) {
    for (const std::string name : {"full", "full512"}) {
        const std::string full = resizeFixture(name + ".img");
        before = readVolume(full, 0);
        ASSERT_TRUE(before.whole) << before.detail;
        sweep(resizeCase("grow of a full " + name + " volume", full, imageSectors(full)), 24);
    }
}

// A shrink to the smallest size the library accepts, and to a few clusters
// above it, on disks of 512-byte and 4,096-byte sectors and with clusters of
// one sector.
class NtfsSmallestShrinkFault : public NtfsBadSector, public testing::WithParamInterface<SmallestShrink> {};

TEST_P(NtfsSmallestShrinkFault, SaysWhichSizeTheWholeVolumeHas) {
    const SmallestShrink& c = GetParam();
    const std::string original = resizeFixture(std::string(c.fixture) + ".img");
    before = readVolume(original, 0);
    ASSERT_TRUE(before.whole) << before.detail;
    const std::int64_t requested = requestedSize(c);
    ASSERT_GT(requested, 0);
    // The last writes switch NTFS's own records where the volume has the
    // least room; the ones before move files as any shrink does.
    const auto lastAndAFew = [](std::size_t count) {
        std::vector<std::size_t> picked;
        for (std::size_t k = 0; k < count; ++k)
            if (k + kLastPicked >= count || k % (count / kEarlierPicked + 1) == 0) picked.push_back(k);
        return picked;
    };
    sweep(resizeCase(nameOf(c), original, requested, c.sector_bytes), lastAndAFew, lastAndAFew);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NtfsSmallestShrinkFault, testing::ValuesIn(kSmallestShrinks),
                         [](const auto& info) { return nameOf(info.param); });

// Nothing of the old place is written: it keeps the whole volume, and the new
// place shows a boot sector only where every cluster of it is there.
TEST_F(NtfsBadSector, AFailedMoveApartLeavesTheWholeVolumeAtItsOldPlace) {
    const std::uint64_t volumeSectors = std::filesystem::file_size(resizeFixture("sweep.img")) / kSector;
    const std::uint64_t to = kMoveStart + volumeSectors + 2048;
    const std::string original = scratch.path("apart.img");
    placeForMove(resizeFixture("sweep.img"), to, original);
    Case c{"move apart", original, kMoveStart * kSector, moveTo(to, volumeSectors)};
    c.check = [&](NtfsError result, const std::string& log, const std::string& disk) {
        EXPECT_EQ(result, NtfsError::WriteFailed) << log;
        EXPECT_TRUE(logs(log, "The volume at its old place is whole")) << log;
        expectWhole(disk, kMoveStart * kSector, log);
        // What the message says of the new place, which held nothing before.
        const bool stopped = logs(log, "The move stopped at cluster");
        const bool noBoot = logs(log, "no boot sector was written there");
        const bool wholeButBackup = logs(log, "the new place holds the whole volume, but not its backup");
        const bool either = logs(log, "the new place holds the whole volume, or all of it but its boot sector");
        EXPECT_EQ(stopped + noBoot + wholeButBackup + either, 1) << log;
        const bool booted = bootSectorAt(disk, to * kSector);
        EXPECT_EQ(booted, wholeButBackup || (either && booted)) << log;
        if (booted) {
            const Reading fresh = readVolume(disk, to * kSector);
            EXPECT_TRUE(fresh.whole && fresh.files == before.files) << "the new place\n" << log;
            EXPECT_EQ(bootSectorAt(disk, to * kSector + volumeSectors * kSector - kSector), !wholeButBackup) << log;
        }
    };
    sweep(c, 24);
}

TEST_F(NtfsBadSector, AFailedFormatSaysWhetherThePartitionHoldsTheOldVolumeNoneOrTheNewOne) {
    const std::string original = resizeFixture("sweep.img");
    Case c{"format", original, 0, formatFresh(static_cast<std::uint64_t>(imageSectors(original)))};
    // The backup boot sector lies in the partition's last sector.
    const std::uint64_t backupAt = (imageSectors(original) - 1) * kSector;
    c.check = [&](NtfsError result, const std::string& log, const std::string& disk) {
        EXPECT_EQ(result, NtfsError::WriteFailed) << log;
        for (const char* generic : {"Unknown error", "write device error", "Write sector error"})
            EXPECT_FALSE(logs(log, generic)) << log;
        const bool old = logs(log, "keeps its boot sector");
        const bool oldOrNone = logs(log, "did not confirm that the old boot sectors were cleared");
        const bool none = logs(log, "it holds no volume until a format completes");
        const bool fresh = logs(log, "The new volume is written and mounts");
        const bool either = logs(log, "holds the new volume, or no volume");
        EXPECT_EQ(old + oldOrNone + none + fresh + either, 1) << log;
        if (old || (oldOrNone && bootSectorAt(disk, 0))) expectWhole(disk, 0, log);
        const std::string backup = scratch.path("backup.img");
        if (none) {
            EXPECT_FALSE(bootSectorAt(disk, 0)) << log;
            // The new volume that the backup names, when the message says
            // so; else no boot sector there.
            if (logs(log, "names the new volume")) {
                expectFresh(readThroughBootSector(disk, 0, backupAt, backup), log);
            } else if (!logs(log, "may still name the new volume")) {
                EXPECT_FALSE(bootSectorAt(disk, backupAt)) << log;
            }
        }
        if (fresh || (either && bootSectorAt(disk, 0))) {
            expectFresh(readVolume(disk, 0), log);
            if (logs(log, "its backup boot sector could not be written")) {
                EXPECT_FALSE(bootSectorAt(disk, backupAt)) << log;
            } else {
                expectFresh(readThroughBackup(disk, 0, backup), log);
            }
        }
    };
    sweep(c, 24);

    // The boot sector alone refused, its backup and everything else on the
    // disk: the backup goes again, and the partition holds no volume.
    const RecordedRun run = recordRun(c.original, scratch.path("run.img"), c.run, c.sector_bytes);
    ASSERT_EQ(run.history.writes.back().offset, 0u);
    Failed failed;
    {
        const writesweep::FailWritesTouching bad(0, kSector, run.history.writes.size() - 1);
        failed = runFailing(c);
        EXPECT_GT(bad.refused(), 0u);
    }
    c.check(failed.result, failed.log, disk());
    EXPECT_TRUE(logs(failed.log, "it holds no volume until a format completes")) << failed.log;
    EXPECT_FALSE(bootSectorAt(disk(), backupAt)) << failed.log;
}

}  // namespace
