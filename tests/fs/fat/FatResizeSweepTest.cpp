// The FAT resize swept over its writes and reads: shrinks and grows of a
// small fragmented FAT16 and FAT32 volume (512- and 4,096-byte sectors),
// stopped before write k, run on a device that refuses write k and every
// later one, on a device with one place that refuses writes among good ones,
// and on a device with one sector that cannot be read. After each, fsck.fat
// -n finds nothing worse than lost clusters or a stale free count, every file
// reads back with its original bytes, and a failed run's answer says at which
// size the file system was left.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "FatSweepSupport.h"
#include "fs/fat/FatLibClusters.h"
#include "fs/fat/FatLibTable.h"
#include "platform/DeviceFaults.h"

namespace {

using namespace fatsweep;
using fat::FatError;

class FatResizeSweep : public SweepTest {};

// The size the log says the file system was left at, against the disk's.
void expectMessageNamesTheSize(const std::string& image, const SweepCase& c, const std::string& log,
                               const std::string& where) {
    const bool oldSize = bootTotal(image) == c.old_sectors;
    EXPECT_NE(log.find(oldSize ? "at its old size" : "at its new size"), std::string::npos)
        << c.what << " " << where << ": " << log;
}

TEST_P(FatResizeSweep, EveryStopAndEveryRefusedWriteLeavesEveryFileWhole) {
    const SweepCase c = GetParam();
    const auto plan = planFor(images_->original(), c);
    ASSERT_TRUE(plan) << fslog::ErrorLogText();
    EXPECT_EQ(plan->mode, c.mode);
    EXPECT_EQ(!plan->evacuate.empty(), c.moves_in_place);
    const std::vector<writesweep::Write> writes = recordRun();
    const std::string stopped = folder_.file("stopped.img");
    fatmainttest::copyImage(images_->original(), stopped);

    std::size_t points = 0, stopsWhole = 0, refusalsWhole = 0, laid = 0;
    for (const std::size_t k : spread(writes.size() + 1, c.points)) {
        ++points;
        layWrites(stopped, std::span(writes).subspan(laid, k - laid));
        laid = k;
        const std::string stopFlaws = flaws(stopped);
        EXPECT_EQ(stopFlaws, "") << c.what << " stopped before write " << k << " of " << writes.size();
        stopsWhole += stopFlaws.empty();

        FatError answer;
        std::vector<writesweep::Write> landed;
        {
            const writesweep::WriteJournal journal;
            const writesweep::FailWritesFrom failing(k);
            answer = resize(images_->work(), c);
            landed = journal.writes();
        }
        const std::string log = fslog::ErrorLogText();
        EXPECT_EQ(answer, k == writes.size() ? FatError::None : FatError::WriteFailed) << "refused from write " << k;
        // The device took the same writes before k and none after: the two
        // images agree wherever the writes before k and the refused run's reached.
        const bool same = sameUnder(images_->work(), stopped, std::span(writes).first(k)) &&
                          sameUnder(images_->work(), stopped, landed);
        EXPECT_TRUE(same) << c.what << " refused from write " << k;
        refusalsWhole += same && stopFlaws.empty();
        if (k < writes.size())
            expectMessageNamesTheSize(images_->work(), c, log, "refused from write " + std::to_string(k));
        images_->putBack(landed);
    }
    std::printf(
        "%s, %zu writes: %zu of %zu stop points and %zu of %zu refusal points leave every file equal and "
        "fsck.fat clean\n",
        c.what, writes.size(), stopsWhole, points, refusalsWhole, points);
}

// A disk with one sector that refuses writes while the rest take them: the
// resize goes around it or stops, puts back what it can and says where the
// file system was left.
// A resize that succeeded on a disk that refused writes at byte `bad` says
// so, and the new FAT marks the cluster there bad; one that met no refusal
// says nothing of one.
void expectRefusalToldAndMarked(const std::string& image, const SweepCase& c, std::uint64_t bad, std::size_t refused,
                                const std::string& log) {
    const auto ss = static_cast<std::uint64_t>(c.sector_size);
    const std::string at = "sector " + std::to_string(bad / ss);
    if (refused == 0) {
        EXPECT_EQ(log.find("refused writes"), std::string::npos) << at << ": " << log;
        return;
    }
    EXPECT_NE(log.find("refused writes at " + at + " and is failing"), std::string::npos) << at << ": " << log;
    fatmainttest::WritableDisk disk(image, c.sector_size);
    fat::FatVolumePtr volume = fat::fat_open_volume(disk.range(0, c.new_sectors));
    ASSERT_TRUE(volume) << at;
    const std::int64_t cluster =
        fat::fat_sector_owner_cluster(*volume, static_cast<std::int64_t>(bad / ss) / volume->info.logical_factor);
    EXPECT_TRUE(fat::fat_table_cluster_is_bad(*volume->info.table, cluster)) << at << ", cluster " << cluster;
}

TEST_P(FatResizeSweep, OneBadSectorAmongGoodOnesIsGoneAroundOrPutBack) {
    const SweepCase c = GetParam();
    const std::vector<writesweep::Write> writes = recordRun();
    const auto oldBoot = bootOf(images_->original());
    ASSERT_TRUE(oldBoot);
    const auto sectors = writesweep::WrittenSectors(writes, static_cast<std::uint64_t>(c.sector_size));
    std::size_t points = 0, whole = 0;
    std::map<std::string, std::size_t> outcomes;
    for (const std::size_t k : spread(sectors.size(), c.spots)) {
        ++points;
        FatError answer;
        std::vector<writesweep::Write> landed;
        std::size_t refused = 0;
        {
            const writesweep::WriteJournal journal;
            const writesweep::FailWritesTouching bad(sectors[k], static_cast<std::uint64_t>(c.sector_size));
            answer = resize(images_->work(), c);
            landed = journal.writes();
            refused = bad.refused();
        }
        const std::string log = fslog::ErrorLogText();
        const auto boot = bootOf(images_->work());
        ASSERT_TRUE(boot);
        const bool oldSize = boot->totalSectors() == c.old_sectors;
        const bool oneCopy = log.find("using one of its FAT copies") != std::string::npos;
        ++outcomes[answer == FatError::None ? "resized around it"
                   : oldSize                ? (oneCopy ? "old size, one FAT copy" : "put back to the old size")
                                            : (oneCopy ? "new size, one FAT copy" : "new size")];
        const std::string at = "sector " + std::to_string(sectors[k] / static_cast<std::uint64_t>(c.sector_size));
        if (answer == FatError::None) {
            EXPECT_FALSE(oldSize) << at;
            expectRefusalToldAndMarked(images_->work(), c, sectors[k], refused, log);
        } else {
            expectMessageNamesTheSize(images_->work(), c, log, "with " + at + " refusing writes");
            // Put back whole, unless the message says otherwise.
            if (!oneCopy) {
                EXPECT_EQ(boot->numberOfFats, oldSize ? oldBoot->numberOfFats : 2) << at << ": " << log;
            }
        }
        const std::string found = flaws(images_->work());
        EXPECT_EQ(found, "") << c.what << " with " << at << " refusing writes: " << log;
        whole += found.empty();
        images_->putBack(landed);
    }
    std::string tally;
    for (const auto& [outcome, count] : outcomes) tally += "; " + outcome + ": " + std::to_string(count);
    std::printf("%s: %zu of %zu bad sectors leave every file equal and fsck.fat clean%s\n", c.what, whole, points,
                tally.c_str());
}

// The sectors at which the reads of a whole run start, in the order first
// read; the run's writes are put back.
std::vector<std::uint64_t> readSectors(const SweepImages& images, const SweepCase& c) {
    std::vector<writesweep::Write> reads, writes;
    {
        const writesweep::WriteJournal journal;
        platform::InjectDeviceFaultsForTest(
            [&reads](bool write, std::uint64_t offset, std::size_t) -> std::optional<platform::DeviceTransferFault> {
                if (!write) reads.push_back({offset, {}});
                return std::nullopt;
            });
        EXPECT_EQ(resize(images.work(), c), FatError::None);
        platform::InjectDeviceFaultsForTest(nullptr);
        writes = journal.writes();
    }
    images.putBack(writes);
    return writesweep::WrittenSectors(reads, static_cast<std::uint64_t>(c.sector_size));
}

// A disk with one sector that cannot be read: the resize goes around it or
// stops with words for a disk that cannot be read, and no advice to repair
// the file system, which is not what is wrong.
TEST_P(FatResizeSweep, OneUnreadableSectorStopsWithWordsForADiskThatCannotBeRead) {
    const SweepCase c = GetParam();
    const auto sectors = readSectors(*images_, c);
    ASSERT_FALSE(sectors.empty());
    std::size_t points = 0, stopped = 0;
    for (const std::size_t k : spread(sectors.size(), 6)) {
        ++points;
        const std::uint64_t bad = sectors[k], size = static_cast<std::uint64_t>(c.sector_size);
        FatError answer;
        std::vector<writesweep::Write> landed;
        {
            const writesweep::WriteJournal journal;
            platform::InjectDeviceFaultsForTest(
                [bad, size](bool write, std::uint64_t offset,
                            std::size_t length) -> std::optional<platform::DeviceTransferFault> {
                    if (write || offset >= bad + size || offset + length <= bad) return std::nullopt;
                    return platform::DeviceTransferFault{platform::kErrorCrc, 0};
                });
            answer = resize(images_->work(), c);
            platform::InjectDeviceFaultsForTest(nullptr);
            landed = journal.writes();
        }
        const std::string log = fslog::ErrorLogText(), at = "sector " + std::to_string(bad / size) + " unreadable";
        if (answer != FatError::None) {
            ++stopped;
            EXPECT_EQ(answer, FatError::ReadFailed) << at << ": " << log;
            EXPECT_NE(log.find("cannot be read"), std::string::npos) << at << ": " << log;
            for (const char* advice : {"scandisk", "dosfsck", "Check file system", "fsck", "run "})
                EXPECT_EQ(log.find(advice), std::string::npos) << at << ": " << log;
            if (!landed.empty()) expectMessageNamesTheSize(images_->work(), c, log, at);
        }
        EXPECT_EQ(flaws(images_->work()), "") << c.what << ", " << at << ": " << log;
        images_->putBack(landed);
    }
    std::printf("%s: %zu of %zu sectors read, each made unreadable, stop the resize\n", c.what, stopped, points);
}

INSTANTIATE_TEST_SUITE_P(Operations, FatResizeSweep, testing::ValuesIn(kSweeps), caseName);

}  // namespace
