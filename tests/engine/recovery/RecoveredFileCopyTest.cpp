// The copier writes the same bytes and tells the same outcome whether its
// output file goes through the system's cache or past it (a large file's
// blocks gathered into whole aligned writes): fragmented files, holes, starts
// inside a sector, unreadable sectors, a full target and too little room.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/common/MemoryByteSource.h"
#include "engine/recovery/RecoveredFileCopy.h"
#include "platform/Files.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempPath.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// Device bytes whose sectors at `bad` cannot be read.
class BadSectorSource final : public ByteSource {
public:
    BadSectorSource(std::vector<std::uint8_t> bytes, std::set<std::uint64_t> bad, std::uint32_t sectorBytes)
        : memory_(std::move(bytes)), bad_(std::move(bad)), sectorBytes_(sectorBytes) {}
    bool read(std::uint64_t offset, platform::MutableBytes out) override {
        // Two half-open ranges overlap when each starts before the other ends. One touched sector
        // fails the whole read, so readable bytes around it can be had only through smaller reads.
        // With a bad 4,096-byte sector at 4202496, a read of 1 MiB from 4194304 fails, while one
        // from 4206592 passes this check.
        for (std::uint64_t sector : bad_)
            if (sector < offset + out.size() && offset < sector + sectorBytes_) return false;
        return memory_.read(offset, out);
    }
    const std::vector<std::uint8_t>& bytes() { return memory_.bytes(); }

private:
    MemoryByteSource memory_;
    std::set<std::uint64_t> bad_;
    std::uint32_t sectorBytes_;
};

// One layout of a file on the device, with what hinders its copy. Cases() fills the fields by
// position, so their order matters.
struct CopyCase {
    const char* name;
    std::uint32_t sectorBytes;
    std::vector<FileExtent> extents;
    std::set<std::uint64_t> badSectors;
    // The maximum value stands for no cap; the test takes any other value, or a set writeLimit, to
    // mean that the copy must end short.
    std::uint64_t room = UINT64_MAX;
    std::optional<std::uint64_t> writeLimit;
};

const std::vector<std::uint8_t>& RandomDevice() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> made(12 * kMiB);
        // The fixed seed gives the same device on every run. The bytes of each word are taken by
        // shifts, low byte first, so the machine's byte order plays no part.
        std::mt19937 random(7);
        for (std::size_t at = 0; at < made.size(); at += 4) {
            const std::uint32_t word = random();
            for (std::size_t i = 0; i < 4; ++i) made[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
        }
        return made;
    }();
    return bytes;
}

// What the file holds when every readable byte is copied.
std::string Expected(const CopyCase& c, std::vector<std::uint8_t> device) {
    for (std::uint64_t sector : c.badSectors)
        std::fill_n(device.begin() + static_cast<std::ptrdiff_t>(sector), c.sectorBytes, std::uint8_t{0});
    std::string out;
    for (const FileExtent& extent : c.extents) {
        const auto from = device.begin() + static_cast<std::ptrdiff_t>(extent.position);
        // A hole adds its length in zeros, and nothing is read at its position.
        if (extent.zeros) out.append(extent.length, '\0');
        else out.append(from, from + static_cast<std::ptrdiff_t>(extent.length));
    }
    return out;
}

struct Copied {
    CopyOutcome outcome;
    std::string bytes;
    bool unbuffered = false;
};

Copied CopyInto(const fs::path& path, platform::FileWriting writing, const CopyCase& c, BadSectorSource& device) {
    RecoveredFileData file;
    file.extents = c.extents;
    file.sectorBytes = c.sectorBytes;
    for (const FileExtent& extent : c.extents) file.size += extent.length;
    platform::OutputFile out = platform::CreateNewFile(path.string(), writing);
    EXPECT_TRUE(out.valid());
    Copied copied;
    copied.unbuffered = out.unbuffered();
    CopyWatch watch;
    watch.room = c.room;
    // The limit covers the copy alone: the file exists already, and the limit is lifted before the
    // close so that no later write inherits it.
    platform::LimitFileWritesForTest(c.writeLimit);
    RecoveredFileCopier copier;
    copied.outcome = copier.copy(device, file, out, watch);
    platform::LimitFileWritesForTest(std::nullopt);
    EXPECT_TRUE(out.close());
    copied.bytes = testsupport::fileBytes(path);
    return copied;
}

const std::vector<CopyCase>& Cases() {
    // Every extent fits the 12 MiB device. In the hole case the third extent starts on a device
    // sector but lands at file byte 3584 + 1000 = 4584, between the sector boundaries 4096 and
    // 4608.
    static const std::vector<CopyCase> cases = {
        {"aligned extents over several gathers", 512, {{0, 5 * kMiB}, {6 * kMiB, 3 * kMiB + 4096}}, {}, UINT64_MAX, {}},
        {"odd lengths and a hole", 512, {{1536, 3584}, {0, 1000, true}, {kMiB + 512, 4 * kMiB + 1000}}, {}, UINT64_MAX, {}},
        {"a start inside a sector", 512, {{100, 5 * kMiB}, {7 * kMiB + 3, 4097}}, {}, UINT64_MAX, {}},
        {"an unreadable 4,096-byte sector", 4096, {{0, 9 * kMiB}}, {4 * kMiB + 8192}, UINT64_MAX, {}},
        {"less room than the file", 512, {{0, 9 * kMiB}}, {}, 5 * kMiB + 100, {}},
        {"a target that fills up", 512, {{0, 9 * kMiB}}, {}, UINT64_MAX, 4'100'003},
    };
    return cases;
}

TEST(RecoveredFileCopyTest, UnbufferedFilesHoldWhatCachedFilesHold) {
    const fs::path folder = testsupport::freshTempFolder("copy-writing");
    bool unbufferedHad = false;
    for (const CopyCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        BadSectorSource device(RandomDevice(), c.badSectors, c.sectorBytes);
        const std::string whole = Expected(c, device.bytes());
        const Copied cached = CopyInto(folder / (std::string(c.name) + " cached"), platform::FileWriting::Cached, c, device);
        const Copied unbuffered =
            CopyInto(folder / (std::string(c.name) + " unbuffered"), platform::FileWriting::Unbuffered, c, device);
        unbufferedHad = unbufferedHad || unbuffered.unbuffered;
        for (const Copied* copied : {&cached, &unbuffered}) {
            // The reported count must match the file's length, and a copy cut short must still be
            // a correct prefix of the whole.
            EXPECT_EQ(copied->outcome.written, copied->bytes.size());
            EXPECT_TRUE(copied->bytes == whole.substr(0, copied->bytes.size()));
        }
        EXPECT_EQ(unbuffered.outcome.written, cached.outcome.written);
        EXPECT_EQ(unbuffered.outcome.zeroFilled, cached.outcome.zeroFilled);
        EXPECT_EQ(unbuffered.outcome.failure, cached.outcome.failure);
        EXPECT_EQ(unbuffered.outcome.targetFull, cached.outcome.targetFull);
        const bool cut = c.room != UINT64_MAX || c.writeLimit;
        EXPECT_EQ(cached.bytes.size() < whole.size(), cut);
        // Only unreadable bytes count as zero-filled: 4,096 in the case with one bad sector, but 0
        // in the hole case, although its file has 1,000 zeros from the hole.
        EXPECT_EQ(cached.outcome.zeroFilled, c.badSectors.size() * c.sectorBytes);
    }
    fs::remove_all(folder);
    // The skip comes after the clean-up and the comparisons; it marks a run in which both copies
    // of each case went through the cache.
    if (!unbufferedHad) GTEST_SKIP() << "the temporary folder's file system writes only through its cache";
}

}  // namespace
