// The deep-scan worker over small disk images made here: where the scan moves
// on after a find, the range it covers, the type choice, names, stop, the
// device that cannot be opened and the worker that cannot be started.
#include "DeepScanRun.h"
#include "tests/engine/carve/DeepScanTestBytes.h"

#include "engine/common/ProgressState.h"
#include "engine/recovery/DeepScanDevice.h"
#include "platform/Device.h"
#include "platform/DeviceFaults.h"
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

constexpr std::uint64_t kChunkSectors = engine::kIoBlockBytes / 512;

struct Bmp {
    std::uint64_t sector;
    std::uint32_t bytes;
    bool zip = false;  // a zip archive of one stored entry, `bytes` long
};

// A stored zip archive of `bytes` (at least 100) bytes: one entry named "a"
// with zeros for data, its central directory header and the end record.
ByteVec StoredZip(std::uint32_t bytes) {
    const std::uint32_t data = bytes - 100;
    ByteVec zip = Build(31, {{0, {'P', 'K', 3, 4}}, {18, Le32(data)}, {22, Le32(data)}, {26, Le16(1)}, {30, {'a'}}});
    zip.resize(zip.size() + data, 0);
    Append(zip, Build(47, {{0, {'P', 'K', 1, 2}}, {28, Le16(1)}, {46, {'a'}}}));
    Append(zip, Build(22, {{0, {'P', 'K', 5, 6}}}));
    return zip;
}

// A zeroed disk of `sectors` sectors holding bitmaps whose headers give
// their sizes (and zip archives); it becomes disk 0.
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
            const ByteVec header =
                f.zip ? StoredZip(f.bytes) : Build(32, {{0, Text("BM")}, {2, Le32(f.bytes)}, {26, {1}}});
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
    TypeFlags types = Only(engine::kTypeBmp);
    types[engine::kTypeZip] = 1;
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, 4000, types);
    EXPECT_EQ(FoundSectors(outcome), c.found);
    EXPECT_EQ(outcome.progress, 4000u);
}

// Zip archives hold their entries as their own: the scan passes over them.
// A bitmap's size is a header field, which shows nothing of the bytes it
// claims: headers there start files too.
INSTANTIATE_TEST_SUITE_P(
    Finds, DeepScanSkip,
    testing::Values(
        // A small file at a chunk's start does not push the next chunk on.
        SkipCase{"SmallFileThenNextChunk", {{0, 5120, true}, {805, 1000}}, {0, 805}},
        // 24 whole sectors ending at the chunk's end: the next file starts the next chunk.
        SkipCase{"ExactSectorsEndingAtChunkEnd", {{776, 12288, true}, {800, 700}}, {776, 800}},
        SkipCase{"OneByteOverSectors", {{776, 12289, true}, {801, 700}}, {776, 801}},
        // A file running on into the next chunk: its own sectors are passed
        // over in both chunks, and the sector after its end is examined.
        SkipCase{"FileIntoNextChunk", {{700, 300 * 512, true}, {750, 600}, {900, 600}, {1000, 600}}, {700, 1000}},
        // Two finds in one chunk: the later end counts, not their sum.
        SkipCase{"TwoFindsOneChunk", {{10, 1024, true}, {20, 10240, true}, {800, 600}, {803, 600}}, {10, 20, 800, 803}},
        SkipCase{"BitmapHidesNothing", {{700, 300 * 512}, {750, 600}, {900, 600}, {1000, 600}}, {700, 750, 900, 1000}}),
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
// chunk, and its frame 512 starts sector 417: a frame of the song already
// carved, not a file of its own. Each sector comes from the device once: the
// chunk after the file takes what the walk read.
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
    EXPECT_EQ(FoundSectors(outcome), (std::vector<std::uint64_t>{0}));
    std::sort(reads.begin(), reads.end());
    for (std::size_t i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i].first, reads[i - 1].second) << "bytes from " << reads[i].first << " read again";
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().second, bytes.size());
}

// A stored entry whose sizes follow its data, cut short on a disk of noise:
// the search for its descriptor reads on to the next file. A stop asked on
// its way ends it where it stands, and what it measured is not carved.
TEST(DeepScanWorker, AStopEndsTheWalkThatIsReading) {
    constexpr std::uint64_t kMiB = 1 << 20, kStop = 2 * kMiB;
    ByteVec bytes = Noise(8 * kMiB, 31);
    const ByteVec entry = Build(31, {{0, {'P', 'K', 3, 4}}, {4, Le16(20)}, {6, Le16(8)}, {26, Le16(1)}, {30, {'a'}}});
    std::copy(entry.begin(), entry.end(), bytes.begin());
    DiskImage disk(bytes);
    std::atomic<std::uint64_t> furthest{0};
    platform::InjectDeviceFaultsForTest([&](bool write, std::uint64_t offset, std::size_t length) {
        if (!write && offset >= kStop) g_bStopRequested = true;
        if (!write && offset + length > furthest) furthest = offset + length;
        return std::optional<platform::DeviceTransferFault>{};
    });
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, bytes.size() / 512);
    platform::InjectDeviceFaultsForTest({});
    EXPECT_TRUE(outcome.files.empty());
    EXPECT_LT(outcome.progress, bytes.size() / 512);
    // The read that asked for the stop, and the window it falls in.
    EXPECT_LE(furthest.load(), kStop + 2 * engine::kIoBlockBytes);
}

// A stop asked by a chunk's read lets that read end and begins no other.
TEST(DeepScanWorker, AStopBeginsNoReadAfterTheOneUnderWay) {
    constexpr std::uint64_t kSectors = 20 * kChunkSectors, kStop = 5 * engine::kIoBlockBytes;
    DiskImage disk(kSectors, {});
    std::mutex lock;
    bool asked = false;
    std::vector<std::uint64_t> begunAfter;
    platform::InjectDeviceFaultsForTest([&](bool write, std::uint64_t offset, std::size_t) {
        std::lock_guard guard(lock);
        if (asked) begunAfter.push_back(offset);
        if (!write && offset >= kStop) asked = g_bStopRequested = true;
        return std::optional<platform::DeviceTransferFault>{};
    });
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, kSectors, Only(engine::kTypeBmp));
    platform::InjectDeviceFaultsForTest({});
    EXPECT_TRUE(asked);
    EXPECT_EQ(begunAfter, std::vector<std::uint64_t>{});
    EXPECT_LT(outcome.progress, kSectors);
}

// A song of 417-byte frames from sector 700 to sector 1189 runs from the
// first chunk into the second. A sector that cannot be read ends its frames
// alike in the chunk its walk starts in and in the one after: the
// frames behind it are found again where one starts a sector (frame 512, at
// sector 1117). The sector is counted once, and the scan goes on behind it.
TEST(DeepScanWorker, AnUnreadableSectorEndsTheSongAcrossItInEitherChunk) {
    constexpr std::size_t kFrame = 417, kFrames = 600, kSongSector = 700;
    ByteVec bytes(2400 * 512, 0);
    for (std::size_t k = 0; k < kFrames; ++k) {
        const ByteVec header = {0xFF, 0xFB, 0x90, 0x00};
        std::copy(header.begin(), header.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(kSongSector * 512 + k * kFrame));
    }
    const ByteVec bitmap = Build(32, {{0, Text("BM")}, {2, Le32(600)}, {26, {1}}});
    std::copy(bitmap.begin(), bitmap.end(), bytes.begin() + 2000 * 512);
    DiskImage disk(bytes);
    TypeFlags types = Only(engine::kTypeMp3);
    types[engine::kTypeBmp] = 1;
    using Found = std::vector<std::pair<std::uint64_t, std::uint32_t>>;  // sector, bytes
    const struct {
        const char* name;
        std::uint64_t bad;  // the unreadable sector, UINT64_MAX for none
        Found found;
    } cases[] = {
        {"none", UINT64_MAX, {{700, 600 * kFrame}, {2000, 600}}},
        {"in the chunk the walk starts in", 750, {{700, 62 * kFrame}, {1117, 88 * kFrame}, {2000, 600}}},
        {"in the chunk after", 1000, {{700, 369 * kFrame}, {1117, 88 * kFrame}, {2000, 600}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FailDeviceTransfersForTest([bad = c.bad](bool write, std::uint64_t offset, std::size_t length) {
            return !write && bad != UINT64_MAX && offset < (bad + 1) * 512 && offset + length > bad * 512;
        });
        const ScanOutcome outcome = RunDeepScan(kDisk0, 0, 2400, types);
        platform::FailDeviceTransfersForTest({});
        Found found;
        for (const auto& f : outcome.files) found.emplace_back(f.location / 512, f.size);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(outcome.unreadSectors, c.bad == UINT64_MAX ? 0u : 1u);
        EXPECT_EQ(outcome.progress, 2400u);
    }
}

// Songs of MPEG-1 Layer III frames at 48 kHz without a Xing/Info header, as
// encoders that write none leave them: at 128 kbit/s a frame is 384 bytes, so
// one in four starts a sector, and at 256 kbit/s (768 bytes) one in two.
constexpr std::uint8_t k128kbps = 0x94, k256kbps = 0xD4;

struct Song {
    const char* name;
    std::uint64_t gapSectors;  // zeros before it, after the end of what came before
    std::size_t tagBytes;      // its ID3v2 tag, 0 for none
    std::uint8_t rate;
    std::size_t frames;
    // Its first frame an Info header that counts the frames and their bytes.
    bool xing;
    bool id3v1;
    // Right after a bitmap whose last sector begins with a frame header.
    bool afterPicture;
    // Where in it a frame header stands inside a frame's data, 0 for nowhere.
    std::size_t falseSync;
};

ByteVec SongBytes(const Song& song) {
    const std::size_t frame = song.rate == k128kbps ? 384 : 768;
    ByteVec bytes;
    if (song.tagBytes > 0) {
        const std::size_t body = song.tagBytes - 10;
        ByteVec size;  // synchsafe: seven bits a byte
        for (int shift = 21; shift >= 0; shift -= 7) size.push_back(static_cast<std::uint8_t>((body >> shift) & 0x7F));
        bytes = Build(song.tagBytes, {{0, Text("ID3")}, {3, {4}}, {6, size}});
    }
    const std::size_t first = bytes.size();
    const ByteVec header = {0xFF, 0xFB, song.rate, 0x00};
    for (std::size_t k = 0; k < song.frames; ++k) Append(bytes, SilentMp3Frame(song.rate, frame));
    if (song.xing) {
        const auto frames = static_cast<std::uint32_t>(song.frames);
        const ByteVec info =
            Build(16, {{0, Text("Info")}, {4, Be32(3)}, {8, Be32(frames - 1)}, {12, Be32(frames * frame)}});
        std::copy(info.begin(), info.end(), bytes.begin() + static_cast<std::ptrdiff_t>(first + 36));
    }
    if (song.falseSync > 0)
        std::copy(header.begin(), header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(song.falseSync));
    if (song.id3v1) Append(bytes, Build(128, {{0, Text("TAG")}}));
    return bytes;
}

// The scan meets a song's frames at sector starts again and again: each
// song is carved once, from its first byte (its ID3v2 tag or its first
// frame) to its last, whatever follows it and whatever it follows.
TEST(DeepScanWorker, EachSongIsCarvedOnceWhole) {
    const Song songs[] = {
        {"bare frames, closing tag", 3, 0, k128kbps, 600, false, true, false, 0},
        {"tag of one sector", 2, 512, k128kbps, 400, false, false, false, 0},
        {"tagged, right after the last", 0, 384, k128kbps, 500, false, true, false, 0},
        {"bare, right after a closing tag", 0, 0, k256kbps, 600, false, false, false, 0},
        {"Info header", 5, 640, k128kbps, 700, true, true, false, 0},
        {"bare, right after a picture", 1, 0, k128kbps, 500, false, false, true, 0},
        {"a sync pattern in a frame's data", 2, 0, k128kbps, 500, false, false, false, 10 * 512},
        {"tag with a cover picture", 1, 20 * 1024, k128kbps, 500, false, true, false, 0},
    };
    ByteVec image;
    std::vector<std::pair<std::uint64_t, std::size_t>> placed;  // offset, bytes
    for (const Song& song : songs) {
        image.resize((image.size() + 511) / 512 * 512 + song.gapSectors * 512, 0);
        if (song.afterPicture) {
            // The frame at the bitmap's second sector runs 448 bytes into the song.
            Append(image, Build(1024, {{0, Text("BM")}, {2, Le32(1024)}, {26, {1}}, {512, {0xFF, 0xFB, 0xE4, 0x00}}}));
        }
        placed.emplace_back(image.size(), SongBytes(song).size());
        Append(image, SongBytes(song));
    }
    image.resize(image.size() / 512 * 512 + 4096, 0);
    DiskImage disk(image);
    TypeFlags types = Only(engine::kTypeMp3);
    types[engine::kTypeBmp] = 1;
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, image.size() / 512, types);
    for (std::size_t i = 0; i < std::size(songs); ++i) {
        SCOPED_TRACE(songs[i].name);
        const auto [offset, bytes] = placed[i];
        std::vector<CarvedFile> inside;
        for (const CarvedFile& f : outcome.files)
            if (f.type == engine::kTypeMp3 && f.location >= offset && f.location < offset + bytes) inside.push_back(f);
        EXPECT_EQ(inside.size(), 1u) << "mp3 files carved from the song";
        const auto whole =
            std::find_if(inside.begin(), inside.end(), [&](const auto& f) { return f.location == offset; });
        if (whole == inside.end()) {
            ADD_FAILURE() << "no file from the song's first byte";
            continue;
        }
        EXPECT_EQ(whole->size, bytes);
    }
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
    DiskImage disk(1000, {{998, 600}, {999, 512}});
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
