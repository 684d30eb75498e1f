// The FAT resize swept over its writes: shrinks and a grow of a small
// fragmented FAT16 and FAT32 volume, stopped before write k, run on a device
// that refuses write k and every later one, and run on a device whose sectors
// under write k take no write. After each, fsck.fat -n finds nothing worse
// than lost clusters or a stale free count, every file reads back with its
// original bytes, and a failed run's answer says at which size the file
// system was left.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "FatLibTestSupport.h"
#include "FatMaintTestSupport.h"
#include "format/fat/FatBootSector.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibResize.h"
#include "tests/support/WriteSweep.h"

namespace {

using namespace fat;
using fatmainttest::TempFolder;
using fatmainttest::WritableDisk;

constexpr std::uint64_t kOldSectors = 98304;  // 48 MiB

struct SweepCase {
    const char* image;
    const char* what;
    std::uint64_t new_sectors;
    FatResizePlan::Mode mode;  // how the resize gets there
    bool moves_in_place;       // old clusters move before the switch
};

std::ostream& operator<<(std::ostream& out, const SweepCase& c) { return out << c.what; }

using Mode = FatResizePlan::Mode;

const SweepCase kSweeps[] = {
    {"fat16-sweep", "FAT16 shrink", 69632, Mode::Renumber, false},            // 34 MiB
    {"fat16-sweep", "FAT16 small shrink", 83968, Mode::KeepDataStart, true},  // 41 MiB
    {"fat16-sweep", "FAT16 grow", 126976, Mode::Renumber, true},              // 62 MiB
    {"fat32-sweep", "FAT32 shrink", 69632, Mode::Renumber, false},            // 34 MiB
    {"fat32-sweep", "FAT32 grow", 131071, Mode::Renumber, true},              // the 64 MiB image but its last sector
};

std::string sweepFixture(const std::string& name) { return fatlibtest::fixture("fat-sweep", name); }

// The way the resize takes, as planned on the volume (only reads).
std::optional<FatResizePlan> planFor(const std::string& image, std::uint64_t new_sectors) {
    WritableDisk disk(image, 512);
    FatVolumePtr volume = fat_probe_volume_full(disk.range(0, kOldSectors));
    if (!volume) return std::nullopt;
    return fat_resize_plan(*volume, disk.range(0, new_sectors), 512, FatResizeKind::Keep);
}

FatError resize(const std::string& image, std::uint64_t new_sectors) {
    WritableDisk disk(image, 512);
    std::atomic<std::uint64_t> done{0}, copied{0};
    FatResizeProgress progress{&done, &copied, nullptr};
    int status = 0;
    fslog::ClearErrorLog();
    return fat_resize_partition(disk.device, disk.handle, 0, kOldSectors, kOldSectors - 1, 0, new_sectors,
                                new_sectors - 1, 512, progress, &status, FatResizeKind::Keep);
}

// fsck.fat -n passes, or reports no more than clusters in use that no file
// owns and a free count that disagrees with the FAT (neither puts data at
// risk); an empty text when so, else fsck.fat's whole output.
std::string fsckComplaints(const std::string& image) {
    const auto fsck = fatmainttest::runTool("fsck.fat -n '" + image + "'");
    if (!fsck) return "fsck.fat did not run";
    if (fsck->status == 0) return "";
    static const char* const kHarmless[] = {"fsck.fat ",
                                            "Reclaimed ",
                                            "Free cluster summary ",
                                            "  Auto-correcting.",
                                            "Leaving filesystem unchanged.",
                                            "There are differences between boot sector and its backup.",
                                            "This is mostly harmless.",
                                            "  Not automatically fixing this."};
    std::istringstream lines(fsck->output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.find(" files, ") != std::string::npos) continue;
        bool harmless = line.rfind("  ", 0) == 0 && line.find(':') != std::string::npos;  // backup differences
        for (const char* start : kHarmless) harmless = harmless || line.rfind(start, 0) == 0;
        if (!harmless) return fsck->output;
    }
    return "";
}

// Every file of a folder tree, by path, with its bytes.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] =
                fatmainttest::fileText(entry.path().string());
    return files;
}

// Every file copied out with mcopy, compared with the original files.
bool filesEqual(const TempFolder& folder, const std::string& image,
                const std::map<std::string, std::string>& original) {
    const std::string out = folder.file("files");
    std::filesystem::remove_all(out);
    const auto copied =
        fatmainttest::runTool("mkdir -p '" + out + "' && mcopy -s -n -i '" + image + "' '::/*' '" + out + "/'");
    return copied && copied->status == 0 && filesBelow(out) == original;
}

// Whether two images hold the same bytes, read a block at a time.
bool sameBytes(const std::string& a, const std::string& b) {
    if (std::filesystem::file_size(a) != std::filesystem::file_size(b)) return false;
    std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
    std::vector<char> block_a(1 << 20), block_b(1 << 20);
    while (in_a && in_b) {
        in_a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
        in_b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
        if (in_a.gcount() != in_b.gcount() ||
            !std::equal(block_a.begin(), block_a.begin() + in_a.gcount(), block_b.begin()))
            return false;
    }
    return true;
}

std::optional<BootSector> bootOf(const std::string& image) {
    std::vector<std::uint8_t> sector(512);
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(sector.data()), 512);
    return decodeBootSector(sector);
}

std::uint64_t bootTotal(const std::string& image) {
    const auto boot = bootOf(image);
    return boot ? boot->totalSectors() : 0;
}

// While it lives, every write that reaches the bytes [offset, offset +
// length) fails, as on a spot of the device that takes no write; every other
// write goes through.
class FailWritesOver {
public:
    FailWritesOver(std::uint64_t offset, std::size_t length) {
        platform::InjectDeviceFaultsForTest(
            [offset, length](bool write, std::uint64_t at,
                             std::size_t bytes) -> std::optional<platform::DeviceTransferFault> {
                if (!write || at + bytes <= offset || offset + length <= at) return std::nullopt;
                return platform::DeviceTransferFault{platform::kErrorIoDevice, 0};
            });
    }
    ~FailWritesOver() { platform::InjectDeviceFaultsForTest(nullptr); }
    FailWritesOver(const FailWritesOver&) = delete;
    FailWritesOver& operator=(const FailWritesOver&) = delete;
};

class FatResizeSweep : public testing::TestWithParam<SweepCase> {
protected:
    // Empty when fsck.fat finds nothing that puts data at risk and every file
    // reads back equal; else what is wrong.
    std::string flaws(const std::string& image) const {
        if (const std::string complaints = fsckComplaints(image); !complaints.empty()) return complaints;
        return filesEqual(folder_, image, reference_) ? "" : "a file differs from the original";
    }

    TempFolder folder_;
    std::map<std::string, std::string> reference_;
};

TEST_P(FatResizeSweep, EveryStopAndEveryRefusedWriteLeavesEveryFileWhole) {
    if (!fatmainttest::toolsAvailable()) GTEST_SKIP() << "fsck.fat and mtools run natively only";
    const SweepCase c = GetParam();
    const std::string original = folder_.file("original.img"), stopped = folder_.file("stopped.img"),
                      refused = folder_.file("refused.img");
    fatmainttest::copyImage(sweepFixture(std::string(c.image) + ".img"), original);
    const auto hashes = fatmainttest::fileHashes(original, folder_.file("reference"));
    ASSERT_TRUE(hashes);
    ASSERT_EQ(*hashes, fatmainttest::fileText(sweepFixture(std::string(c.image) + ".sha256")));
    reference_ = filesBelow(folder_.file("reference"));
    const auto plan = planFor(original, c.new_sectors);
    ASSERT_TRUE(plan) << fslog::ErrorLogText();
    EXPECT_EQ(plan->mode, c.mode);
    EXPECT_EQ(!plan->evacuate.empty(), c.moves_in_place);

    std::vector<writesweep::Write> writes;
    {
        fatmainttest::copyImage(original, refused);
        const writesweep::WriteJournal journal;
        ASSERT_EQ(resize(refused, c.new_sectors), FatError::None) << fslog::ErrorLogText();
        writes = journal.writes();
    }
    ASSERT_EQ(bootTotal(refused), c.new_sectors);
    EXPECT_EQ(flaws(refused), "");

    std::size_t points = 0, stopsWhole = 0, refusalsWhole = 0;
    for (const std::size_t k : writesweep::SweepPoints(writes.size())) {
        ++points;
        writesweep::WriteStoppedImage(original, stopped, writes, k);
        const std::string stopFlaws = flaws(stopped);
        EXPECT_EQ(stopFlaws, "") << c.what << " stopped before write " << k << " of " << writes.size();
        stopsWhole += stopFlaws.empty();

        fatmainttest::copyImage(original, refused);
        FatError answer;
        {
            const writesweep::FailWritesFrom failing(k);
            answer = resize(refused, c.new_sectors);
        }
        const std::string log = fslog::ErrorLogText();
        EXPECT_EQ(answer, k == writes.size() ? FatError::None : FatError::WriteFailed) << "refused from write " << k;
        // The device took the same writes before k and none after.
        const bool same = sameBytes(refused, stopped);
        EXPECT_TRUE(same) << c.what << " refused from write " << k;
        refusalsWhole += same && stopFlaws.empty();
        if (k == writes.size()) continue;
        const bool oldSize = bootTotal(refused) == kOldSectors;
        EXPECT_NE(log.find(oldSize ? "at its old size" : "at its new size"), std::string::npos)
            << c.what << " refused from write " << k << ": " << log;
    }
    std::printf(
        "%s, %zu writes: %zu of %zu stop points and %zu of %zu refusal points leave every file equal and "
        "fsck.fat clean\n",
        c.what, writes.size(), stopsWhole, points, refusalsWhole, points);
}

// A device whose sectors under write k take no write, while every other write
// goes through: the resize goes around it or stops, puts back what it can and
// says where the file system was left.
TEST_P(FatResizeSweep, ASpotThatTakesNoWriteIsGoneAroundOrPutBack) {
    if (!fatmainttest::toolsAvailable()) GTEST_SKIP() << "fsck.fat and mtools run natively only";
    const SweepCase c = GetParam();
    const std::string original = folder_.file("original.img"), image = folder_.file("image.img");
    fatmainttest::copyImage(sweepFixture(std::string(c.image) + ".img"), original);
    ASSERT_TRUE(fatmainttest::fileHashes(original, folder_.file("reference")));
    reference_ = filesBelow(folder_.file("reference"));
    std::vector<writesweep::Write> writes;
    {
        fatmainttest::copyImage(original, image);
        const writesweep::WriteJournal journal;
        ASSERT_EQ(resize(image, c.new_sectors), FatError::None) << fslog::ErrorLogText();
        writes = journal.writes();
    }
    const auto oldBoot = bootOf(original);
    ASSERT_TRUE(oldBoot);
    std::size_t points = 0, whole = 0;
    std::map<std::string, std::size_t> outcomes;
    for (const std::size_t k : writesweep::SweepPoints(writes.size() - 1, 24)) {
        ++points;
        fatmainttest::copyImage(original, image);
        FatError answer;
        {
            const FailWritesOver bad(writes[k].offset, writes[k].bytes.size());
            answer = resize(image, c.new_sectors);
        }
        const std::string log = fslog::ErrorLogText();
        const auto boot = bootOf(image);
        ASSERT_TRUE(boot);
        const bool oldSize = boot->totalSectors() == kOldSectors;
        const bool oneCopy = log.find("using one of its FAT copies") != std::string::npos;
        ++outcomes[answer == FatError::None ? "resized around it"
                   : oldSize                ? (oneCopy ? "old size, one FAT copy" : "put back to the old size")
                                            : (oneCopy ? "new size, one FAT copy" : "new size")];
        if (answer == FatError::None) {
            EXPECT_FALSE(oldSize) << "write " << k;
        } else {
            EXPECT_NE(log.find(oldSize ? "at its old size" : "at its new size"), std::string::npos)
                << c.what << " with write " << k << " failing: " << log;
            // Put back whole, unless the message says otherwise.
            if (!oneCopy) {
                EXPECT_EQ(boot->numberOfFats, oldSize ? oldBoot->numberOfFats : 2) << "write " << k << ": " << log;
            }
        }
        const std::string found = flaws(image);
        EXPECT_EQ(found, "") << c.what << " with write " << k << " failing: " << log;
        whole += found.empty();
    }
    std::string tally;
    for (const auto& [outcome, count] : outcomes) tally += "; " + outcome + ": " + std::to_string(count);
    std::printf("%s: %zu of %zu spots that take no write leave every file equal and fsck.fat clean%s\n", c.what, whole,
                points, tally.c_str());
}
INSTANTIATE_TEST_SUITE_P(Operations, FatResizeSweep, testing::ValuesIn(kSweeps),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

}  // namespace
