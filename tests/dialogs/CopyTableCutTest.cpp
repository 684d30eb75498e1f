// The table writes of a partition copy's logical drive, journalled (every
// write and flush that reaches the disk) and replayed in every state a power
// cut may leave: every write before one flush, and of the writes after it
// any subset in any order. Each state holds every drive the disk held before,
// read by our reader and by sfdisk and mmls alike, and no partition but those
// and the copy's: a cut at worst leaves the copy out of the table, its data
// in free space, as the failure report says.
#include <regex>
#include <set>

#include "OperationTestSupport.h"
#include "ToolChecks.h"
#include "engine/disk/MyPartition.h"
#include "platform/Device.h"
#include "tests/support/PowerCut.h"

namespace diskengine::testing {
namespace {

using Extents = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// The data partitions (no containers) our reader finds on the image.
Extents readerPartitions(const std::string& image) {
    Extents found;
    if (!platform::UseDiskImages(image)) return found;
    const auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    platform::DriveLayoutInformationEx layout;
    if (disk && platform::DiskGetDriveLayoutEx(disk, layout))
        for (std::uint32_t i = 0; i < layout.PartitionCount && i < layout.PartitionEntry.size(); ++i) {
            const auto& e = layout.PartitionEntry[i];
            if (e.StartingOffset != 0 && !platform::isContainerPartition(e.Mbr.PartitionType))
                found.insert({e.StartingOffset / kSector, e.PartitionLength / kSector});
        }
    platform::UseDiskImages("");
    return found;
}

// The same as sfdisk --dump and mmls list them; nullopt where the tool does
// not run (the Windows builds).
std::optional<Extents> sfdiskPartitions(const std::string& image) {
    const auto entries = sfdiskEntries(image);
    if (!entries) return std::nullopt;
    Extents found;
    const std::regex entry("start=([0-9]+),size=([0-9]+),type=([0-9a-f]+)");
    for (std::sregex_iterator m(entries->begin(), entries->end(), entry), end; m != end; ++m)
        if ((*m)[3] != "5" && (*m)[3] != "f") found.insert({std::stoull((*m)[1]), std::stoull((*m)[2])});
    return found;
}

std::optional<Extents> mmlsPartitions(const std::string& image) {
    const auto mmls = runTool("mmls '" + image + "'");
    if (!mmls || mmls->status != 0) return std::nullopt;
    Extents found;
    // "006:  001:000   0000012288   0000020479   0000008192   DOS FAT16 (0x06)": a table's partition.
    const std::regex row("[0-9]+: +[0-9]+:[0-9]+ +([0-9]+) +[0-9]+ +([0-9]+) +(.*)");
    for (std::sregex_iterator m(mmls->output.begin(), mmls->output.end(), row), end; m != end; ++m)
        if ((*m)[3].str().find("Extended") == std::string::npos)
            found.insert({std::stoull((*m)[1]), std::stoull((*m)[2])});
    return found;
}

struct CopyRoad {
    const char* name;
    const char* image;  // in copypartition/
    std::uint64_t first, count;
    // Made on the disk before the copy, not journalled.
    void (*prepare)(const platform::DeviceHandle& disk) = nullptr;
};

void PrintTo(const CopyRoad& c, std::ostream* out) { *out << c.name; }

// The chain of three-logicals.img grown to sector 65535, its last EBR
// linked to an EBR at 50000 that describes no partition.
void endChainInAnEmptyEbr(const platform::DeviceHandle& disk) {
    platform::DriveLayoutInformationEx layout;
    ASSERT_TRUE(platform::DiskGetDriveLayoutEx(disk, layout));
    ASSERT_EQ(layout.PartitionCount, 16u);
    layout.PartitionEntry[1].PartitionLength = (65536 - 10240) * kSector;
    layout.PartitionEntry[13] = layout.PartitionEntry[9];
    layout.PartitionEntry[13].StartingOffset = 50000 * kSector;
    layout.PartitionEntry[13].PartitionLength = 1000 * kSector;
    layout.PartitionCount = 20;
    ASSERT_TRUE(platform::DiskSetDriveLayoutEx(disk, layout));
}

const CopyRoad kRoads[] = {
    // The extended partition ends with its third logical drive: the copy
    // behind it grows it (its entry in sector 0), a new EBR and a link.
    {"grows-the-extended-partition", "three-logicals.img", 40960 + 63, 8192},
    // Free space between two logical drives: a new EBR there, linked from
    // the chain's end.
    {"between-two-drives", "mbr-logical-gaps.img", 38912 + 63, 8192},
    // The chain ends in an EBR that describes nothing: the link to it is
    // replaced by one to the copy's EBR, and the extended partition grows.
    {"replaces-an-empty-ebr-at-the-chain-end", "three-logicals.img", 60000 + 63, 8192, endChainInAnEmptyEbr},
};

class CopyTableCutTest : public OperationTest, public ::testing::WithParamInterface<CopyRoad> {};

TEST_P(CopyTableCutTest, EveryStateACutLeavesHoldsEveryDriveOfBefore) {
    const CopyRoad& c = GetParam();
    ImageCopy original(dataPath("copypartition", c.image));
    const std::uint64_t diskSectors = std::filesystem::file_size(original.path()) / kSector;
    if (c.prepare) {
        ASSERT_TRUE(platform::UseDiskImages(original.path()));
        const auto disk =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        c.prepare(disk);
    }
    const Extents before = readerPartitions(original.path());
    ASSERT_FALSE(before.empty());
    ImageCopy work(original.path());
    powercut::DiskHistory history;
    {
        ASSERT_TRUE(platform::UseDiskImages(work.path()));
        const auto disk =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        std::vector<std::string> notes;
        const powercut::DiskJournal journal;
        ASSERT_EQ(CMyPartition::CreateMbrPartitionForCopy(disk, 0, "", false, "FAT16", c.first, c.count, kSector,
                                                          diskSectors, notes),
                  1)
            << g_strErrorText;
        history = journal.history(0);
    }
    Extents after = before;
    after.insert({c.first, c.count});
    ASSERT_EQ(readerPartitions(work.path()), after);
    EXPECT_TRUE(powercut::FlushedAtEnd(history));
    const auto cuts = powercut::EveryCut(history, kSector);
    ASSERT_FALSE(cuts.empty()) << "too many writes between two flushes";
    ImageCopy cut(original.path());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE("state " + std::to_string(i) + ", after flush " + std::to_string(cuts[i].interval));
        powercut::WriteReplayImage(original.path(), cut.path(), cuts[i]);
        const auto readers = {std::optional<Extents>(readerPartitions(cut.path())), sfdiskPartitions(cut.path()),
                              mmlsPartitions(cut.path())};
        const char* names[] = {"our reader", "sfdisk", "mmls"};
        std::size_t reader = 0;
        for (const std::optional<Extents>& found : readers) {
            SCOPED_TRACE(names[reader++]);
            if (!found) continue;
            for (const auto& drive : before)
                EXPECT_TRUE(found->count(drive)) << "the drive at " << drive.first << " is out of the table";
            for (const auto& partition : *found)
                EXPECT_TRUE(after.count(partition))
                    << "a partition at " << partition.first << " of " << partition.second;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, CopyTableCutTest, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return caseName(info.param.name); });

}  // namespace
}  // namespace diskengine::testing
