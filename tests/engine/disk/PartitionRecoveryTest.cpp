// The recovery of found partitions through the queue and the executor, on
// copies of sfdisk- and sgdisk-made disks whose tables were wiped: the
// written table equals the original for sfdisk and sgdisk, every volume still
// checks clean and holds its file; a recovery that cannot be done leaves the
// image byte for byte as it was; a write that fails midway leaves the table
// as it was.
#include <fstream>
#include <sstream>

#include "OperationTestSupport.h"
#include "ToolChecks.h"

#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "fs/FsErrorLog.h"

namespace diskengine::testing {
namespace {

// Start and count are in sectors; ntfs selects which checker volumeChecksClean uses.
struct Volume {
    std::uint64_t start, count;
    bool ntfs;
};

// The unallocated entry is not chosen, and it may therefore overlap the FAT16 partition before it:
// that one ends at sector 43007, while the entry begins at 36864. Four partitions remain to be
// recovered.
const std::vector<Found> kMbrFound = {
    {2048, 16384, "FAT16"},  {18432, 16384, "NTFS"},
    {34816, 8192, "FAT16"},  {36864, 8129, "Unallocated", false, kKindUnallocated, "(*)"},
    {45056, 16384, "FAT16"},
};
const Volume kMbrVolumes[] = {{2048, 16384, false}, {18432, 16384, true}, {34816, 8192, false}, {45056, 16384, false}};

const std::vector<Found> kGptFound = {
    {2048, 16384, "FAT16", true, kKindGptBasicData},
    {18432, 16384, "NTFS", true, kKindGptBasicData},
    {34816, 16384, "FAT16", true, kKindGptBasicData},
};
const Volume kGptVolumes[] = {{2048, 16384, false}, {18432, 16384, true}, {34816, 16384, false}};

// The entry lines of a saved sfdisk --dump, in sfdiskEntries' form.
std::string savedDumpEntries(const std::string& path) {
    std::ifstream in(path);
    return dumpEntryLines(in);
}

// Start, end and type code of every entry sgdisk -p prints.
std::string sgdiskTable(const std::string& printed) {
    // Lines before the "Number" heading are ignored. The size takes two words, a figure and its
    // unit, so "1 2048 18431 8.0 MiB 0700" becomes "2048-18431:0700". Leaving out number and name
    // means that only place and type are compared.
    std::istringstream in(printed);
    std::string table;
    bool entries = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Number", 0) == 0) entries = true;
        std::istringstream fields(line);
        std::string number, first, last, size, unit, code;
        if (entries && fields >> number >> first >> last >> size >> unit >> code)
            table += first + "-" + last + ":" + code + "\n";
    }
    return table;
}

// Each check is skipped when its helper returns no result, so a run without the outside tools
// passes without having looked at the volumes.
void expectVolumesIntact(const std::string& image, std::span<const Volume> volumes) {
    for (const Volume& v : volumes) {
        if (const auto clean = volumeChecksClean(image, v.start, v.count, v.ntfs)) {
            EXPECT_TRUE(*clean) << v.start;
        }
        // fls takes its -o offset in sectors, so the start goes in unconverted. Finding NOTE.TXT
        // shows that the file system can be read at the recovered start, not merely that a table
        // entry points there.
        const auto listing = runTool("fls -o " + std::to_string(v.start) + " '" + image + "'");
        if (listing) {
            EXPECT_NE(listing->output.find("NOTE.TXT"), std::string::npos) << v.start;
        }
    }
}

class PartitionRecoveryTest : public OperationTest {
protected:
    // Follows the whole route of a recovery: scan the image, put the found partitions on disk 0,
    // queue one operation and run it. The checks on queuing are not fatal, so the run takes place
    // even if they fail. The callers expect 1 for success and 2 for a refusal or failure.
    int recover(const std::string& image, const std::vector<Found>& found) {
        scan(image);
        setFoundList(0, found);
        std::uint8_t queued = 0;
        EXPECT_EQ(g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued), 0);
        EXPECT_EQ(queued, 1);
        return runQueued();
    }
};

TEST_F(PartitionRecoveryTest, WipedMbrTableIsWrittenBackAsSfdiskMadeIt) {
    ImageCopy copy(operationImage("mbr-lost.img"));
    ASSERT_EQ(recover(copy.path(), kMbrFound), 1) << g_strErrorText;
    // Progress counts 31 units for each chosen partition; the unallocated entry, the fifth in the
    // list, adds none.
    EXPECT_EQ(g_nProgressTotal.load(), 4u * 31u);
    EXPECT_EQ(g_bOperationFailed.load(), 0);
    if (const auto entries = sfdiskEntries(copy.path())) {
        EXPECT_EQ(*entries, savedDumpEntries(operationImage("mbr-lost.dump")));
    }
    expectVolumesIntact(copy.path(), kMbrVolumes);
}

TEST_F(PartitionRecoveryTest, WipedGptTableIsWrittenBackAsSgdiskMadeIt) {
    ImageCopy copy(operationImage("gpt-lost.img"));
    ASSERT_EQ(recover(copy.path(), kGptFound), 1) << g_strErrorText;
    EXPECT_EQ(g_nProgressTotal.load(), 93u) << "three partitions, 31 units each";
    std::ifstream saved(operationImage("gpt-lost.print"));
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string original((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    if (const auto printed = runTool("sgdisk -p '" + copy.path() + "'")) {
        EXPECT_EQ(sgdiskTable(printed->output), sgdiskTable(original));
        // The result is dereferenced unchecked because sgdisk has just run for the listing above.
        EXPECT_EQ(runTool("sgdisk -v '" + copy.path() + "'")->status, 0);
    }
    expectVolumesIntact(copy.path(), kGptVolumes);
}

// Nothing needs writing: the outcome says so instead of "recovered".
TEST_F(PartitionRecoveryTest, PartitionsThatMatchExactlyAreKeptUntouched) {
    const std::string alreadyThere =
        "The selected partition(s) were already in the partition table: nothing needed writing, and the disk is as "
        "it was.";
    // Both found lists describe exactly what the intact images already hold. The result is still
    // 1, as for a real recovery, so only the unchanged hash and the note tell the two outcomes
    // apart.
    for (const auto& [image, found] :
         {std::pair{"mbr-intact.img", kMbrFound}, std::pair{"gpt-intact.img", kGptFound}}) {
        ImageCopy copy(operationImage(image));
        const std::uint64_t before = fileHash(copy.path());
        ASSERT_EQ(recover(copy.path(), found), 1) << g_strErrorText;
        EXPECT_EQ(fileHash(copy.path()), before) << image;
        EXPECT_EQ(g_strOperationNote, alreadyThere) << image;
    }
}

// The first partition stays; the NTFS one is chosen with half its length, so
// it goes and comes back shorter; the others go.
const std::vector<Found> kShortenedFound = {{2048, 16384, "FAT16"}, {18432, 8192, "NTFS"}};

TEST_F(PartitionRecoveryTest, PartitionOfAnotherLengthIsReplaced) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    ASSERT_EQ(recover(copy.path(), kShortenedFound), 1) << g_strErrorText;
    // The whole entry list is compared, so an entry left over at 34816 or 45056 would fail here
    // too. The volumes are not checked, since the NTFS one is now cut to 8192 of its 16384
    // sectors.
    if (const auto entries = sfdiskEntries(copy.path())) {
        EXPECT_EQ(*entries, "start=2048,size=16384,type=6\nstart=18432,size=8192,type=7\n");
    }
}

struct RefusedCase {
    const char* name;
    const char* image;
    std::vector<Found> found;
    // The complete expected error text, line end included, since it is compared for equality.
    const char* line;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

// The rows depend on exact sector sums. In the overlap row 10000 + 16384 - 1 gives 26383 and 2048
// + 16384 - 1 gives 18431, the ends named in the message. In the EBR row the third partition ends
// at 43007 and the fourth starts at 43008, which leaves no free sector between them for the EBR.
// The last GPT row ends at 131071 and must be refused for the usable range, not with the message
// for the disk's end.
const RefusedCase kRefused[] = {
    {"nothing chosen", "mbr-intact.img", {{2048, 16384, "FAT16", false}}, "There is no partition to recover.\r\n"},
    {"past the disk's end",
     "mbr-lost.img",
     {{2048, 16384, "FAT16"}, {130000, 2000, "NTFS"}},
     "The partition reaches beyond the end of the disk.\r\n"},
    {"two chosen partitions overlap",
     "mbr-intact.img",
     {{2048, 16384, "FAT16"}, {10000, 16384, "NTFS"}},
     "Partition overlapped. The partition at sectors 10000-26383 overlaps the partition at sectors 2048-18431.\r\n"},
    // Four would all be primary; the fifth needs the fourth to be logical.
    {"no room for the logical partition's EBR",
     "mbr-lost.img",
     {{2048, 16384, "FAT16"},
      {18432, 16384, "NTFS"},
      {34816, 8192, "FAT16"},
      {43008, 16384, "FAT16"},
      {59392, 8192, "FAT16"}},
     "There is no space for partition table.\r\n"},
    {"GPT partition before the first usable sector",
     "gpt-lost.img",
     {{20, 2000, "FAT16", true, kKindGptBasicData}},
     "The partition lies outside the usable sectors of the disk.\r\n"},
    {"GPT partition past the last usable sector",
     "gpt-intact.img",
     {{2048, 16384, "FAT16", true, kKindGptBasicData}, {120000, 11072, "NTFS", true, kKindGptBasicData}},
     "The partition lies outside the usable sectors of the disk.\r\n"},
};

class RefusedRecoveryTest : public PartitionRecoveryTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRecoveryTest, FailsVisiblyAndLeavesTheImageByteIdentical) {
    const RefusedCase& c = GetParam();
    ImageCopy copy(operationImage(c.image));
    // Hashed before the scan, so a write made by scanning or queuing would show up as well as one
    // made by the run.
    const std::uint64_t before = fileHash(copy.path());
    EXPECT_EQ(recover(copy.path(), c.found), 2);
    EXPECT_EQ(g_strErrorText, c.line);
    EXPECT_EQ(g_strErrorCaption, "Partition recoverry error!");
    EXPECT_EQ(g_bOperationFailed.load(), 1);
    EXPECT_EQ(fileHash(copy.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Recovery, RefusedRecoveryTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return caseName(info.param.name); });

TEST_F(PartitionRecoveryTest, UnreadableStyleAndUnlockedDiskAreRefusedBeforeAnyWrite) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    const std::uint64_t before = fileHash(copy.path());
    scan(copy.path());
    setFoundList(0, {{2048, 8192, "FAT16"}});
    std::uint8_t queued = 0;
    g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "", &queued);
    // The style is spoiled only after queuing, so it is the run that has to notice it.
    newestOperation().sourceStyle = kStyleUnreadable;
    EXPECT_EQ(runQueued(), 2);
    EXPECT_EQ(g_strErrorText, "Unknown partition style.\r\n");

    g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "", &queued);
    // startAndWait is called directly here, unlike in the other runs, which go through runQueued;
    // the disk is therefore not locked. The exact comparison below also requires that the text of
    // the first refusal is gone.
    EXPECT_EQ(startAndWait(), 2) << "nothing was locked";
    EXPECT_EQ(g_strErrorText, "Disk lock information error.\r\n");
    // One hash at the end covers both refusals.
    EXPECT_EQ(g_nOpSourceDisk.load(), 0);
    EXPECT_EQ(fileHash(copy.path()), before);
}

// The n-th write to the disk fails; whatever the step had changed by then is
// put back.
class RecoveryWriteFaultTest : public PartitionRecoveryTest, public ::testing::WithParamInterface<int> {};

TEST_P(RecoveryWriteFaultTest, FailedWriteLeavesTheTableAsItWas) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    const auto original = sfdiskEntries(copy.path());
    const std::uint64_t before = fileHash(copy.path());
    // The callback holds its own share of the counter, so the count lives as long as the hook
    // does. It is atomic so that writes from another thread are counted correctly.
    auto writes = std::make_shared<std::atomic<int>>(0);
    const int failing = GetParam();
    // The test is for equality, so exactly one write fails and the later ones succeed, which the
    // restoring of the table needs. With 2, the first removal is written, the second fails, and
    // the writes from the third on go through.
    platform::FailDiskWritesForTest([writes, failing](int, std::uint64_t) { return ++*writes == failing; });
    EXPECT_EQ(recover(copy.path(), kShortenedFound), 2);
    // An empty function takes the hook away again, so that it cannot reach into later tests.
    platform::FailDiskWritesForTest({});
    EXPECT_EQ(g_bOperationFailed.load(), 1);
    EXPECT_NE(g_strErrorText.find("The partition table was put back as it was.\r\n"), std::string::npos)
        << g_strErrorText;
    // Compared only if sfdisk gave entries beforehand; the hash below holds without any tool.
    if (original) {
        EXPECT_EQ(sfdiskEntries(copy.path()), original);
    }
    EXPECT_EQ(fileHash(copy.path()), before) << "every byte is as it was";
    // The full original lengths apply again: the NTFS volume must be whole at 16384 sectors, not
    // the 8192 that were asked for.
    expectVolumesIntact(copy.path(), kMbrVolumes);
}

// Each layout write is one disk write: the three removals, then the new
// partition's table.
INSTANTIATE_TEST_SUITE_P(Recovery, RecoveryWriteFaultTest, ::testing::Values(1, 2, 3, 4));

}  // namespace
}  // namespace diskengine::testing
