// The FAT resize asked again after it stopped or failed part way: stopped
// before write k, or on a device that refused write k and every later one,
// the same resize finishes the job. The file system comes out at the new
// size with both FAT copies, fsck.fat -n finds nothing worse than lost
// clusters or a stale free count, and every file reads back with its
// original bytes. The shrinks are to the smallest size, where a stopped
// resize leaves the least room: FAT16 keeping its first FAT copy (whose
// one-copy stage names a FAT as large as both copies), FAT32 keeping its
// second, a half-full FAT16 that moves clusters in place first, and FAT16
// on 4,096-byte sectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "FatSweepSupport.h"
#include "fs/fat/FatLibFormat.h"

namespace {

using namespace fatsweep;
using fat::FatError;

const SweepCase kFinishes[] = {
    {"fat16-sweep", "FAT16 smallest shrink", 512, 98304, 65875, Mode::Renumber, false, 0, 0},
    {"fat32-sweep", "FAT32 smallest shrink", 512, 98304, 66654, Mode::Renumber, false, 0, 0},
    {"fat16-full", "FAT16 half full smallest shrink", 512, 163840, 76318, Mode::Renumber, true, 0, 0},
    {"fat16-sweep-4k", "FAT16 4K shrink", 4096, 40960, 34816, Mode::Renumber, true, 0, 0},
};

// The points that tell a run's stages apart, a point k being "before write
// k": each boot sector write (a switch) and the write after it, or the two
// after it when the first is the FAT32 backup boot sector; between two
// switches the middle write; and the run's first and last write. Points
// between two switches stop the run at writes alike: to places that neither
// stage uses.
std::vector<std::size_t> stagePoints(std::span<const writesweep::Write> writes, int sector_size) {
    const std::uint64_t backup = fat::kFat32BackupBootSector * static_cast<std::uint64_t>(sector_size);
    std::set<std::size_t> points{0, writes.size() - 1};
    std::size_t after = 0;  // the first write after the last switch
    for (std::size_t k = 0; k < writes.size(); ++k) {
        if (writes[k].offset != 0) continue;
        points.insert((after + k) / 2);
        after = k + 1;
        while (after < writes.size() && writes[after].offset == backup) ++after;
        for (std::size_t p = k; p <= after && p < writes.size(); ++p) points.insert(p);
    }
    if (after < writes.size()) points.insert((after + writes.size()) / 2);
    return {points.begin(), points.end()};
}

class FatResizeFinish : public SweepTest {
protected:
    // The resize asked again on the working image, its writes added to
    // `landed`; empty when it left the file system whole at the new size
    // with both FAT copies, else what is wrong.
    std::string finishFlaws(std::vector<writesweep::Write>& landed) {
        const SweepCase& c = GetParam();
        FatError answer;
        {
            const writesweep::WriteJournal journal;
            answer = resize(images_->work(), c);
            landed.insert(landed.end(), journal.writes().begin(), journal.writes().end());
        }
        if (answer != FatError::None) return "the same resize failed again: " + fslog::ErrorLogText();
        const auto boot = bootOf(images_->work());
        if (!boot || boot->totalSectors() != c.new_sectors) return "not at the new size";
        if (boot->numberOfFats != 2) return std::to_string(boot->numberOfFats) + " FAT copies";
        return flaws(images_->work());
    }
};

TEST_P(FatResizeFinish, TheSameResizeFinishesEveryStoppedOrFailedOne) {
    const SweepCase c = GetParam();
    const std::vector<writesweep::Write> writes = recordRun();
    const std::vector<std::size_t> points = stagePoints(writes, c.sector_size);
    std::size_t stops = 0, refusals = 0;
    for (const std::size_t k : points) {
        // Stopped before write k.
        std::vector<writesweep::Write> landed(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(k));
        layWrites(images_->work(), landed);
        const std::string stopped = finishFlaws(landed);
        EXPECT_EQ(stopped, "") << c.what << " stopped before write " << k << " of " << writes.size();
        stops += stopped.empty();
        images_->putBack(landed);

        // Write k and every later one refused.
        {
            const writesweep::WriteJournal journal;
            const writesweep::FailWritesFrom failing(k);
            EXPECT_EQ(resize(images_->work(), c), FatError::WriteFailed) << c.what << " refused from write " << k;
            landed = journal.writes();
        }
        const std::string refused = finishFlaws(landed);
        EXPECT_EQ(refused, "") << c.what << " refused from write " << k << " of " << writes.size();
        refusals += refused.empty();
        images_->putBack(landed);
    }
    std::printf("%s, %zu writes: the same resize finishes %zu of %zu stops and %zu of %zu refusals\n", c.what,
                writes.size(), stops, points.size(), refusals, points.size());
}

INSTANTIATE_TEST_SUITE_P(Shrinks, FatResizeFinish, testing::ValuesIn(kFinishes), caseName);

}  // namespace
