/*
 * Checks how MBR disks become primary, logical and unallocated records, and how the engine deals
 * with broken partition tables. The parameterized test compares scanned images with stored tool
 * listings, and the tests after it pin gap limits, the end of EBR chains and the repair dialog.
 * Most go through scan(), but the confirmed repairs and the damaged MBR call the loading steps one
 * by one, in order, to reach a single step's result. Message boxes are recorded in boxes_ and
 * answered from boxAnswer_, which a test sets before the step that asks.
 */
#include <algorithm>
#include <cstdio>
#include <set>

#include "DiskEngineTestSupport.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "platform/part/Mbr.h"

namespace diskengine::testing {
namespace {

// Types are compared as the listing's hexadecimal text, without a prefix or leading zero.
bool isExtendedType(const std::string& type) { return type == "5" || type == "f" || type == "85"; }

struct MbrCase {
    const char* folder;
    const char* name;
    const char* sectorSuffix;   // "@4096" for a disk of 4096-byte sectors
    const char* volumesFolder;  // where the file systems the tools found are listed
};

class MbrDiskTest : public EngineTest, public ::testing::WithParamInterface<MbrCase> {};

TEST_P(MbrDiskTest, RecordsMatchSfdiskAndTheLabelTools) {
    const MbrCase& c = GetParam();
    ImageCopy image(dataPath(c.folder, std::string(c.name) + ".img"));
    // The suffix becomes part of the path given to scan, which is how the image with 4096-byte
    // sectors is announced.
    scan(image.path() + c.sectorSuffix);
    const auto tool = toolPartitions(c.folder, c.name);
    const auto volumes = toolVolumes(c.volumesFolder, c.name);
    std::vector<ToolPartition> expected;
    std::uint64_t extendedStart = 0, extendedEnd = 0;
    for (const auto& p : tool) {
        if (!isExtendedType(p.type)) {
            // An end of 0 means that no extended partition has been seen, so the first one sets
            // the range. Extended entries are containers and are left out of the expected list.
            // Without one the range stays empty and no partition counts as logical.
            expected.push_back(p);
        } else if (extendedEnd == 0) {
            extendedStart = p.start;
            extendedEnd = p.start + p.sectors;
        }
    }
    // The tool's list need not be in disk order, whereas the records are expected by ascending
    // start.
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    const auto found = partitions(0);
    ASSERT_EQ(found.size(), expected.size());
    std::set<char> letters;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const PartitionRecord& r = found[i];
        SCOPED_TRACE("partition at " + std::to_string(expected[i].start));
        const bool logical = expected[i].start >= extendedStart && expected[i].start < extendedEnd;
        EXPECT_EQ(r.kind, logical ? kKindLogical : kKindPrimary);
        EXPECT_EQ(r.startSector, expected[i].start);
        EXPECT_EQ(r.sectorCount, expected[i].sectors);
        EXPECT_EQ(r.endSector, expected[i].start + expected[i].sectors - 1);
        EXPECT_EQ(r.diskNumber, 0);
        // This is the fallback when no listed volume starts at the partition: type 83 is expected
        // as Ext3 and everything else as unformatted. A volume found below replaces it.
        std::string fileSystem = expected[i].type == "83" ? "Ext3" : "Unformatted";
        std::string label;
        // Stays null when the tools found no file system here, and the byte counts are then not
        // compared.
        const ToolVolume* volume = nullptr;
        for (const auto& v : volumes) {
            if (v.start != r.startSector) continue;
            fileSystem = v.fileSystem == "FAT" ? "FAT16" : v.fileSystem;
            label = v.label == "-" ? "Local Disk" : v.label;
            volume = &v;
        }
        EXPECT_EQ(r.fileSystemName, fileSystem);
        if (fileSystem == "NTFS" || fileSystem.rfind("FAT", 0) == 0) {
            // Every volume of a known file system gets a drive letter.
            ASSERT_TRUE(r.hasDriveLetter()) << r.displayName;
            // insert reports false for a letter already in the set, so two partitions sharing a
            // letter fail here.
            EXPECT_TRUE(letters.insert(r.displayName[0]).second);
            EXPECT_GE(r.displayName[0], 'd');
            // The label begins after the three characters of the drive prefix.
            EXPECT_EQ(r.displayName.substr(3), label);
            // The byte counts are the file system's own, as the system reports them.
            if (volume != nullptr && volume->totalBytes != 0) {
                EXPECT_EQ(r.sizeBytes, volume->totalBytes);
                EXPECT_EQ(r.freeBytes, volume->freeBytes);
                EXPECT_EQ(r.usedBytes, volume->totalBytes - volume->freeBytes);
            }
            EXPECT_EQ(r.inLayout, 1);
            EXPECT_NE(r.partitionNumber, 0);
            EXPECT_EQ(r.volumeDevicePath, "\\Device\\Harddisk0\\Partition" + std::to_string(r.partitionNumber));
        } else {
            EXPECT_EQ(r.displayName, "(*)New Volume");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, MbrDiskTest,
                         ::testing::Values(MbrCase{"platform", "mbr-sfdisk", "", "platform"},
                                           MbrCase{"platform", "mbr-win", "", "diskengine"},
                                           MbrCase{"platform", "mbr-p1e2", "", "platform"},
                                           MbrCase{"platform", "mbr-first-deleted", "", "platform"},
                                           MbrCase{"diskengine", "mbr-logicals", "", "diskengine"},
                                           MbrCase{"diskengine", "mbr-gaps", "", "diskengine"},
                                           MbrCase{"diskengine", "mbr-4k", "@4096", "diskengine"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "mbr-4k" becomes "mbr_4k".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST_F(EngineTest, GapsFrom4000FreeSectorsUpAndAtTheDiskEnd) {
    scan(dataPath("diskengine", "mbr-gaps.img"));
    // The free sectors 6144 to 10142 number 3999 and get no record, while 14239 to 18238 are
    // exactly 4000 and do. The tail runs to the last sector, 65535.
    expectRecords(records(0), {
                                  {kKindPrimary, 2048, 6143, "(*)New Volume", "Unformatted"},
                                  {kKindPrimary, 10143, 14238, "(*)New Volume", "Unformatted"},
                                  {kKindUnallocated, 14239, 18238, "(*)", "Unallocated"},
                                  {kKindPrimary, 18239, 22334, "(*)New Volume", "Ext3"},
                                  {kKindUnallocated, 22335, 65535, "(*)", "Unallocated"},
                              });
    EXPECT_EQ(records(0)[2].sizeBytes, 4000u * 512);
    // The five records include two gaps, which partitionCount leaves out.
    EXPECT_EQ(g_MyPartition.BaseBlock()->disks[0].partitionCount, 3);
}

TEST_F(EngineTest, StartAt2049LeavesAOneSectorGapAndKeepsTheBootFlag) {
    scan(dataPath("diskengine", "mbr-logicals.img"));
    const auto all = records(0);
    ASSERT_GE(all.size(), 3u);
    // One free sector is far below the 4000 needed between partitions, yet the gap before the
    // first partition is still recorded.
    expectRecords({all[0]}, {{kKindUnallocated, 2048, 2048, "(*)", "Unallocated"}});
    // 128 is 0x80, the active flag of an MBR entry.
    EXPECT_EQ(all[1].bootIndicator, 128);
    EXPECT_EQ(all[2].bootIndicator, 0);
    // Logical partitions name their EBR as their table.
    EXPECT_EQ(all[3].kind, kKindLogical);
    EXPECT_EQ(all[3].tableSector, 90112u);
    EXPECT_EQ(all.back().kind, kKindUnallocated);
    EXPECT_EQ(all.back().endSector, 256u * 2048 - 1);
}

TEST_F(EngineTest, EbrChainEndsAtALoopAndAtAMissingBootMark) {
    for (const char* name : {"mbr-ebr-loop", "mbr-ebr-nomark"}) {
        SCOPED_TRACE(name);
        // Each image needs fresh fixture state, so the loop runs SetUp and TearDown itself, in
        // addition to the calls gtest makes around the body. Both must stand being repeated.
        SetUp();
        boxAnswer_ = platform::kIdCancel;  // the offer to mend the chain
        scan(dataPath("diskengine", std::string(name) + ".img"));
        std::vector<std::uint64_t> starts;
        for (const auto& r : partitions(0)) starts.push_back(r.startSector);
        // The looping chain yields each logical once; the unmarked EBR ends
        // the chain with the logical read before it.
        const std::vector<std::uint64_t> expected = std::string(name) == "mbr-ebr-loop"
                                                        ? std::vector<std::uint64_t>{2048, 10240, 16384, 22528}
                                                        : std::vector<std::uint64_t>{2048, 10240};
        EXPECT_EQ(starts, expected);
        TearDown();
    }
}

// The whole text is compared, so any rewording in the engine has to be repeated here. Entries are
// numbered from 1 in it: entry 2 is entries[1] in the decoded table.
constexpr const char* kRepairQuestion =
    "Detected a error in the partition table of Disk 0:\r\nThe extended partition at sectors 8192-65535 (entry 2 "
    "of the MBR) has no EBR at its first sector, and every sector of it reads as zeros, so no logical drive can be "
    "read from it. The fix empties this entry of the MBR; no sector of the partition is written.\r\nFix the problem "
    "right now?";

TEST_F(EngineTest, CancelledRepairLeavesTheTableAlone) {
    ImageCopy image(dataPath("diskengine", "mbr-ext-broken.img"));
    boxAnswer_ = platform::kIdCancel;
    scan(image.path());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, kRepairQuestion);
    EXPECT_EQ(boxes_[0].caption, "Error!");
    // The second button, Cancel, is the default, so pressing Enter alone does not agree to the
    // write.
    EXPECT_EQ(boxes_[0].flags, platform::kMbOkCancel | platform::kMbDefButton2);
    // The chain ends at the unusable first EBR.
    ASSERT_EQ(partitions(0).size(), 1u);
}

TEST_F(EngineTest, ConfirmedRepairRemovesTheExtendedEntry) {
    ImageCopy image(dataPath("diskengine", "mbr-ext-broken.img"));
    // The table is read from the file before the engine gets the image, to have something to
    // compare the repaired one with.
    const auto before = platform::part::decodeBootRecord(fileBytes(image.path(), 0, 512));
    // The steps are called singly because CheckExtendedPartition's return value is wanted. It
    // works on disk 0 as LoadDisks left it, so the loading calls must come first.
    ASSERT_TRUE(platform::UseDiskImages(image.path()));
    g_MyPartition.ReadOsVersion();
    g_MyPartition.QueryDriveLayouts();
    g_MyPartition.LoadDisks(g_MyPartition.BaseBlock());
    EXPECT_EQ(g_MyPartition.CheckExtendedPartition(0), 1);
    platform::UseDiskImages("");
    ASSERT_EQ(boxes_.size(), 1u);
    const auto after = platform::part::decodeBootRecord(fileBytes(image.path(), 0, 512));
    ASSERT_TRUE(before && after);
    // Entry 1 must come through unchanged, as the repair may clear just the extended entry.
    EXPECT_EQ(after->entries[0], before->entries[0]);
    EXPECT_EQ(after->entries[1].type, 0);
    EXPECT_EQ(after->entries[1].start, 0u);
#ifndef _WIN32
    std::string dump;
    // sfdisk reads the repaired table as a second opinion, independent of the engine's decoder. If
    // it cannot run, the dump stays empty and the search for the NTFS entry below fails, so the
    // check is not passed over silently.
    if (FILE* pipe = popen(("sfdisk --dump '" + image.path() + "' 2>/dev/null").c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) dump += line;
        pclose(pipe);
    }
    EXPECT_NE(dump.find("start=        2048, size=        4096, type=7"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("type=5"), std::string::npos) << dump;
#endif
}

// Four extended entries without a usable EBR: one question, one write, and
// every one of them is gone.
TEST_F(EngineTest, ConfirmedRepairRemovesEveryInvalidExtendedEntryInOnePass) {
    ImageCopy image(dataPath("diskengine", "mbr-four-ext.img"));
    ASSERT_TRUE(platform::UseDiskImages(image.path()));
    g_MyPartition.ReadOsVersion();
    g_MyPartition.QueryDriveLayouts();
    g_MyPartition.LoadDisks(g_MyPartition.BaseBlock());
    EXPECT_EQ(g_MyPartition.CheckExtendedPartition(0), 1);
    // The second call finds no extended entry left and succeeds without asking. The single box
    // expected below covers both calls.
    EXPECT_EQ(g_MyPartition.CheckExtendedPartition(0), 1) << "nothing is left to ask about";
    platform::UseDiskImages("");
    ASSERT_EQ(boxes_.size(), 1u);
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_NE(boxes_[0].text.find("(entry " + std::to_string(slot) + " of the MBR) has no EBR"), std::string::npos)
            << boxes_[0].text;
    const auto after = platform::part::decodeBootRecord(fileBytes(image.path(), 0, 512));
    ASSERT_TRUE(after);
    // The boot mark shares the sector with the entries, so rewriting the table must keep it.
    EXPECT_TRUE(after->bootMark);
    for (const auto& entry : after->entries) EXPECT_EQ(entry.type, 0);
}

TEST_F(EngineTest, DamagedMbrEndsTheProgramWith99) {
    ImageCopy image(dataPath("diskengine", "mbr-gaps.img"));
    {
        std::FILE* f = std::fopen(image.path().c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Offset 510 holds the first byte of the 55 AA boot mark. Clearing that byte is enough to
        // make the table count as damaged.
        std::fseek(f, 510, SEEK_SET);
        std::fputc(0, f);
        // Closing flushes the changed byte to the file before the engine opens the image.
        std::fclose(f);
    }
    ASSERT_TRUE(platform::UseDiskImages(image.path()));
    g_MyPartition.QueryDriveLayouts();
    g_MyPartition.LoadDisks(g_MyPartition.BaseBlock());
    int count = 0;
    // Under the fixture the engine's exit arrives as an ExitCalled exception, so the test can
    // check the code and go on. Should LoadMbrDisk return normally, FAIL reports it.
    try {
        g_MyPartition.LoadMbrDisk(0, g_MyPartition.BaseBlock(), &count);
        FAIL() << "no exit";
    } catch (const ExitCalled& exit) {
        EXPECT_EQ(exit.code, 99u);
    }
    // back() on an empty list would be undefined, so the test stops here if no box was shown.
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().text, "The partition table has been damaged.");
}

}  // namespace
}  // namespace diskengine::testing
