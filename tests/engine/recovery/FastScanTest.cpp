#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "NtfsScanRun.h"
#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/MftRuns.h"
#include "engine/recovery/MftScan.h"
#include "engine/recovery/NodeStack.h"
#include "platform/DiskImages.h"
#include "platform/Volumes.h"
#include "tests/format/ntfs/NtfsTestSupport.h"

namespace {

using recoverytest::fixture;
using recoverytest::utf8ToAnsi;

using recoverytest::kPartitionOffset;

std::uint64_t DeletedFileEntries() {
    std::uint64_t count = 0;
    const NtfsEntryTable* table = g_FileRecovery.GetEntryTable();
    for (std::size_t slot = 0; table && slot < table->slotCount(); ++slot)
        for (const NtfsChainedEntry* e = table->head(slot); e; e = e->next)
            count += e->node->deleted && e->node->attribute == kAttrFile && !e->node->name.empty();
    return count;
}

std::uint64_t UndeleteCount(const std::string& name) {
    std::ifstream in(fixture(name + ".undelete"));
    const std::string label = "Files with potentially recoverable content: ";
    for (std::string text; std::getline(in, text);)
        if (text.starts_with(label)) return std::stoull(text.substr(label.size()));
    return ~0ull;
}

DateTime6 FlsTime(const std::string& text) {
    DateTime6 t{};
    std::sscanf(text.c_str(), "%hd-%hd-%hd %hd:%hd:%hd", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
    return t;
}

class FastScanTest : public ::testing::Test {
protected:
    void SetUp() override { g_FileRecovery.InitSession(); }
    void TearDown() override {
        recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
        g_FileRecovery.InitSession();
    }
    const NtfsTreeNode* volume() const { return g_FileRecovery.GetNtfsRoot()->firstChild; }
    recoverytest::BoxRecorder boxes_;
};

// Every deleted file that fls lists appears under the same path, listed; the
// deleted file records number what the fixture deleted, as ntfsundelete counts.
void ExpectDeletedFilesAsFlsLists(const NtfsTreeNode* volume, const std::string& name) {
    const auto paths = recoverytest::pathsBelow(volume);
    for (const auto& fls : ntfstest::readFls(fixture(name + ".deleted.fls"))) {
        if (fls.directory || fls.record <= 26) continue;
        const auto it = paths.find(utf8ToAnsi(fls.path));
        ASSERT_NE(it, paths.end()) << fls.path;
        EXPECT_TRUE(it->second->deleted && it->second->listed) << fls.path;
    }
}

TEST_F(FastScanTest, ListsEveryDeletedFileUnderItsFolderAndOrphansUnderLostFiles) {
    ASSERT_TRUE(platform::UseDiskImages(fixture("disk.img")));
    const char letter = recoverytest::ntfsVolumeLetter();
    ASSERT_NE(letter, 0);
    recoverytest::runNtfsScan(false, platform::volumeDeviceName(letter), "", 0);
    ASSERT_NE(volume(), nullptr);
    platform::VolumeInformation info;
    ASSERT_TRUE(platform::GetVolumeInformationA(std::string(1, letter) + ":\\", info));
    EXPECT_EQ(volume()->name, std::string(1, letter) + ": " + info.VolumeName + " (NTFS)");

    // Counted before the tree build consumes the table.
    const auto paths = recoverytest::pathsBelow(volume());
    ExpectDeletedFilesAsFlsLists(volume(), "scan");
    std::uint64_t listedDeleted = 0;
    for (const auto& [path, node] : paths)
        listedDeleted += node->attribute == kAttrFile && node->deleted && node->listed;
    std::ifstream count(fixture("scan.deleted.count"));
    std::uint64_t deleted = 0;
    count >> deleted;
    EXPECT_EQ(listedDeleted, deleted);
    EXPECT_EQ(UndeleteCount("scan"), deleted);

    // Records that no fls path shows: the orphans of the deleted folder, whose
    // records were reused, and a deleted sparse file of 5,000,000,000 bytes.
    EXPECT_EQ(paths.count("Lost Files/$Dir0000001/gone.txt"), 1u);
    EXPECT_EQ(paths.count("Lost Files/$Dir0000002/deep.bin"), 1u);
    ASSERT_EQ(paths.count("sparse-gone.bin"), 1u);
    EXPECT_EQ(paths.at("sparse-gone.bin")->size, 5000000000u);
    // Files in use are not part of a Fast Scan.
    EXPECT_EQ(paths.count("Docs/hello.txt"), 0u);
}

TEST_F(FastScanTest, FullScanAtDiskOffsetListsEveryFileWithSizesAndDates) {
    ASSERT_TRUE(platform::UseDiskImages(fixture("disk.img")));
    recoverytest::runNtfsScan(true, platform::physicalDriveName(0), "Disk 0", kPartitionOffset);
    ASSERT_NE(volume(), nullptr);
    EXPECT_EQ(volume()->name, "Disk 0 (NTFS)");
    const auto paths = recoverytest::pathsBelow(volume());
    std::size_t compared = 0;
    for (const auto& fls : ntfstest::readFls(fixture("disk.all.fls"))) {
        if (fls.record <= 26 || fls.deleted || fls.path.starts_with("$")) continue;
        const auto it = paths.find(utf8ToAnsi(fls.path));
        ASSERT_NE(it, paths.end()) << fls.path;
        const NtfsTreeNode& node = *it->second;
        EXPECT_TRUE(node.listed || fls.directory) << fls.path;
        ASSERT_GE(fls.columns.size(), 5u);
        EXPECT_EQ(node.modified, FlsTime(fls.columns[0])) << fls.path;
        EXPECT_EQ(node.created, FlsTime(fls.columns[3])) << fls.path;
        // fls shows no size for a record whose attributes it could not take apart.
        if (!fls.directory && fls.attributesShown) {
            EXPECT_EQ(node.size, std::stoull(fls.columns[4])) << fls.path;
        }
        ++compared;
    }
    EXPECT_GT(compared, 10u);
    // A name of 200 characters crosses the end of the record's first sector.
    EXPECT_EQ(paths.count("Photos/" + std::string(200, 'L') + ".jpg"), 1u);
    EXPECT_EQ(paths.at("sparse-kept.bin")->size, 5000000000u);
}

TEST_F(FastScanTest, WindowsVolumeAndFourKilobyteRecords) {
    ASSERT_TRUE(platform::UseDiskImages(fixture("ntfs3.raw") + ";" + fixture("big4k.img") + "@4096"));
    recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
    EXPECT_EQ(DeletedFileEntries(), UndeleteCount("ntfs3"));
    ExpectDeletedFilesAsFlsLists(volume(), "ntfs3");

    recoverytest::runNtfsScan(true, platform::physicalDriveName(0), "XP", 0);
    const auto paths = recoverytest::pathsBelow(volume());
    for (const auto& fls : ntfstest::readFls(fixture("ntfs3.all.fls"))) {
        if (fls.record <= 26 || fls.path.starts_with("$")) continue;
        EXPECT_EQ(paths.count(utf8ToAnsi(fls.path)), 1u) << fls.path;
    }

    recoverytest::runNtfsScan(false, platform::physicalDriveName(1), "", 0);
    ExpectDeletedFilesAsFlsLists(volume(), "big4k");
    EXPECT_EQ(recoverytest::pathsBelow(volume()).count("Folder/f2.dat"), 1u);
}

// The simple volume of a Windows-made dynamic disk, reached through the
// letter the system gives it: both scans read the volume ldmtool places.
TEST_F(FastScanTest, ScansReachTheSimpleVolumeOfADynamicDiskThroughItsLetter) {
    const std::string image = std::string(std::getenv("VELMARIS_TEST_DATA")) + "/ldm/ldm-2003r2-simple-1.img";
    ASSERT_TRUE(platform::UseDiskImages(image));
    const std::string device = platform::volumeDeviceName('E');
    recoverytest::runNtfsScan(false, device, "", 0);
    ASSERT_NE(volume(), nullptr);
    EXPECT_EQ(volume()->name, "E: Simple (NTFS)");
    EXPECT_EQ(DeletedFileEntries(), 0u);

    recoverytest::runNtfsScan(true, device, "", 0);
    EXPECT_EQ(recoverytest::pathsBelow(volume()).count("System Volume Information/MountPointManagerRemoteDatabase"),
              1u);
}

// Both scans end each step once, what the step leaves in place before its busy
// flag clears, on a volume with deleted files and on one without any; a stop
// before the MFT read ends the scan there, one before the tree build leaves
// no tree, and each stop is cleared by the step that obeyed it; a scan run
// again after a stop raised at its end lists what it listed before.
TEST_F(FastScanTest, EveryScanStepEndsOnceWithNothingDeletedOrAStopBeforeOrAfter) {
    using recoverytest::NtfsScanStop;
    const std::string ldm = std::string(std::getenv("VELMARIS_TEST_DATA")) + "/ldm/ldm-2003r2-simple-1.img";
    const struct {
        const char* name;
        std::string images, device;
        bool fullScan;
    } cases[] = {
        {"Fast Scan", fixture("scan.img"), platform::physicalDriveName(0), false},
        {"Full Scan", fixture("scan.img"), platform::physicalDriveName(0), true},
        {"Fast Scan, no deleted file", ldm, platform::volumeDeviceName('E'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::UseDiskImages(c.images));
        const auto scan = [&](NtfsScanStop stop) {
            recoverytest::runNtfsScan(c.fullScan, c.device, "Disk 0", 0, {}, stop);
            EXPECT_FALSE(g_bStopRequested.load()) << "the stop is cleared by the step that obeyed it";
            std::set<std::string> files;
            for (const auto& [path, node] : recoverytest::pathsBelow(volume()))
                if (node->attribute == kAttrFile && node->listed) files.insert(path);
            return files;
        };
        const std::set<std::string> listed = scan(NtfsScanStop::None);
        EXPECT_EQ(listed.empty(), !c.fullScan && c.images == ldm) << "only the volume without deleted files lists none";
        scan(NtfsScanStop::BeforeRead);
        scan(NtfsScanStop::BeforeBuild);
        EXPECT_EQ(volume(), nullptr) << "a stopped build leaves no tree";
        g_bStopRequested = true;
        EXPECT_EQ(scan(NtfsScanStop::None), listed) << "run again after a stop raised at its end";
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

// A source that asks for a stop as it serves the first block of records.
class StoppingSource : public ByteSource {
public:
    explicit StoppingSource(ByteSource& inner) : inner_(inner) {}
    bool read(std::uint64_t offset, platform::MutableBytes out) override {
        if (++reads_ == 2) g_bStopRequested = true;
        return inner_.read(offset, out);
    }

private:
    ByteSource& inner_;
    int reads_ = 0;
};

TEST_F(FastScanTest, StopMidScanLeavesConsistentStateAndSevenScansRunClean) {
    ASSERT_TRUE(platform::UseDiskImages(fixture("scan.img")));
    g_FileRecovery.SetScanTarget(platform::physicalDriveName(0), "", 0, 0);
    ASSERT_EQ(g_FileRecovery.ReadNtfsBootSectorFastScan(), 0);
    DeviceByteSource device(platform::physicalDriveName(0));
    StoppingSource stopping(device);
    MftRunList runs;
    std::unique_ptr<NtfsEntryTable> table;
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> busy{true};
    ScanThreadParams params;
    params.mftRuns = &runs;
    params.entryTable = &table;
    params.progress = &progress;
    params.busy = &busy;
    params.boot = g_FileRecovery.GetNtfsBootFields();
    g_bStopRequested = false;
    EXPECT_EQ(ScanMft(stopping, params), MftScanEnd::Stopped);
    ASSERT_NE(table, nullptr);
    EXPECT_LT(progress.load(), EstimateMftRecordCount(runs));
    g_bStopRequested = false;

    for (int scan = 0; scan < 7; ++scan) {
        recoverytest::runNtfsScan(scan % 2 == 1, platform::physicalDriveName(0), "Disk 0", 0);
        EXPECT_TRUE(recoverytest::pathsBelow(volume()).count("Photos/pic2.JPG")) << scan;
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace
