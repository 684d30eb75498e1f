// The deep-scan worker over small disk images made here: where the scan moves
// on after a find, the range it covers, the type choice, names, stop, the
// device that cannot be opened and the worker that cannot be started.
#include "DeepScanRun.h"
#include "tests/engine/carve/DeepScanTestBytes.h"

#include "engine/common/ProgressState.h"
#include "engine/recovery/DeepScanDevice.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "platform/System.h"
#include "tests/support/TempPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>

namespace {

using namespace deepscan_test;
namespace fs = std::filesystem;


struct Bmp {
    std::uint64_t sector;
    std::uint32_t bytes;
};

// A zeroed disk of `sectors` sectors holding bitmaps whose headers give
// their sizes; it becomes disk 0.
class DiskImage {
public:
    DiskImage(std::uint64_t sectors, const std::vector<Bmp>& files) : DiskImage(Bitmaps(sectors, files)) {}
    explicit DiskImage(const ByteVec& bytes) {
        path_ = testsupport::uniqueTempPath("velmaris-deepscan");
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(platform::UseDiskImages(path_.string()));
    }
    ~DiskImage() {
        platform::UseDiskImages("");
        fs::remove(path_);
    }
    std::string path() const { return path_.string(); }

private:
    static ByteVec Bitmaps(std::uint64_t sectors, const std::vector<Bmp>& files) {
        ByteVec bytes(sectors * 512, 0);
        for (const Bmp& f : files) {
            const ByteVec header = Build(32, {{0, Text("BM")}, {2, Le32(f.bytes)}, {26, {1}}});
            std::copy(header.begin(), header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(f.sector * 512));
        }
        return bytes;
    }

    fs::path path_;
};

std::vector<std::uint64_t> FoundSectors(const ScanOutcome& outcome) {
    std::vector<std::uint64_t> sectors;
    for (const auto& f : outcome.files) sectors.push_back(f.location / 512);
    std::sort(sectors.begin(), sectors.end());
    return sectors;
}

TypeFlags Only(int type) {
    TypeFlags flags{};
    flags[type] = 1;
    return flags;
}

struct SkipCase {
    const char* name;
    std::vector<Bmp> files;
    std::vector<std::uint64_t> found;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class DeepScanSkip : public testing::TestWithParam<SkipCase> {};

TEST_P(DeepScanSkip, OnlyTheFilesOwnSectorsArePassedOver) {
    const SkipCase& c = GetParam();
    DiskImage disk(4000, c.files);
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, 4000, Only(engine::kTypeBmp));
    EXPECT_EQ(FoundSectors(outcome), c.found);
    EXPECT_EQ(outcome.progress, 4000u);
}

INSTANTIATE_TEST_SUITE_P(
    Finds, DeepScanSkip,
    testing::Values(
        // A small file at a chunk's start does not push the next chunk on.
        SkipCase{"SmallFileThenNextChunk", {{0, 5120}, {805, 1000}}, {0, 805}},
        // 24 whole sectors ending at the chunk's end: the next file starts the next chunk.
        SkipCase{"ExactSectorsEndingAtChunkEnd", {{776, 12288}, {800, 700}}, {776, 800}},
        SkipCase{"OneByteOverSectors", {{776, 12289}, {800, 700}, {801, 700}}, {776, 801}},
        // A file running on into the next chunk: its own sectors there are
        // passed over, a bitmap inside it in its first chunk is carved, and
        // the sector after its end is examined.
        SkipCase{"FileIntoNextChunk", {{700, 300 * 512}, {750, 600}, {900, 600}, {1000, 600}}, {700, 750, 1000}},
        // Two finds in one chunk: the later end counts, not their sum.
        SkipCase{"TwoFindsOneChunk", {{10, 1024}, {20, 10240}, {800, 600}, {803, 600}}, {10, 20, 800, 803}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeepScanWorker, ScansExactlyTheRangeAndNamesFilesByType) {
    DiskImage disk(3000, {{99, 600}, {100, 600}, {101, 600}, {1099, 600}, {1100, 600}});
    TypeFlags types = Only(engine::kTypeBmp);
    types[engine::kTypeJpg] = 2;  // only exactly 1 selects a type
    const ScanOutcome outcome = RunDeepScan(kDisk0, 100, 1000, types);
    ASSERT_EQ(outcome.started, 0);
    EXPECT_TRUE(outcome.hasRecoveredFiles);
    EXPECT_FALSE(outcome.openFailed);
    EXPECT_EQ(outcome.progress, 1000u);
    EXPECT_EQ(outcome.folders, std::vector<std::string>{"recovered_bmp_files(0-2)"});
    ASSERT_EQ(outcome.files.size(), 3u);
    // Newest first; locations count from the start of the device.
    EXPECT_EQ(outcome.files[0].name, "recovered_bmp_file(2).bmp");
    EXPECT_EQ(outcome.files[0].location, 1099u * 512);
    EXPECT_EQ(outcome.files[2].name, "recovered_bmp_file(0).bmp");
    EXPECT_EQ(outcome.files[2].location, 100u * 512);
    EXPECT_EQ(outcome.files[2].size, 600u);
}

// An mp3 of 1,000 frames of 417 bytes from sector 0 runs on past the first
// chunk, and its frame 512 starts sector 417, a second find whose walk goes
// over the same bytes. Each sector comes from the device once: the second
// walk and the chunk after the file take what the first walk read.
TEST(DeepScanWorker, EverySectorIsReadFromTheDeviceOnce) {
    constexpr std::size_t kFrame = 417, kFrames = 1000;
    ByteVec bytes(1200 * 512, 0);
    for (std::size_t k = 0; k < kFrames; ++k) {
        const ByteVec header = {0xFF, 0xFB, 0x90, 0x00};
        std::copy(header.begin(), header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(k * kFrame));
    }
    DiskImage disk(bytes);
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;  // [from, to) of every device read
    platform::InjectDeviceFaultsForTest([&](bool write, std::uint64_t offset, std::size_t length) {
        std::lock_guard guard(lock);
        if (!write) reads.emplace_back(offset, offset + length);
        return std::optional<platform::DeviceTransferFault>{};
    });
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, 1200, Only(engine::kTypeMp3));
    platform::InjectDeviceFaultsForTest({});
    EXPECT_EQ(FoundSectors(outcome), (std::vector<std::uint64_t>{0, 417}));
    std::sort(reads.begin(), reads.end());
    for (std::size_t i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i].first, reads[i - 1].second) << "bytes from " << reads[i].first << " read again";
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().second, bytes.size());
}

TEST(DeepScanWorker, EmptyRangeLeavesEmptyFoldersOfEveryChosenType) {
    DiskImage disk(100, {{0, 600}});
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, 0);
    EXPECT_EQ(outcome.progress, 0u);
    EXPECT_TRUE(outcome.files.empty());
    ASSERT_EQ(outcome.folders.size(), 41u);
    EXPECT_EQ(outcome.folders.front(), "recovered_doc_files");
    EXPECT_EQ(outcome.folders.back(), "recovered_maya_files");
}

TEST(DeepScanWorker, RangeBeyondTheDeviceEndsAtTheDevice) {
    DiskImage disk(1000, {{998, 600}, {999, 600}});
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, 100000, Only(engine::kTypeBmp));
    EXPECT_EQ(FoundSectors(outcome), (std::vector<std::uint64_t>{998, 999}));
    EXPECT_EQ(outcome.unreadSectors, 0u);
    EXPECT_EQ(outcome.progress, 100000u);
}

// Every deep scan, of a stretch of a disk or of a volume, ends once with its
// tree complete before its busy flag clears: with files to find and with
// nothing to read (an empty range, a range smaller than one block), whether
// the stop comes before its first step or after its end. A scan stopped
// before its first step leaves no tree and clears the stop; run again after a
// stop raised at its end, it finds what it found before.
TEST(DeepScanWorker, EveryScanEndsOnceWithNothingToReadOrAStopBeforeOrAfter) {
    DiskImage disk(1000, {{10, 600}, {900, 600}});
    const std::string ldm = std::string(std::getenv("VELMARIS_TEST_DATA")) + "/ldm/ldm-2003r2-simple-1.img";
    const struct {
        const char* name;
        std::string images, device;
        std::uint64_t sectors;
        std::vector<std::uint64_t> found;
    } cases[] = {
        {"disk", disk.path(), kDisk0, 1000, {10, 900}},
        {"empty range", disk.path(), kDisk0, 0, {}},
        {"range under one block", disk.path(), kDisk0, 100, {10}},
        {"volume", ldm, platform::volumeDeviceName('E'), 2000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::UseDiskImages(c.images));
        const ScanOutcome plain = RunDeepScan(c.device, 0, c.sectors, Only(engine::kTypeBmp));
        EXPECT_FALSE(plain.openFailed);
        EXPECT_EQ(plain.folders.size(), 1u);
        EXPECT_EQ(FoundSectors(plain), c.found);
        EXPECT_EQ(plain.progress, c.sectors);

        const ScanOutcome stopped = RunDeepScan(c.device, 0, c.sectors, Only(engine::kTypeBmp), UINT64_MAX, true);
        EXPECT_FALSE(stopped.hasRecoveredFiles);
        EXPECT_TRUE(stopped.files.empty());
        EXPECT_FALSE(g_bStopRequested.load()) << "the stop it obeyed is cleared";

        g_bStopRequested = true;
        const ScanOutcome again = RunDeepScan(c.device, 0, c.sectors, Only(engine::kTypeBmp));
        EXPECT_EQ(FoundSectors(again), c.found) << "run again after a stop raised at its end";
        EXPECT_EQ(again.progress, c.sectors);
    }
    g_bStopRequested = false;
}

class DeepScanFailures : public testing::Test {
protected:
    void SetUp() override {
        platform::SetMessageBoxHook([this](const platform::MessageBoxCall& call) {
            boxes_.push_back(call);
            return 1;
        });
    }
    void TearDown() override {
        platform::SetMessageBoxHook({});
        platform::FailThreadStartsForTest(platform::kErrorSuccess);
    }
    std::vector<platform::MessageBoxCall> boxes_;
};

TEST_F(DeepScanFailures, DeviceThatCannotBeOpened) {
    DiskImage disk(100, {});
    const ScanOutcome outcome = RunDeepScan("\\\\.\\PHYSICALDRIVE9", 0, 100, Only(engine::kTypeBmp));
    EXPECT_TRUE(outcome.openFailed);
    EXPECT_EQ(outcome.folders, std::vector<std::string>{"recovered_bmp_files"});
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Open device failed.");
    EXPECT_EQ(boxes_[0].caption, "Error");
}

TEST_F(DeepScanFailures, WorkerThatCannotStartClearsBusy) {
    DiskImage disk(100, {});
    platform::FailThreadStartsForTest(platform::kErrorNotEnoughMemory);
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, 100);  // returns only once busy is clear
    EXPECT_EQ(outcome.started, 2);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("Not enough storage"), std::string::npos);
}

}  // namespace

// The simple volume of a Windows-made dynamic disk answers no partition query
// of its own: the scan sizes it by its length and reads it to its last sector.
TEST(DeepScanWorker, DynamicDiskVolumeIsSizedByItsLengthAndReadWhole) {
    const std::string image = std::string(std::getenv("VELMARIS_TEST_DATA")) + "/ldm/ldm-2003r2-simple-1.img";
    ASSERT_TRUE(platform::UseDiskImages(image));
    const std::string volume = platform::volumeDeviceName('E');
    std::uint64_t length = 0;
    {
        const platform::DeviceHandle handle = platform::OpenDevice(volume, platform::kGenericRead);
        ASSERT_TRUE(handle.valid());
        ASSERT_TRUE(platform::DiskGetLengthInfo(handle, length));
        platform::PartitionInformation older;
        ASSERT_TRUE(platform::DiskGetPartitionInfo(handle, older));
        EXPECT_EQ(length, older.PartitionLength);
    }
    ASSERT_GT(length, 0u);
    EXPECT_EQ(DeepScanDevice(volume).SizeBytes(), length);

    const ScanOutcome outcome = RunDeepScan(volume, 0, length / 512 + 5000, Only(engine::kTypeBmp));
    EXPECT_FALSE(outcome.openFailed);
    EXPECT_EQ(outcome.unreadSectors, 0u) << "nothing past the volume's end is read";
    platform::UseDiskImages("");
}
