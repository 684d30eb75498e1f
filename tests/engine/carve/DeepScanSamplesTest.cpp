// Every sample file made by tests/fixtures/deepscan_samples.py, placed on a
// device between other data: identified from its first sector, and measured by
// its size rule, whether zeros or random bytes follow it, and also when its
// first sector is the last of a chunk; what the scan passes over of it lies
// inside it.
#include "engine/carve/DeepScanSignature.h"
#include "engine/carve/DeepScanSizeRules.h"
#include "tests/support/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ByteVec = std::vector<std::uint8_t>;

struct Sample {
    std::string file;
    int type = 0;
    std::string expect;  // "exact", "atleast" or a byte count
};

std::string SampleDir() {
    const char* data = std::getenv("VELMARIS_TEST_DATA");
    return std::string(data ? data : "") + "/deepscan/";
}

std::vector<Sample> LoadManifest() {
    std::ifstream in(SampleDir() + "manifest.txt");
    std::vector<Sample> samples;
    for (Sample s; in >> s.file >> s.type >> s.expect;) samples.push_back(s);
    return samples;
}

ByteVec ReadFile(const std::string& path) { return testsupport::fileBytes<ByteVec>(path); }

ByteVec Filler(std::size_t size, bool random, unsigned seed) {
    ByteVec out(size, 0);
    if (!random) return out;
    std::mt19937 gen(seed);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

// Reads as a raw disk does: whole sectors at sector offsets, or nothing.
class SectorDevice final : public engine::DeepScanByteSource {
public:
    explicit SectorDevice(platform::Bytes bytes) : memory_(bytes) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset % 512 != 0 || out.size() % 512 != 0) return 0;
        return memory_.ReadAt(offset, out);
    }

private:
    engine::MemoryByteSource memory_;
};

// Files whose walked structure holds to their last byte, as their writers
// left them: an end marker, a last record that its own contents fill, a last
// packet where the count puts it, chains of sectors that their directory's
// streams reach. The scan passes over all of each.
const std::set<std::string> kHeldToTheEnd = {
    "mp4_msnv.mp4", "video_3gp4.3gp", "png_plain.png", "jpg_progressive.jpg", "gif_animated.gif",     "audio_wma.wma",
    "flv_av.flv",   "archive.rar",    "installer.msi", "suite.xls",           "sheet_table_last.xls", "suite_long.doc",
};

class DeepScanSamples : public testing::TestWithParam<bool> {};

TEST_P(DeepScanSamples, EachIsIdentifiedAndMeasuredFromItsFirstSector) {
    const bool randomAround = GetParam();
    const auto samples = LoadManifest();
    ASSERT_GE(samples.size(), 40u) << "no manifest in " << SampleDir();
    unsigned seed = 1;
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.file);
        const ByteVec file = ReadFile(SampleDir() + sample.file);
        ASSERT_FALSE(file.empty());
        // Three sectors before the file, 64 KiB after it.
        ByteVec device = Filler(3 * 512, randomAround, ++seed);
        const std::uint64_t offset = device.size();
        device.insert(device.end(), file.begin(), file.end());
        const ByteVec after = Filler(65536, randomAround, ++seed);
        device.insert(device.end(), after.begin(), after.end());

        SectorDevice source(device);
        const platform::Bytes sector = platform::Bytes(device).subspan(offset);
        const int type = engine::IdentifySignature(sector, source, offset);
        // As the last sector of a chunk: whatever else it needs comes from the device.
        EXPECT_EQ(engine::IdentifySignature(sector.first(512), source, offset), type);
        // A zip's entries may name the office document it is.
        const engine::DeepScanFind find = engine::MeasureDeepScanFind(type, sector.first(512), source, offset);
        EXPECT_EQ(find.type, sample.type);
        const std::uint32_t size = find.size;
        EXPECT_LE(find.ownBytes, size);
        if (kHeldToTheEnd.count(sample.file)) {
            EXPECT_EQ(find.ownBytes, size) << "not the file's own to its end";
        }
        if (sample.expect == "exact") {
            EXPECT_EQ(size, file.size());
        } else if (sample.expect == "atleast") {
            EXPECT_GE(size, file.size());
            EXPECT_LE(size, file.size() + 4096);
        } else {
            EXPECT_EQ(size, std::stoul(sample.expect));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FollowedBy, DeepScanSamples, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RandomBytes" : "Zeros"; });

}  // namespace
