// The partition-table writers on copies of sfdisk- and sgdisk-made disks. Each
// case writes one change; our own reading of the layout checks it everywhere,
// and natively sfdisk, sgdisk, cmp, fsck.fat and ntfsinfo check it too: the
// table is sound and every partition the change did not touch is the same,
// byte for byte, and still checks clean. Each refused change leaves the image
// as it was.
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "ToolChecks.h"
#include "WriterTestSupport.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "fs/FsErrorLog.h"
#include "platform/Device.h"

namespace diskengine::testing {
namespace {

// A partition the change must leave alone, its start and length in sectors. The extent and `ntfs`
// go to volumeChecksClean, so the flag has to agree with what the image holds there: the MBR rows
// set it for type 7 and clear it for type 6.
struct Volume {
    std::uint64_t start, count;
    bool ntfs;
};

std::string image(const char* name) { return dataPath("partwriter", name); }

// The division drops a last piece shorter than a sector, so the result counts whole sectors.
std::uint64_t sectorsOf(const std::string& path) { return std::filesystem::file_size(path) / kSector; }

// The layout as the system reports it, in sfdisk's form: the MBR's used slots,
// then the logical partitions in chain order; GPT entries with their names.
std::string layoutEntries(const platform::DeviceHandle& disk) {
    platform::DriveLayoutInformationEx layout;
    // The failure is a word and not an empty string, because an empty string is the expected
    // layout of a disk whose last partition was deleted and would pass there.
    if (!platform::DiskGetDriveLayoutEx(disk, layout)) return "unreadable";
    std::ostringstream out;
    for (std::uint32_t i = 0; i < layout.PartitionCount; ++i) {
        const auto& e = layout.PartitionEntry[i];
        const bool mbr = layout.PartitionStyle == platform::kPartitionStyleMbr;
        // MBR entries come in groups of four, one group for each table in the chain. The first
        // group is the MBR itself and all its used slots count. In a later group only the first
        // slot is a logical partition, so index 4 and 8 are kept while 5, which can hold the link
        // to the next EBR, is left out. A start of 0 marks an unused slot.
        if (e.StartingOffset == 0 || (mbr && i >= 4 && (i % 4 != 0))) continue;
        out << "start=" << e.StartingOffset / kSector << ",size=" << e.PartitionLength / kSector;
        // The type is printed in hex without a prefix, so 11 reads as b. The stream must go back
        // to decimal, or the next entry's start and size would come out in hex.
        if (mbr) out << ",type=" << std::hex << int{e.Mbr.PartitionType} << std::dec;
        else out << ",name=" << std::string(e.Gpt.Name.begin(), std::find(e.Gpt.Name.begin(), e.Gpt.Name.end(), 0));
        out << "\n";
    }
    return out.str();
}

// sgdisk -p's entries in the same form; `numbered`, each after its number,
// which is its slot in the entry array.
std::optional<std::string> sgdiskEntries(const std::string& path, bool numbered = false) {
    const auto run = runTool("sgdisk -p '" + path + "'");
    // No result from the tool is kept apart from an empty table: callers pass over the comparison
    // for the first and still make it for the second.
    if (!run) return std::nullopt;
    std::istringstream in(run->output);
    std::string entries;
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        // Lines above the column header describe the disk and are skipped. The header itself
        // switches the table on but is not taken as an entry, since its first word cannot be read
        // as a number.
        if (line.rfind("Number", 0) == 0) table = true;
        std::istringstream fields(line);
        std::uint64_t number = 0, first = 0, last = 0;
        std::string size, unit, code, name, word;
        // The size column is two words, a figure and its unit, so both are read to reach the code.
        // Whatever follows belongs to the name, which may hold spaces or be missing; an entry
        // without a name ends in a bare "name=".
        if (!table || !(fields >> number >> first >> last >> size >> unit >> code)) continue;
        while (fields >> word) name += (name.empty() ? "" : " ") + word;
        if (numbered) entries += std::to_string(number) + " ";
        // The last sector is part of the partition, hence the 1: sectors 60000 to 68191 give a
        // size of 8192.
        entries +=
            "start=" + std::to_string(first) + ",size=" + std::to_string(last - first + 1) + ",name=" + name + "\n";
    }
    return entries;
}

class PartitionWriterTest : public WriterTest {
protected:
    // Puts the copy in place as the disk images and opens drive 0 for reading and writing.
    // GoogleTest's ASSERT macros work only in functions returning void, so a failure here is just
    // recorded and the caller has to test the handle.
    platform::DeviceHandle openCopy(const ImageCopy& copy) {
        EXPECT_TRUE(platform::UseDiskImages(copy.path()));
        return platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    }
};

// One change to a fresh copy of an image, with the table it must lead to.
struct WriterCase {
    const char* name;
    const char* image;
    // `first` is a start sector. Deletions find their partition by it and give a count of 0.
    Change change;
    // The text is compared with our own reading and with the outside tool's listing, so it must
    // match both exactly, including the order of entries and the closing line break.
    const char* layout;
    std::vector<Volume> untouched;
};

// The numbers follow from the layout rules. A first logical partition at 40960 needs room for its
// EBR 63 sectors before it, so the extended one starts at 40897 and has 8192 + 63 = 8255 sectors.
// A second one ending at 57344 + 16384 = 73728 stretches an extended partition that starts at
// 20480 to 53248 sectors. The middle logical at 65536 is listed after the one at 90112 because it
// joins the end of the chain, whatever its place on the disk.
const WriterCase kWriterCases[] = {
    {"third primary",
     "mbr-primaries.img",
     {Op::Primary, 40960, 8192, "FAT32"},
     "start=2048,size=16384,type=6\nstart=18432,size=16384,type=7\nstart=40960,size=8192,type=b\n",
     {{2048, 16384, false}, {18432, 16384, true}}},
    {"primary beside the logical ones",
     "mbr-one-logical.img",
     {Op::Primary, 100000, 8192, "NTFS"},
     "start=2048,size=16384,type=6\nstart=20480,size=40960,type=5\nstart=100000,size=8192,type=7\n"
     "start=22528,size=16384,type=6\n",
     {{2048, 16384, false}, {22528, 16384, false}}},
    {"first logical makes the extended partition",
     "mbr-primaries.img",
     {Op::Logical, 40960, 8192, "NTFS"},
     "start=2048,size=16384,type=6\nstart=18432,size=16384,type=7\nstart=40897,size=8255,type=5\n"
     "start=40960,size=8192,type=7\n",
     {{2048, 16384, false}, {18432, 16384, true}}},
    {"second logical grows the extended partition",
     "mbr-one-logical.img",
     {Op::Logical, 57344, 16384, "fat16"},
     "start=2048,size=16384,type=6\nstart=20480,size=53248,type=5\nstart=22528,size=16384,type=6\n"
     "start=57344,size=16384,type=6\n",
     {{2048, 16384, false}, {22528, 16384, false}}},
    {"middle logical",
     "mbr-logicals.img",
     {Op::Logical, 65536, 8192, "FAT16"},
     "start=2048,size=16384,type=6\nstart=20480,size=110592,type=5\nstart=22528,size=16384,type=6\n"
     "start=40960,size=16384,type=7\nstart=90112,size=16384,type=6\nstart=65536,size=8192,type=6\n",
     {{2048, 16384, false}, {22528, 16384, false}, {40960, 16384, true}, {90112, 16384, false}}},
    {"logical into the emptied first EBR",
     "mbr-first-empty.img",
     {Op::Logical, 22528, 16384, "FAT16"},
     "start=2048,size=16384,type=6\nstart=20480,size=110592,type=5\nstart=22528,size=16384,type=6\n"
     "start=40960,size=16384,type=7\nstart=90112,size=16384,type=6\n",
     {{2048, 16384, false}, {22528, 16384, false}, {40960, 16384, true}, {90112, 16384, false}}},
    {"logical behind a chain whose first EBR is empty",
     "mbr-first-empty.img",
     {Op::Logical, 65536, 8192, "FAT16"},
     "start=2048,size=16384,type=6\nstart=20480,size=110592,type=5\nstart=40960,size=16384,type=7\n"
     "start=90112,size=16384,type=6\nstart=65536,size=8192,type=6\n",
     {{2048, 16384, false}, {40960, 16384, true}, {90112, 16384, false}}},
    {"only logical deleted with its extended partition",
     "mbr-one-logical.img",
     {Op::DeleteMbr, 22528, 0},
     "start=2048,size=16384,type=6\n",
     {{2048, 16384, false}}},
    {"first logical deleted",
     "mbr-logicals.img",
     {Op::DeleteMbr, 22528, 0},
     "start=2048,size=16384,type=6\nstart=20480,size=110592,type=5\nstart=40960,size=16384,type=7\n"
     "start=90112,size=16384,type=6\n",
     {{2048, 16384, false}, {40960, 16384, true}, {90112, 16384, false}}},
    {"middle logical deleted",
     "mbr-logicals.img",
     {Op::DeleteMbr, 40960, 0},
     "start=2048,size=16384,type=6\nstart=20480,size=110592,type=5\nstart=22528,size=16384,type=6\n"
     "start=90112,size=16384,type=6\n",
     {{2048, 16384, false}, {22528, 16384, false}, {90112, 16384, false}}},
    {"last logical deleted",
     "mbr-logicals.img",
     {Op::DeleteMbr, 90112, 0},
     "start=2048,size=16384,type=6\nstart=20480,size=110592,type=5\nstart=22528,size=16384,type=6\n"
     "start=40960,size=16384,type=7\n",
     {{2048, 16384, false}, {22528, 16384, false}, {40960, 16384, true}}},
    {"last primary deleted", "mbr-one-primary.img", {Op::DeleteMbr, 2048, 0}, "", {}},
    {"primary deleted before the extended partition",
     "mbr-logicals.img",
     {Op::DeleteMbr, 2048, 0},
     "start=20480,size=110592,type=5\nstart=22528,size=16384,type=6\nstart=40960,size=16384,type=7\n"
     "start=90112,size=16384,type=6\n",
     {{22528, 16384, false}, {40960, 16384, true}, {90112, 16384, false}}},
    {"GPT entry appended",
     "gpt.img",
     {Op::CreateGpt, 60000, 8192},
     "start=2048,size=16384,name=first\nstart=18432,size=16384,name=second\nstart=34816,size=16384,name=third\n"
     "start=60000,size=8192,name=Basic Data Partition\n",
     {{2048, 16384, false}, {18432, 16384, true}, {34816, 16384, false}}},
    {"GPT middle entry deleted",
     "gpt.img",
     {Op::DeleteGpt, 18432, 0},
     "start=2048,size=16384,name=first\nstart=34816,size=16384,name=third\n",
     {{2048, 16384, false}, {34816, 16384, false}}},
    {"GPT entries of one start both deleted",
     "gpt-twin.img",
     {Op::DeleteGpt, 2048, 0},
     "start=8192,size=2048,name=\n",
     {}},
};

class WriterCaseTest : public PartitionWriterTest, public ::testing::WithParamInterface<WriterCase> {};

// The unchanged original stays beside the copy, as the reference for the sector comparison at the
// end.
TEST_P(WriterCaseTest, WritesASoundTableAndLeavesTheOtherPartitionsAlone) {
    const WriterCase& c = GetParam();
    const std::string original = image(c.image);
    ImageCopy copy(original);
    // The kind of table decides which outside tool can judge the result.
    const bool gpt = c.change.op == Op::CreateGpt || c.change.op == Op::DeleteGpt;
    {
        // The block ends the handle's life before the outside tools open the same file by its
        // path.
        const auto disk = openCopy(copy);
        ASSERT_TRUE(disk);
        // 1 is success; the writer's own error text is shown if it is anything else.
        EXPECT_EQ(applyChange(disk, c.change, sectorsOf(original)), 1) << g_strErrorText;
        EXPECT_EQ(layoutEntries(disk), c.layout);
    }
    // A successful change must also be a quiet one, with nothing in boxes_ and the failure flag
    // still down.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(g_bOperationFailed.load(), 0);
    if (gpt) {
        // An empty optional means the tool gave nothing to compare, so the check is skipped and
        // our own reading above stands alone.
        if (const auto entries = sgdiskEntries(copy.path())) {
            EXPECT_EQ(*entries, c.layout);
        }
        // sgdisk's verdict is read from its words, while sfdisk's below is taken from the exit
        // status.
        if (const auto verify = runTool("sgdisk -v '" + copy.path() + "'")) {
            EXPECT_NE(verify->output.find("No problems found"), std::string::npos) << verify->output;
        }
    } else {
        if (const auto entries = sfdiskEntries(copy.path())) {
            EXPECT_EQ(*entries, c.layout);
        }
        if (const auto verify = runTool("sfdisk -V '" + copy.path() + "'")) {
            EXPECT_EQ(verify->status, 0) << verify->output;
        }
    }
    // Two separate questions for each partition: whether its sectors equal the original's, and
    // whether its file system still checks clean at the place where it lies. The trace names the
    // start sector, as several partitions share these lines.
    for (const Volume& v : c.untouched) {
        SCOPED_TRACE("partition at " + std::to_string(v.start));
        if (const auto same = sameSectors(original, copy.path(), v.start, v.count)) {
            EXPECT_TRUE(*same);
        }
        if (const auto clean = volumeChecksClean(copy.path(), v.start, v.count, v.ntfs)) {
            EXPECT_TRUE(*clean);
        }
    }
}

// GoogleTest does not allow spaces in test names, so the case's text goes through caseName first.
INSTANTIATE_TEST_SUITE_P(Cases, WriterCaseTest, ::testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return caseName(info.param.name); });

// The case table compares only start, size and name. This test looks at the remaining fields of a
// new entry, first through our own layout call and then through sgdisk.
TEST_F(PartitionWriterTest, NewGptEntryCarriesTheBasicDataTypeANewIdAndItsName) {
    ImageCopy copy(image("gpt.img"));
    {
        const auto disk = openCopy(copy);
        ASSERT_EQ(applyChange(disk, {Op::CreateGpt, 60000, 8192}, sectorsOf(copy.path())), 1) << g_strErrorText;
        platform::DriveLayoutInformationEx layout;
        ASSERT_TRUE(platform::DiskGetDriveLayoutEx(disk, layout));
        ASSERT_EQ(layout.PartitionCount, 4u);
        // The image has three entries in slots 1 to 3, so the new one is number 4 at index 3.
        EXPECT_EQ(layout.PartitionEntry[3].PartitionNumber, 4u);
        EXPECT_EQ(layout.PartitionEntry[3].Gpt.PartitionType, platform::kPartitionBasicDataGuid);
        EXPECT_FALSE(layout.PartitionEntry[3].Gpt.PartitionId.isNull());
        // Being non-null is not enough: an id copied from the entry before would make two
        // partitions look like one.
        EXPECT_NE(layout.PartitionEntry[3].Gpt.PartitionId, layout.PartitionEntry[2].Gpt.PartitionId);
    }
    if (const auto info = runTool("sgdisk -i 4 '" + copy.path() + "'")) {
        EXPECT_NE(info->output.find("Partition GUID code: EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), std::string::npos)
            << info->output;
        // The space after the number belongs to the search; without it a longer number such as
        // 600001 would match too. The last sector is 60000 + 8192 - 1 = 68191.
        EXPECT_NE(info->output.find("First sector: 60000 "), std::string::npos) << info->output;
        EXPECT_NE(info->output.find("Last sector: 68191 "), std::string::npos) << info->output;
        EXPECT_NE(info->output.find("Partition name: 'Basic Data Partition'"), std::string::npos) << info->output;
    }
    // Rewriting the entry array must carry the old names along.
    if (const auto info = runTool("sgdisk -i 2 '" + copy.path() + "'")) {
        EXPECT_NE(info->output.find("Partition name: 'second'"), std::string::npos) << info->output;
    }
}

// An entry added to or removed from a GPT with a free slot between its
// entries: every other entry keeps its slot, GUIDs, name, attributes and
// extent; a new one takes the first free slot. Only the table's sectors
// change.
TEST_F(PartitionWriterTest, GptEntriesKeepTheirSlots) {
    // Slot order is not disk order. In the gap image slot 2 is free, so a partition at 60000
    // becomes number 2 although number 3 starts at 34816. Deleting number 1 leaves 2 and 3 under
    // their old numbers.
    const struct {
        const char* image;
        Change change;
        const char* slots;
        // Slots whose entries must read the same before and after the change.
        std::vector<int> kept;
    } cases[] = {
        {"gpt-gap.img",
         {Op::CreateGpt, 18432, 16384},
         "1 start=2048,size=16384,name=first\n2 start=18432,size=16384,name=Basic Data Partition\n"
         "3 start=34816,size=16384,name=third\n",
         {1, 3}},
        {"gpt-gap.img",
         {Op::CreateGpt, 60000, 8192},
         "1 start=2048,size=16384,name=first\n2 start=60000,size=8192,name=Basic Data Partition\n"
         "3 start=34816,size=16384,name=third\n",
         {1, 3}},
        {"gpt.img",
         {Op::DeleteGpt, 2048, 0},
         "2 start=18432,size=16384,name=second\n3 start=34816,size=16384,name=third\n",
         {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " at " + std::to_string(c.change.first));
        const std::string original = image(c.image);
        ImageCopy copy(original);
        {
            const auto disk = openCopy(copy);
            ASSERT_EQ(applyChange(disk, c.change, sectorsOf(original)), 1) << g_strErrorText;
        }
        if (const auto slots = sgdiskEntries(copy.path(), true)) {
            EXPECT_EQ(*slots, c.slots);
        }
        // Comparing the tool's whole text for a slot covers type, id, extent, attributes and name
        // at once, with no need to pick them apart.
        for (const int slot : c.kept) {
            const auto before = runTool("sgdisk -i " + std::to_string(slot) + " '" + original + "'");
            const auto after = runTool("sgdisk -i " + std::to_string(slot) + " '" + copy.path() + "'");
            if (before && after) {
                EXPECT_EQ(after->output, before->output) << "entry " << slot;
            }
        }
        if (const auto verify = runTool("sgdisk -v '" + copy.path() + "'")) {
            EXPECT_NE(verify->output.find("No problems found"), std::string::npos) << verify->output;
        }
        // The protective MBR, both headers and both entry arrays.
        const std::uint64_t sectors = sectorsOf(original);
        // With 512-byte sectors the GPT takes 34 sectors in front (protective MBR, header, 32 for
        // the entries) and 33 at the end (32 for the entries, header). The compared range starts
        // behind the first group and stops right before the second, so both are left out of the
        // length.
        if (const auto same = sameSectors(original, copy.path(), 34, sectors - 34 - 33)) {
            EXPECT_TRUE(*same) << "a sector outside the GPT changed";
        }
    }
}

// Asking for a state the disk is already in counts as success and must not touch the disk. The
// hash covers the whole file, so even a rewrite that changed a single byte would show.
TEST_F(PartitionWriterTest, PartitionThatIsThereAlreadyIsNotWrittenAgain) {
    ImageCopy copy(image("mbr-logicals.img"));
    const std::uint64_t before = fileHash(copy.path());
    {
        const auto disk = openCopy(copy);
        // The image already has an NTFS partition of exactly this start and size. Were the pending
        // flag raised here, the later wait would look for an arrival that nothing causes.
        EXPECT_EQ(CMyPartition::CreateMbrPartition(disk, 0, "R:", 0, 0, "NTFS", 40960, 16384, kSector, 131072), 1);
        EXPECT_EQ(g_bVolumePending.load(), 0) << "nothing was created, nothing is awaited";
        // 50000 lies inside the partition from 40960 to 57343 but is not its start. A deletion
        // goes by the start alone, so this one finds nothing and still returns 1.
        EXPECT_EQ(applyChange(disk, {Op::DeleteMbr, 50000, 0}, 0), 1) << "no partition starts there";
    }
    // Taken after the handle is gone, so a write made on closing would be seen as well.
    EXPECT_EQ(fileHash(copy.path()), before);
}

}  // namespace
}  // namespace diskengine::testing
