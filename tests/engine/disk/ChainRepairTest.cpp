// The EBR chains of the start-up scan: one whose first logical drive was
// deleted as DOS deletes it, or that holds no logical drive, is read whole
// and asks nothing; one that truly leads nowhere or runs in a circle gets one
// question that names the fault and its fix, which is written, flushed and
// read back, and which every stop, refused write and power cut leaves either
// undone or done, as the report says. Where a volume lies behind what a fix
// would empty, nothing is asked.
#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

#include "DiskEngineTestSupport.h"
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

// The logical drives and primaries the system reads on an image, by start.
std::set<std::uint64_t> partitionStarts(const std::string& image) {
    std::ifstream file(image, std::ios::binary);
    platform::part::SectorDisk disk;
    file.seekg(0, std::ios::end);
    disk.sectorCount = static_cast<std::uint64_t>(file.tellg()) / kSector;
    disk.read = [&file](std::uint64_t lba, platform::MutableBytes out) {
        file.clear();
        file.seekg(static_cast<std::streamoff>(lba * kSector));
        file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return file.good();
    };
    std::set<std::uint64_t> starts;
    for (const auto& e : platform::part::decodeDiskLayout(disk).entries)
        if (e.StartingOffset != 0 && !platform::isContainerPartition(e.Mbr.PartitionType))
            starts.insert(e.StartingOffset / kSector);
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

// Chains other tools read (and one they read no further than the scan does),
// scanned on a copy with every question answered OK: nothing is asked, the
// copy stays byte for byte as it was (the scan checks), every logical drive
// behind an empty first EBR is listed with its file system and letter, and
// no free stretch covers that EBR.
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
        // The first EBR's mark gone, but the logical drive it names is whole.
        {"damaged first EBR naming a volume",
         {{20480 * kSector + 446, {0, 0xFE, 0xFF, 0xFF, 6, 0xFE, 0xFF, 0xFF, 0, 8, 0, 0, 0, 0x40, 0, 0}},
          {20480 * kSector + 510, kNoMark}},
         {2048},
         {"NTFS"},
         false},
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
    const char* image;
    std::vector<Patch> patches;
    const char* fault;                   // the question's line
    std::set<std::uint64_t> partitions;  // what the system reads, before and after
    std::vector<std::uint64_t> table;    // the sectors the fix may change
};

const BrokenChain kBroken[] = {
    {"mbr-ext-broken.img",
     {},
     "The extended partition at sectors 8192-65535 (entry 2 of the MBR) has no EBR at its first sector, so no "
     "logical drive can be read from it. The fix empties this entry of the MBR; no sector of the partition is "
     "written.",
     {2048},
     {0}},
    {"mbr-ebr-loop.img",
     {},
     "In the chain of logical drives, the EBR at sector 20480 links back to the EBR at sector 14336, so the chain "
     "runs in a circle. The fix empties this link: the chain then ends at the EBR at sector 20480, and every "
     "logical drive read now stays.",
     {2048, 10240, 16384, 22528},
     {0, 8192, 14336, 20480}},
    {"mbr-ebr-nomark.img",
     {},
     "In the chain of logical drives, the EBR at sector 8192 links to sector 14336, which holds no EBR. The fix "
     "empties this link: the chain then ends at the EBR at sector 8192, and every logical drive read now stays.",
     {2048, 10240},
     {0, 8192}},
};

void PrintTo(const BrokenChain& c, std::ostream* out) { *out << c.image; }

std::string questionFor(const BrokenChain& c) {
    return std::string("Detected a error in the partition table of Disk 0:\r\n") + c.fault +
           "\r\nFix the problem right now?";
}

// The sectors of two images that differ.
std::vector<std::uint64_t> differingSectors(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(kSector), q(kSector);
    std::vector<std::uint64_t> differ;
    for (std::uint64_t sector = 0; x.read(p.data(), kSector) && y.read(q.data(), kSector); ++sector)
        if (p != q) differ.push_back(sector);
    return differ;
}

class BrokenChainTest : public ChainRepairTest, public ::testing::WithParamInterface<BrokenChain> {};

TEST_P(BrokenChainTest, CancelWritesNothingAndOkMendsItWhole) {
    const BrokenChain& c = GetParam();
    ImageCopy original(dataPath("diskengine", c.image));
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
    EXPECT_EQ(partitionStarts(copy.path()), c.partitions);
    for (const std::uint64_t sector : differingSectors(original.path(), copy.path()))
        EXPECT_TRUE(std::count(c.table.begin(), c.table.end(), sector)) << "sector " << sector << " changed";
    if (FILE* pipe = popen(("sfdisk -V '" + copy.path() + "' 2>&1").c_str(), "r")) {
        char line[512];
        std::string out;
        while (std::fgets(line, sizeof line, pipe)) out += line;
        EXPECT_EQ(pclose(pipe), 0) << out;
    }
    boxes_.clear();
    loadAndCheck(copy.path());
    EXPECT_TRUE(boxes_.empty()) << "asked again after the fix: " << boxes_.front().text;
}

// Each write of the fix refused in turn, and every write from it on: the
// report says the table is as it was (and it is) or names the sectors that
// differ; the partitions the system reads are those of before.
TEST_P(BrokenChainTest, ARefusedWriteLeavesTheTableAsTheReportSays) {
    const BrokenChain& c = GetParam();
    ImageCopy original(dataPath("diskengine", c.image));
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
        for (const bool onward : {false, true}) {
            SCOPED_TRACE("write " + std::to_string(k) + (onward ? " and on" : " alone"));
            ImageCopy copy(original.path());
            boxes_.clear();
            platform::FailDiskWritesForTest([k, onward, n = std::size_t{0}](int, std::uint64_t) mutable {
                ++n;
                return onward ? n >= k : n == k;
            });
            loadAndCheck(copy.path());
            platform::FailDiskWritesForTest({});
            ASSERT_EQ(boxes_.size(), 2u);
            const std::string& report = boxes_[1].text;
            EXPECT_EQ(report.rfind("The partition table of Disk 0 could not be fixed: ", 0), 0u) << report;
            const auto differ = differingSectors(original.path(), copy.path());
            if (report.find("The partition table is as it was.") != std::string::npos) {
                EXPECT_TRUE(differ.empty()) << report;
            } else {
                EXPECT_NE(report.find("could not be put back as it was: sector"), std::string::npos) << report;
                for (const std::uint64_t sector : differ)
                    EXPECT_NE(report.find(std::to_string(sector)), std::string::npos) << report;
            }
            EXPECT_EQ(partitionStarts(copy.path()), c.partitions);
        }
    }
}

// Power cuts: every write before one flush and any of the writes after it,
// in any order: the system reads every partition it read before, and the
// chain is either as it was or mended.
TEST_P(BrokenChainTest, EveryPowerCutLeavesTheChainAsItWasOrMended) {
    const BrokenChain& c = GetParam();
    ImageCopy original(dataPath("diskengine", c.image));
    applyPatches(original.path(), c.patches);
    ImageCopy mended(original.path());
    powercut::DiskHistory history;
    {
        const powercut::DiskJournal journal;
        loadAndCheck(mended.path());
        history = journal.history(0);
    }
    const auto replays = powercut::Replays(history, 12, 64, kSector);
    ImageCopy cut(original.path());
    for (std::size_t i = 0; i < replays.size(); ++i) {
        SCOPED_TRACE("replay " + std::to_string(i));
        powercut::WriteReplayImage(original.path(), cut.path(), replays[i]);
        EXPECT_EQ(partitionStarts(cut.path()), c.partitions);
        for (const std::uint64_t sector : differingSectors(original.path(), cut.path()))
            EXPECT_TRUE(std::count(c.table.begin(), c.table.end(), sector)) << "sector " << sector << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, BrokenChainTest, ::testing::ValuesIn(kBroken), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.image))
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    return name;
});

}  // namespace
}  // namespace diskengine::testing
