// What the FAT resize sweeps share: the cases (a small fragmented FAT16 and
// FAT32 volume on 512- and 4,096-byte sectors, shrunk and grown), the resize
// run on a copy of one, and the checks after each point: fsck.fat -n finds
// nothing worse than lost clusters or a stale free count, and every file
// reads back with its original bytes. A sweep works on one image that it puts
// back after each run from the writes that reached it, rather than copying
// the whole image for every point.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "FatLibTestSupport.h"
#include "FatMaintTestSupport.h"
#include "format/fat/FatBootSector.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibResize.h"
#include "fs/fat/FatLibSizes.h"
#include "tests/support/PowerCut.h"
#include "tests/support/WriteSweep.h"

namespace fatsweep {

using fat::FatResizePlan;
using Mode = FatResizePlan::Mode;

struct SweepCase {
    const char* image;
    const char* what;
    int sector_size;
    std::uint64_t old_sectors;
    std::uint64_t new_sectors;
    Mode mode;            // how the resize gets there
    bool moves_in_place;  // old clusters move before the switch
    std::size_t points;   // stop and refusal points at most
    std::size_t spots;    // bad sectors at most
};

inline std::ostream& operator<<(std::ostream& out, const SweepCase& c) { return out << c.what; }

inline const SweepCase kSweeps[] = {
    // 48 MiB to its smallest size, 32.2 MiB (FatSmallestSizeTest.cpp checks it is).
    {"fat16-sweep", "FAT16 smallest shrink", 512, 98304, 65875, Mode::Renumber, false, 60, 24},
    {"fat16-sweep", "FAT16 small shrink", 512, 98304, 83968, Mode::KeepDataStart, true, 60, 24},  // to 41 MiB
    {"fat16-sweep", "FAT16 grow", 512, 98304, 126976, Mode::Renumber, true, 60, 24},              // to 62 MiB
    {"fat32-sweep", "FAT32 shrink", 512, 98304, 69632, Mode::Renumber, false, 60, 24},            // to 34 MiB
    // The 64 MiB image but its last sector.
    {"fat32-sweep", "FAT32 grow", 512, 98304, 131071, Mode::Renumber, true, 60, 24},
    {"fat16-sweep-4k", "FAT16 4K shrink", 4096, 40960, 34816, Mode::Renumber, true, 16, 10},   // 160 to 136 MiB
    {"fat16-sweep-4k", "FAT16 4K grow", 4096, 40960, 51200, Mode::Renumber, true, 16, 10},     // to 200 MiB
    {"fat32-sweep-4k", "FAT32 4K shrink", 4096, 73728, 67584, Mode::Renumber, false, 16, 10},  // 288 to 264 MiB
    {"fat32-sweep-4k", "FAT32 4K grow", 4096, 73728, 81920, Mode::Renumber, true, 16, 10},     // to 320 MiB
};

// The cases on 512-byte sectors.
inline std::vector<SweepCase> sweepsOf512ByteSectors() {
    std::vector<SweepCase> cases;
    for (const SweepCase& c : kSweeps)
        if (c.sector_size == 512) cases.push_back(c);
    return cases;
}

// A case's test name: its `what`, blanks made underscores.
inline constexpr auto caseName = [](const auto& info) {
    std::string name = info.param.what;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
};

// At most `limit` of the indexes 0 ... n - 1: every one when there are no
// more, else (from 21 on) the first and last ten and an even spread between
// them, or (below 21) an even spread that keeps both ends.
inline std::vector<std::size_t> spread(std::size_t n, std::size_t limit) {
    std::vector<std::size_t> points;
    if (n == 0 || limit == 0) return points;
    if (n <= limit || limit == 1) {
        for (std::size_t k = 0; k < std::min(n, limit); ++k) points.push_back(k);
        return points;
    }
    if (limit >= 21) return writesweep::SweepPoints(n - 1, limit);
    for (std::size_t i = 0; i < limit; ++i) points.push_back(i * (n - 1) / (limit - 1));
    return points;
}

inline std::string sweepFixture(const std::string& name) { return fatlibtest::fixture("fat-sweep", name); }

// The way the resize takes, as planned on the volume (only reads).
inline std::optional<FatResizePlan> planFor(const std::string& image, const SweepCase& c) {
    fatmainttest::WritableDisk disk(image, c.sector_size);
    fat::FatVolumePtr volume = fat::fat_probe_volume_full(disk.range(0, c.old_sectors));
    if (!volume) return std::nullopt;
    return fat::fat_resize_plan(*volume, disk.range(0, c.new_sectors), c.sector_size, fat::FatResizeKind::Keep);
}

// The resize of the case on `image`, with an empty error log before it.
inline fat::FatError resize(const std::string& image, const SweepCase& c) {
    fatmainttest::WritableDisk disk(image, c.sector_size);
    std::atomic<std::uint64_t> done{0}, copied{0};
    fat::FatResizeProgress progress{&done, &copied, nullptr};
    int status = 0;
    fslog::ClearErrorLog();
    return fat::fat_resize_partition(disk.device, disk.handle, 0, c.old_sectors, c.old_sectors - 1, 0, c.new_sectors,
                                     c.new_sectors - 1, c.sector_size, progress, &status, fat::FatResizeKind::Keep);
}

// The disk engine's answer for the volume on the first `sectors` sectors (the
// partition) of `image`, with the used sectors its own count gives and the
// volume's size as its boot sector says it.
struct Answer {
    std::uint64_t used = 0;
    std::uint64_t total = 0;
    std::uint64_t minimum = 0;
};
inline Answer queryMinimum(const std::string& image, int sector_size, std::uint64_t sectors, bool fat32) {
    fatmainttest::WritableDisk disk(image, sector_size);
    const fat::CFatEngine engine;
    Answer a;
    a.used = engine.CountFreeClusters(disk.handle, 0, 0, sector_size, &a.total);
    const std::uint64_t usedBytes = a.used * static_cast<std::uint64_t>(sector_size);
    a.minimum = fat32 ? engine.GetFat32MinimumSize(disk.device, disk.handle, 0, usedBytes, 0, sectors)
                      : engine.GetFat16MinimumSize(disk.device, disk.handle, 0, usedBytes, a.used, 0, sectors);
    return a;
}

// The smallest size the resize itself accepts for that volume; 0 when it
// does not open.
inline std::int64_t resizeConstraintMinimum(const std::string& image, int sector_size, std::uint64_t sectors) {
    fatmainttest::WritableDisk disk(image, sector_size);
    fat::FatVolumePtr volume = fat::fat_probe_volume_full(disk.range(0, sectors));
    if (!volume) return 0;
    const auto constraint = fat::fat_resize_constraint(*volume);
    return constraint ? constraint->min_size : 0;
}

// fsck.fat -n passes, or reports no more than clusters in use that no file
// owns and a free count that disagrees with the FAT (neither puts data at
// risk); an empty text when so, else fsck.fat's whole output.
inline std::string fsckComplaints(const std::string& image) {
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
inline std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] =
                fatmainttest::fileText(entry.path().string());
    return files;
}

inline std::optional<fat::BootSector> bootOf(const std::string& image) {
    std::vector<std::uint8_t> sector(512);
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(sector.data()), 512);
    return fat::decodeBootSector(sector);
}

inline std::uint64_t bootTotal(const std::string& image) {
    const auto boot = bootOf(image);
    return boot ? boot->totalSectors() : 0;
}

// `writes` laid over `image` in their order.
inline void layWrites(const std::string& image, std::span<const writesweep::Write> writes) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    for (const writesweep::Write& write : writes) {
        file.seekp(static_cast<std::streamoff>(write.offset));
        file.write(reinterpret_cast<const char*>(write.bytes.data()), static_cast<std::streamsize>(write.bytes.size()));
    }
    ASSERT_TRUE(file) << "cannot write " << image;
}

// The bytes of `image` under `writes`, in their order: read straight into
// one string of their whole size, as the writes of a run reach tens of
// megabytes, which grown piece by piece cost a sweep more than its checks.
inline std::string bytesUnder(const std::string& image, std::span<const writesweep::Write> writes) {
    std::size_t total = 0;
    for (const writesweep::Write& write : writes) total += write.bytes.size();
    std::string bytes(total, '\0');
    std::ifstream file(image, std::ios::binary);
    std::size_t at = 0;
    for (const writesweep::Write& write : writes) {
        file.seekg(static_cast<std::streamoff>(write.offset));
        file.read(bytes.data() + at, static_cast<std::streamsize>(write.bytes.size()));
        at += write.bytes.size();
    }
    return bytes;
}

// Whether two images hold the same bytes under `writes`, read a piece at a
// time into two buffers that every piece reuses.
inline bool sameUnder(const std::string& a, const std::string& b, std::span<const writesweep::Write> writes) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p, q;
    for (const writesweep::Write& write : writes) {
        p.assign(write.bytes.size(), '\0');
        q.assign(write.bytes.size(), '\0');
        x.seekg(static_cast<std::streamoff>(write.offset));
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.seekg(static_cast<std::streamoff>(write.offset));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (p != q) return false;
    }
    return true;
}

// One fixture image and a working copy of it that each run writes and that
// is put back from the original under the writes the run made.
class SweepImages {
public:
    SweepImages(const fatmainttest::TempFolder& folder, const std::string& image)
        : original_(folder.file("original.img")), work_(folder.file("work.img")) {
        fatmainttest::copyImage(sweepFixture(image + ".img"), original_);
        fatmainttest::copyImage(original_, work_);
    }
    const std::string& original() const { return original_; }
    const std::string& work() const { return work_; }

    // The working image as the original was under `writes`: each write's
    // place copied back from the original, in the writes' order.
    void putBack(std::span<const writesweep::Write> writes) const {
        std::ifstream from(original_, std::ios::binary);
        std::fstream to(work_, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> bytes;
        for (const writesweep::Write& write : writes) {
            bytes.assign(write.bytes.size(), '\0');
            from.seekg(static_cast<std::streamoff>(write.offset));
            from.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            to.seekp(static_cast<std::streamoff>(write.offset));
            to.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_TRUE(to) << "cannot write " << work_;
    }

private:
    std::string original_, work_;
};

// A sweep's state: the case (whose `image` names its fixture), its images
// and the original files.
template <typename Case>
class SweepOf : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!fatmainttest::toolsAvailable()) GTEST_SKIP() << "fsck.fat and mtools run natively only";
        const std::string image = this->GetParam().image;
        images_.emplace(folder_, image);
        const auto hashes = fatmainttest::fileHashes(images_->original(), folder_.file("reference"));
        ASSERT_TRUE(hashes);
        ASSERT_EQ(*hashes, fatmainttest::fileText(sweepFixture(image + ".sha256")));
        reference_ = filesBelow(folder_.file("reference"));
    }

    // Empty when fsck.fat finds nothing that puts data at risk and every file
    // reads back equal; else what is wrong.
    std::string flaws(const std::string& image) const {
        if (const std::string complaints = fsckComplaints(image); !complaints.empty()) return complaints;
        const std::string out = folder_.file("files");
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const auto copied = fatmainttest::runTool("mcopy -s -n -i '" + image + "' '::/*' '" + out + "/'");
        return copied && copied->status == 0 && filesBelow(out) == reference_ ? "" : "a file differs from the original";
    }

    // The whole run on the working image, which is put back after it; its
    // writes as the device saw them.
    std::vector<writesweep::Write> recordRun() {
        std::vector<writesweep::Write> writes;
        {
            const writesweep::WriteJournal journal;
            EXPECT_EQ(resize(images_->work(), this->GetParam()), fat::FatError::None) << fslog::ErrorLogText();
            writes = journal.writes();
        }
        EXPECT_EQ(bootTotal(images_->work()), this->GetParam().new_sectors);
        EXPECT_EQ(flaws(images_->work()), "");
        images_->putBack(writes);
        return writes;
    }

    fatmainttest::TempFolder folder_;
    std::optional<SweepImages> images_;
    std::map<std::string, std::string> reference_;
};

using SweepTest = SweepOf<SweepCase>;

// The bytes the pieces left and where they lie, which name the disk a
// replay leaves within its interval: replays that leave the same disk are
// checked once.
inline std::size_t pendingKey(std::span<const writesweep::Write> pending, const std::string& image) {
    std::set<std::uint64_t> offsets;
    for (const writesweep::Write& w : pending) offsets.insert(w.offset);
    std::string key;
    for (const std::uint64_t offset : offsets) key += std::to_string(offset) + ",";
    return std::hash<std::string>{}(key + bytesUnder(image, pending));
}

// Lays each power cut of `replays` (made from `history`) over the working
// image in turn and calls `check(replay, pieces)` once for every distinct
// disk the cuts of one interval leave; `pieces` is how many of the
// interval's pieces landed. The working image is as the original after.
template <typename Check>
void forEachDistinctCut(const SweepImages& images, const powercut::DiskHistory& history,
                        const std::vector<powercut::Replay>& replays, Check check) {
    std::vector<std::size_t> durable{0};
    for (const std::size_t flush : history.flushes)
        if (flush > durable.back()) durable.push_back(flush);
    const std::string& image = images.work();
    std::size_t laid = 0, interval = 0;
    std::set<std::size_t> seen;
    for (const powercut::Replay& replay : replays) {
        // The image holds every write before the replay's interval; its own
        // pieces are laid over that and taken off again.
        const std::size_t before = durable[replay.interval];
        layWrites(image, std::span(history.writes).subspan(laid, before - laid));
        laid = before;
        if (replay.interval != interval) seen.clear();
        interval = replay.interval;
        const auto pending = std::span(replay.writes).subspan(before);
        std::vector<writesweep::Write> saved(pending.begin(), pending.end());
        const std::string under = bytesUnder(image, pending);
        for (std::size_t at = 0, k = 0; k < saved.size(); at += saved[k++].bytes.size())
            std::copy_n(under.begin() + static_cast<std::ptrdiff_t>(at), saved[k].bytes.size(), saved[k].bytes.begin());
        layWrites(image, pending);
        if (seen.insert(pendingKey(pending, image)).second) check(replay, pending.size());
        std::reverse(saved.begin(), saved.end());
        layWrites(image, saved);
    }
    images.putBack(std::span(history.writes).first(laid));
}

}  // namespace fatsweep
