#include <atomic>
#include <filesystem>
#include <ostream>
#include <thread>

#include "PartitionSearchTestSupport.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "platform/Device.h"
#include "platform/System.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/WorkerEnd.h"

namespace diskengine::testing {
namespace {

constexpr std::uint64_t kTwoTo32 = 1ull << 32;

std::string rowLabel(const ExpectedPartition& p) {
    if (p.fileSystem == "NTFS") return "(*)" + p.label;
    return "(*)" + p.label + std::string(11 - p.label.size(), ' ');
}

void expectFinds(const std::vector<FoundPartitionRow>& rows, const std::vector<ExpectedPartition>& expected) {
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(rows[i].firstSector, expected[i].start);
        EXPECT_EQ(rows[i].lastSector, expected[i].start + expected[i].sectors - 1);
        EXPECT_EQ(rows[i].sectorCount, expected[i].sectors);
        EXPECT_EQ(rows[i].fileSystem, expected[i].fileSystem);
        EXPECT_EQ(rows[i].state, kRowStateLost);
        EXPECT_EQ(rows[i].label, rowLabel(expected[i]));
    }
}

void expectCompleted(const SearchRun& run) {
    EXPECT_EQ(run.done, 1);
    EXPECT_EQ(run.running, 0);
    EXPECT_EQ(run.unfinished, 0);
    EXPECT_FALSE(g_bWorkerBusy);
    EXPECT_EQ(run.sink.started(), 1);
    EXPECT_EQ(run.sink.ended(), 1);
    EXPECT_EQ(run.sink.report().outcome, SearchOutcome::Completed);
    EXPECT_EQ(run.sink.report().unreadBlocks, 0u);
}

// The start-up scan, without the fixture's digest of every image: the
// searches' own tests compare sha256 digests where it matters, and one image
// is too large to hash.
void loadDisk(const std::string& path) {
    ASSERT_TRUE(platform::UseDiskImages(path));
    g_MyPartition.ReadOsVersion();
    g_MyPartition.DetectGptSupport();
    DiskScanParams params{g_MyPartition.BaseBlock()};
    g_MyPartition.ScanDisksThread(&params);
}

std::vector<std::uint64_t> firstSectors(const std::vector<FoundPartitionRow>& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& row : rows) out.push_back(row.firstSector);
    return out;
}

struct WipedCase {
    const char* image;
    Search search;
    const char* sectorSize = "";  // "@4096" for a disk of 4,096-byte sectors
};

void PrintTo(const WipedCase& c, std::ostream* out) { *out << c.image << c.sectorSize << " " << searchName(c.search); }

class WipedDiskSearch : public EngineTest, public ::testing::WithParamInterface<WipedCase> {};

// The tables were wiped (sector 0 zeroed; sgdisk --zap-all): the full and the
// quick search each list every partition the table held, once, in order, with
// the start and length that sfdisk / sgdisk gave it, and read only. On the
// mixed disks the volumes' own sectors are not all the disk's: each is listed
// at its extent in the disk's sectors, under its label.
TEST_P(WipedDiskSearch, ListsEveryLostPartitionOnceWithItsExactRange) {
    const WipedCase& c = GetParam();
    const ImageCopy image(dataPath("partsearch", std::string(c.image) + ".img"));
    const std::string digest = sha256Of(image.path());
    loadDisk(image.path() + c.sectorSize);
    SearchRun run;
    ASSERT_EQ(run.start(c.search, 0, 0, g_MyPartition.GetDiskSectorCount(0)), 0);
    ASSERT_TRUE(run.waitForEnd());
    expectFinds(run.rows.Rows(), expectedPartitions(c.image));
    EXPECT_EQ(firstSectors(run.sink.rows()), firstSectors(run.rows.Rows()));
    expectCompleted(run);
    EXPECT_EQ(sha256Of(image.path()), digest);
}

INSTANTIATE_TEST_SUITE_P(Images, WipedDiskSearch,
                         ::testing::Values(WipedCase{"mbr-wiped", Search::Full}, WipedCase{"mbr-wiped", Search::Quick},
                                           WipedCase{"gpt-wiped", Search::Full}, WipedCase{"gpt-wiped", Search::Quick},
                                           WipedCase{"mixed-4k", Search::Full, "@4096"},
                                           WipedCase{"mixed-4k", Search::Quick, "@4096"},
                                           WipedCase{"mixed-512", Search::Full}, WipedCase{"mixed-512", Search::Quick}),
                         [](const auto& info) {
                             std::string name = std::string(info.param.image) + "_" + searchName(info.param.search);
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// What a search over part of the wiped MBR disk lists, and how many blocks it
// reads. The FAT16 volume spans 63..30782, the NTFS one 32768..49151 (its
// last sector holds its boot sector's copy), the FAT32 one 49152..118783.
TEST_F(EngineTest, SearchOverARangeListsThePartitionsInsideIt) {
    const struct {
        Search search;
        std::uint64_t first, last;
        std::vector<std::uint64_t> starts;
        std::uint64_t blocks;
    } cases[] = {
        // The range search jumps past each partition it lists.
        {Search::Range, 30000, 130000, {32768, 49152}, 20},
        {Search::Full, 30000, 130000, {32768, 49152}, 126},
        // 500 sectors: all examined by the full search, none by the range search.
        {Search::Full, 63, 562, {}, 1},
        {Search::Range, 63, 562, {}, 0},
        // A partition that ends on the range's last sector is inside it.
        {Search::Full, 63, 30782, {63}, 39},
        {Search::Full, 63, 30781, {}, 39},
        {Search::Range, 32768, 49151, {32768}, 1},
        {Search::Full, 32768, 49150, {}, 21},
    };
    loadDisk(dataPath("partsearch", "mbr-wiped.img"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(searchName(c.search)) + " " + std::to_string(c.first) + ".." + std::to_string(c.last));
        SearchRun run;
        ASSERT_EQ(run.start(c.search, 0, c.first, c.last), 0);
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(firstSectors(run.rows.Rows()), c.starts);
        EXPECT_EQ(run.sink.report().blocksRead, c.blocks);
        expectCompleted(run);
    }
}

// A disk of 26,519 sectors more than 2^32, one partition up to sector
// 2^32 - 1 and two lost volumes behind it, the last ending on the disk's
// last sector. The searches reach the disk's end, and a range end past the
// disk (the sector count, as the window passes it for a whole disk) means
// the last sector.
TEST_F(EngineTest, SearchesReachTheEndOfADiskPast2To32Sectors) {
    const std::string path = dataPath("partsearch", "big.img");
    const auto sizeBefore = std::filesystem::file_size(path);
    const auto timeBefore = std::filesystem::last_write_time(path);
    loadDisk(path);
    const auto sectors = static_cast<std::uint64_t>(g_MyPartition.GetDiskSectorCount(0));
    ASSERT_GT(sectors, kTwoTo32);
    const auto lost = expectedPartitions("big");
    ASSERT_EQ(lost.back().start + lost.back().sectors, sectors);
    const struct {
        Search search;
        std::uint64_t first, last;
    } cases[] = {
        {Search::Quick, 0, sectors},
        {Search::Full, kTwoTo32, sectors},
        {Search::Range, kTwoTo32, sectors - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(searchName(c.search));
        SearchRun run;
        ASSERT_EQ(run.start(c.search, 0, c.first, c.last), 0);
        ASSERT_TRUE(run.waitForEnd());
        auto rows = run.rows.Rows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].firstSector, 2048u);
        EXPECT_EQ(rows[0].lastSector, kTwoTo32 - 1);
        EXPECT_EQ(rows[0].state, kRowStateExisting);
        rows.erase(rows.begin());
        expectFinds(rows, lost);
        expectCompleted(run);
    }
    // Too large to hash: unchanged in size and time.
    EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
    EXPECT_EQ(std::filesystem::last_write_time(path), timeBefore);
}

// On a disk whose table is intact, every search lists the existing
// partitions under their names; a boot sector at an existing partition's
// start adds no row, and the copy of an NTFS boot sector in the last sector
// of a partition adds no partition of its own.
TEST_F(EngineTest, IntactLayoutListsItsPartitionsOnceAsExisting) {
    loadDisk(dataPath("diskengine", "mbr-logicals.img"));
    std::vector<PartitionRecord> existing;
    for (const auto& r : partitions(0))
        if (r.kind == kKindPrimary || r.kind == kKindLogical) existing.push_back(r);
    ASSERT_EQ(existing.size(), 6u);
    for (const Search search : {Search::Full, Search::Quick, Search::Existing}) {
        SCOPED_TRACE(searchName(search));
        SearchRun run;
        ASSERT_EQ(run.start(search, 0, 0, g_MyPartition.GetDiskSectorCount(0)), 0);
        ASSERT_TRUE(run.waitForEnd());
        const auto rows = run.rows.Rows();
        ASSERT_EQ(rows.size(), existing.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].firstSector, existing[i].startSector);
            EXPECT_EQ(rows[i].lastSector, existing[i].endSector);
            EXPECT_EQ(rows[i].label, existing[i].displayName);
            EXPECT_EQ(rows[i].state, kRowStateExisting);
        }
        expectCompleted(run);
        if (search == Search::Existing) {
            EXPECT_EQ(run.sink.report().blocksRead, 0u);
        }
    }
}

// A stop request is obeyed before the next block: asked for while the first
// block's find is listed, the search reads no second block, keeps the row it
// listed and reports that it was stopped.
TEST_F(EngineTest, StopEndsTheSearchBeforeTheNextBlock) {
    loadDisk(dataPath("partsearch", "mbr-wiped.img"));
    SearchRun run;
    run.sink.onInsert = [](const FoundPartitionRow&) { g_MyPartition.RequestSearchStop(); };
    ASSERT_EQ(run.start(Search::Full, 0, 0, g_MyPartition.GetDiskSectorCount(0)), 0);
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.sink.report().outcome, SearchOutcome::Stopped);
    EXPECT_EQ(run.sink.report().blocksRead, 1u);
    EXPECT_EQ(firstSectors(run.rows.Rows()), std::vector<std::uint64_t>{63});
    EXPECT_FALSE(g_bStopRequested);
    EXPECT_FALSE(g_bWorkerBusy);
    EXPECT_EQ(run.running, 0);
    EXPECT_EQ(run.unfinished, 1);
    EXPECT_EQ(run.progress, 0u);
}

// Stop from the window's thread while the worker reads a 2 TiB disk.
TEST_F(EngineTest, StopFromTheWindowEndsALongSearch) {
    loadDisk(dataPath("partsearch", "big.img"));
    SearchRun run;
    ASSERT_EQ(run.start(Search::Full, 0, 0, g_MyPartition.GetDiskSectorCount(0)), 0);
    testsupport::waitOrDie("the search's first progress", [&] { return run.progress != 0 || run.done != 0; });
    EXPECT_GT(run.position, 0u);
    g_MyPartition.RequestSearchStop();
    ASSERT_TRUE(run.waitForEnd(30));
    EXPECT_EQ(run.sink.report().outcome, SearchOutcome::Stopped);
    EXPECT_EQ(run.unfinished, 1);
}

// An entry of 100 MiB over a FAT32 volume of 3 GiB with free space behind:
// the row is listed at the volume's extent, and finding the 2,972 MiB it
// grows over free reads only where the tools put a table or a volume, no
// more than 128 MiB. A Stop in the middle of that look ends the search with
// no further read, the row listed as the table has it.
TEST_F(EngineTest, AShortEntryOverALargeVolumeIsListedWithFewReadsAndAStopEndsItsLook) {
    loadDisk(dataPath("partsearch", "short-3g.img"));
    const auto sectors = static_cast<std::uint64_t>(g_MyPartition.GetDiskSectorCount(0));
    std::atomic<std::uint64_t> bytes{0}, reads{0}, stopAt{0};
    platform::InjectDeviceFaultsForTest(
        [&](bool write, std::uint64_t, std::size_t length) -> std::optional<platform::DeviceTransferFault> {
            if (write) return std::nullopt;
            bytes += length;
            if (++reads == stopAt) g_MyPartition.RequestSearchStop();
            return std::nullopt;
        });
    constexpr std::uint64_t kVolume = 6291432, kEntry = 204800;
    {
        SearchRun run;
        ASSERT_EQ(run.start(Search::Existing, 0, 0, sectors), 0);
        ASSERT_TRUE(run.waitForEnd());
        ASSERT_EQ(run.rows.Rows().size(), 1u);
        EXPECT_EQ(run.rows.Rows()[0].sectorCount, kVolume);
        EXPECT_LE(bytes.load(), 128u << 20);
        expectCompleted(run);
    }
    reads = 0;
    stopAt = 1000;
    SearchRun run;
    ASSERT_EQ(run.start(Search::Full, 0, 0, sectors), 0);
    ASSERT_TRUE(run.waitForEnd());
    platform::InjectDeviceFaultsForTest(nullptr);
    EXPECT_EQ(reads.load(), stopAt.load()) << "read on after the stop";
    EXPECT_EQ(run.sink.report().outcome, SearchOutcome::Stopped);
    EXPECT_EQ(run.sink.report().blocksRead, 0u);
    ASSERT_EQ(run.rows.Rows().size(), 1u);
    EXPECT_EQ(run.rows.Rows()[0].sectorCount, kEntry);
    EXPECT_EQ(run.unfinished, 1);
    EXPECT_FALSE(g_bStopRequested);
}

// What one search run left: its report and rows as the window read them when
// the done flag rose, and as they stand once the worker's thread returned.
struct EndedSearch {
    SearchReport atEnd, final;
    std::vector<std::uint64_t> rowsAtEnd, rows;
    std::uint8_t unfinished = 0;
};

// Starts a search (with a stop raised before its first step when asked) and
// waits for its one end, as the wizard's timer sees it.
EndedSearch runSearchToItsEnd(Search search, std::uint64_t first, std::uint64_t last, bool stopFirst) {
    EndedSearch ended;
    SearchRun run;
    const auto start = [&] { EXPECT_EQ(run.start(search, 0, first, last), 0); };
    if (stopFirst) {
        testsupport::startHeld(start, [] { g_MyPartition.RequestSearchStop(); });
    } else {
        start();
    }
    testsupport::expectSingleEnd<std::uint8_t>("the partition search", run.done, 1, 0, [&] {
        ended.atEnd = run.sink.report();
        ended.rowsAtEnd = firstSectors(run.rows.Rows());
        EXPECT_EQ(run.sink.ended(), 1);
        EXPECT_EQ(run.running, 0);
        EXPECT_FALSE(g_bWorkerBusy);
    });
    EXPECT_EQ(run.sink.started(), 1);
    EXPECT_EQ(run.sink.ended(), 1);
    ended.final = run.sink.report();
    ended.rows = firstSectors(run.rows.Rows());
    ended.unfinished = run.unfinished;
    return ended;
}

// Every search ends once, its report and rows in place before the done flag,
// whether it reads blocks or nothing at all (a range smaller than one block,
// a range that ends before it begins, the existing partitions alone), and
// whether the stop comes before its first step or after its end; run again
// after a late stop, it runs to its end as before.
TEST_F(EngineTest, EverySearchEndsOnceWhetherItReadsNothingOrIsStopped) {
    loadDisk(dataPath("partsearch", "mbr-wiped.img"));
    const auto sectors = static_cast<std::uint64_t>(g_MyPartition.GetDiskSectorCount(0));
    const struct {
        Search search;
        std::uint64_t first, last;
        bool reads;
    } cases[] = {
        {Search::Full, 30000, 130000, true}, {Search::Quick, 0, sectors, true},     {Search::Range, 63, 562, false},
        {Search::Full, 600, 599, false},     {Search::Existing, 0, sectors, false},
    };
    using testsupport::StopCase;
    for (const auto& c : cases) {
        for (const StopCase stop : {StopCase::None, StopCase::BeforeStart, StopCase::AfterEnd}) {
            SCOPED_TRACE(std::string(searchName(c.search)) + " " + std::to_string(c.first) + ".." +
                         std::to_string(c.last) + ", " + testsupport::stopCaseName(stop));
            const EndedSearch ended = runSearchToItsEnd(c.search, c.first, c.last, stop == StopCase::BeforeStart);
            EXPECT_EQ(ended.atEnd.outcome, ended.final.outcome);
            EXPECT_EQ(ended.atEnd.blocksRead, ended.final.blocksRead);
            EXPECT_EQ(ended.rowsAtEnd, ended.rows);
            if (stop == StopCase::BeforeStart && c.reads) {
                EXPECT_EQ(ended.final.outcome, SearchOutcome::Stopped);
                EXPECT_EQ(ended.final.blocksRead, 0u);
                EXPECT_EQ(ended.unfinished, 1);
                EXPECT_FALSE(g_bStopRequested) << "the stop it obeyed is cleared";
                continue;
            }
            EXPECT_EQ(ended.final.outcome, SearchOutcome::Completed);
            EXPECT_EQ(ended.final.blocksRead != 0, c.reads);
            EXPECT_EQ(ended.unfinished, 0);
            if (stop != StopCase::AfterEnd) continue;
            g_MyPartition.RequestSearchStop();
            const EndedSearch again = runSearchToItsEnd(c.search, c.first, c.last, false);
            EXPECT_EQ(again.final.outcome, SearchOutcome::Completed);
            EXPECT_EQ(again.final.blocksRead, ended.final.blocksRead);
            EXPECT_EQ(again.rows, ended.rows);
        }
    }
    g_bStopRequested = false;
}

// A disk that cannot be opened and a buffer that cannot be had end the
// worker the same way: nothing listed, the disk closed again, the busy flag
// cleared, the outcome reported and the done flag set.
TEST_F(EngineTest, UnopenableDiskAndMissingBufferEndThroughTheSameCleanUp) {
    const std::string image = dataPath("partsearch", "mbr-wiped.img");
    const struct {
        bool removeDisk;
        SearchOutcome outcome;
        std::size_t boxes;
    } cases[] = {
        {false, SearchOutcome::OutOfMemory, 1},
        {true, SearchOutcome::DiskNotOpened, 0},
    };
    SetSearchOpenPauseForTest(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removeDisk ? "disk removed" : "no buffer");
        boxes_.clear();
        loadDisk(image);
        if (c.removeDisk) {
            ASSERT_TRUE(platform::RemoveDiskImage(0));
        }
        FailSearchBufferForTest(!c.removeDisk);
        SearchRun run;
        ASSERT_EQ(run.start(Search::Full, 0, 0, g_MyPartition.GetDiskSectorCount(0)), 0);
        ASSERT_TRUE(run.waitForEnd());
        FailSearchBufferForTest(false);
        EXPECT_EQ(run.sink.report().outcome, c.outcome);
        EXPECT_EQ(run.rows.Count(), 0);
        EXPECT_EQ(run.sink.ended(), 1);
        EXPECT_EQ(run.running, 0);
        EXPECT_EQ(run.unfinished, 1);
        EXPECT_FALSE(g_bWorkerBusy);
        ASSERT_EQ(boxes_.size(), c.boxes);
        if (c.boxes != 0) {
            EXPECT_EQ(boxes_[0].text, "Run out of the memory.");
        }
        if (!c.removeDisk) {
            // Nobody holds the disk any more: an exclusive open succeeds.
            EXPECT_TRUE(platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead, 0));
        }
    }
    SetSearchOpenPauseForTest(kSearchOpenPauseMs);
}

// A worker that cannot be started ends the search at once, as a worker
// would have: the window waiting for the done flag sees it, with the reason
// shown and nothing listed, and the next start runs normally.
TEST_F(EngineTest, ASearchWhoseThreadCannotStartEndsAtOnce) {
    loadDisk(dataPath("partsearch", "mbr-wiped.img"));
    platform::FailThreadStartsForTest(platform::kErrorNotEnoughMemory);
    SearchRun run;
    EXPECT_EQ(run.start(Search::Full, 0, 0, g_MyPartition.GetDiskSectorCount(0)), kStatusNotStarted);
    platform::FailThreadStartsForTest(platform::kErrorSuccess);
    EXPECT_EQ(run.done, 1);
    EXPECT_EQ(run.running, 0);
    EXPECT_EQ(run.unfinished, 1);
    EXPECT_FALSE(g_bWorkerBusy);
    EXPECT_EQ(run.sink.ended(), 1);
    EXPECT_EQ(run.sink.report().outcome, SearchOutcome::NotStarted);
    EXPECT_EQ(run.rows.Count(), 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("Not enough storage"), std::string::npos) << boxes_[0].text;

    SearchRun next;
    ASSERT_EQ(next.start(Search::Quick, 0, 0, g_MyPartition.GetDiskSectorCount(0)), 0);
    ASSERT_TRUE(next.waitForEnd());
    EXPECT_EQ(next.sink.report().outcome, SearchOutcome::Completed);
}

}  // namespace
}  // namespace diskengine::testing
