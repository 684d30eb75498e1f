// The EBR chains of the start-up scan: one whose first logical drive was
// deleted as DOS deletes it, or that holds no logical drive, is read whole
// and asks nothing; one that truly leads nowhere or runs in a circle gets one
// question that names the fault and its fix, which is written, flushed and
// read back, and which every stop, refused write and power cut leaves either
// undone or done, as the report says. Where a volume lies behind what a fix
// would empty, nothing is asked.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "DiskEngineTestSupport.h"
#include "ToolChecks.h"
#include "engine/disk/BreakLook.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "platform/Device.h"
#include "platform/part/DiskLayout.h"
#include "tests/support/PowerCut.h"

namespace diskengine::testing {
namespace {

constexpr std::uint64_t kSector = 512;

// Bytes laid over a copy of an image before the scan.
struct Patch {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
};

void applyPatches(const std::string& path, const std::vector<Patch>& patches) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const Patch& p : patches) {
        file.seekp(static_cast<std::streamoff>(p.offset));
        file.write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
    }
}

std::vector<std::uint64_t> startsOf(const std::vector<PartitionRecord>& records) {
    std::vector<std::uint64_t> starts;
    for (const auto& r : records) starts.push_back(r.startSector);
    return starts;
}

class ChainRepairTest : public EngineTest {
protected:
    // The start-up scan's layout reading and the check, on one image.
    void loadAndCheck(const std::string& image) {
        ASSERT_TRUE(platform::UseDiskImages(image));
        g_MyPartition.ReadOsVersion();
        g_MyPartition.QueryDriveLayouts();
        g_MyPartition.LoadDisks(g_MyPartition.BaseBlock());
        EXPECT_EQ(g_MyPartition.CheckExtendedPartition(0), 1);
        platform::UseDiskImages("");
    }
};

const std::vector<std::uint8_t> kNoMark = {'X', 'X'};
const std::vector<std::uint8_t> kEmptyEntry(16, 0);
const std::vector<std::uint8_t> kZeroSector(kSector, 0);

// Chains other tools read, scanned on a copy with every question answered
// OK: nothing is asked, the copy stays byte for byte as it was (the scan
// checks), every logical drive behind an empty first EBR is listed with its
// file system and letter, and no free stretch covers that EBR.
TEST_F(ChainRepairTest, SoundChainsAreReadWholeAndAskNothing) {
    const struct {
        const char* name;
        std::vector<Patch> patches;
        std::vector<std::uint64_t> starts;
        std::vector<const char*> fileSystems;
        bool bareFirstEbr;
    } cases[] = {
        {"first logical drive deleted", {}, {2048, 40960, 59392}, {"NTFS", "NTFS", "FAT16"}, true},
        // Its link emptied too: an extended partition without logical drives.
        {"no logical drive left", {{20480 * kSector + 446 + 16, kEmptyEntry}}, {2048}, {"NTFS"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ImageCopy copy(dataPath("partrec", "ebr-first-empty.img"));
        applyPatches(copy.path(), c.patches);
        scan(copy.path());
        EXPECT_TRUE(boxes_.empty()) << boxes_.front().text;
        const auto found = partitions(0);
        ASSERT_EQ(startsOf(found), c.starts);
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, i == 0 ? kKindPrimary : kKindLogical);
            EXPECT_EQ(found[i].fileSystemName, c.fileSystems[i]);
            EXPECT_TRUE(found[i].hasDriveLetter()) << found[i].displayName;
        }
        for (const auto& r : records(0))
            EXPECT_FALSE(c.bareFirstEbr && isGap(r) && r.startSector <= 20480 && 20480 <= r.endSector)
                << "a gap covers the first EBR";
        TearDown();
    }
}

struct BrokenChain {
    const char* name;
    const char* image;  // in diskengine/
    std::vector<Patch> patches;
    std::string fault;                   // the question's line
    std::set<std::uint64_t> partitions;  // what the system reads before
    std::set<std::uint64_t> mended;      // and after the fix
    std::vector<std::uint64_t> table;    // the sectors the fix may change
    const char* folder = "diskengine";
};

const std::string kRestoresMark =
    " The fix writes the mark back into that sector; nothing else is written, and the system then reads the logical "
    "drives it leads to.";

// The chain disks: an NTFS primary, then three logical drives at 10240,
// 16384 and 22528 whose EBRs sit at 8192, 14336 and 20480.
const BrokenChain kBroken[] = {
    // Every EBR zeroed: no EBR is left to lead anywhere.
    {"noebr",
     "mbr-ext-broken.img",
     {},
     "The extended partition at sectors 8192-65535 (entry 2 of the MBR) has no EBR at its first sector, and every "
     "sector of it reads as zeros, so no logical drive can be read from it. The fix empties this entry of the MBR; "
     "no sector of the partition is written.",
     {2048},
     {2048},
     {0}},
    {"loop",
     "mbr-ebr-loop.img",
     {},
     "In the chain of logical drives, the EBR at sector 20480 links back to the EBR at sector 14336, so the chain "
     "runs in a circle. The fix empties this link: the chain then ends at the EBR at sector 20480, and every "
     "logical drive read now stays.",
     {2048, 10240, 16384, 22528},
     {2048, 10240, 16384, 22528},
     {0, 8192, 14336, 20480}},
    // The second and third EBRs zeroed: the link leads nowhere.
    {"deadlink",
     "mbr-ebr-nomark.img",
     {{14336 * kSector, kZeroSector}, {20480 * kSector, kZeroSector}},
     "In the chain of logical drives, the EBR at sector 8192 links to sector 14336, which holds no EBR. The fix "
     "empties this link: the chain then ends at the EBR at sector 8192, and every logical drive read now stays.",
     {2048, 10240},
     {2048, 10240},
     {0, 8192}},
    // An EBR that lost only its mark: the first, or one the chain links to.
    {"firstmark",
     "mbr-ebr1-nomark.img",
     {},
     "The extended partition at sectors 8192-65535 (entry 2 of the MBR) begins with an EBR that lost its 0x55AA "
     "mark, though its entries are whole, so the system reads no logical drive from it." +
         kRestoresMark,
     {2048},
     {2048, 10240, 16384, 22528},
     {8192}},
    // The first EBR of the six-drive disk linked to itself (a link of start
    // 0): the marked EBRs of the five drives behind it are linked in.
    {"selflink",
     "ebr-six.img",
     {{20480 * kSector + 446 + 16 + 8, std::vector<std::uint8_t>(4, 0)}},
     "In the chain of logical drives, the EBR at sector 20480 links back to the EBR at sector 20480, so the chain "
     "runs in a circle, and the chain does not reach the marked EBRs of logical drives behind it (at sectors 30720, "
     "40960, 51200, 61440, 71680). The fix links them in: the EBR at sector 20480 then links to sector 30720 and "
     "each of them to the next; nothing else is written, and the system then reads every logical drive they "
     "describe.",
     {2048, 22528},
     {2048, 22528, 32768, 43008, 53248, 63488, 73728},
     {20480},
     "partrec"},
    {"middlemark",
     "mbr-ebr-nomark.img",
     {},
     "In the chain of logical drives, the EBR at sector 8192 links to sector 14336, an EBR that lost its 0x55AA "
     "mark, though its entries are whole." +
         kRestoresMark,
     {2048, 10240},
     {2048, 10240, 16384, 22528},
     {14336}},
};

void PrintTo(const BrokenChain& c, std::ostream* out) { *out << c.name; }

std::string questionFor(const BrokenChain& c) {
    return std::string("Detected a error in the partition table of Disk 0:\r\n") + c.fault +
           "\r\nFix the problem right now?";
}

class BrokenChainTest : public ChainRepairTest, public ::testing::WithParamInterface<BrokenChain> {};

TEST_P(BrokenChainTest, CancelWritesNothingAndOkMendsItWhole) {
    const BrokenChain& c = GetParam();
    ImageCopy original(dataPath(c.folder, c.image));
    applyPatches(original.path(), c.patches);
    boxAnswer_ = platform::kIdCancel;
    scan(original.path());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, questionFor(c));
    EXPECT_EQ(boxes_[0].flags, platform::kMbOkCancel | platform::kMbDefButton2) << "Enter must not write";
    EXPECT_EQ(g_MyPartition.CheckExtendedPartition(0), 1);
    EXPECT_EQ(boxes_.size(), 1u) << "a rescan asks again what the user declined";
    g_MyPartition.FreeAll();
    g_MyPartition.Init();

    ImageCopy copy(original.path());
    boxes_.clear();
    boxAnswer_ = platform::kIdOk;
    powercut::DiskHistory history;
    {
        const powercut::DiskJournal journal;
        loadAndCheck(copy.path());
        history = journal.history(0);
    }
    ASSERT_EQ(boxes_.size(), 1u) << "the repair reported: " << boxes_.back().text;
    EXPECT_TRUE(powercut::FlushedAtEnd(history)) << "the fix is on the medium before it is read back";
    EXPECT_EQ(systemPartitionStarts(copy.path()), c.mended);
    for (const std::uint64_t sector : differingSectors(original.path(), copy.path()))
        EXPECT_TRUE(std::count(c.table.begin(), c.table.end(), sector)) << "sector " << sector << " changed";
    if (const auto verify = runTool("sfdisk -V '" + copy.path() + "'")) {
        EXPECT_EQ(verify->status, 0) << verify->output;
    }
    boxes_.clear();
    loadAndCheck(copy.path());
    EXPECT_TRUE(boxes_.empty()) << "asked again after the fix: " << boxes_.front().text;
}

// Each write of the fix refused in turn, and every write from it on, the
// latter also with every flush failing: the report says the table is as it
// was (and it is), that it was written back unconfirmed (and it reads as it
// was), or names the sectors that differ; the partitions the system reads
// are those of before.
TEST_P(BrokenChainTest, ARefusedWriteLeavesTheTableAsTheReportSays) {
    const BrokenChain& c = GetParam();
    ImageCopy original(dataPath(c.folder, c.image));
    applyPatches(original.path(), c.patches);
    std::size_t writes = 0;
    {
        ImageCopy copy(original.path());
        const powercut::DiskJournal journal;
        loadAndCheck(copy.path());
        writes = journal.history(0).writes.size();
    }
    ASSERT_GT(writes, 0u);
    for (std::size_t k = 1; k <= writes; ++k) {
        for (const int way : {0, 1, 2}) {
            const bool onward = way != 0, flushFails = way == 2;
            SCOPED_TRACE("write " + std::to_string(k) + (onward ? " and on" : " alone") +
                         (flushFails ? ", every flush failing" : ""));
            ImageCopy copy(original.path());
            boxes_.clear();
            platform::FailDiskWritesForTest([k, onward, n = std::size_t{0}](int, std::uint64_t) mutable {
                ++n;
                return onward ? n >= k : n == k;
            });
            if (flushFails) platform::InjectDeviceFlushFaultsForTest([] { return platform::kErrorIoDevice; });
            loadAndCheck(copy.path());
            platform::FailDiskWritesForTest({});
            platform::InjectDeviceFlushFaultsForTest(nullptr);
            ASSERT_EQ(boxes_.size(), 2u);
            const std::string& report = boxes_[1].text;
            EXPECT_EQ(report.rfind("The partition table of Disk 0 could not be fixed: ", 0), 0u) << report;
            const auto differ = differingSectors(original.path(), copy.path());
            if (report.find("The partition table is as it was.") != std::string::npos ||
                report.find("written back as it was, but the disk did not confirm") != std::string::npos) {
                EXPECT_TRUE(differ.empty()) << report;
                EXPECT_EQ(report.find("did not confirm") == std::string::npos, !flushFails) << report;
            } else {
                EXPECT_NE(report.find("could not be put back as it was: sector"), std::string::npos) << report;
                for (const std::uint64_t sector : differ)
                    EXPECT_NE(report.find(std::to_string(sector)), std::string::npos) << report;
            }
            EXPECT_EQ(systemPartitionStarts(copy.path()), c.partitions);
        }
    }
}

// Power cuts, every state one may leave (every write before one flush and
// any of the writes after it, in any order): the system reads the partitions
// it read before or those the fix lets it read, and no sector but the
// table's changed.
TEST_P(BrokenChainTest, EveryPowerCutLeavesTheChainAsItWasOrMended) {
    const BrokenChain& c = GetParam();
    ImageCopy original(dataPath(c.folder, c.image));
    applyPatches(original.path(), c.patches);
    ImageCopy mended(original.path());
    powercut::DiskHistory history;
    {
        const powercut::DiskJournal journal;
        loadAndCheck(mended.path());
        history = journal.history(0);
    }
    const auto replays = powercut::EveryCut(history, kSector);
    ASSERT_FALSE(replays.empty()) << "too many writes between two flushes";
    ImageCopy cut(original.path());
    for (std::size_t i = 0; i < replays.size(); ++i) {
        SCOPED_TRACE("replay " + std::to_string(i));
        powercut::WriteReplayImage(original.path(), cut.path(), replays[i]);
        const auto starts = systemPartitionStarts(cut.path());
        EXPECT_TRUE(starts == c.partitions || starts == c.mended) << starts.size() << " partitions";
        for (const std::uint64_t sector : differingSectors(original.path(), cut.path()))
            EXPECT_TRUE(std::count(c.table.begin(), c.table.end(), sector)) << "sector " << sector << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, BrokenChainTest, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// The data partitions sfdisk reads on an image, by start: it reads on through
// an EBR that lost only its mark.
std::set<std::uint64_t> sfdiskStarts(const std::string& image) {
    std::set<std::uint64_t> starts;
    const auto dump = runTool("sfdisk --dump '" + image + "'");
    if (!dump) return starts;
    const std::regex entry("start= *([0-9]+), size= *([0-9]+), type=([0-9a-f]+)");
    for (std::sregex_iterator m(dump->output.begin(), dump->output.end(), entry), end; m != end; ++m)
        if ((*m)[3] != "5" && (*m)[3] != "f") starts.insert(std::stoull((*m)[1]));
    return starts;
}

// The sectors the MBR's entries hold, a container's whole extent among them.
bool heldByTheMbr(const std::string& image, std::uint64_t sector) {
    std::ifstream file(image, std::ios::binary);
    std::vector<std::uint8_t> mbr(kSector);
    file.read(reinterpret_cast<char*>(mbr.data()), kSector);
    const auto record = platform::part::decodeBootRecord(mbr);
    if (!record || !record->bootMark) return false;
    return std::any_of(record->entries.begin(), record->entries.end(), [&](const platform::part::MbrEntry& e) {
        return e.type != 0 && sector >= e.start && sector - e.start < e.sectors;
    });
}

// An extended partition of 3 GiB that lost every EBR and holds nothing
// else: one listing of the disk (the start-up check and the loader, and the
// rest of the scan) reads it in blocks, once, and no further than the
// look's reach, in fewer than 5,000 reads; the notice says how far it read.
TEST_F(ChainRepairTest, AListingOfALargeBrokenRangeTakesFewReads) {
    ImageCopy copy(dataPath("diskengine", "mbr-ext-broken.img"));
    constexpr std::uint64_t kExtended = (std::uint64_t{3} << 30) / kSector;
    std::filesystem::resize_file(copy.path(), (8192 + kExtended) * kSector);
    applyPatches(copy.path(), {{446 + 16 + 12, {0x00, 0x00, 0x60, 0x00}}});  // entry 2: 6,291,456 sectors
    std::uint64_t reads = 0, bytes = 0;
    platform::InjectDeviceFaultsForTest(
        [&](bool write, std::uint64_t, std::size_t size) -> std::optional<platform::DeviceTransferFault> {
            if (!write) ++reads, bytes += size;
            return std::nullopt;
        });
    scan(copy.path());
    platform::InjectDeviceFaultsForTest({});
    EXPECT_LT(reads, 5000u);
    EXPECT_LT(bytes, kBreakLookReachBytes + (std::uint64_t{16} << 20)) << "the range was read more than once";
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("Nothing was found in the first 256 MiB of what a fix would drop; the rest, from "
                                  "sector " +
                                  std::to_string(8192 + kBreakLookReachBytes / kSector) + " on, was not read"),
              std::string::npos)
        << boxes_[0].text;
}

// The six-drive disk whose first EBR links to itself: OK's fix writes that
// link back as the partitioning tool wrote it, and the disk is again the
// disk it was before the damage, byte for byte.
TEST_F(ChainRepairTest, ALoopsFixLinksInTheEbrsBehindItAsTheyWere) {
    const std::string whole = dataPath("partrec", "ebr-six.img");
    ImageCopy copy(whole);
    applyPatches(copy.path(), {{20480 * kSector + 446 + 16 + 8, std::vector<std::uint8_t>(4, 0)}});
    ASSERT_FALSE(differingSectors(whole, copy.path()).empty());
    boxAnswer_ = platform::kIdOk;
    loadAndCheck(copy.path());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(differingSectors(whole, copy.path()).empty());
}

// The shapes a chain breaks in, on a disk of whole volumes (an NTFS primary
// and six logical drives, their EBRs at 20480, 30720, 40960, 51200, 61440
// and 71680), every question answered OK: no fix takes a volume out of the
// table. An EBR that lost only its mark gets it back, and every volume other
// tools read is read still, by them and the system; an EBR zeroed with
// marked EBRs behind it gets no fix at all, only the word to use Partition
// Recovery, and the disk stays as it was.
TEST_F(ChainRepairTest, NoFixOfferedTakesAVolumeOutOfTheTable) {
    const struct {
        const char* name;
        std::uint64_t ebr;  // the EBR damaged
        bool zeroed;        // else it loses its mark alone
    } cases[] = {
        {"the first EBR's mark lost", 20480, false},
        {"the third EBR's mark lost", 40960, false},
        {"the first EBR zeroed", 20480, true},
        {"the third EBR zeroed", 40960, true},
    };
    const std::set<std::uint64_t> volumes = {2048, 22528, 32768, 43008, 53248, 63488, 73728};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageCopy original(dataPath("partrec", "ebr-six.img"));
        applyPatches(original.path(),
                     {c.zeroed ? Patch{c.ebr * kSector, kZeroSector} : Patch{c.ebr * kSector + 510, kNoMark}});
        const std::set<std::uint64_t> sfdiskBefore = sfdiskStarts(original.path());
        const std::set<std::uint64_t> systemBefore = systemPartitionStarts(original.path());
        ImageCopy copy(original.path());
        boxes_.clear();
        boxAnswer_ = platform::kIdOk;
        loadAndCheck(copy.path());
        ASSERT_EQ(boxes_.size(), 1u);
        for (const std::uint64_t volume : volumes)
            EXPECT_TRUE(heldByTheMbr(copy.path(), volume)) << "the volume at " << volume << " lies in no entry";
        const auto sfdiskAfter = sfdiskStarts(copy.path()), systemAfter = systemPartitionStarts(copy.path());
        EXPECT_TRUE(std::includes(sfdiskAfter.begin(), sfdiskAfter.end(), sfdiskBefore.begin(), sfdiskBefore.end()));
        EXPECT_TRUE(std::includes(systemAfter.begin(), systemAfter.end(), systemBefore.begin(), systemBefore.end()));
        if (c.zeroed) {
            EXPECT_EQ(boxes_[0].flags, platform::kMbOk | platform::kMbIconAsterisk) << "a fix was offered";
            EXPECT_NE(boxes_[0].text.find("Partition Recovery finds the logical drives"), std::string::npos)
                << boxes_[0].text;
            EXPECT_TRUE(differingSectors(original.path(), copy.path()).empty()) << "the disk changed";
        } else {
            EXPECT_EQ(systemAfter, volumes) << "the mark written back lets the system read every drive";
            EXPECT_EQ(differingSectors(original.path(), copy.path()), std::vector<std::uint64_t>{c.ebr});
        }
    }
}

// The extended partition of the MBR on `image`, by its sectors.
SectorRange extendedOf(const std::string& image) {
    const auto record = platform::part::decodeBootRecord(fileBytes(image, 0, kSector));
    for (const auto& entry : record ? record->entries : decltype(record->entries){})
        if (platform::part::isAnyExtendedType(entry.type))
            return {entry.start, std::uint64_t{entry.start} + entry.sectors - 1};
    return {1, 0};
}

// Disks whose chains break or turn back (the first EBR zeroed, the third
// zeroed or without its mark, a link to itself, a loop) and one of Linux's
// type 0x85, read at start-up with every offer declined: no free stretch
// holds a logical drive of the extended partition, whether the system reads
// the drive or the chain lost it, nor the EBR sfdisk placed 2048 sectors
// before a lost one. A copy into free space never lands on one.
TEST_F(ChainRepairTest, NoFreeStretchHoldsADriveOfTheExtendedPartition) {
    for (const char* name :
         {"ebr-first-zero", "ebr-third-zero", "ebr-third-nomark", "ebr-self", "ebr-loop", "ext-85"}) {
        SCOPED_TRACE(name);
        SetUp();
        const std::string image = dataPath("partrec", std::string(name) + ".img");
        const SectorRange extended = extendedOf(image);
        boxAnswer_ = platform::kIdCancel;
        scan(image);
        const auto all = records(0);
        std::size_t drives = 0;
        for (const auto& drive : toolPartitions("partrec", name)) {
            if (drive.start < extended.first || drive.start > extended.last) continue;
            ++drives;
            // The EBR of a drive the chain names is kept clear by the copy's
            // own rules, which end the free space at the next drive's EBR.
            const bool named = std::any_of(all.begin(), all.end(), [&](const PartitionRecord& r) {
                return r.kind == kKindLogical && r.startSector == drive.start;
            });
            const std::uint64_t first = named ? drive.start : drive.start - 2048;
            for (const PartitionRecord& r : all)
                EXPECT_FALSE(isGap(r) && r.startSector <= drive.start && first <= r.endSector)
                    << "the free stretch at " << r.startSector << " holds the drive at " << drive.start;
        }
        EXPECT_GE(drives, 2u);
        TearDown();
    }
}

// An extended partition that lost its first 2 MiB (its EBR and the boot
// sectors of its first logical drive), the marked EBR of the second drive as
// far in as the first drive is long: the look behind the missing EBR reads
// on to the first sector that holds anything (what is left of the first
// drive's tables, or the second drive's EBR) or to its reach, so however far
// the second drive lies, it gets the notice that points to Partition
// Recovery, never the fix that would empty the extended entry. Every box answered OK, the
// check asks to write nothing (a write would be refused: the disks stay as
// they were).
TEST_F(ChainRepairTest, TheExtendedEntryIsNeverEmptiedOverADriveHoweverFarIn) {
    std::atomic<int> writes{0};
    platform::FailDiskWritesForTest([&writes](int, std::uint64_t) {
        ++writes;
        return true;
    });
    for (const std::uint64_t mib : {100, 300, 1000}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        boxes_.clear();
        boxAnswer_ = platform::kIdOk;
        loadAndCheck(dataPath("diskengine", "ext-far-" + std::to_string(mib) + ".img"));
        ASSERT_EQ(boxes_.size(), 1u);
        const std::uint64_t ebr = 4096 + mib * 2048;
        EXPECT_EQ(boxes_[0].flags, platform::kMbOk | platform::kMbIconAsterisk) << boxes_[0].text;
        // What the look found first: what is left of the first drive's
        // tables or the second drive's EBR, or, as far in as it lies,
        // nothing in its reach.
        std::smatch held;
        if (std::regex_search(boxes_[0].text, held, std::regex("Sector ([0-9]+) of the extended partition holds"))) {
            EXPECT_GE(std::stoull(held[1]), 6144u) << "the zeroed 2 MiB hold nothing";
            EXPECT_LE(std::stoull(held[1]), ebr);
        } else {
            EXPECT_GT(ebr, 2048 + kBreakLookReachBytes / kSector) << boxes_[0].text;
            EXPECT_NE(boxes_[0].text.find("Nothing was found in the first 256 MiB"), std::string::npos)
                << boxes_[0].text;
        }
        EXPECT_NE(boxes_[0].text.find("Partition Recovery"), std::string::npos);
    }
    platform::FailDiskWritesForTest({});
    EXPECT_EQ(writes.load(), 0);
}

}  // namespace
}  // namespace diskengine::testing
