/*
 * Gives the disk engine's tests their images, the readings to check results against, and a fixture
 * around the global engine. A test names an image through dataPath, or takes a writable ImageCopy,
 * and hands it to EngineTest::scan, which hashes every listed image, runs the engine's scan and
 * hashes them again. The results stay in g_MyPartition, from which records and partitions take
 * detached copies for expectRecords and the tests to compare. SetUp must run before the engine is
 * used, since the engine and its flags are globals shared by all tests in the process.
 */
#include "DiskEngineTestSupport.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "platform/DiskImages.h"
#include "platform/part/DiskLayout.h"
#include "tests/support/SparseFiles.h"
#include "tests/support/TempFolderRemoval.h"

namespace diskengine::testing {

namespace {

constexpr std::uint64_t kImageSectorBytes = 512;

// The counter keeps two folders of one process apart even if the random number repeats; the random
// number keeps parallel processes apart.
std::filesystem::path freshFolder() {
    static std::atomic<int> counter{0};
    std::random_device random;
    auto folder = std::filesystem::temp_directory_path() /
                  ("velmaris-diskengine-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder);
    return folder;
}

// Splits at semicolons and cuts each item from its last '@' on, leaving the bare path:
// "a.img@x;;b.img" gives "a.img" and "b.img", the empty item being dropped.
std::vector<std::string> imagePaths(const std::string& list) {
    std::vector<std::string> paths;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ';');) {
        if (const auto at = item.rfind('@'); at != std::string::npos) item.resize(at);
        if (!item.empty()) paths.push_back(item);
    }
    return paths;
}

}  // namespace

std::string dataPath(const std::string& folder, const std::string& file) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : ".") + "/" + folder + "/" + file;
}

// Blank lines are dropped, so an index into the result counts non-empty lines only. A file that
// cannot be opened gives an empty list.
std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// Reads only where either image holds data: the rest reads as zeros in both.
std::vector<std::uint64_t> differingSectors(const std::string& a, const std::string& b) {
    std::vector<std::uint64_t> differ;
#if defined(_WIN32)
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(kImageSectorBytes), q(kImageSectorBytes);
    // The loop ends with the shorter image, and a last piece of under 512 bytes is not compared,
    // because its read fails.
    for (std::uint64_t sector = 0; x.read(p.data(), kImageSectorBytes) && y.read(q.data(), kImageSectorBytes); ++sector)
        if (p != q) differ.push_back(sector);
#else
    using namespace sparsefiles;
    const Fd x(::open(a.c_str(), O_RDONLY | O_CLOEXEC)), y(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat xs {
    }, ys{};
    if (!x || !y || ::fstat(x.get(), &xs) != 0 || ::fstat(y.get(), &ys) != 0) return differ;
    // Compares only what both images have, in whole sectors: sizes of 1,300 and 2,000 bytes give
    // 1,024, so sectors 0 and 1.
    const std::uint64_t size = std::min(xs.st_size, ys.st_size) / kImageSectorBytes * kImageSectorBytes;
    std::vector<char> p(kChunkBytes), q(kChunkBytes);
    for (auto [at, end] : eitherData(x.get(), y.get(), size)) {
        // Widens the stretch to whole sectors, so that bytes 700 to 1,100 become 512 to 1,536. The
        // comparison below steps by full sectors from `at`, so kChunkBytes must be a multiple of
        // 512 as well.
        at -= at % kImageSectorBytes;
        end = std::min(size, (end + kImageSectorBytes - 1) / kImageSectorBytes * kImageSectorBytes);
        while (at < end) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kChunkBytes));
            if (!readFully(x.get(), p.data(), count, at) || !readFully(y.get(), q.data(), count, at)) return differ;
            for (std::size_t k = 0; k < count; k += kImageSectorBytes)
                if (std::memcmp(p.data() + k, q.data() + k, kImageSectorBytes) != 0)
                    differ.push_back((at + k) / kImageSectorBytes);
            at += count;
        }
    }
#endif
    return differ;
}

std::set<std::uint64_t> systemPartitionStarts(const std::string& image) {
    std::ifstream file(image, std::ios::binary);
    platform::part::SectorDisk disk;
    file.seekg(0, std::ios::end);
    disk.sectorCount = static_cast<std::uint64_t>(file.tellg()) / kImageSectorBytes;
    disk.read = [&file](std::uint64_t lba, platform::MutableBytes out) {
        // A read past the end leaves the stream failed, and seekg would then do nothing; clearing
        // first lets each read stand alone. A short read returns false.
        file.clear();
        file.seekg(static_cast<std::streamoff>(lba * kImageSectorBytes));
        file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return file.good();
    };
    std::set<std::uint64_t> starts;
    // Entries at byte 0 and container partitions are left out. Offsets are bytes and the set holds
    // sectors, so 1,048,576 goes in as 2048.
    for (const auto& e : platform::part::decodeDiskLayout(disk).entries)
        if (e.StartingOffset != 0 && !platform::isContainerPartition(e.Mbr.PartitionType))
            starts.insert(e.StartingOffset / kImageSectorBytes);
    return starts;
}

// The platform's readers look in its own folder; this suite's folder sits beside it.
std::vector<ToolPartition> toolPartitions(const std::string& folder, const std::string& name) {
    // The platform's reader takes the name first and the folder second. Both are strings, so a
    // swapped call would still compile.
    return platform::testing::toolPartitions(name, folder);
}

std::vector<ToolVolume> toolVolumes(const std::string& folder, const std::string& name) {
    return platform::testing::toolVolumes(name, folder);
}

// The fixtures' images are mostly holes, which the copy keeps holes.
ImageCopy::ImageCopy(const std::string& source) : folder_(freshFolder()) {
    path_ = (folder_ / std::filesystem::path(source).filename()).string();
    if (!sparsefiles::copyFile(source, path_))
        throw std::filesystem::filesystem_error("cannot copy the image", source, path_,
                                                std::error_code(errno, std::generic_category()));
    // Adds only the owner's write bit and leaves the other permissions as they are, so the copy of
    // a read-only image can be changed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

ImageCopy::~ImageCopy() { testsupport::removeTempFolder(folder_); }

// Mixes eight bytes at a time, and only the words that are not zero, each
// with its place: the images are tens of megabytes of holes, and a hash
// that read every byte was most of these suites' time. Equal bytes hash
// alike whatever the holes.
std::uint64_t fileHash(const std::string& path) {
    std::uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](std::uint64_t word) {
        hash ^= word;
        hash *= 1099511628211ull;
        // Multiplying carries changes only towards the high bits; this brings them back down to
        // the low ones.
        hash ^= hash >> 29;
    };
    const auto mixChunk = [&mix](const char* bytes, std::size_t count, std::uint64_t offset) {
        std::size_t at = 0;
        for (; at + 8 <= count; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            if (word != 0) mix(offset + at), mix(word);
        }
        // Takes the bytes left after the last full word. The added bit makes a byte 5 go in as
        // 261, unlike a word of value 5 at the same offset, and the cast keeps bytes above 127
        // from being sign-extended.
        for (; at < count; ++at)
            if (bytes[at] != 0) mix(offset + at), mix(static_cast<unsigned char>(bytes[at]) | 0x100u);
    };
    // The size is a multiple of eight, so a full chunk leaves no odd bytes and the next one starts
    // on a word boundary.
    std::vector<char> chunk(1 << 20);
#if defined(_WIN32)
    std::ifstream in(path, std::ios::binary);
    for (std::uint64_t offset = 0; in; offset += chunk.size()) {
        // The last read usually comes up short and ends the loop; gcount still tells how many
        // bytes it brought, so old bytes in the buffer are not mixed.
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        mixChunk(chunk.data(), static_cast<std::size_t>(in.gcount()), offset);
    }
#else
    using namespace sparsefiles;
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat facts {};
    if (!file || ::fstat(file.get(), &facts) != 0) return 0;
    const auto size = static_cast<std::uint64_t>(facts.st_size);
    // Holes add nothing to the hash, so without the size a file grown by zeros alone would hash as
    // before.
    mix(size);
    for (auto [at, end] : dataStretches(file.get(), size))
        while (at < end) {
            // Stretches begin on whole blocks, so the words keep their places.
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, chunk.size()));
            if (!readFully(file.get(), chunk.data(), count, at)) return 0;
            mixChunk(chunk.data(), count, at);
            at += count;
        }
#endif
    return hash;
}

void EngineTest::SetUp() {
    // The hook reads boxAnswer_ at each call, so a test can change the answer midway. It holds
    // `this`, so it depends on the fixture being alive.
    oldBox_ = platform::SetMessageBoxHook([this](const platform::MessageBoxCall& call) {
        boxes_.push_back(call);
        return boxAnswer_;
    });
    // Callers of ExitProcess do not expect it to return, so the hook throws, and the code after
    // the call does not run.
    oldExit_ = platform::SetExitProcessHook([](std::uint32_t code) { throw ExitCalled{code}; });
    g_MyPartition.FreeAll();
    g_MyPartition.Init();
    g_bScanDone = 0;
    g_nSystemDisk = 0;
    g_nProgramDisk = 0;
    g_b64BitOs = 0;
}

void EngineTest::TearDown() {
    platform::UseDiskImages("");
    platform::SetMessageBoxHook(oldBox_);
    platform::SetExitProcessHook(oldExit_);
}

void EngineTest::scan(const std::string& images) {
    std::vector<std::pair<std::string, std::uint64_t>> before;
    for (const auto& path : imagePaths(images)) before.emplace_back(path, fileHash(path));
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_TRUE(platform::UseDiskImages(images));
    g_MyPartition.ReadOsVersion();
    g_MyPartition.DetectGptSupport();
    DiskScanParams params{g_MyPartition.BaseBlock()};
    g_MyPartition.ScanDisksThread(&params);
    for (const auto& [path, hash] : before) EXPECT_EQ(hash, fileHash(path)) << path << " changed by a scan";
}

std::vector<PartitionRecord> EngineTest::records(int disk) const {
    std::vector<PartitionRecord> out;
    for (const PartitionRecord* r = g_MyPartition.BaseBlock()->disks[disk].partitionList->next; r != nullptr;
         r = r->next) {
        out.push_back(*r);
        // The links point into the engine's own list, which the next SetUp frees, so the copies
        // must not keep them.
        out.back().next = out.back().previous = nullptr;
    }
    return out;
}

bool isGap(const PartitionRecord& record) {
    return record.kind == kKindUnallocated || record.kind == kKindGptUnallocated;
}

void expectRecords(const std::vector<PartitionRecord>& found, const std::vector<ExpectedRecord>& expected) {
    // Also guards the loop, which indexes both lists by the same number.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(found[i].kind, expected[i].kind);
        EXPECT_EQ(found[i].startSector, expected[i].start);
        EXPECT_EQ(found[i].endSector, expected[i].end);
        // Both ends are inclusive: sectors 2048 to 4095 make 2,048.
        EXPECT_EQ(found[i].sectorCount, expected[i].end - expected[i].start + 1);
        EXPECT_EQ(found[i].displayName, expected[i].name);
        EXPECT_EQ(found[i].fileSystemName, expected[i].fileSystem);
        EXPECT_EQ(found[i].usable, expected[i].usable);
        // Only records of disk 0 can pass.
        EXPECT_EQ(found[i].diskNumber, 0);
    }
}

// Keeps the order of the engine's list, so results can be matched by index with a table listed in
// the same order.
std::vector<PartitionRecord> EngineTest::partitions(int disk) const {
    std::vector<PartitionRecord> out;
    for (const auto& r : records(disk))
        if (!isGap(r)) out.push_back(r);
    return out;
}

}  // namespace diskengine::testing
