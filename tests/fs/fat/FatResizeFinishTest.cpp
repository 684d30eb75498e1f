// The FAT resize asked again after it stopped or failed part way: stopped
// before write k, on a device that refused write k and every later one, or
// cut off by a power cut (every write before a flush landed and any subset
// of those after it, sector by sector), the same resize finishes the job.
// The file system comes out at the new size with both FAT copies, fsck.fat
// -n finds nothing worse than lost clusters or a stale free count, and every
// file reads back with its original bytes. Where a stop left clusters marked
// in use that no file holds (a move in place stopped between chaining the
// copies and freeing what they copy), the size query counts them free, as
// the resize does, and a failed run's message says how many there are. The
// shrinks are to the smallest size, where a stopped resize leaves the least
// room: FAT16 keeping its first FAT copy (whose one-copy stage names a FAT as
// large as both copies), FAT32 keeping its second, a half-full FAT16 that
// moves clusters in place first, FAT16 on 4,096-byte sectors, and FAT16 on
// 4,096-byte sectors 85 % full, whose data area stays while the files at its
// end move into its holes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "FatSweepSupport.h"
#include "fs/fat/FatLibFormat.h"

namespace {

using namespace fatsweep;
using fat::FatError;

// `points`: a run of at most that many writes is stopped and refused at every
// write and cut off in every interval between two flushes; the others at
// their stage points.
constexpr std::size_t kEveryWrite = 128;

const SweepCase kFinishes[] = {
    {"fat16-sweep", "FAT16 smallest shrink", 512, 98304, 65875, Mode::Renumber, false, 0, 0},
    {"fat32-sweep", "FAT32 smallest shrink", 512, 98304, 66654, Mode::Renumber, false, kEveryWrite, 0},
    {"fat16-full", "FAT16 half full smallest shrink", 512, 163840, 76318, Mode::Renumber, true, 0, 0},
    {"fat16-sweep-4k", "FAT16 4K shrink", 4096, 40960, 34816, Mode::Renumber, true, 0, 0},
    {"fat16-full-4k", "FAT16 4K full smallest shrink", 4096, 38912, 33277, Mode::KeepDataStart, true, kEveryWrite, 0},
};

std::vector<SweepCase> casesOfEveryWrite() {
    std::vector<SweepCase> cases;
    for (const SweepCase& c : kFinishes)
        if (c.points != 0) cases.push_back(c);
    return cases;
}

constexpr std::uint64_t kCutSeed = 61;
constexpr std::size_t kCutsPerInterval = 3;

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

std::vector<std::size_t> pointsOf(std::span<const writesweep::Write> writes, const SweepCase& c) {
    if (writes.size() > c.points) return stagePoints(writes, c.sector_size);
    std::vector<std::size_t> every(writes.size());
    for (std::size_t k = 0; k < every.size(); ++k) every[k] = k;
    return every;
}

// The disk a run left, named by the bytes of `image` under every place that
// `recorded` or `landed` wrote: elsewhere it is the original. Runs that leave
// the same disk are checked once.
std::size_t diskKey(const std::string& image, std::span<const writesweep::Write> recorded,
                    std::span<const writesweep::Write> landed) {
    std::set<std::pair<std::uint64_t, std::size_t>> places;
    for (const auto writes : {recorded, landed})
        for (const writesweep::Write& write : writes) places.insert({write.offset, write.bytes.size()});
    std::ifstream file(image, std::ios::binary);
    std::string bytes;
    std::size_t key = places.size();
    for (const auto& [offset, size] : places) {
        bytes.assign(size, '\0');
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(bytes.data(), static_cast<std::streamsize>(size));
        const std::size_t piece = std::hash<std::string>{}(std::to_string(offset) + ":" + bytes);
        key ^= piece + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2);
    }
    return key;
}

// The clusters fsck.fat -n finds in use that no file holds.
std::size_t reclaimedByFsck(const std::string& image) {
    const auto fsck = fatmainttest::runTool("fsck.fat -n '" + image + "'");
    if (!fsck) return 0;
    const std::size_t at = fsck->output.find("Reclaimed ");
    return at == std::string::npos ? 0 : std::stoul(fsck->output.substr(at + 10));
}

// A failed run's message says how many clusters it left marked in use that
// no file holds (`lost`, as fsck.fat finds them), and that the resize run
// again frees them; and says nothing of them where there are none.
std::string lostClustersUntold(std::size_t lost, const std::string& log) {
    const std::string told =
        " clusters are marked in use in the FAT but belong to no file or directory: running the "
        "resize again frees them.";
    if (lost == 0)
        return log.find(told) == std::string::npos ? "" : "no lost clusters, but the message tells of some: " + log;
    if (log.find(std::to_string(lost) + told) != std::string::npos) return "";
    return "fsck.fat finds " + std::to_string(lost) + " lost clusters, the message says: " + log;
}

// The disk engine's smallest size for the volume as a stop left it counts
// what the stopped run marked free: it is the smallest size the resize
// takes, and no more than the size the stopped run was going to.
std::string queryOverstates(const std::string& image, const SweepCase& c) {
    const auto boot = bootOf(image);
    if (!boot) return "no boot sector";
    const Answer a = queryMinimum(image, c.sector_size, c.old_sectors, boot->hasFat32Extension());
    const auto accepted = static_cast<std::uint64_t>(resizeConstraintMinimum(image, c.sector_size, c.old_sectors));
    if (a.minimum == accepted && a.minimum <= c.new_sectors) return "";
    return "the size query answers " + std::to_string(a.minimum) + " sectors, the resize's smallest size is " +
           std::to_string(accepted) + ", the stopped run was going to " + std::to_string(c.new_sectors);
}

class FatResizeFinish : public SweepTest {
protected:
    // The resize asked again on the working image, its writes added to
    // `landed`; empty when it left the file system whole at the new size
    // with both FAT copies, else what is wrong. A disk that an earlier point
    // finished alike is not checked again.
    std::string finishFlaws(std::vector<writesweep::Write>& landed, std::span<const writesweep::Write> recorded) {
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
        const std::size_t key = diskKey(images_->work(), recorded, landed);
        const auto known = finished_.find(key);
        if (known != finished_.end()) return known->second;
        return finished_[key] = flaws(images_->work());
    }

    std::map<std::size_t, std::string> finished_;  // by diskKey
};

TEST_P(FatResizeFinish, TheSameResizeFinishesEveryStoppedOrFailedOne) {
    const SweepCase c = GetParam();
    const std::vector<writesweep::Write> writes = recordRun();
    const std::vector<std::size_t> points = pointsOf(writes, c);
    std::size_t stops = 0, refusals = 0, leftLost = 0;
    for (const std::size_t k : points) {
        // Stopped before write k.
        std::vector<writesweep::Write> landed(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(k));
        layWrites(images_->work(), landed);
        EXPECT_EQ(queryOverstates(images_->work(), c), "") << c.what << " stopped before write " << k;
        const std::string stopped = finishFlaws(landed, writes);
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
        const std::size_t lost = reclaimedByFsck(images_->work());
        leftLost += lost != 0;
        EXPECT_EQ(lostClustersUntold(lost, fslog::ErrorLogText()), "") << c.what << " refused from write " << k;
        const std::string refused = finishFlaws(landed, writes);
        EXPECT_EQ(refused, "") << c.what << " refused from write " << k << " of " << writes.size();
        refusals += refused.empty();
        images_->putBack(landed);
    }
    std::printf(
        "%s, %zu writes: the same resize finishes %zu of %zu stops and %zu of %zu refusals (%zu left lost clusters, "
        "%zu distinct disks)\n",
        c.what, writes.size(), stops, points.size(), refusals, points.size(), leftLost, finished_.size());
}

INSTANTIATE_TEST_SUITE_P(Shrinks, FatResizeFinish, testing::ValuesIn(kFinishes), caseName);

class FatResizeFinishAfterCut : public FatResizeFinish {};

TEST_P(FatResizeFinishAfterCut, TheSameResizeFinishesEveryPowerCut) {
    const SweepCase c = GetParam();
    powercut::DiskHistory history;
    {
        const powercut::DiskJournal journal;
        ASSERT_EQ(resize(images_->work(), c), FatError::None) << fslog::ErrorLogText();
        history = journal.history(0);
    }
    images_->putBack(history.writes);
    const auto cuts =
        powercut::ReplayCuts(history, kCutsPerInterval, kCutSeed, static_cast<std::size_t>(c.sector_size));
    std::set<std::pair<std::size_t, std::size_t>> seen;  // interval and the pieces' key
    std::size_t checked = 0, finished = 0;
    for (const powercut::ReplayCut& cut : cuts) {
        const auto before = std::span(history.writes).first(cut.before);
        layWrites(images_->work(), before);
        layWrites(images_->work(), cut.landed);
        std::vector<writesweep::Write> landed(before.begin(), before.end());
        landed.insert(landed.end(), cut.landed.begin(), cut.landed.end());
        if (seen.insert({cut.interval, pendingKey(cut.landed, images_->work())}).second) {
            ++checked;
            const std::string found = finishFlaws(landed, history.writes);
            EXPECT_EQ(found, "") << c.what << ", power cut after flush " << cut.interval << " with "
                                 << cut.landed.size() << " of its interval's sectors landed";
            finished += found.empty();
        }
        images_->putBack(landed);
    }
    std::printf("%s: the same resize finishes %zu of %zu distinct power cuts in %zu intervals (%zu disks)\n", c.what,
                finished, checked, cuts.empty() ? 0 : cuts.back().interval + 1, finished_.size());
}

INSTANTIATE_TEST_SUITE_P(Shrinks, FatResizeFinishAfterCut, testing::ValuesIn(casesOfEveryWrite()), caseName);

}  // namespace
