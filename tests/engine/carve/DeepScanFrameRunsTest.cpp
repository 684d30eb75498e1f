// The mp3 frame walk remembers the runs of frames it has followed: a later
// start on a walked run is answered without reading it again, and gives what
// a walk over a fresh device gives.
#include "DeepScanTestBytes.h"
#include "engine/carve/DeepScanMediaRules.h"

#include <gtest/gtest.h>

namespace {

using namespace deepscan_test;
using engine::GetMp3FileSize;

// Reads as a raw disk does and counts the bytes it delivered.
class CountingDevice final : public engine::DeepScanByteSource {
public:
    explicit CountingDevice(const ByteVec& bytes) : memory_(bytes) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset % 512 != 0 || out.size() % 512 != 0) return 0;
        const std::size_t got = memory_.ReadAt(offset, out);
        bytesRead += got;
        return got;
    }
    std::uint64_t KnownSize() const override { return memory_.KnownSize(); }
    std::uint64_t bytesRead = 0;

private:
    engine::MemoryByteSource memory_;
};

// MPEG-1 Layer III at 48 kHz without padding: 128 kbit/s frames are 384
// bytes (one in four starts a sector), 320 kbit/s frames 960 (one in sixteen).
constexpr std::uint8_t k128 = 0x94, k320 = 0xE4;

ByteVec Song(std::size_t frames, std::uint8_t rate) {
    const std::size_t bytes = rate == k128 ? 384 : 960;
    ByteVec song;
    song.reserve(frames * bytes + 128 + 4096);
    for (std::size_t k = 0; k < frames; ++k) Append(song, SilentMp3Frame(rate, bytes));
    Append(song, Build(128, {{0, Text("TAG")}}));
    song.resize(song.size() + 4096, 0);
    return song;
}

std::uint32_t OnFreshDevice(const ByteVec& bytes, std::uint64_t offset) {
    CountingDevice device(bytes);
    return GetMp3FileSize(device, offset);
}

TEST(DeepScanFrameRuns, StartsOnAWalkedRunAreAnsweredWithoutReadingIt) {
    const ByteVec song = Song(400, k128);
    const std::uint32_t whole = 400 * 384 + 128;
    CountingDevice device(song);
    ASSERT_EQ(GetMp3FileSize(device, 0), whole);
    ASSERT_GE(device.bytesRead, 400 * 384u);
    for (std::uint64_t start = 1536; start < 400 * 384; start += 1536) {
        const std::uint64_t before = device.bytesRead;
        EXPECT_EQ(GetMp3FileSize(device, start), whole - start) << start;
        EXPECT_LE(device.bytesRead - before, 1024u) << start;
    }
}

TEST(DeepScanFrameRuns, ASyncInsideAFrameIsNotOnTheRunAndWalks) {
    ByteVec song = Song(400, k128);
    // Sector 1 starts inside frame 1 (384 to 768): a header there leads off
    // the chain, to the plain data at 896, and a lone frame is no song.
    const ByteVec header = {0xFF, 0xFB, k128, 0x00};
    std::copy(header.begin(), header.end(), song.begin() + 512);
    CountingDevice device(song);
    ASSERT_EQ(GetMp3FileSize(device, 0), 400 * 384 + 128u);
    EXPECT_EQ(GetMp3FileSize(device, 512), 0u);
    EXPECT_EQ(OnFreshDevice(song, 512), 0u);
    EXPECT_EQ(GetMp3FileSize(device, 1536), 400 * 384 + 128 - 1536u);
}

// A song longer than the walk's limit: the first walk stops on the limit, and
// a later start goes on from there under its own limit, as a fresh walk does.
TEST(DeepScanFrameRuns, ARunCutByTheLimitGoesOnForALaterStart) {
    constexpr std::size_t kFrames = 64000;  // 61,440,000 bytes
    const ByteVec song = Song(kFrames, k320);
    CountingDevice device(song);
    EXPECT_EQ(GetMp3FileSize(device, 0), 62501 * 960u);
    for (const std::uint64_t start : {std::uint64_t{15360}, std::uint64_t{153600}, kFrames * 960 - 2 * 15360}) {
        const std::uint32_t fresh = OnFreshDevice(song, start);
        EXPECT_EQ(GetMp3FileSize(device, start), fresh) << start;
        EXPECT_EQ(fresh, std::min<std::uint64_t>(62501 * 960, kFrames * 960 + 128 - start)) << start;
    }
}

}  // namespace
