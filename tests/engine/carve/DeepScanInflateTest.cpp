// The first bytes of zlib streams: those of every block type, and nothing
// for bytes that are no stream. And where raw deflate streams end on a
// device.
#include "DeepScanTestBytes.h"
#include "engine/carve/DeepScanInflate.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace deepscan_test;
using engine::DeflateStreamEnd;
using engine::InflatePrefix;

ByteVec Hex(std::string_view hex) {
    ByteVec out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// zlib.compress(b"hello hello hello", 9): one block of the fixed code.
const ByteVec kFixed = Hex("78dacb48cdc9c957c84090003a2e067d");
// zlib.compress(b"hello", 0): one stored block.
const ByteVec kStored = Hex("7801010500faff68656c6c6f062c0215");
// The first 82 bytes of zlib.compress(...) of 400 words, level 9: a block
// of its own codes, which those bytes hold, and the 64 bytes it begins with.
const ByteVec kDynamic = Hex(
    "78da7555d16ec3200cfc95fc1a51d15a3559232d7be1eb4738b0ef7026459462fb6cecb379a7e3484b3e7e5edbe77bd97f9792cf74fdd66f"
    "4bfbfa48cbeb534fd2763cd3723e2fe9236f75ed5208bed2bea7");
const std::string_view kDynamicStart = "kappa epsilon mu zeta mu mu lambda iota alpha theta delta lambda";

std::optional<std::string> Inflated(const ByteVec& stream, std::size_t wanted) {
    auto out = InflatePrefix(stream, wanted);
    if (!out) return std::nullopt;
    return std::string(out->begin(), out->end());
}

TEST(DeepScanInflate, GivesTheFirstBytesOfEveryBlockType) {
    EXPECT_EQ(Inflated(kFixed, 64), "hello hello hello");
    EXPECT_EQ(Inflated(kFixed, 8), "hello he");
    EXPECT_EQ(Inflated(kStored, 3), "hel");
    EXPECT_EQ(Inflated(kDynamic, kDynamicStart.size()), kDynamicStart);
}

TEST(DeepScanInflate, GivesNothingForBytesThatAreNoStream) {
    ByteVec wrongCheck = kFixed;
    wrongCheck[1] = 0xDB;
    ByteVec badComplement = kStored;
    badComplement[5] = 0xFE;
    ByteVec cut = kDynamic;
    cut.resize(40);
    const struct {
        const char* what;
        ByteVec stream;
    } cases[] = {
        {"wrong check value", wrongCheck},
        {"preset dictionary", Hex("78bb0000")},
        {"window above 32 KiB", Hex("881c0000")},
        {"not deflate", Hex("79180000")},
        {"reserved block type", Hex("780107")},
        {"stored length and complement disagree", badComplement},
        {"a distance before the first byte", Hex("78010302")},
        {"input cut short", cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Inflated(c.stream, 32), std::nullopt);
    }
}

// A raw deflate stream of one block of its own codes (668 bytes of words,
// level 9).
const ByteVec kRawDynamic =
    Hex("7552d10ec32008fc157e0d53b336d5d564f6a55f3fe54430d9920609077727f6e4529862f91ce97a53bee98995fbd9bec4396c4cc7d52a"
        "9ccace54f78e6e31b53850002fce99297454087c63cf8443e053048160b62959a33a0161af386aa46040840eea88e044042da2ef5191c7"
        "4c8ac171a571f8b99f1e212224f18f826d442bde3d08900f517d81e06716025c59fb2087da44fc2656b33a16e7f6e5e2e6b2aede403967"
        "fd03601fc15688de673eb765ab75f71b4c3b8b496dfa02");

// The stream's bytes between a zlib stream's two-byte header and its check sum.
ByteVec Raw(const ByteVec& zlib) { return ByteVec(zlib.begin() + 2, zlib.end() - 4); }

const ByteVec kLongStored = StoredDeflate(Noise(60000, 4));

TEST(DeepScanInflate, FindsWhereARawStreamEndsOnTheDevice) {
    const struct {
        const char* what;
        ByteVec stream;
        std::size_t tail;  // bytes of noise after it on the device
        std::uint64_t limit;
        std::optional<std::uint64_t> end;
    } cases[] = {
        {"fixed code", Raw(kFixed), 4096, 1000, Raw(kFixed).size()},
        {"stored", Raw(kStored), 20, 1000, Raw(kStored).size()},
        {"own codes, noise after it", kRawDynamic, 4096, 1000, kRawDynamic.size()},
        {"own codes, the device ends with it", kRawDynamic, 0, 1000, kRawDynamic.size()},
        {"cut short by the device's end", ByteVec(kRawDynamic.begin(), kRawDynamic.begin() + 150), 0, 1000, {}},
        {"past the limit", kRawDynamic, 4096, 100, {}},
        // A block longer than the reader's first read is passed over, not decoded.
        {"a long stored block", kLongStored, 4096, 100000, kLongStored.size()},
        {"a long stored block cut short by the device's end",
         ByteVec(kLongStored.begin(), kLongStored.begin() + 30000),
         0,
         100000,
         {}},
        {"a long stored block past the limit", kLongStored, 4096, 30000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ByteVec device = Chunked({c.stream, Noise(c.tail, 3)});
        engine::MemoryByteSource source(device);
        engine::DeepScanReader reader(source, 0);
        EXPECT_EQ(DeflateStreamEnd(reader, 0, c.limit), c.end);
    }
}

}  // namespace
