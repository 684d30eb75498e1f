// Size rules whose signature is short enough to start sectors of other data
// by chance: a real file's header gives its length, and the same signature
// followed by bytes that are not that type's structure gives no file.
#include "DeepScanTestBytes.h"
#include "engine/carve/DeepScanArchiveRules.h"
#include "engine/carve/DeepScanHelpRule.h"
#include "engine/carve/DeepScanMediaRules.h"

#include <gtest/gtest.h>

namespace {

using namespace deepscan_test;
using namespace engine;

struct Case {
    const char* what;
    ByteVec file;
    ByteVec tail;  // what follows the file on the device
    std::uint32_t size;
};

void ExpectSizes(WalkRule rule, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Walk(rule, c.file, c.tail), c.size);
    }
}

// ---- swf ----

// Bit fields most significant bit first, as the frame size packs them.
ByteVec FrameSize(unsigned bits, std::initializer_list<std::int32_t> edges) {
    std::vector<bool> stream;
    for (int i = 4; i >= 0; --i) stream.push_back((bits >> i) & 1);
    for (std::int32_t edge : edges)
        for (int i = static_cast<int>(bits) - 1; i >= 0; --i) stream.push_back((edge >> i) & 1);
    ByteVec out((stream.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < stream.size(); ++i)
        if (stream[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return out;
}

ByteVec SwfTag(std::uint16_t code, std::size_t bodyBytes) {
    if (bodyBytes < 0x3F)
        return Chunked({Le16(static_cast<std::uint16_t>(code << 6 | bodyBytes)), Noise(bodyBytes, 7)});
    return Chunked({Le16(static_cast<std::uint16_t>(code << 6 | 0x3F)), Le32(static_cast<std::uint32_t>(bodyBytes)),
                    Noise(bodyBytes, 8)});
}

// A movie of 550 x 400 pixels at 12 frames a second: its frame header, then
// its tags (background colour, a long definition, two frames) and the End tag.
ByteVec MovieBody(std::uint16_t frames = 2, unsigned bits = 15,
                  std::initializer_list<std::int32_t> edges = {0, 11000, 0, 8000}) {
    return Chunked({FrameSize(bits, edges),
                    {0x00, 0x0C},
                    Le16(frames),
                    SwfTag(9, 3),
                    SwfTag(2, 300),
                    SwfTag(1, 0),
                    SwfTag(1, 0),
                    SwfTag(0, 0)});
}

ByteVec Swf(std::string_view signature, std::uint8_t version, const ByteVec& body, std::uint32_t length) {
    return Chunked({Text(signature), {version}, Le32(length), body});
}
ByteVec Fws(const ByteVec& body, std::uint8_t version = 10) {
    return Swf("FWS", version, body, static_cast<std::uint32_t>(8 + body.size()));
}

// A zlib stream of stored blocks: the one kind a test can write by hand.
ByteVec StoredZlib(const ByteVec& data) {
    ByteVec out{0x78, 0x01, 0x01};
    Append(out, Le16(static_cast<std::uint16_t>(data.size())));
    Append(out, Le16(static_cast<std::uint16_t>(~data.size())));
    Append(out, data);
    Append(out, {0, 0, 0, 0});  // the check sum, which the rule does not read
    return out;
}
ByteVec Cws(const ByteVec& body, std::uint32_t length, std::uint8_t version = 10) {
    return Swf("CWS", version, StoredZlib(body), length);
}

TEST(DeepScanChanceHeaders, SwfTakesItsLengthOnlyFromAMovieThatHoldsUp) {
    const ByteVec body = MovieBody();
    const auto length = static_cast<std::uint32_t>(8 + body.size());
    const ByteVec noise = Noise(8192, 1);
    ByteVec cut = Fws(body);
    cut.resize(cut.size() - 20);
    ByteVec padded = Fws(body);
    padded[4] += 10;  // the length claims ten bytes after the End tag
    ExpectSizes(GetSwfFileSize,
                {
                    {"uncompressed", Fws(body), noise, length},
                    {"compressed: the length uncompressed", Cws(body, length), noise, length},
                    {"version 0", Fws(body, 0), noise, 0},
                    {"compressed before version 6", Cws(body, length, 5), noise, 0},
                    {"chance FWS", Chunked({Text("FWS"), {10}, Le32(5000)}), noise, 0},
                    {"chance CWS", Chunked({Text("CWS"), {10}, Le32(5000)}), noise, 0},
                    {"CWS and a zlib header, then chance bytes", Chunked({Text("CWS"), {10}, Le32(5000), {0x78, 0x9C}}),
                     noise, 0},
                    {"frame size turned inside out", Fws(MovieBody(2, 15, {11000, 0, 0, 8000})), noise, 0},
                    {"frame wider than any stage", Fws(MovieBody(2, 23, {0, 2000000, 0, 8000})), noise, 0},
                    {"more frames than the file holds", Fws(MovieBody(400)), noise, 0},
                    {"End tag before the length", padded, noise, 0},
                    {"cut short by the device's end", cut, {}, 0},
                    {"compressed, its length uncompressed past the device's end: what the device holds",
                     Cws(body, 3000000000u), noise, static_cast<std::uint32_t>(Cws(body, 0).size() + noise.size())},
                });
}

// ---- hlp ----

ByteVec HelpFile(std::uint32_t directory, std::uint32_t firstFree, std::uint32_t size, std::uint16_t treeMagic) {
    ByteVec file = Build(size, {{0, {'?', '_', 3, 0}}, {4, Le32(directory)}, {8, Le32(firstFree)}, {12, Le32(size)}});
    if (directory + 11 <= size) {
        const ByteVec fileHeader = Chunked({Le32(1024), Le32(200), {4}, Le16(treeMagic)});
        std::copy(fileHeader.begin(), fileHeader.end(), file.begin() + directory);
    }
    return file;
}

TEST(DeepScanChanceHeaders, HlpTakesItsSizeOnlyFromAHeaderThatHoldsUp) {
    const ByteVec noise = Noise(4096, 2);
    ByteVec cut = HelpFile(16, 0xFFFFFFFF, 9000, 0x293B);
    cut.resize(5000);
    ExpectSizes(GetHlpFileSize, {
                                    {"help file", HelpFile(16, 0xFFFFFFFF, 1500, 0x293B), noise, 1500},
                                    {"with a free block", HelpFile(600, 300, 1500, 0x293B), noise, 1500},
                                    {"chance header", Chunked({{'?', '_', 3, 0}, Noise(508, 3)}), noise, 0},
                                    {"no directory tree", HelpFile(16, 0xFFFFFFFF, 1500, 0x1234), noise, 0},
                                    {"directory past the size", HelpFile(1490, 0xFFFFFFFF, 1500, 0x293B), noise, 0},
                                    {"free block past the size", HelpFile(16, 9000, 1500, 0x293B), noise, 0},
                                    {"longer than the device", cut, {}, 0},
                                });
}

// ---- zip ----

ByteVec LocalHeader(std::uint16_t flags, std::uint16_t method, std::uint32_t dataBytes) {
    return Build(30,
                 {{0, {'P', 'K', 3, 4}}, {4, Le16(20)}, {6, Le16(flags)}, {8, Le16(method)}, {18, Le32(dataBytes)}});
}
const ByteVec kCentralHeader = Chunked({Build(46, {{0, {'P', 'K', 1, 2}}, {28, Le16(5)}}), Text("a.txt")});
const ByteVec kEndRecord = Build(22, {{0, {'P', 'K', 5, 6}}});

TEST(DeepScanChanceHeaders, ZipTakesAFirstEntryOnlyWhenAnotherRecordFollowsIt) {
    const ByteVec noise = Noise(8192, 4);
    const ByteVec data = Noise(100, 5);
    const ByteVec descriptor = Chunked({Le32(0x12345678), Le32(100), Le32(100)});
    ExpectSizes(
        GetZipFileSize,
        {
            {"one entry", Chunked({LocalHeader(0, 8, 100), data, kCentralHeader, kEndRecord}), noise, 203},
            {"its sizes also in a descriptor without signature",
             Chunked({LocalHeader(8, 8, 100), data, descriptor, kCentralHeader, kEndRecord}), noise, 215},
            {"its sizes only in a descriptor with signature",
             Chunked({LocalHeader(8, 8, 0), data, {'P', 'K', 7, 8}, descriptor, kCentralHeader, kEndRecord}), noise,
             219},
            {"its sizes only in a descriptor without signature",
             Chunked({LocalHeader(8, 8, 0), data, descriptor, kCentralHeader, kEndRecord}), noise, 215},
            {"a descriptor that counts other bytes",
             Chunked({LocalHeader(8, 8, 0), data, {'P', 'K', 7, 8}, Le32(0), Le32(99), Le32(100), kCentralHeader}),
             noise, 0},
            {"chance header", Chunked({{'P', 'K', 3, 4}, Noise(508, 6)}), noise, 0},
            {"no record after the data", Chunked({LocalHeader(0, 8, 100), data}), noise, 0},
            {"unknown method", Chunked({LocalHeader(0, 50, 100), data, kCentralHeader, kEndRecord}), noise, 0},
            {"unused flag bits", Chunked({LocalHeader(0x0400, 8, 100), data, kCentralHeader, kEndRecord}), noise, 0},
            {"the device ends after the entry", Chunked({LocalHeader(0, 8, 100), data}), {}, 130},
        });
}

// ---- flv and the mp3 Info header ----

TEST(DeepScanChanceHeaders, FlvWantsAudioOrVideoFlagsAndAnEmptyFirstSizeField) {
    const ByteVec tag = Build(15 + 100, {{4, {9}}, {7, {100}}});
    const ByteVec header = Build(9, {{0, {'F', 'L', 'V', 1, 5, 0}}, {5, Be32(9)}});
    ByteVec otherFlags = header;
    otherFlags[4] = 0x85;
    ByteVec sizeField = tag;
    sizeField[3] = 1;
    ExpectSizes(GetFlvFileSize, {
                                    {"flv", Chunked({header, tag}), Build(4, {}), 9 + 115 + 4},
                                    {"flags beyond audio and video", Chunked({otherFlags, tag}), {}, 0},
                                    {"a first size field that is not 0", Chunked({header, sizeField}), {}, 0},
                                });
}

// A frame sync and "Info" met by chance in other data: the count of bytes it
// seems to hold is not taken, and a lone frame is no song.
TEST(DeepScanChanceHeaders, Mp3TakesAnInfoCountOnlyWhenAFrameFollowsIt) {
    ByteVec frame(417, 0x55);
    std::copy_n(ByteVec{0xFF, 0xFB, 0x90, 0x00}.begin(), 4, frame.begin());
    const ByteVec counts = Chunked({Text("Info"), Be32(2), Be32(3000000000u)});
    std::copy(counts.begin(), counts.end(), frame.begin() + 36);
    EXPECT_EQ(Walk(GetMp3FileSize, frame, Noise(8192, 9)), 0u);
}

// ---- mp3 side information ----

// Writes `value` into `count` bits of the frame's side information (which
// follows its 4-byte header) from bit `at`, most significant bit first.
void SetSideBits(ByteVec& frame, std::size_t at, unsigned count, std::uint32_t value) {
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t bit = 32 + at + i;
        const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        if ((value >> (count - 1 - i)) & 1) frame[bit / 8] |= mask;
        else frame[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

// Frames of 417 bytes (128 kbit/s, 44.1 kHz, stereo: 381 bytes after the side
// information). Main data begins main_data_begin bytes before a frame's own
// bytes (bit 0, 9 bits) and runs for part2_3_length bits (granule 0 of the
// first channel from bit 20, its big_values from bit 32).
ByteVec SideFrame(std::uint32_t begin, std::uint32_t bits, std::uint32_t bigValues = 0) {
    ByteVec frame = SilentMp3Frame(0x90, 417);
    SetSideBits(frame, 0, 9, begin);
    SetSideBits(frame, 20, 12, bits);
    SetSideBits(frame, 32, 9, bigValues);
    return frame;
}

TEST(DeepScanChanceHeaders, Mp3FramesBeginASongOnlyWhereTheirMainDataFits) {
    const ByteVec silent = SideFrame(0, 0);
    const ByteVec full = SideFrame(0, 8 * 381);
    const ByteVec tag = Build(128, {{0, Text("TAG")}});
    ExpectSizes(GetMp3FileSize, {
        {"main data to the last byte of each frame", Chunked({full, full, full, full, tag}), {}, 4 * 417 + 128},
        {"a bit more than the frame holds", Chunked({SideFrame(0, 8 * 381 + 1), full, full, full}), {}, 0},
        {"main data from the bytes the frame before left",
         Chunked({SideFrame(0, 8 * 300), SideFrame(81, 8 * 381), SideFrame(81, 0), silent}), {}, 4 * 417},
        {"main data over the frame before's own",
         Chunked({SideFrame(0, 8 * 300), SideFrame(82, 8 * 381), SideFrame(82, 0), silent}), {}, 0},
        {"288 big values", Chunked({SideFrame(0, 0, 288), silent, silent, silent}), {}, 4 * 417},
        {"289 big values", Chunked({SideFrame(0, 0, 289), silent, silent, silent}), {}, 0},
    });
}

// A flat colour of a 24-bit picture repeats its three pixel bytes: with blue
// FF and green FB or FA, every third byte begins an mp3 frame header, and
// where the header gives a frame a multiple of three bytes long, the frames
// chain and agree for as long as the colour lasts. None of it is a song,
// whatever the red byte.
TEST(DeepScanChanceHeaders, Mp3FindsNoSongInAFlatColour) {
    for (const std::uint8_t green : {0xFB, 0xFA}) {
        for (unsigned red = 0; red < 256; ++red) {
            ByteVec pixels(3 * 2400, 0xFF);  // four of the longest frames
            for (std::size_t i = 0; i < pixels.size(); i += 3) {
                pixels[i + 1] = green;
                pixels[i + 2] = static_cast<std::uint8_t>(red);
            }
            EXPECT_EQ(Walk(GetMp3FileSize, pixels), 0u) << "green " << int{green} << ", red " << red;
        }
    }
}

}  // namespace
