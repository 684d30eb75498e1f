// The table writes of a partition recovery, swept over the damage disks: the
// recovery runs once to count its disk writes, then again for every write k,
// first with write k alone failing (the step puts every sector back: the disk
// is byte for byte as before, and the report says so), then with every write
// from k on failing, as a disk that stopped before write k leaves it (the
// report names the sectors that differ, and the table the system reads holds
// only partitions that were there before or were chosen). A flush that fails
// fails the step the same way. Power cuts: one run journals what reaches the
// disk; between two flushes a disk's cache may keep any of the writes, in any
// order, so every replay lays the writes before one flush and a subset of the
// next ones over the disk, sector by sector (every such subset on an MBR
// disk, a seeded random few on a GPT one), and the disk must then hold every
// whole volume as it was and a table the system and sfdisk read alike, of
// partitions that were there or were chosen, each a whole volume, every one
// that was there and was chosen among them (on a GPT disk, one copy of it
// that sgdisk finds whole too); or no table where it had none.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <utility>

#include "OperationTestSupport.h"
#include "ToolChecks.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/PartitionBootSector.h"
#include "platform/Device.h"
#include "platform/part/DiskLayout.h"
#include "tests/support/PowerCut.h"
#include "tests/support/SparseFiles.h"

namespace diskengine::testing {
namespace {

struct SweepCase {
    const char* name;
    std::vector<Found> chosen;
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

const SweepCase kSweeps[] = {
    {"mbr-type0", {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {88064, 8192, "FAT16"}}},
    {"gpt-header", {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {90112, 16384, "FAT16"}}},
    {"raw-gpt5",
     {{2048, 16384, "NTFS"},
      {18432, 8192, "FAT16"},
      {26624, 8192, "FAT16"},
      {34816, 8192, "FAT16"},
      {43008, 8192, "FAT16"}}},
    {"ebr-self",
     {{2048, 16384, "NTFS"},
      {22528, 16384, "FAT16"},
      {40960, 16384, "FAT16"},
      {59392, 16384, "FAT16"},
      {77824, 16384, "FAT16"}}},
    {"mbr-overlap", {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {88064, 8192, "FAT16"}}},
    {"raw-gpt-header", {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {90112, 16384, "FAT16"}}},
    // Boot sectors from their copies, before a new table's entries.
    {"boot-backup", {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {88064, 8192, "FAT16"}, {98304, 16384, "FAT16"}}},
    {"boot-region-kept",
     {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {88064, 8192, "FAT16"}, {98304, 16384, "FAT16"}}},
    // An entry grown back to its volume; a new MBR with an extended partition.
    {"mbr-short", {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {88064, 8192, "FAT16"}}},
    {"mbr-ebr5",
     {{2048, 16384, "NTFS"},
      {18432, 8192, "FAT16"},
      {28672, 8192, "FAT16"},
      {38912, 8192, "FAT16"},
      {49152, 8192, "FAT16"}}},
    // An extended entry that leads to no EBR, replaced by one that holds the
    // drives it held.
    {"ebr-first-zero",
     {{2048, 16384, "NTFS"}, {22528, 69632, "FAT32"}, {94208, 8192, "FAT16"}, {104448, 16384, "NTFS"}}},
    // An entry added to a whole GPT, and to one whose primary copy is gone.
    {"gpt-gap", {{2048, 16384, "NTFS"}, {18432, 16384, "FAT16"}, {34816, 16384, "FAT16"}}},
    {"gpt-backup", {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {90112, 16384, "FAT16"}}},
};

using Extents = std::set<std::pair<std::uint64_t, std::uint64_t>>;

using sparsefiles::sameBytes;

// The partitions (no containers) the system reads on the image now.
Extents partitionsOn(const std::string& image) {
    Extents found;
    if (!platform::UseDiskImages(image)) return found;
    const auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    platform::DriveLayoutInformationEx layout;
    if (!disk || !platform::DiskGetDriveLayoutEx(disk, layout)) return found;
    for (std::uint32_t i = 0; i < layout.PartitionCount && i < layout.PartitionEntry.size(); ++i) {
        const auto& e = layout.PartitionEntry[i];
        const bool container = layout.PartitionStyle == platform::kPartitionStyleMbr &&
                               platform::isContainerPartition(e.Mbr.PartitionType);
        if (e.StartingOffset != 0 && !container)
            found.insert({e.StartingOffset / kSector, e.PartitionLength / kSector});
    }
    return found;
}

class RecoveryWriteSweepTest : public OperationTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    // Runs the recovery of the case on a fresh copy of the disk the engine
    // read; writes fail as `fails` says of the n-th one (counting from 1).
    int recover(ImageCopy& copy, const std::function<bool(int)>& fails) {
        EXPECT_TRUE(platform::UseDiskImages(copy.path()));
        setFoundList(0, GetParam().chosen);
        std::uint8_t queued = 0;
        g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued);
        auto writes = std::make_shared<std::atomic<int>>(0);
        platform::FailDiskWritesForTest([writes, fails](int, std::uint64_t) { return fails(++*writes); });
        const int result = runQueued();
        platform::FailDiskWritesForTest({});
        count_ = *writes;
        return result;
    }

    int count_ = 0;
};

TEST_P(RecoveryWriteSweepTest, EveryInterruptedWriteLeavesTheDiskAsBeforeOrWithAValidTable) {
    const std::string source = dataPath("partrec", std::string(GetParam().name) + ".img");
    Extents allowed = partitionsOn(source);
    scan(source);
    for (const Found& f : GetParam().chosen) allowed.insert({f.start, f.count});
    {
        ImageCopy copy(source);
        ASSERT_EQ(recover(copy, [](int) { return false; }), 1) << g_strErrorText;
    }
    const int writes = count_;
    ASSERT_GT(writes, 0);
    for (const int k : writesweep::ThreadBuildShare(writes)) {
        SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes));
        {
            ImageCopy copy(source);
            EXPECT_EQ(recover(copy, [k](int n) { return n == k; }), 2);
            EXPECT_TRUE(sameBytes(copy.path(), source)) << g_strErrorText;
            EXPECT_NE(g_strErrorText.find("The partition table was put back as it was.\r\n"), std::string::npos)
                << g_strErrorText;
        }
        ImageCopy copy(source);
        EXPECT_EQ(recover(copy, [k](int n) { return n >= k; }), 2);
        if (sameBytes(copy.path(), source)) continue;
        EXPECT_TRUE(g_strErrorText.find("The partition table could not be put back as it was: sector") !=
                        std::string::npos ||
                    g_strErrorText.find("of a boot region could not be put back") != std::string::npos)
            << g_strErrorText;
        for (const auto& extent : partitionsOn(copy.path()))
            EXPECT_TRUE(allowed.count(extent)) << "a partition at " << extent.first << " of " << extent.second;
    }
}

// Each flush of the step fails in turn: the step fails, puts the table back
// and says so, as for a failed write.
TEST_P(RecoveryWriteSweepTest, AFailedFlushIsAFailedWrite) {
    const std::string source = dataPath("partrec", std::string(GetParam().name) + ".img");
    scan(source);
    for (int k = 1;; ++k) {
        SCOPED_TRACE("flush " + std::to_string(k));
        ImageCopy copy(source);
        auto flushes = std::make_shared<std::atomic<int>>(0);
        platform::InjectDeviceFlushFaultsForTest(
            [flushes, k] { return ++*flushes == k ? platform::kErrorIoDevice : platform::kErrorSuccess; });
        const int result = recover(copy, [](int) { return false; });
        platform::InjectDeviceFlushFaultsForTest(nullptr);
        if (*flushes < k) {
            EXPECT_EQ(result, 1) << g_strErrorText;
            EXPECT_GT(k, 1) << "the step never flushed";
            break;
        }
        EXPECT_EQ(result, 2);
        EXPECT_TRUE(sameBytes(copy.path(), source)) << g_strErrorText;
        EXPECT_NE(g_strErrorText.find("The disk did not confirm that the writes made so far reached the medium.\r\n"),
                  std::string::npos)
            << g_strErrorText;
        EXPECT_NE(g_strErrorText.find("The partition table was put back as it was.\r\n"), std::string::npos)
            << g_strErrorText;
    }
}

// The disk a power cut leaves, read as the system reads it and by sfdisk.
class PowerCutDisk {
public:
    PowerCutDisk(const std::string& source, const std::string& work, std::uint64_t sectors)
        : source_(source, std::ios::binary),
          work_(work, std::ios::in | std::ios::out | std::ios::binary),
          path_(work),
          sectors_(sectors) {}

    // Lays `writes` over the disk as it was before the run, in their order.
    void lay(const std::vector<writesweep::Write>& writes) {
        restore();
        for (const writesweep::Write& w : writes) {
            touched_.push_back({w.offset, w.bytes.size()});
            put(w.offset, w.bytes);
        }
        work_.flush();
    }

    // The sectors of `sector` on the disk now.
    std::vector<std::uint8_t> sector(std::uint64_t lba) {
        std::vector<std::uint8_t> bytes(kSector);
        work_.seekg(static_cast<std::streamoff>(lba * kSector));
        work_.read(reinterpret_cast<char*>(bytes.data()), kSector);
        return bytes;
    }

    // The disk now, as the table readers read it.
    platform::part::SectorDisk sectorDisk() {
        return {kSector, sectors_, [this](std::uint64_t lba, platform::MutableBytes out) {
                    const auto bytes = sector(lba);
                    std::copy(bytes.begin(), bytes.end(), out.begin());
                    return work_.good();
                }};
    }

    // The data partitions (no containers) of the table the system reads:
    // nullopt when it reads none.
    std::optional<Extents> systemTable() {
        const auto layout = platform::part::decodeDiskLayout(sectorDisk());
        if (layout.PartitionStyle == platform::kPartitionStyleRaw) return std::nullopt;
        Extents found;
        for (const auto& e : layout.entries) {
            const bool container = layout.PartitionStyle == platform::kPartitionStyleMbr &&
                                   platform::isContainerPartition(e.Mbr.PartitionType);
            if (e.StartingOffset != 0 && !container)
                found.insert({e.StartingOffset / kSector, e.PartitionLength / kSector});
        }
        return found;
    }

    // The same as sfdisk --dump reads it.
    std::optional<Extents> sfdiskTable() const {
        const auto dump = runTool("sfdisk --dump '" + path_ + "'");
        if (!dump || dump->status != 0) return std::nullopt;
        Extents found;
        const std::regex entry("start= *([0-9]+), size= *([0-9]+), type=([0-9A-Fa-f-]+)");
        for (std::sregex_iterator m(dump->output.begin(), dump->output.end(), entry), end; m != end; ++m) {
            const std::string type = (*m)[3];
            // Type 0 is an empty slot to the system, whatever its numbers say.
            if (type != "0" && type != "5" && type != "f") found.insert({std::stoull((*m)[1]), std::stoull((*m)[2])});
        }
        return found;
    }

private:
    void put(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
        work_.seekp(static_cast<std::streamoff>(offset));
        work_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // What the last replay wrote goes back to the bytes of the disk before the run.
    void restore() {
        for (const auto& [offset, size] : touched_) {
            std::vector<std::uint8_t> bytes(size);
            source_.seekg(static_cast<std::streamoff>(offset));
            source_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
            put(offset, bytes);
        }
        touched_.clear();
    }

    std::ifstream source_;
    std::fstream work_;
    std::string path_;
    std::uint64_t sectors_;
    std::vector<std::pair<std::uint64_t, std::size_t>> touched_;
};

// Whether the MBR's chain is whole: an EBR with its mark at the extended
// partition's first sector and wherever a link leads, no loop. A disk read
// as GPT, or without an extended partition, has none to break.
bool chainWhole(PowerCutDisk& disk) {
    const auto mbr = platform::part::decodeBootRecord(disk.sector(0));
    if (!mbr || !mbr->bootMark) return true;
    const auto extended = std::find_if(mbr->entries.begin(), mbr->entries.end(), [](const auto& e) {
        return platform::part::isExtendedType(e.type) && e.start != 0;
    });
    if (extended == mbr->entries.end()) return true;
    std::set<std::uint64_t> seen;
    for (std::uint64_t ebr = extended->start; ebr != 0;) {
        const auto record = platform::part::decodeBootRecord(disk.sector(ebr));
        if (!seen.insert(ebr).second || !record || !record->bootMark) return false;
        const auto& link = record->entries[1];
        ebr = platform::part::isExtendedType(link.type) && link.start != 0 ? extended->start + link.start : 0;
    }
    return true;
}

// Whether the volume at `extent` is whole: a boot sector the search knows,
// of a volume that fits the partition.
bool holdsWholeVolume(PowerCutDisk& disk, std::pair<std::uint64_t, std::uint64_t> extent) {
    const auto boot = recogniseBootSector(disk.sector(extent.first));
    return boot && boot->partitionSectors <= extent.second;
}

bool overlapping(const Extents& extents) {
    std::uint64_t end = 0;
    for (const auto& [first, count] : extents) {
        if (first < end) return true;
        end = first + count;
    }
    return false;
}

// Replays a power cut may leave for each interval between two flushes; the
// ThreadSanitizer build, for which only the one run of the worker counts,
// reads a few.
constexpr std::size_t kReplaysPerInterval = testsupport::kThreadSanitizerBuild ? 3 : 24;

TEST_P(RecoveryWriteSweepTest, EveryPowerCutLeavesTheWholeVolumesAndATableOfThemOrTheDiskAsItWas) {
    const SweepCase& c = GetParam();
    const std::string source = dataPath("partrec", std::string(c.name) + ".img");
    const std::uint64_t sectors = std::filesystem::file_size(source) / kSector;
    ImageCopy work(source);
    PowerCutDisk disk(source, work.path(), sectors);
    const std::optional<Extents> before = disk.systemTable();
    const bool gpt = platform::part::hasGptHeader(disk.sectorDisk());
    Extents allowed = before.value_or(Extents{});
    // The table's partitions that held whole volumes before the run: as long
    // as the table is as it was, those still do (an entry cut below its
    // volume never did).
    Extents wholeInTable;
    for (const auto& extent : allowed)
        if (holdsWholeVolume(disk, extent)) wholeInTable.insert(extent);
    std::set<std::uint64_t> bootSectors, wholeBefore;
    for (const Found& f : c.chosen) {
        allowed.insert({f.start, f.count});
        bootSectors.insert(f.start);
        if (holdsWholeVolume(disk, {f.start, f.count})) wholeBefore.insert(f.start);
    }
    scan(source);
    powercut::DiskHistory history;
    {
        ImageCopy copy(source);
        const powercut::DiskJournal journal;
        ASSERT_EQ(recover(copy, [](int) { return false; }), 1) << g_strErrorText;
        history = journal.history(0);
    }
    // The order the step keeps: boot sectors from their copies after the
    // rest of their region and before any table write, and all on the medium
    // before the step ends.
    const auto sectorOf = [](const writesweep::Write& w) { return w.offset / kSector; };
    const auto inChosen = [&](const writesweep::Write& w) {
        return std::any_of(c.chosen.begin(), c.chosen.end(),
                           [&](const Found& f) { return sectorOf(w) >= f.start && sectorOf(w) < f.start + f.count; });
    };
    const auto isBoot = [&](const writesweep::Write& w) { return bootSectors.count(sectorOf(w)) != 0; };
    EXPECT_TRUE(powercut::FlushedAtEnd(history));
    EXPECT_TRUE(powercut::FlushedBetween(history, isBoot, [&](const writesweep::Write& w) { return !inChosen(w); }));
    EXPECT_TRUE(powercut::FlushedBetween(
        history, [&](const writesweep::Write& w) { return inChosen(w) && !isBoot(w); }, isBoot));
    for (const writesweep::Write& w : history.writes)
        for (const Found& f : c.chosen)
            if (wholeBefore.count(f.start) != 0) {
                EXPECT_FALSE(sectorOf(w) >= f.start && sectorOf(w) < f.start + f.count)
                    << "a write at sector " << sectorOf(w) << " inside the whole volume at " << f.start;
            }

    // Every state a cut may leave where the writes between two flushes are
    // few (an MBR's: one table sector at a time); a GPT's entry array lands
    // in any of its sectors, too many states to lay them all.
    disk.lay(history.writes);
    const bool gptWritten = gpt || platform::part::hasGptHeader(disk.sectorDisk());
    auto replays =
        testsupport::kThreadSanitizerBuild ? std::vector<powercut::Replay>{} : powercut::EveryCut(history, kSector);
    EXPECT_TRUE(gptWritten || testsupport::kThreadSanitizerBuild || !replays.empty())
        << "too many writes between two flushes";
    if (replays.empty()) replays = powercut::Replays(history, kReplaysPerInterval, 58 + c.chosen.size(), kSector);
    // The partitions the table held that the recovery keeps: in every state.
    Extents kept;
    for (const Found& f : c.chosen)
        if (before && before->count({f.start, f.count}) != 0) kept.insert({f.start, f.count});
    std::map<Extents, bool> toldBySfdisk;
    for (std::size_t i = 0; i < replays.size(); ++i) {
        SCOPED_TRACE("replay " + std::to_string(i) + " in interval " + std::to_string(replays[i].interval));
        disk.lay(replays[i].writes);
        const std::optional<Extents> table = disk.systemTable();
        if (!table) {
            EXPECT_FALSE(before) << "the disk lost the table it had";
            continue;
        }
        const bool asBefore = before && *table == *before;
        EXPECT_TRUE(asBefore || !overlapping(*table)) << "partitions overlap";
        EXPECT_TRUE(asBefore || gpt || chainWhole(disk)) << "the MBR leads to an EBR that is not there";
        for (const auto& extent : kept)
            EXPECT_TRUE(table->count(extent)) << "the partition at " << extent.first << " left the table";
        for (const auto& extent : *table) {
            EXPECT_TRUE(allowed.count(extent)) << "a partition at " << extent.first << " of " << extent.second;
            EXPECT_TRUE(holdsWholeVolume(disk, extent) || (asBefore && !wholeInTable.count(extent)))
                << "the partition at " << extent.first << " holds no whole volume";
        }
        if (gpt) {
            if (const auto whole = sgdiskFindsAWholeGptCopy(work.path())) {
                EXPECT_TRUE(*whole) << "sgdisk finds no whole GPT copy";
            }
        }
        if (toldBySfdisk.emplace(*table, true).second) {
            if (const auto told = disk.sfdiskTable()) {
                EXPECT_EQ(*told, *table) << "sfdisk reads another table";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, RecoveryWriteSweepTest, ::testing::ValuesIn(kSweeps),
                         [](const auto& info) { return caseName(info.param.name); });

}  // namespace
}  // namespace diskengine::testing
