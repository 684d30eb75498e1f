/*
 * Checks how GPT disk images turn into the engine's partition and gap records. The tests scan an
 * image through the shared fixture, then read records(0) or partitions(0) and compare them with
 * partition lists stored beside the image or with sector numbers written out here. Sector ranges
 * are inclusive at both ends, so a record ends at start + count - 1. The scan has to come first,
 * since it fills the state that the checks read.
 */
#include "DiskEngineTestSupport.h"

#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"

namespace diskengine::testing {
namespace {

// Parses what follows the first space of the file's first line. A line without a space still
// works: find gives npos, npos + 1 wraps to 0, and the whole line is parsed. No lines at all give
// 0.
std::uint64_t lastUsable(const std::string& name) {
    const auto lines = fileLines(dataPath("diskengine", name + ".usable"));
    return lines.empty() ? 0 : std::stoull(lines[0].substr(lines[0].find(' ') + 1));
}

TEST_F(EngineTest, EspMsrAndDataPartitionMatchSgdisk) {
    scan(dataPath("platform", "gpt-sgdisk.img"));
    EXPECT_EQ(g_MyPartition.GetDiskStyle(0), kStyleBasicGpt);
    const auto tool = toolPartitions("platform", "gpt-sgdisk");
    const auto found = records(0);
    ASSERT_EQ(found.size(), 3u);  // no gap before the MSR's end nor after the last usable sector
    const std::int32_t kinds[] = {kKindGptBasicData, kKindGptReserved, kKindGptBasicData};
    const char* systems[] = {"FAT16", "Unformatted", "NTFS"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].startSector, tool[i].start);
        EXPECT_EQ(found[i].sectorCount, tool[i].sectors);
        EXPECT_EQ(found[i].endSector, tool[i].start + tool[i].sectors - 1);
        EXPECT_EQ(found[i].kind, kinds[i]);
        EXPECT_EQ(found[i].fileSystemName, systems[i]);
    }
    EXPECT_EQ(found[1].displayName, "(*)GPT reserved partition");
    EXPECT_EQ(found[1].usable, 0);
    EXPECT_EQ(found[1].inLayout, 0);
    // Windows mounts no ESP: it is named from its own label.
    const auto volumes = toolVolumes("platform", "gpt-sgdisk");
    ASSERT_EQ(volumes.size(), 2u);
    // The expected label is padded to 11 characters, the width of a FAT label field, so 8
    // characters get 3 spaces. A longer label would wrap the unsigned subtraction.
    EXPECT_EQ(found[0].displayName, "(*)" + volumes[0].label + std::string(11 - volumes[0].label.size(), ' '));
    EXPECT_EQ(found[0].inLayout, 1);
    EXPECT_TRUE(found[2].hasDriveLetter());
}

TEST_F(EngineTest, GapsBeforeAndAfterAGptPartitionStayInsideTheUsableSectors) {
    scan(dataPath("diskengine", "gpt-tail.img"));
    const std::uint64_t last = lastUsable("gpt-tail");
    ASSERT_EQ(last, 65502u);
    expectRecords(records(0), {
                                  {kKindGptUnallocated, 34, 4099, "(*)", "Unallocated", 1},
                                  {kKindGptBasicData, 4100, 20483, "(*)New Volume", "Unformatted", 1},
                                  {kKindGptUnallocated, 20484, last, "(*)", "Unallocated", 1},
                              });
}

TEST_F(EngineTest, UnformattedGptPartitionAtSector34IsReserved) {
    // Both partitions are unformatted, but only the one starting at 34 takes the reserved kind.
    // The 2014 free sectors from 2082 to 4095 get no record.
    scan(dataPath("diskengine", "gpt-34.img"));
    expectRecords(records(0), {
                                  {kKindGptReserved, 34, 2081, "(*)New Volume", "Unformatted", 1},
                                  {kKindGptBasicData, 4096, 6143, "(*)New Volume", "Unformatted", 1},
                                  {kKindGptUnallocated, 6144, lastUsable("gpt-34"), "(*)", "Unallocated", 1},
                              });
}

TEST_F(EngineTest, WindowsMadeGptDiskMatchesSgdisk) {
    ImageCopy image(dataPath("platform", "gpt-3p.img"));
    scan(image.path());
    const auto tool = toolPartitions("platform", "gpt-3p");
    const auto found = partitions(0);
    ASSERT_EQ(found.size(), tool.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].startSector, tool[i].start);
        EXPECT_EQ(found[i].sectorCount, tool[i].sectors);
    }
}

TEST_F(EngineTest, WindowsWithoutGptSupportShowsOneRecordFromSector63) {
    platform::OsVersionInfo xp;
    xp.MajorVersion = 5;
    xp.MinorVersion = 1;
    // The override must be in force before the scan, and is dropped right after it so that later
    // tests do not inherit it.
    platform::OverrideOsVersionForTest(xp);
    scan(dataPath("platform", "gpt-sgdisk.img"));
    platform::ResetOsVersionForTest();
    EXPECT_EQ(g_bGptSupported, 0);
    // 64 * 2048 = 131072 sectors, so the single record runs from 63 to 131071.
    const std::uint64_t sectors = 64ull * 2048;
    expectRecords(records(0),
                  {{kKindGptReserved, 63, sectors - 1,
                    "GPT Disk(This windows operating system DOES NOT support GPT partition style)", "Unallocated", 0}});
}

}  // namespace
}  // namespace diskengine::testing
