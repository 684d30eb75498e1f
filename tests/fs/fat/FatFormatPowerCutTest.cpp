// The FAT format over a volume full of files. Whatever a power cut keeps of
// the writes made since the last flush (any subset, in any order, sector by
// sector), the disk holds the old file system whole, no file system, or the
// new one. So does a disk that refuses every write from some point on, and a
// flush the disk does not confirm, and the format's message says which.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "FatLibTestSupport.h"
#include "FatSweepSupport.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibFormat.h"

namespace {

using fat::FatError;
using fatmainttest::runTool;

struct FormatCut {
    const char* image;
    const char* what;
    const char* type;
    const char* label;
};

std::ostream& operator<<(std::ostream& out, const FormatCut& c) { return out << c.what; }

const FormatCut kCuts[] = {
    {"fat32-sweep", "FAT32 over FAT32", "FAT32", "FRESH"},
    {"fat16-sweep", "FAT16 over FAT16", "FAT16", "FRESH"},
    {"fat16-sweep", "FAT32 over FAT16 without a label", "FAT32", ""},
};

constexpr std::uint64_t kSectors = 98304;  // the old file system's 48 MiB
constexpr std::uint64_t kSeed = 66;
constexpr std::size_t kReplaysPerInterval = 8;
constexpr std::size_t kRefusalPoints = 24;

FatError format(const std::string& image, const FormatCut& c) {
    fatmainttest::WritableDisk disk(image, 512);
    fat::FatFormatRequest request;
    request.device = &disk.device;
    request.handle = &disk.handle;
    request.label = c.label;
    request.length = kSectors;
    request.end = kSectors - 1;
    request.type_name = c.type;
    fslog::ClearErrorLog();
    return fat::CFatEngine().Format(request);
}

enum class Found { Old, None, New, Neither };

const char* nameOf(Found found) {
    constexpr const char* kNames[] = {"the old file system", "no file system", "the new file system", "neither"};
    return kNames[static_cast<int>(found)];
}

bool libraryOpens(const std::string& image) {
    fatlibtest::Image disk(image);
    fat::FatRange range;
    return fat::fat_range_init(&range, &disk.device, 0, static_cast<std::int64_t>(kSectors)) &&
           fat::fat_open_volume(range) != nullptr;
}

// What a message says the disk holds: each text, the states it allows.
const std::pair<const char*, std::vector<Found>> kClaims[] = {
    {"keeps its boot sector", {Found::Old}},
    {"old boot sectors were cleared; nothing else", {Found::Old, Found::None}},
    {"holds no file system until a format completes", {Found::None}},
    {"the partition holds the new file system, or none", {Found::New, Found::None}},
};

class FatFormatCut : public fatsweep::SweepOf<FormatCut> {
protected:
    // Which file system the working image holds, as fsck.fat, mtools and
    // the library see it.
    Found found() const {
        const std::string& image = images_->work();
        if (flaws(image).empty()) return Found::Old;
        if (runTool("fsck.fat -n '" + image + "'")->status != 0)
            return libraryOpens(image) ? Found::Neither : Found::None;
        const std::string label = GetParam().label;
        const bool fresh = runTool("fatlabel '" + image + "'")->output == (label.empty() ? "" : label + "\n") &&
                           runTool("mdir -b -i '" + image + "' ::/")->output.empty() &&
                           fatsweep::bootTotal(image) == kSectors;
        return fresh ? Found::New : Found::Neither;
    }

    // A failed format's message names what the disk holds; `landed` are the
    // writes that reached it.
    void expectTrueMessage(const std::string& log, std::span<const writesweep::Write> landed, const std::string& at) {
        const Found now = found();
        EXPECT_NE(now, Found::Neither) << at << ": " << log;
        bool claimed = false;
        for (const auto& [text, states] : kClaims) {
            if (log.find(text) == std::string::npos) continue;
            claimed = true;
            EXPECT_NE(std::find(states.begin(), states.end(), now), states.end())
                << at << ": the disk holds " << nameOf(now) << ", the message says: " << log;
        }
        EXPECT_TRUE(claimed) << at << ": " << log;
        if (log.find("nothing else") != std::string::npos) {
            EXPECT_LE(landed.size(), 2u) << at;
        }
    }

    powercut::DiskHistory recordHistory() {
        powercut::DiskHistory history;
        {
            const powercut::DiskJournal journal;
            EXPECT_EQ(format(images_->work(), GetParam()), FatError::None) << fslog::ErrorLogText();
            history = journal.history(0);
        }
        EXPECT_EQ(found(), Found::New);
        images_->putBack(history.writes);
        return history;
    }
};

TEST_P(FatFormatCut, EveryPowerCutLeavesTheOldFileSystemWholeNoneOrTheNew) {
    const FormatCut c = GetParam();
    const powercut::DiskHistory history = recordHistory();
    // A FAT32 backup boot sector (sector 6) found where the boot sector is
    // not would stand for FATs the disk does not hold yet.
    const auto boot = fat::decodeBootSector(history.writes.back().bytes);
    ASSERT_TRUE(boot);
    const std::uint64_t fatsEnd = (boot->reservedSectors + 2ull * boot->sectorsPerFat()) * 512;
    const auto isFat = [&](const writesweep::Write& w) {
        return w.offset >= boot->reservedSectors * 512ull && w.offset < fatsEnd;
    };
    const auto isBackup = [](const writesweep::Write& w) {
        return w.offset <= 6 * 512 && 7 * 512 <= w.offset + w.bytes.size() &&
               std::any_of(w.bytes.begin(), w.bytes.end(), [](std::uint8_t b) { return b != 0; });
    };
    if (boot->hasFat32Extension()) {
        EXPECT_TRUE(powercut::FlushedBetween(history, isFat, isBackup));
    }
    const auto replays = powercut::Replays(history, kReplaysPerInterval, kSeed, 512);
    std::map<Found, std::size_t> outcomes;
    fatsweep::forEachDistinctCut(*images_, history, replays, [&](const powercut::Replay& replay, std::size_t pieces) {
        const Found now = found();
        ++outcomes[now];
        EXPECT_NE(now, Found::Neither) << c.what << ", power cut after flush " << replay.interval << " with " << pieces
                                       << " of its interval's sectors landed";
    });
    EXPECT_GT(outcomes[Found::Old], 0u);
    EXPECT_GT(outcomes[Found::None], 0u);
    std::printf("%s: %zu power cuts, %zu writes, %zu flushes:", c.what, replays.size(), history.writes.size(),
                history.flushes.size());
    for (const auto& [state, count] : outcomes) std::printf(" %zu leave %s;", count, nameOf(state));
    std::printf("\n");
}

TEST_P(FatFormatCut, EveryRefusedWriteAndUnconfirmedFlushIsToldAsWhatTheDiskHolds) {
    const FormatCut c = GetParam();
    const powercut::DiskHistory history = recordHistory();
    const std::size_t total = history.writes.size();
    const auto run = [&](const auto& fault, const std::string& at, bool succeeds) {
        FatError answer;
        std::vector<writesweep::Write> landed;
        {
            const writesweep::WriteJournal journal;
            const auto injected = fault();
            answer = format(images_->work(), c);
            landed = journal.writes();
        }
        const std::string log = fslog::ErrorLogText();
        EXPECT_EQ(answer, succeeds ? FatError::None : FatError::WriteFailed) << at << ": " << log;
        if (succeeds) {
            EXPECT_EQ(found(), Found::New) << at;
        } else {
            expectTrueMessage(log, landed, at);
        }
        images_->putBack(landed);
    };
    for (const std::size_t k : fatsweep::spread(total + 1, kRefusalPoints))
        run([k] { return std::make_unique<writesweep::FailWritesFrom>(k); },
            "refused from write " + std::to_string(k) + " of " + std::to_string(total), k == total);
    for (const bool all : {false, true})
        for (std::size_t k = 0; k < history.flushes.size(); ++k)
            run([k, all] { return std::make_unique<fatmainttest::FailFlushes>(k, all); },
                (all ? "flushes from " : "flush ") + std::to_string(k) + " failing", false);
}

INSTANTIATE_TEST_SUITE_P(Formats, FatFormatCut, testing::ValuesIn(kCuts), fatsweep::caseName);

}  // namespace
