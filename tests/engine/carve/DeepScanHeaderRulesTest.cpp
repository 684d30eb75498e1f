/*
 * Checks size rules that work from the bytes of a header alone, with no device behind them. A
 * table pairs each rule with a hand-built 512-byte sector and the size it must give, and one loop
 * runs every row. Beside the rows with a good header stand rows with one field wrong or absent,
 * which pin down whether that rule then falls back to a default length or answers 0. A second test
 * hands three of the rules fewer bytes than their length fields need.
 */
#include "DeepScanTestBytes.h"
#include "engine/carve/DeepScanHeaderRules.h"

#include <gtest/gtest.h>

namespace {

using namespace deepscan_test;
using namespace engine;

using Rule = std::uint32_t (*)(platform::Bytes);

struct HeaderCase {
    const char* what;
    // A plain function pointer, so only rules that take nothing but bytes fit the table; a rule
    // that reads on through a device has another signature.
    Rule rule;
    ByteVec sector;
    // The exact result, additions included: a RIFF length of 1000 gives 1008, as the count leaves
    // out the 8 bytes before it. Without the RIFF mark, ani and cdr give 2056, which is 2048 plus
    // the same 8.
    std::uint32_t size;
};

TEST(DeepScanHeaderRules, ReadTheLengthFromTheHeaderOrGiveTheirDefault) {
    const ByteVec riff = Text("RIFF");
    // Goes in at offset 22, behind the placeable header. The length at 28 counts 16-bit words, so
    // 300 gives 22 + 2 * 300 = 622.
    const ByteVec kMetafileHeader = Chunked({Le16(1), Le16(9), Le16(0x300)});
    // Ten bytes, so the format number follows at offset 10 and selects where the size is read: 184
    // for 23, 168 for 14. The ANSI row also puts 99 at 184, to show that a wrong choice would be
    // noticed.
    const ByteVec kPst = Chunked({Text("!BDN"), Le32(0), Text("SM")});
    // The last field, 0x60, is 96, where header section 0 starts; its file size lies 8 bytes in,
    // at 104.
    const ByteVec kChm = Chunked({Text("ITSF"), Le32(3), Le32(0x60)});
    const HeaderCase cases[] = {
        {"ani", GetAniFileSize, Build(512, {{0, riff}, {4, Le32(1000)}}), 1008},
        {"ani without RIFF", GetAniFileSize, Build(512, {{0, Text("RIFX")}, {4, Le32(1000)}}), 2056},
        {"cdr", GetCdrFileSize, Build(512, {{0, riff}, {4, Le32(5000)}}), 5008},
        {"cdr without RIFF", GetCdrFileSize, Build(512, {}), 2056},
        {"cab", GetCabFileSize, Build(512, {{0, Text("MSCF")}, {8, Le32(7000)}, {48, Le32(3)}}), 7003},
        {"cab with reserved bytes", GetCabFileSize, Build(512, {{0, Text("MSCF")}, {4, {1}}, {8, Le32(7000)}}), 2048},
        {"3ds", Get3dsFileSize, Build(512, {{0, Text("MM")}, {2, Le32(4321)}, {6, {2, 0, 0x0A}}}), 4321},
        {"3ds with a wrong version chunk", Get3dsFileSize, Build(512, {{0, Text("MM")}, {2, Le32(4321)}}), 2048},
        {"3ds whose first chunk is no version chunk", Get3dsFileSize,
         Build(512, {{0, Text("MM")}, {2, Le32(4321)}, {6, {0x3D, 0x3D, 0x0A}}}), 0},
        {"wmf in words after the placeable header", GetWmfFileSize,
         Build(512, {{22, kMetafileHeader}, {28, Le32(300)}}), 622},
        {"wmf of no words", GetWmfFileSize, Build(512, {{22, kMetafileHeader}}), 0},
        {"wmf whose metafile header is none", GetWmfFileSize, Build(512, {{28, Le32(300)}}), 0},
        {"emf", GetEmfFileSize, Build(512, {{48, Le32(9999)}}), 9999},
        {"bmp", GetBmpFileSize, Build(512, {{0, Text("BM")}, {2, Le32(6000)}, {26, {1}}}), 6000},
        {"bmp size 0", GetBmpFileSize, Build(512, {{0, Text("BM")}, {26, {1}}}), 0},
        {"bmp without one plane", GetBmpFileSize, Build(512, {{0, Text("BM")}, {2, Le32(6000)}}), 2048},
        {"wav", GetWavFileSize, Build(512, {{4, Le32(36)}}), 44},
        // A full 4 GiB RIFF no longer wraps to nothing: it is clamped.
        {"wav at the 32-bit edge", GetWavFileSize, Build(512, {{4, Le32(0xFFFFFFF8)}}), 0xFFFFFFFF},
        {"avi", GetAviFileSize, Build(512, {{0, riff}, {4, Le32(800)}, {8, Text("AVI LIST")}}), 808},
        {"avi extension chunk", GetAviFileSize, Build(512, {{0, riff}, {4, Le32(800)}, {8, Text("AVIXLIST")}}), 2048},
        {"avi without LIST", GetAviFileSize, Build(512, {{0, riff}, {4, Le32(800)}, {8, Text("AVI JUNK")}}), 2048},
        {"pst, Unicode", GetPstFileSize, Build(512, {{0, kPst}, {10, Le16(23)}, {184, Le32(271360)}}), 271360},
        {"pst, ANSI", GetPstFileSize, Build(512, {{0, kPst}, {10, Le16(14)}, {168, Le32(271360)}, {184, Le32(99)}}),
         271360},
        {"pst without its client", GetPstFileSize, Build(512, {{0, Text("!BDN")}, {184, Le32(271360)}}), 0},
        {"pst of an unknown format", GetPstFileSize, Build(512, {{0, kPst}, {10, Le16(20)}, {184, Le32(271360)}}), 0},
        {"chm", GetChmFileSize, Build(512, {{0, kChm}, {96, Le32(0x1FE)}, {104, Le32(54321)}}), 54321},
        {"chm without header section 0", GetChmFileSize,
         Build(512, {{0, {'I', 'T', 'S', 'F', 3}}, {8, Le32(0x60)}, {104, Le32(54321)}}), 0},
        {"tif with its directory at 8", GetTifFileSize, Build(512, {{0, Text("II*")}, {4, Le32(8)}}), 386},
        {"tif big-endian", GetTifFileSize, Build(512, {{0, Text("MM*")}, {4, Le32(8)}}), 2048},
        {"maya", GetMayaFileSize, Build(512, {{0, Text("FOR4")}, {4, Be32(1000)}, {8, Text("MayaFOR4")}}), 1008},
        {"maya without its form", GetMayaFileSize, Build(512, {{0, Text("FOR4")}, {4, Be32(1000)}}), 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.rule(c.sector), c.size);
    }
}

TEST(DeepScanHeaderRules, ShortInputReadsNothingOutside) {
    // Four bytes match the RIFF mark but end before the length at offset 4, so even ani must give
    // 0 here, not its default.
    const ByteVec tiny = Text("RIFF");
    EXPECT_EQ(GetWavFileSize(tiny), 0u);
    EXPECT_EQ(GetPstFileSize(tiny), 0u);
    EXPECT_EQ(GetAniFileSize(tiny), 0u);
}

}  // namespace
