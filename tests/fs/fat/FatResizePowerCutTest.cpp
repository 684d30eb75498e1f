// The FAT resize on a disk with its write cache on: one whole run records
// what reaches the image disk, writes and flushes; every stage switch's boot
// sector waits for a flush before it and one after it, and the success for
// one at the end. A power cut keeps every write before a flush and any subset
// of the writes after it, landed in any order, sector by sector: each replay
// of such a cut leaves every file equal and fsck.fat clean. A flush the disk
// does not confirm fails the resize, and its message names what the disk
// holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>

#include "FatSweepSupport.h"
#include "tests/support/PowerCut.h"

namespace {

using namespace fatsweep;
using fat::FatError;

constexpr std::uint64_t kSeed = 59;
constexpr std::size_t kReplaysPerInterval = 5;

class FatResizePowerCut : public SweepTest {
protected:
    // The whole run's writes and flushes on the working image, put back after.
    powercut::DiskHistory recordHistory() {
        powercut::DiskHistory history;
        {
            const powercut::DiskJournal journal;
            EXPECT_EQ(resize(images_->work(), GetParam()), FatError::None) << fslog::ErrorLogText();
            history = journal.history(0);
        }
        EXPECT_EQ(bootTotal(images_->work()), GetParam().new_sectors);
        images_->putBack(history.writes);
        return history;
    }
};

// The history up to (not including) write `end`.
powercut::DiskHistory upTo(const powercut::DiskHistory& history, std::size_t end) {
    powercut::DiskHistory part;
    part.writes.assign(history.writes.begin(), history.writes.begin() + static_cast<std::ptrdiff_t>(end));
    for (const std::size_t flush : history.flushes)
        if (flush <= end) part.flushes.push_back(flush);
    return part;
}

TEST_P(FatResizePowerCut, EveryBootSectorWaitsForAFlushBeforeAndAfterItAndSoDoesTheSuccess) {
    const SweepCase c = GetParam();
    const powercut::DiskHistory history = recordHistory();
    ASSERT_FALSE(history.writes.empty());
    EXPECT_TRUE(powercut::FlushedAtEnd(history));
    const auto boot = bootOf(images_->original());
    ASSERT_TRUE(boot);
    const auto ss = static_cast<std::uint64_t>(c.sector_size);
    // Sector 6 holds the FAT32 boot backup of both file systems.
    const std::uint64_t backup = boot->hasFat32Extension() ? 6 * ss : 0;
    const auto isBoot = [](const writesweep::Write& w) { return w.offset == 0; };
    const auto notBoot = [](const writesweep::Write& w) { return w.offset != 0; };
    const auto elsewhere = [backup](const writesweep::Write& w) { return w.offset != 0 && w.offset != backup; };
    std::size_t switches = 0;
    for (std::size_t b = 0; b < history.writes.size(); ++b) {
        if (!isBoot(history.writes[b])) continue;
        ++switches;
        // Everything the stage uses is on the medium before its boot sector.
        EXPECT_TRUE(powercut::FlushedBetween(upTo(history, b + 1), notBoot, isBoot)) << "boot sector write " << b;
        // The boot sector is on the medium before anything else is written.
        std::size_t next = b + 1;
        while (next < history.writes.size() && !elsewhere(history.writes[next])) ++next;
        if (next < history.writes.size()) {
            EXPECT_TRUE(powercut::FlushedBetween(upTo(history, next + 1), isBoot, elsewhere))
                << "boot sector write " << b;
        }
    }
    EXPECT_GE(switches, 3u) << "a resize switches at least to one new FAT copy and to both";
    std::printf("%s: %zu writes, %zu flushes, %zu boot sector writes\n", c.what, history.writes.size(),
                history.flushes.size(), switches);
}

TEST_P(FatResizePowerCut, EveryCutBetweenTwoFlushesLeavesEveryFileWhole) {
    const SweepCase c = GetParam();
    const powercut::DiskHistory history = recordHistory();
    const auto replays =
        powercut::Replays(history, kReplaysPerInterval, kSeed, static_cast<std::size_t>(c.sector_size));
    std::size_t checked = 0, whole = 0;
    forEachDistinctCut(*images_, history, replays, [&](const powercut::Replay& replay, std::size_t pieces) {
        ++checked;
        const std::string found = flaws(images_->work());
        EXPECT_EQ(found, "") << c.what << ", power cut after flush " << replay.interval << " with " << pieces
                             << " of its interval's sectors landed";
        whole += found.empty();
    });
    std::printf(
        "%s: %zu power cuts in %zu intervals, %zu distinct disks: %zu leave every file equal and fsck.fat clean\n",
        c.what, replays.size(), replays.empty() ? 0 : replays.back().interval + 1, checked, whole);
}

// A flush the disk does not confirm is a failed write: the resize stops,
// steps back where it can, and says what the disk holds (or may hold, when
// the disk confirms nothing more). The flushes come at the same steps on
// either sector size: the 512-byte cases show it.
class FatResizeFlushFailure : public FatResizePowerCut {};

TEST_P(FatResizeFlushFailure, AFlushTheDiskDoesNotConfirmFailsTheResizeAndItsMessageSaysWhereItStands) {
    const SweepCase c = GetParam();
    const std::size_t flushes = recordHistory().flushes.size();
    for (const bool all : {false, true}) {
        for (std::size_t k = 0; k < flushes; ++k) {
            FatError answer;
            std::vector<writesweep::Write> landed;
            {
                const writesweep::WriteJournal journal;
                const fatmainttest::FailFlushes failing(k, all);
                answer = resize(images_->work(), c);
                landed = journal.writes();
            }
            const std::string log = fslog::ErrorLogText();
            const std::string at = (all ? "flushes from " : "flush ") + std::to_string(k) + " failing";
            EXPECT_EQ(answer, FatError::WriteFailed) << at;
            EXPECT_NE(log.find("did not confirm"), std::string::npos) << at << ": " << log;
            const bool oldSize = bootTotal(images_->work()) == c.old_sectors;
            EXPECT_NE(log.find(oldSize ? "at its old size" : "at its new size"), std::string::npos)
                << at << ": " << log;
            EXPECT_EQ(flaws(images_->work()), "") << c.what << ", " << at << ": " << log;
            images_->putBack(landed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, FatResizePowerCut, testing::ValuesIn(kSweeps), caseName);
INSTANTIATE_TEST_SUITE_P(Operations, FatResizeFlushFailure, testing::ValuesIn(sweepsOf512ByteSectors()), caseName);

}  // namespace
