// Partition recovery on the damage disks arrive with: sector 0 wiped (an MBR
// disk, a GPT disk with both copies gone, a GPT disk whose copies are whole,
// a disk of 4,096-byte sectors), a GPT whose primary copy is gone, an MBR and
// its first EBR gone, NTFS and FAT32 boot sectors gone with their copies
// intact, a FAT32 boot region (boot sector, FSInfo, third sector) gone with
// its copy intact (with the table wiped, and inside an intact entry), an MBR
// entry that runs into the next partition while its volume ends before it,
// an MBR entry cut below its volume with free space behind it, an MBR and its
// first EBR gone on a disk of more partitions than an MBR holds as primaries,
// an EBR chain whose first logical drive was deleted, a GPT with a gap in its
// slots. Each is searched as the wizard's Quick Scan does, the rows of the
// table's partitions come ticked, every find is ticked and written back;
// natively check-recovered-disk.sh then reads the disk with sfdisk or sgdisk,
// fls, fsck.fat and ntfsfix and compares every sector the recovery had no
// business writing (in every native build but ThreadSanitizer's, which runs
// the suite for its threads).
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "OperationTestSupport.h"
#include "PartitionSearchTestSupport.h"
#include "ToolChecks.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/LogicalDriveEbr.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/PendingVolumes.h"
#include "engine/disk/RecoveryTable.h"
#include "engine/disk/StartupFacts.h"
#include "fs/FsErrorLog.h"
#include "tests/support/ThreadSanitizerBuild.h"

namespace diskengine::testing {
namespace {

struct Row {
    std::uint64_t start, count;
    const char* fileSystem;
    std::string_view state = kRowStateLost;
    bool inTable = false;  // listed ticked: every "Existing" row is, and these
};

struct DamageCase {
    const char* name;
    std::uint32_t bytesPerSector;
    int diskStyle;   // as the start-up scan reads the damaged disk
    int tableStyle;  // of the table the recovery writes
    std::vector<Row> rows;
    std::vector<std::uint64_t> restoredBootSectors;
    std::size_t ticked = SIZE_MAX;  // the first rows ticked; all by default
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

const std::vector<Row> kMbrRows = {
    {2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {88064, 8192, "FAT16"}, {98304, 16384, "FAT16"}};
const std::vector<Row> kGptRows = {{2048, 16384, "NTFS"}, {18432, 69632, "FAT32"}, {90112, 16384, "FAT16"}};
const std::vector<Row> kFiveRows = {{2048, 16384, "NTFS"},
                                    {18432, 8192, "FAT16"},
                                    {26624, 8192, "FAT16"},
                                    {34816, 8192, "FAT16"},
                                    {43008, 8192, "FAT16"}};
// The NTFS primary and the four logical drives of the EBR chain disks.
const std::vector<Row> kChainRows = {{2048, 16384, "NTFS"},
                                     {22528, 16384, "FAT16"},
                                     {40960, 16384, "FAT16"},
                                     {59392, 16384, "FAT16"},
                                     {77824, 16384, "FAT16"}};

// The first `count` of `rows`, the first `existing` of them read from the
// table, the rest found lost.
std::vector<Row> existingFirst(const std::vector<Row>& rows, std::size_t existing, std::size_t count = SIZE_MAX) {
    std::vector<Row> listed(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(count, rows.size())));
    for (std::size_t i = 0; i < existing && i < listed.size(); ++i) listed[i].state = kRowStateExisting;
    return listed;
}

const DamageCase kDamage[] = {
    {"raw-mbr", 512, kStyleUnreadable, kStyleBasicMbr, kMbrRows, {}},
    {"raw-gpt", 512, kStyleUnreadable, kStyleBasicMbr, kGptRows, {}},
    // Both GPT copies whole, the protective MBR lost: a GPT disk still.
    {"raw-gpt-header", 512, kStyleBasicGpt, kStyleBasicGpt, existingFirst(kGptRows, 3), {}},
    {"gpt-backup", 512, kStyleBasicGpt, kStyleBasicGpt, existingFirst(kGptRows, 2), {}},
    {"mbr-ebr",
     512,
     kStyleUnreadable,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS"}, {22528, 16384, "FAT16"}, {40960, 16384, "FAT16"}, {59392, 16384, "FAT16"}},
     {}},
    {"boot-backup",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS", kRowStateFoundByBackup},
      {18432, 69632, "FAT32", kRowStateFoundByBackup},
      {88064, 8192, "FAT16"},
      {98304, 16384, "FAT16"}},
     {2048, 18432}},
    {"raw-4k", 4096, kStyleUnreadable, kStyleBasicMbr, {{256, 8192, "FAT16"}, {8448, 6144, "FAT16"}}, {}},
    {"boot-region",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS"},
      {18432, 69632, "FAT32", kRowStateFoundByBackup},
      {88064, 8192, "FAT16"},
      {98304, 16384, "FAT16"}},
     {18432, 18433, 18434}},
    {"mbr-type0", 512, kStyleBasicMbr, kStyleBasicMbr, existingFirst(kMbrRows, 2, 3), {}},
    {"gpt-header", 512, kStyleBasicGpt, kStyleBasicGpt, existingFirst(kGptRows, 3), {}},
    {"gpt-array", 512, kStyleBasicGpt, kStyleBasicGpt, existingFirst(kGptRows, 3), {}},
    {"raw-gpt5", 512, kStyleUnreadable, kStyleBasicGpt, kFiveRows, {}},
    {"raw-gpt5-four", 512, kStyleUnreadable, kStyleBasicMbr, kFiveRows, {}, 4},
    {"ebr-loop", 512, kStyleBasicMbr, kStyleBasicMbr, existingFirst(kChainRows, 5), {}},
    {"ebr-self", 512, kStyleBasicMbr, kStyleBasicMbr, existingFirst(kChainRows, 3), {}},
    // The NTFS entry runs into the FAT32 partition: listed at its file
    // system's extent, and written back so.
    {"mbr-overlap", 512, kStyleBasicMbr, kStyleBasicMbr, existingFirst(kMbrRows, 3, 3), {}},
    {"boot-region-kept",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS", kRowStateExisting},
      {18432, 69632, "FAT32", kRowStateFoundByBackup, true},
      {88064, 8192, "FAT16", kRowStateExisting},
      {98304, 16384, "FAT16", kRowStateExisting}},
     {18432, 18433, 18434}},
    // A FAT32 entry one sector into the NTFS boot sector behind it, over a
    // volume that counts fewer sectors than its partition had: listed at the
    // count its boot sector gives, and written back so.
    {"fat32-long",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     existingFirst({{2048, 69632, "FAT32"}, {71688, 16384, "NTFS"}}, 2),
     {}},
    // The NTFS entry holds half its volume, free space behind it: listed at
    // its file system's extent, and written back so.
    {"mbr-short", 512, kStyleBasicMbr, kStyleBasicMbr, existingFirst(kMbrRows, 3, 3), {}},
    // Five partitions, two of them logical drives whose EBRs are left: an
    // MBR with an extended partition holds them.
    {"mbr-ebr5",
     512,
     kStyleUnreadable,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS"},
      {18432, 8192, "FAT16"},
      {28672, 8192, "FAT16"},
      {38912, 8192, "FAT16"},
      {49152, 8192, "FAT16"}},
     {}},
    // The first logical drive deleted as DOS deletes it: the chain behind its
    // emptied EBR is read whole, and the drive is written back into it.
    {"ebr-first-empty",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS", kRowStateExisting},
      {22528, 16384, "FAT16"},
      {40960, 16384, "NTFS", kRowStateExisting},
      {59392, 16384, "FAT16", kRowStateExisting}},
     {}},
    // The first EBR zeroed under an intact MBR: the recovery replaces the
    // extended entry that leads nowhere with one that holds the three drives.
    {"ebr-first-zero",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS", kRowStateExisting},
      {22528, 69632, "FAT32"},
      {94208, 8192, "FAT16"},
      {104448, 16384, "NTFS"}},
     {}},
    // The same with a hidden NTFS drive in place of the FAT16 one: it goes
    // back hidden, of the type its EBR still names (0x17).
    {"ebr-hidden17",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS", kRowStateExisting},
      {22528, 69632, "FAT32"},
      {94208, 8192, "NTFS"},
      {104448, 16384, "NTFS"}},
     {}},
    // Six logical drives, the third EBR zeroed: the four drives from there
    // on go back behind the second, with no question on the way.
    {"ebr-third-zero",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS", kRowStateExisting},
      {22528, 8192, "FAT16", kRowStateExisting},
      {32768, 8192, "FAT16", kRowStateExisting},
      {43008, 8192, "FAT16"},
      {53248, 8192, "FAT16"},
      {63488, 8192, "FAT16"},
      {73728, 8192, "FAT16"}},
     {}},
    // The same, the third EBR's mark lost (the start-up check's offer to
    // write it back declined): the chain is written anew from the second.
    {"ebr-third-nomark",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS", kRowStateExisting},
      {22528, 8192, "FAT16", kRowStateExisting},
      {32768, 8192, "FAT16", kRowStateExisting},
      {43008, 8192, "FAT16"},
      {53248, 8192, "FAT16"},
      {63488, 8192, "FAT16"},
      {73728, 8192, "FAT16"}},
     {}},
    // The drives of an extended partition of type 0x85 are listed as the
    // table's and kept with it; the lost primary goes back beside it.
    {"ext-85",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS", kRowStateExisting},
      {22528, 8192, "FAT16", kRowStateExisting},
      {32768, 16384, "NTFS", kRowStateExisting},
      {63488, 8192, "FAT16"}},
     {}},
    // The first drive of a type-0x85 chain deleted as DOS deletes it: the
    // chain's drives are kept as they are, and the found one goes back into
    // the first EBR's empty entry, the one sector written.
    {"ext-85-first",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS", kRowStateExisting},
      {22528, 69632, "FAT32"},
      {94208, 8192, "FAT16", kRowStateExisting},
      {104448, 16384, "NTFS", kRowStateExisting}},
     {}},
    // The primary deleted beside a chain that runs backwards: the drives of
    // the chain are kept as it has them, and the primary goes back first.
    {"ebr-backward",
     512,
     kStyleBasicMbr,
     kStyleBasicMbr,
     {{2048, 16384, "NTFS"},
      {22528, 16384, "FAT16", kRowStateExisting},
      {40960, 16384, "NTFS", kRowStateExisting},
      {59392, 16384, "FAT16", kRowStateExisting}},
     {}},
    // Entries in slots 1 and 3: they keep them, and the volume found between
    // them takes slot 2.
    {"gpt-gap",
     512,
     kStyleBasicGpt,
     kStyleBasicGpt,
     {{2048, 16384, "NTFS", kRowStateExisting}, {18432, 16384, "FAT16"}, {34816, 16384, "FAT16", kRowStateExisting}},
     {}},
};

std::string rowText(std::uint64_t start, std::uint64_t count, std::string_view fileSystem, std::string_view state,
                    bool ticked) {
    return std::to_string(start) + " " + std::to_string(count) + " " + std::string(fileSystem) + " " +
           std::string(state) + (ticked ? " ticked" : "");
}

class DamagedDiskRecoveryTest : public OperationTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedDiskRecoveryTest, QuickScanListsTheVolumesAndFinishWritesThemBackWhole) {
    const DamageCase& c = GetParam();
    ImageCopy copy(dataPath("partrec", std::string(c.name) + ".img"));
    const std::string suffix = c.bytesPerSector == 512 ? "" : "@" + std::to_string(c.bytesPerSector);
    scan(copy.path() + suffix);
    EXPECT_EQ(g_MyPartition.GetDiskStyle(0), c.diskStyle);

    SearchRun run;
    const std::uint64_t sectors = g_DiskGeometry[0].totalSectors;
    ASSERT_EQ(run.start(Search::Quick, 0, 0, sectors), 0);
    ASSERT_TRUE(run.waitForEnd());
    std::vector<std::string> listed, expected;
    std::vector<Found> ticked;
    // Every find asks for a letter of its own, as the review gives them.
    std::vector<std::string> names;
    names.reserve(run.sink.rows().size());
    for (const FoundPartitionRow& row : run.sink.rows()) {
        listed.push_back(rowText(row.firstSector, row.sectorCount, row.fileSystem, row.state, row.ticked));
        if (ticked.size() == c.ticked) continue;
        names.push_back(row.state == kRowStateExisting
                            ? std::string("(*)KEPT")
                            : std::string(1, static_cast<char>('P' + names.size())) + ": FOUND");
        ticked.push_back({row.firstSector, row.sectorCount,
                          row.fileSystem == "NTFS"    ? "NTFS"
                          : row.fileSystem == "FAT32" ? "FAT32"
                                                      : "FAT16",
                          true, kKindPrimary, names.back().c_str()});
    }
    for (const Row& row : c.rows)
        expected.push_back(
            rowText(row.start, row.count, row.fileSystem, row.state, row.inTable || row.state == kRowStateExisting));
    ASSERT_EQ(listed, expected);

    setFoundList(0, ticked);
    EXPECT_EQ(g_MyPartition.RecoveryTableStyle(0), c.tableStyle);
    std::uint8_t queued = 0;
    g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued);
    ASSERT_EQ(queued, 1);
    EXPECT_EQ(newestOperation().targetStyle, c.tableStyle);
    // The system announces each new volume at once: the step waits for
    // those it created alone, and pauses for nothing else but its last 2 s.
    std::atomic<std::uint64_t> paused{0};
    platform::OverrideSleepForTest([&](std::uint32_t ms) { paused += ms; });
    platform::SetVolumeChangeListener([](std::uint32_t event, std::uint32_t) {
        if (event == platform::kDbtDeviceArrival) MatchArrivedVolumes();
    });
    boxes_.clear();
    ASSERT_EQ(runQueued(), 1) << g_strErrorText;
    EXPECT_EQ(g_bOperationFailed.load(), 0) << g_strErrorText << " | " << g_strOperationNote;
    EXPECT_LE(paused.load(), 2000u + 5 * names.size()) << "the step waited for a volume it did not create";
    EXPECT_EQ(g_strOperationNote, "") << "the table was written: the wizard says recovered";
    EXPECT_TRUE(boxes_.empty()) << "the recovery asked: " << boxes_.front().text;

    if (testsupport::kThreadSanitizerBuild) return;
    std::string command = std::string(std::getenv("VELMARIS_SOURCE_DIR")) + "/tests/fixtures/check-recovered-disk.sh " +
                          c.name + " '" + copy.path() + "' " + std::to_string(c.bytesPerSector);
    for (const std::uint64_t sector : c.restoredBootSectors) command += " " + std::to_string(sector);
    if (const auto check = runTool(command)) {
        EXPECT_EQ(check->status, 0) << check->output;
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedDiskRecoveryTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return caseName(info.param.name); });

// The type a recovered logical drive takes from its EBR: that type where it
// is one of its file system's, hidden or not; a hidden one of another file
// system keeps the drive hidden; any other leaves the file system's own.
TEST(RestoredMbrTypeTest, TheEbrsTypeWhereItSuitsTheFileSystem) {
    const struct {
        std::uint8_t shown;
        std::int32_t fileSystem;
        std::uint8_t restored;
    } cases[] = {
        {0x17, kRecoveryFsNtfs, 0x17},  {0x07, kRecoveryFsNtfs, 0x07},  {0x1C, kRecoveryFsFat32, 0x1C},
        {0x0B, kRecoveryFsFat32, 0x0B}, {0x0E, kRecoveryFsFat, 0x0E},   {0x11, kRecoveryFsFat, 0x11},
        {0x16, kRecoveryFsNtfs, 0x17},  {0x17, kRecoveryFsFat32, 0x1B}, {0x83, kRecoveryFsNtfs, 0},
        {0x0B, kRecoveryFsNtfs, 0},     {0x17, kRecoveryFsOther, 0},    {0x00, kRecoveryFsFat, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restoredMbrType(c.shown, c.fileSystem), c.restored)
            << int{c.shown} << " for file system " << c.fileSystem;
}

// Finish with nothing ticked, on damaged disks with healthy partitions (an
// MBR, a GPT, an EBR chain) and on one without a table: the recovery is
// refused before it changes anything, and each image stays byte-identical.
class NothingTickedTest : public OperationTest {};

TEST_F(NothingTickedTest, RecoveryOfNothingWritesNothing) {
    for (const char* name : {"mbr-type0", "gpt-header", "ebr-self", "raw-mbr"}) {
        SCOPED_TRACE(name);
        ImageCopy copy(dataPath("partrec", std::string(name) + ".img"));
        const std::uint64_t before = fileHash(copy.path());
        scan(copy.path());
        setFoundList(0, {});
        std::uint8_t queued = 0;
        g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued);
        ASSERT_EQ(queued, 1);
        EXPECT_EQ(runQueued(), 2);
        EXPECT_EQ(g_strErrorText, "There is no partition to recover.\r\n");
        EXPECT_EQ(g_bOperationFailed.load(), 1);
        EXPECT_EQ(fileHash(copy.path()), before) << "a recovery of nothing changed the disk";
    }
}

// An entry cut below its volume is listed grown to the volume's extent in
// the disk's own sectors, whatever the size of the volume's, and only where
// no EBR and no other volume's boot sector lies in the sectors it would gain,
// where the tools put them (its own copy of its boot sector does not count).
class GrowTest : public OperationTest {};

TEST_F(GrowTest, AnEntryGrowsInTheDisksSectorsOverNoOtherTable) {
    ImageCopy mbr(dataPath("partrec", "mbr-short.img"));
    std::vector<std::uint8_t> otherVolume(kSector), ebr(kSector);
    {
        std::ifstream image(mbr.path(), std::ios::binary);
        image.seekg(18432 * kSector);  // the FAT32 volume's boot sector
        image.read(reinterpret_cast<char*>(otherVolume.data()), kSector);
    }
    ebr[446 + 4] = 0x06, ebr[446 + 8] = 63, ebr[446 + 13] = 0x20, ebr[510] = 0x55, ebr[511] = 0xAA;
    const struct {
        const char* what;
        const char* image;
        std::uint64_t at;  // a sector laid over, with `sector`; 0 for none
        const std::vector<std::uint8_t>* sector;
        std::uint64_t first, listed;  // the row of the table's entry
    } cases[] = {
        {"free sectors behind", "mbr-short.img", 0, nullptr, 2048, 16384},
        // Where the tools put them: on a MiB, on a track of 63 sectors.
        {"a volume's boot sector behind", "mbr-short.img", 7 * 2048, &otherVolume, 2048, 8192},
        {"an EBR behind", "mbr-short.img", 192 * 63, &ebr, 2048, 8192},
        {"512-byte sectors on a disk of 4,096-byte ones", "short-4k.img", 0, nullptr, 256, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageCopy copy(dataPath("partrec", c.image));
        if (c.sector) {
            std::fstream image(copy.path(), std::ios::binary | std::ios::in | std::ios::out);
            image.seekp(static_cast<std::streamoff>(c.at * kSector));
            image.write(reinterpret_cast<const char*>(c.sector->data()), kSector);
        }
        const bool big = std::string(c.image) == "short-4k.img";
        scan(copy.path() + (big ? "@4096" : ""));
        SearchRun run;
        ASSERT_EQ(run.start(Search::Quick, 0, 0, g_DiskGeometry[0].totalSectors), 0);
        ASSERT_TRUE(run.waitForEnd());
        ASSERT_FALSE(run.sink.rows().empty());
        EXPECT_EQ(run.sink.rows().front().firstSector, c.first);
        EXPECT_EQ(run.sink.rows().front().sectorCount, c.listed);
    }
}

// An extended partition of type 0x85: the system follows no chain of it, so
// a recovery keeps it as it is, with every drive of its chain. One that
// would leave a drive out, or write a partition into it where its chain
// holds none, is refused with the reason before anything is written.
class LinuxExtendedTest : public OperationTest {};

TEST_F(LinuxExtendedTest, ItsDrivesAreNeitherDeletedNorWrittenInto) {
    const Found ntfs{2048, 16384, "NTFS"}, first{22528, 8192, "FAT16"}, second{32768, 16384, "NTFS"},
        lost{63488, 8192, "FAT16"};
    const struct {
        std::vector<Found> ticked;
        const char* refusal;
    } cases[] = {
        {{ntfs, first, lost},
         "The logical drive at sectors 32768-49151 lies in the extended partition of type 0x85 at sectors "
         "20480-61439, whose logical drives the system does not read: it cannot be deleted here. Tick it to keep "
         "it.\r\n"},
        {{ntfs, first, second, {51200, 4096, "FAT16"}},
         "The partition at sectors 51200-55295 lies inside the extended partition of type 0x85 at sectors "
         "20480-61439, whose logical drives the system does not read: it cannot be written there.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        ImageCopy copy(dataPath("partrec", "ext-85.img"));
        const std::uint64_t before = fileHash(copy.path());
        scan(copy.path());
        setFoundList(0, c.ticked);
        std::uint8_t queued = 0;
        g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued);
        ASSERT_EQ(queued, 1);
        EXPECT_EQ(runQueued(), 2);
        EXPECT_EQ(g_strErrorText, c.refusal);
        EXPECT_EQ(fileHash(copy.path()), before) << "a refused recovery changed the disk";
    }
}

// The first drive of a type-0x85 chain goes back into its EBR's empty entry:
// that write failing, or the flush after it, leaves the disk byte for byte as
// it was, and the report says so.
TEST_F(LinuxExtendedTest, AFailedWriteIntoTheEbrPutsItBack) {
    const std::vector<Found> ticked = {
        {2048, 16384, "NTFS"}, {22528, 69632, "FAT32"}, {94208, 8192, "FAT16"}, {104448, 16384, "NTFS"}};
    for (const bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "the flush fails" : "the write fails");
        ImageCopy copy(dataPath("partrec", "ext-85-first.img"));
        const std::uint64_t before = fileHash(copy.path());
        scan(copy.path());
        setFoundList(0, ticked);
        std::uint8_t queued = 0;
        g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued);
        ASSERT_EQ(queued, 1);
        auto flushes = std::make_shared<int>(0);
        if (flush)
            platform::InjectDeviceFlushFaultsForTest(
                [flushes] { return ++*flushes == 1 ? platform::kErrorIoDevice : platform::kErrorSuccess; });
        else platform::FailDiskWritesForTest([](int, std::uint64_t offset) { return offset == 20480 * kSector; });
        EXPECT_EQ(runQueued(), 2);
        platform::InjectDeviceFlushFaultsForTest(nullptr);
        platform::FailDiskWritesForTest({});
        EXPECT_NE(g_strErrorText.find("The partition table was put back as it was.\r\n"), std::string::npos)
            << g_strErrorText;
        EXPECT_EQ(fileHash(copy.path()), before) << g_strErrorText;
    }
}

// Copy Partition into the free space behind an extended partition whose
// chain ends in a link to no EBR the system reads (the third EBR zeroed) or
// runs in a circle: drives lie in it that no table names, so the copy goes
// in beside it as a primary partition, with no question on the way (none
// could be answered over the progress dialog), and the extended partition
// and its EBRs stay byte for byte as they were: besides the copy's sectors
// only sector 0 changes. Asked for a logical drive there, which would grow
// the extended partition and rewrite its chain, the writer refuses with the
// reason before the copy's first write, and nothing changes.
class CopyBehindBrokenChainTest : public OperationTest {
protected:
    static constexpr std::uint64_t kSource = 2048, kSectors = 16384;  // the NTFS primary

    // Queues the copy of the NTFS primary into the free space at `gap`; the
    // copy's first sector (a logical one's lies behind its EBR).
    static std::uint64_t queueCopyInto(std::uint64_t gap, int kind) {
        std::uint8_t queued = 0;
        g_MyPartition.QueueCopyPartition(0, kOperationCopyPartition, "(*)", "(*)", "", "NTFS", kSource, kSectors, 0,
                                         gap, kSectors, kind, "", 0, "8 MB", &queued);
        EXPECT_EQ(queued, 1);
        return kind == kKindLogical ? gap + 63 : gap;
    }

    // The sectors of `image` that differ from `original` outside the copy's.
    static std::vector<std::uint64_t> changedAround(const std::string& original, const std::string& image,
                                                    std::uint64_t first) {
        std::vector<std::uint64_t> around;
        for (const std::uint64_t sector : differingSectors(original, image))
            if (sector < first || sector >= first + kSectors) around.push_back(sector);
        return around;
    }
};

const struct BesideBrokenChain {
    const char* image;
    std::uint64_t gap;  // the free space behind the extended partition
    const char* reason;
} kBesideBroken[] = {
    {"ebr-third-zero", 81920,
     "Run Partition Recovery on this disk first: its extended partition may hide lost drives, which Partition "
     "Recovery restores, and no copy goes into the extended partition until then. Detail: the chain of logical "
     "drives of the extended partition at sectors 20480-81919 is broken: the EBR at sector 30720 links to sector "
     "40960, which holds no EBR."},
    {"ebr-loop", 94208,
     "Run Partition Recovery on this disk first: its extended partition may hide lost drives, which Partition "
     "Recovery restores, and no copy goes into the extended partition until then. Detail: the chain of logical "
     "drives of the extended partition at sectors 20480-94207 is broken: the EBR at sector 75776 links back to the "
     "EBR at sector 38912."},
};

TEST_F(CopyBehindBrokenChainTest, TheCopyGoesInBesideTheExtendedPartitionAsAPrimaryOne) {
    for (const auto& c : kBesideBroken) {
        SCOPED_TRACE(c.image);
        const std::string original = dataPath("partrec", std::string(c.image) + ".img");
        ImageCopy copy(original);
        scan(copy.path());
        const std::set<std::uint64_t> read = systemPartitionStarts(copy.path());
        const std::uint64_t first = queueCopyInto(c.gap, kKindPrimary);
        boxes_.clear();
        ASSERT_EQ(runQueued(), 1) << g_strErrorText;
        EXPECT_TRUE(boxes_.empty()) << "the copy asked: " << boxes_.front().text;
        EXPECT_EQ(g_strOperationNote, "");
        EXPECT_EQ(changedAround(original, copy.path(), first), std::vector<std::uint64_t>{0});
        // The copy is the source but for its boot sector and the copy of it
        // in its last sector (a new serial number, its own start).
        EXPECT_TRUE(fileBytes(copy.path(), (first + 1) * kSector, (kSectors - 2) * kSector) ==
                    fileBytes(original, (kSource + 1) * kSector, (kSectors - 2) * kSector));
        std::set<std::uint64_t> now = read;
        now.insert(first);
        EXPECT_EQ(systemPartitionStarts(copy.path()), now);
        if (const auto entries = sfdiskEntries(copy.path())) {
            EXPECT_NE(entries->find("start=" + std::to_string(first) + ",size=" + std::to_string(kSectors) + ",type=7"),
                      std::string::npos)
                << *entries;
        }
    }
}

TEST_F(CopyBehindBrokenChainTest, ALogicalCopyBesideItIsRefusedBeforeItsFirstWrite) {
    for (const auto& c : kBesideBroken) {
        SCOPED_TRACE(c.image);
        const std::string original = dataPath("partrec", std::string(c.image) + ".img");
        ImageCopy copy(original);
        scan(copy.path());
        queueCopyInto(c.gap, kKindLogical);
        boxes_.clear();
        EXPECT_EQ(runQueued(), 2);
        EXPECT_TRUE(boxes_.empty()) << "the copy asked: " << boxes_.front().text;
        EXPECT_EQ(g_strErrorText, std::string(c.reason) +
                                      "\r\nThere are some error occurred while creating partition on disk.\r\n"
                                      "Nothing was copied: the destination disk is as it was.\r\n");
        EXPECT_TRUE(differingSectors(original, copy.path()).empty());
    }
}

// The table write of a copy beside a broken chain fails: the copy fails, the
// table is put back byte for byte, and the message says so and where the
// copy's data went. Only that free space differs.
TEST_F(CopyBehindBrokenChainTest, AFailedTableWriteIsPutBackAsItWas) {
    for (const auto& c : kBesideBroken) {
        SCOPED_TRACE(c.image);
        const std::string original = dataPath("partrec", std::string(c.image) + ".img");
        ImageCopy copy(original);
        scan(copy.path());
        const std::set<std::uint64_t> read = systemPartitionStarts(copy.path());
        const std::uint64_t first = queueCopyInto(c.gap, kKindPrimary);
        platform::FailDiskWritesForTest([first, n = std::size_t{0}](int, std::uint64_t offset) mutable {
            const std::uint64_t sector = offset / kSector;
            return (sector < first || sector >= first + kSectors) && n++ == 0;
        });
        boxes_.clear();
        EXPECT_EQ(runQueued(), 2);
        platform::FailDiskWritesForTest({});
        EXPECT_TRUE(boxes_.empty()) << "the copy asked: " << boxes_.front().text;
        EXPECT_EQ(g_strErrorText,
                  "There are some error occurred while creating partition on disk.\r\n"
                  "The partition table was put back as it was.\r\n"
                  "The copy's data was written to sectors " +
                      std::to_string(first) + "-" + std::to_string(first + kSectors - 1) +
                      " of Hard disk 0, free space until then; no partition holds it.\r\n");
        EXPECT_EQ(g_strOperationNote, "");
        EXPECT_EQ(changedAround(original, copy.path(), first), std::vector<std::uint64_t>{});
        EXPECT_EQ(systemPartitionStarts(copy.path()), read);
    }
}

// A disk without a table gets the style its remains and the ticked
// partitions ask for, and the review is told why (a new GPT only where no
// MBR, with an extended partition, holds them); a disk with a table keeps its
// own.
class NewTableTest : public OperationTest {};

TEST_F(NewTableTest, StyleFollowsTheTickedPartitions) {
    const std::vector<Found> five = {{2048, 16384, "NTFS"},
                                     {18432, 8192, "FAT16"},
                                     {26624, 8192, "FAT16"},
                                     {34816, 8192, "FAT16"},
                                     {43008, 8192, "FAT16"}};
    const struct {
        const char* image;
        std::vector<Found> ticked;
        int style;
        const char* why;
    } cases[] = {
        {"raw-gpt5", five, kStyleBasicGpt,
         "5 partitions are ticked, an MBR holds 4 primary partitions, and the others find no room before them for "
         "the EBRs of logical ones"},
        {"raw-gpt5",
         {five.begin(), five.begin() + 4},
         kStyleBasicMbr,
         "no GPT header is left and the ticked partitions fit an MBR"},
        {"gpt-headers-only", {five[0]}, kStyleBasicGpt, "a GPT header is still on the disk"},
        {"raw-gpt-header", {five[0]}, kStyleBasicGpt, ""},
        {"raw-mbr",
         {{2048, 16384, "NTFS"}, {0xFFFFFF00ull, 0x200, "NTFS"}},
         kStyleBasicGpt,
         "a ticked partition lies past the 2^32 sectors an MBR addresses"},
        {"mbr-type0", five, kStyleBasicMbr, ""},
        // Five partitions with room for EBRs between them, two of them
        // logical drives whose EBRs are left; one logical drive's EBR is
        // enough.
        {"mbr-ebr5",
         {{2048, 16384, "NTFS"},
          {18432, 8192, "FAT16"},
          {28672, 8192, "FAT16"},
          {38912, 8192, "FAT16"},
          {49152, 8192, "FAT16"}},
         kStyleBasicMbr,
         "logical drives were found by their EBRs: an extended partition holds them again"},
        {"mbr-ebr",
         {{2048, 16384, "NTFS"}, {59392, 16384, "FAT16"}},
         kStyleBasicMbr,
         "logical drives were found by their EBRs: an extended partition holds them again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        scan(dataPath("partrec", std::string(c.image) + ".img"));
        setFoundList(0, c.ticked);
        EXPECT_EQ(g_MyPartition.RecoveryTableStyle(0), c.style);
        EXPECT_EQ(g_MyPartition.RecoveryTableReason(0), c.why);
    }
}

// What the review says a recovery writes of a GPT besides its entries.
TEST_F(NewTableTest, AGptKeptAsItIsSaysWhatOfItIsWrittenAnew) {
    const struct {
        const char* image;
        const char* text;
    } cases[] = {
        {"raw-gpt-header", "GPT kept: its protective MBR is written anew."},
        {"gpt-header", "GPT kept: its primary copy is written from its backup."},
        {"gpt-array", "GPT kept: its primary copy is written from its backup."},
        {"gpt-backup", "GPT kept: its primary copy is written from its backup."},
        {"mbr-type0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        scan(dataPath("partrec", std::string(c.image) + ".img"));
        EXPECT_EQ(g_MyPartition.RecoveryGptRepairs(0), c.text);
    }
}

// The copy-partition step asks the same question of the MBR: an entry of
// type 0 is a free slot, whatever its start and size still say.
TEST_F(NewTableTest, AnEntryOfTypeZeroIsAFreeSlot) {
    ASSERT_TRUE(platform::UseDiskImages(dataPath("partrec", "mbr-type0.img")));
    const auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    ASSERT_TRUE(disk);
    EXPECT_EQ(CMyPartition::CountEmptyMbrSlots(disk), 2);
    EXPECT_TRUE(CMyPartition::HasEmptyMbrSlot(disk));
}

}  // namespace
}  // namespace diskengine::testing
