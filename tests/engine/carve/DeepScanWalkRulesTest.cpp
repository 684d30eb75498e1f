#include "DeepScanTestBytes.h"
#include "engine/carve/DeepScanArchiveRules.h"
#include "engine/carve/DeepScanCompoundRules.h"
#include "engine/carve/DeepScanMediaRules.h"
#include "engine/carve/DeepScanPictureRules.h"
#include "engine/carve/DeepScanTypes.h"
#include "platform/part/Crc32.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace deepscan_test;
using namespace engine;

ByteVec Atom(std::string_view name, std::size_t size) {
    return Build(size, {{0, Be32(static_cast<std::uint32_t>(size))}, {4, Text(name)}});
}

const ByteVec kPngMagic{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// ---- media ----

TEST(DeepScanMediaRules, Mp4WalksTopLevelAtomsToTheFirstUnknownName) {
    const ByteVec ftyp = Build(24, {{0, Be32(24)}, {4, Text("ftypMSNV")}});
    const ByteVec file = Chunked({ftyp, Atom("moov", 300), Atom("mdat", 5000)});
    EXPECT_EQ(Walk(GetMp4FileSize, file), file.size());
    const ByteVec isom = Chunked({Build(24, {{0, Be32(24)}, {4, Text("ftypisom")}}), Atom("mdat", 5000)});
    EXPECT_EQ(Walk(GetMp4FileSize, isom), 409600u);
}

TEST(DeepScanMediaRules, AtomWalkTakesExtendedSizes) {
    ByteVec mdat = Build(16, {{0, Be32(1)}, {4, Text("mdat")}, {8, {0, 0, 0, 0}}, {12, Be32(20000)}});
    mdat.resize(20000, 0x11);
    const ByteVec file = Chunked({Build(24, {{0, Be32(24)}, {4, Text("ftyp3gp4")}}), mdat});
    EXPECT_EQ(Walk(Get3gp4FileSize, file), file.size());
}

// A 64-bit size that would carry the walk past 2^64, back to its first atom,
// ends it.
TEST(DeepScanMediaRules, AtomWalkEndsAtASizeThatWraps) {
    const ByteVec ftyp = Build(24, {{0, Be32(24)}, {4, Text("ftyp3gp4")}});
    const ByteVec wraps = Build(16, {{0, Be32(1)}, {4, Text("mdat")}, {8, Be32(0xFFFFFFFF)}, {12, Be32(0xFFFFFFE8)}});
    EXPECT_EQ(Walk(Get3gp4FileSize, Chunked({ftyp, wraps})), 24u);
}

TEST(DeepScanMediaRules, MidCountsTrackChunks) {
    ByteVec file = Build(14, {{0, Text("MThd")}, {7, {6}}});
    Append(file, Build(108, {{0, Text("MTrk")}, {4, Be32(100)}}));
    Append(file, Build(208, {{0, Text("MTrk")}, {4, Be32(200)}}));
    Append(file, Text("other data"));
    EXPECT_EQ(Walk(GetMidFileSize, file), 330u);
}

ByteVec AsfObject(std::uint8_t tag, std::uint64_t size) {
    return Build(static_cast<std::size_t>(size), {{0, {tag}}, {16, Le64(size)}});
}

TEST(DeepScanMediaRules, AsfTakesTheFilePropertiesObjectsSize) {
    const ByteVec fileProps{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    const ByteVec head = Build(30, {{0, {0x30, 0x26, 0xB2, 0x75}}});
    ByteVec props = Build(104, {{0, fileProps}, {16, Le64(104)}, {40, Le64(123456)}});
    EXPECT_EQ(Walk(GetWmaFileSize, Chunked({head, AsfObject(1, 50), AsfObject(2, 70), props})), 123456u);
    EXPECT_EQ(Walk(GetWmvFileSize, Chunked({head, AsfObject(1, 50), AsfObject(2, 70)})), 2000000u);
    // An object that claims no size must not hold the walk in place.
    EXPECT_EQ(Walk(GetWmaFileSize, Chunked({head, AsfObject(1, 50), Build(40, {})})), 2000000u);
}

ByteVec FlvTag(std::uint8_t kind, std::uint32_t dataBytes, std::uint8_t stream = 0) {
    // Previous tag size, then the 11-byte tag head and its data.
    ByteVec tag =
        Build(15 + dataBytes, {{4, {kind}},
                               {5,
                                {static_cast<std::uint8_t>(dataBytes >> 16), static_cast<std::uint8_t>(dataBytes >> 8),
                                 static_cast<std::uint8_t>(dataBytes)}},
                               {14, {stream}}});
    return tag;
}

TEST(DeepScanMediaRules, FlvWalksTagsToTheLastSizeField) {
    const ByteVec header = Build(9, {{0, {'F', 'L', 'V', 1, 5, 0}}, {5, Be32(9)}});
    const ByteVec file = Chunked({header, FlvTag(18, 300), FlvTag(9, 1000), FlvTag(8, 200), Build(4, {})});
    EXPECT_EQ(Walk(GetFlvFileSize, file), file.size());
    const ByteVec noHeaderLength = Build(9, {{0, {'F', 'L', 'V', 1, 5, 0}}});
    EXPECT_EQ(Walk(GetFlvFileSize, Chunked({noHeaderLength, FlvTag(9, 100)})), 0u);
    EXPECT_EQ(Walk(GetFlvFileSize, Chunked({header, FlvTag(9, 100, 1)})), 13u);
}

// An MPEG-1 Layer III frame whose third header byte is `b2` (bit rate,
// sample rate, padding); 0x90 is 128 kbit/s at 44.1 kHz: 417 bytes.
ByteVec Mp3Frame(std::uint8_t b2 = 0x90) {
    static constexpr std::uint32_t kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr std::uint32_t kRates[] = {44100, 48000, 32000, 0};
    const std::uint32_t kbps = kKbps[b2 >> 4], rate = kRates[(b2 >> 2) & 3];
    return SilentMp3Frame(b2, kbps && rate ? 144 * 1000 * kbps / rate + ((b2 >> 1) & 1) : 417);
}

// A song without a tag is four frames or more of one version and sample rate,
// each where the one before it ends; anything less is a sync pattern in
// other data (sample or pixel bytes hold thousands a gigabyte).
TEST(DeepScanMediaRules, Mp3CountsFramesThatAgreeAndOneTrailingTag) {
    const ByteVec tag = Build(128, {{0, Text("TAG")}});
    const ByteVec f = Mp3Frame(), padded = Mp3Frame(0x92), vbr = Mp3Frame(0xA0);  // 160 kbit/s: 522 bytes
    const ByteVec at48k = Mp3Frame(0x94);                                         // 384 bytes
    const ByteVec id3 = Build(10 + 20, {{0, Text("ID3")}, {3, {4}}, {9, {20}}});
    const struct {
        const char* what;
        ByteVec file;
        std::uint32_t size;
    } cases[] = {
        {"four frames and a tag", Chunked({f, f, f, f, tag}), 4 * 417 + 128},
        {"a padded frame, another bit rate", Chunked({f, padded, vbr, f}), 417 + 418 + 522 + 417},
        {"three frames", Chunked({f, f, f, tag}), 0},
        {"a lone frame", f, 0},
        {"a header that gives no length", Mp3Frame(0xF0), 0},
        {"the fourth of another sample rate", Chunked({f, f, f, at48k, at48k}), 0},
        {"a song ends where the rate changes", Chunked({f, f, f, f, at48k, at48k, at48k, at48k}), 4 * 417},
        {"a tag starts a song by itself", Chunked({id3, f}), 30 + 417},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Walk(GetMp3FileSize, c.file), c.size);
    }
}

TEST(DeepScanMediaRules, Mp3SkipsAnId3TagAndTrustsTheXingByteCount) {
    ByteVec id3 = Build(10 + 300, {{0, Text("ID3")}, {3, {4}}, {8, {2, 44}}});  // synchsafe 2 * 128 + 44
    ByteVec xing = Mp3Frame();
    const ByteVec counts = Chunked({Text("Info"), Be32(3), Be32(4), Be32(4 * 417)});
    std::copy(counts.begin(), counts.end(), xing.begin() + 36);
    const ByteVec tag = Build(128, {{0, Text("TAG")}});
    const ByteVec file = Chunked({id3, xing, Mp3Frame(), Mp3Frame(), Mp3Frame(), tag});
    EXPECT_EQ(Walk(GetMp3FileSize, file), file.size());
}

TEST(DeepScanMediaRules, MovAddsTheTwoAtomsAfterTheSkipAtom) {
    ByteVec file = Build(440, {{0, {0, 0, 1, 0xB8}}, {4, Text("skip")}});
    Append(file, Atom("moov", 600));
    Append(file, Atom("mdat", 900));
    EXPECT_EQ(Walk(GetMovFileSize, file), 440 + 600 + 900u);
    ByteVec huge = Build(1100, {{0, {0, 0, 1, 0xB8}}, {4, Text("skip")}, {440, Be32(600)}, {1040, Be32(1999998961)}});
    EXPECT_EQ(Walk(GetMovFileSize, huge), 512u);
    EXPECT_EQ(Walk(GetMovFileSize, Atom("moov", 600)), 2048u);
}

// ---- compound files ----

ByteVec CompoundHeader(std::uint32_t tableSectors, std::uint32_t lastTableSector) {
    ByteVec h = Build(512, {{0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}}, {44, Le32(tableSectors)}});
    if (tableSectors > 0 && tableSectors < 109) {
        const ByteVec last = Le32(lastTableSector);
        std::copy(last.begin(), last.end(), h.begin() + 76 + 4 * (tableSectors - 1));
    }
    return h;
}

TEST(DeepScanCompoundRules, SizeFollowsTheAllocationTable) {
    EXPECT_EQ(Walk(GetCompoundFileSize, CompoundHeader(0, 0)), 65536u);
    EXPECT_EQ(Walk(GetCompoundFileSize, CompoundHeader(109, 0)), 7143424u);
    EXPECT_EQ(Walk(GetCompoundFileSize, CompoundHeader(0xFFFFFFFF, 0)), 0xFFFFFFFFu);
    // One table sector (file sector 2) whose first 10 entries are in use.
    ByteVec file = CompoundHeader(1, 2);
    file.resize(512 * 4, 0xFF);
    for (std::uint32_t i = 0; i < 10; ++i) {
        // Sector 511 is a sector number whose low byte is FF, not a free entry.
        const ByteVec entry = Le32(i == 4 ? 0x1FF : i + 1);
        std::copy(entry.begin(), entry.end(), file.begin() + 3 * 512 + 4 * i);
    }
    EXPECT_EQ(Walk(GetCompoundFileSize, file), 10 * 512 + 512u);
}

TEST(DeepScanCompoundRules, CountsUsedEntriesUpToTheLastOne) {
    ByteVec table(512, 0xFF);
    EXPECT_EQ(
        [&] {
            MemoryByteSource s(table);
            return CountCompoundFatEntries(s, 0);
        }(),
        0u);
    const ByteVec endOfChain = Le32(0xFFFFFFFE);
    std::copy(endOfChain.begin(), endOfChain.end(), table.begin() + 4 * 127);
    MemoryByteSource source(table);
    EXPECT_EQ(CountCompoundFatEntries(source, 0), 128u);
    EXPECT_EQ(CountCompoundFatEntries(source, 4096), 0u);
}

// ---- archives ----

ByteVec ZipLocal(std::string_view name, std::uint32_t dataBytes, bool sizesAfterData = false) {
    ByteVec out = Build(30, {{0, {'P', 'K', 3, 4}},
                             {18, Le32(sizesAfterData ? 0 : dataBytes)},
                             {26, Le16(static_cast<std::uint16_t>(name.size()))}});
    Append(out, Text(name));
    out.resize(out.size() + dataBytes, 0x5A);
    return out;
}
ByteVec ZipCentral(std::string_view name) {
    ByteVec out = Build(46, {{0, {'P', 'K', 1, 2}}, {28, Le16(static_cast<std::uint16_t>(name.size()))}});
    Append(out, Text(name));
    return out;
}
ByteVec ZipEnd(std::uint16_t comment = 0) { return Build(22u + comment, {{0, {'P', 'K', 5, 6}}, {20, Le16(comment)}}); }

TEST(DeepScanArchiveRules, ZipWalksRecordsToTheEndRecord) {
    EXPECT_EQ(Walk(GetZipFileSize, Chunked({ZipLocal("a.txt", 100), ZipCentral("a.txt"), ZipEnd()})), 208u);
    EXPECT_EQ(Walk(GetZipFileSize, Chunked({ZipLocal("a.txt", 100), ZipCentral("a.txt"), ZipEnd(17)})), 225u);
    EXPECT_EQ(Walk(GetZipFileSize, Chunked({ZipLocal("a.txt", 100, true), ZipCentral("a.txt"), ZipEnd()})), 35u);
    const ByteVec zip64 =
        Chunked({ZipLocal("a", 10), ZipCentral("a"), Build(56, {{0, {'P', 'K', 6, 6}}, {4, Le64(44)}}),
                 Build(20, {{0, {'P', 'K', 6, 7}}}), ZipEnd()});
    EXPECT_EQ(Walk(GetZipFileSize, zip64), zip64.size());
}

// A record the device cannot hold is not counted: a chance "PK" 03 04 in a
// song whose size field reads 3 GB is no file, and an archive cut short by
// the device's end is carved to its last whole record.
TEST(DeepScanArchiveRules, ZipRecordsEndAtTheDevicesEnd) {
    ByteVec chance = Build(512, {{0, {'P', 'K', 3, 4}}, {18, Le32(3000000000u)}, {26, Le16(11)}});
    EXPECT_EQ(Walk(GetZipFileSize, chance), 0u);
    const ByteVec whole = Chunked({ZipLocal("a.txt", 100), ZipCentral("a.txt"), ZipEnd()});
    EXPECT_EQ(Walk(GetZipFileSize, whole, 0), whole.size());
    ByteVec cut = Chunked({ZipLocal("a.txt", 100), ZipLocal("b.txt", 5000)});
    cut.resize(cut.size() - 1000);
    EXPECT_EQ(Walk(GetZipFileSize, cut, 0), 135u);
}

// A local entry whose sizes follow its data in a descriptor with its
// signature, as streaming writers leave them.
ByteVec StreamedEntry(std::string_view name, const ByteVec& data, std::uint16_t method) {
    const auto size = static_cast<std::uint32_t>(data.size());
    return Chunked({Build(30, {{0, {'P', 'K', 3, 4}},
                               {4, Le16(20)},
                               {6, Le16(8)},
                               {8, Le16(method)},
                               {26, Le16(static_cast<std::uint16_t>(name.size()))}}),
                    Text(name), data, Chunked({{'P', 'K', 7, 8}, Le32(0), Le32(size), Le32(size)})});
}

ByteVec Cut(ByteVec bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Where a streamed entry's descriptor cannot be, the search for it ends: an
// archive cut inside such an entry, on a device of 256 MiB, costs a few
// megabytes to read (it cost the rest of the device), and a stop ends the
// search at once. Deflated data is decoded to its end past the first
// megabyte; other data is searched up to the next sector that starts a
// file, unless an archive the entry holds (from a header no descriptor
// counts) reaches over that sector; deflated data that meets a header no
// descriptor counts is decoded.
TEST(DeepScanArchiveRules, ZipDescriptorSearchEndsWhereTheEntryCannotGoOn) {
    constexpr std::uint64_t kDevice = std::uint64_t{256} << 20, kMiB = 1 << 20;
    const ByteVec first = StreamedEntry("a.txt", FixedDeflate(Noise(2000, 21)), 8);
    const ByteVec far = StreamedEntry("b.bin", FixedDeflate(Noise(1000 * 1024, 22)), 8);  // 1.1 MB
    const ByteVec whole = Chunked({first, far, ZipCentral("a.txt"), ZipCentral("b.bin"), ZipEnd()});
    const ByteVec cut = Cut(whole, first.size() + 600000);
    const ByteVec otherArchive = Chunked({ZipLocal("c", 100), ZipCentral("c"), ZipEnd()});
    const ByteVec cutThenArchive = Chunked({Cut(whole, first.size() + 300000), Noise(1000, 24), otherArchive});
    const ByteVec storedCut = Cut(Chunked({first, StreamedEntry("c.bin", Noise(1200 * 1024, 23), 0)}), 1100 * 1024);
    const ByteVec picture = Chunked({kPngMagic, Noise(504, 25)});
    const ByteVec storedThenPicture = Chunked({storedCut, Noise(1536 * 1024 - storedCut.size(), 26), picture});
    // A stored archive whose second header starts a sector past the entry's first megabyte.
    const std::size_t big = 1100 * 1024 - (first.size() + 30 + 9 + 30 + 3) % 512;
    const ByteVec held =
        Chunked({ZipLocal("big", big), ZipLocal("b", 500), ZipCentral("big"), ZipCentral("b"), ZipEnd()});
    const ByteVec holding =
        Chunked({first, StreamedEntry("inner.zip", held, 0), ZipCentral("a.txt"), ZipCentral("inner.zip"), ZipEnd()});
    const ByteVec heldCut =
        Cut(Chunked({first, StreamedEntry("inner.zip", Chunked({ZipLocal("x", 1000), held}), 0)}), 1100 * 1024);
    const ByteVec heldCutThenArchive = Chunked({heldCut, Noise(1536 * 1024 - heldCut.size(), 27), otherArchive});
    const struct {
        const char* what;
        ByteVec file;
        std::uint32_t size;
        std::uint64_t mostRead;
        std::uint64_t stopAfter = UINT64_MAX;
    } cases[] = {
        {"a descriptor past the first megabyte", whole, static_cast<std::uint32_t>(whole.size()), 4 * kMiB},
        {"deflated data cut short", cut, static_cast<std::uint32_t>(first.size()), 4 * kMiB},
        {"deflated data cut short, another archive after it", cutThenArchive, static_cast<std::uint32_t>(first.size()),
         kMiB},
        {"stored data cut short, a picture after it", storedThenPicture, static_cast<std::uint32_t>(first.size()),
         4 * kMiB},
        {"a stored archive inside, a header of it starting a sector", holding,
         static_cast<std::uint32_t>(holding.size()), 4 * kMiB},
        {"stored data cut short inside an archive it holds, another archive after it", heldCutThenArchive,
         static_cast<std::uint32_t>(first.size()), 4 * kMiB},
        {"stored data cut short, and a stop", storedCut, static_cast<std::uint32_t>(first.size()), 2 * kMiB,
         1536 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoiseAfterDevice device(c.file, kDevice, true, c.stopAfter);
        EXPECT_EQ(GetZipFileSize(device, 0), c.size);
        EXPECT_LE(device.bytesRead, c.mostRead);
    }
}

// A streamed entry whose deflated data holds another archive in a stored
// block, its headers and all (a workbook in a document, a jar in a war):
// the entry ends at its descriptor after the stream, and the archive after it.
TEST(DeepScanArchiveRules, ZipEntryHoldingAnArchiveEndsAfterItsStream) {
    const ByteVec inner = Chunked({StreamedEntry("a.txt", FixedDeflate(Noise(300, 28)), 8), ZipLocal("b.bin", 500),
                                   ZipCentral("a.txt"), ZipCentral("b.bin"), ZipEnd()});
    const ByteVec outer = Chunked({StreamedEntry("doc.xml", FixedDeflate(Text("<w:document/>")), 8),
                                   StreamedEntry("sheet.xlsx", StoredDeflate(inner), 8), ZipCentral("doc.xml"),
                                   ZipCentral("sheet.xlsx"), ZipEnd()});
    EXPECT_EQ(Walk(GetZipFileSize, outer, Noise(4096, 29)), outer.size());
}

// A zip64 entry whose size carries its end round past 2^64 to the archive's
// first byte is refused, on a device whose size is not known too: the walk
// only moves forward.
TEST(DeepScanArchiveRules, ZipRefusesAnEntryThatEndsBeforeItStarts) {
    const ByteVec first = ZipLocal("a.txt", 100);
    const std::uint64_t dataStart = first.size() + 30 + 1 + 20;
    const ByteVec wrapping = Chunked(
        {Build(30,
               {{0, {'P', 'K', 3, 4}}, {18, Le32(0xFFFFFFFF)}, {22, Le32(0xFFFFFFFF)}, {26, Le16(1)}, {28, Le16(20)}}),
         Text("b"), Le16(1), Le16(16), Le64(0), Le64(0 - dataStart), Noise(200, 27)});
    const ByteVec archive = Chunked({first, wrapping});
    for (const bool sized : {true, false}) {
        MemoryByteSource device(archive, sized);
        EXPECT_EQ(GetZipFileSize(device, 0), first.size()) << sized;
    }
}

// A block whose head's check value is right, and its data.
ByteVec RarBlock(std::uint8_t type, std::uint16_t headBytes, std::uint32_t dataBytes = 0) {
    ByteVec block = Build(headBytes, {{2, {type}}, {5, Le16(headBytes)}});
    if (dataBytes) {
        const ByteVec size = Le32(dataBytes);
        std::copy(size.begin(), size.end(), block.begin() + 7);
    }
    const ByteVec check = Le16(static_cast<std::uint16_t>(platform::part::crc32(platform::Bytes(block).subspan(2))));
    std::copy(check.begin(), check.end(), block.begin());
    block.resize(block.size() + dataBytes, 0x33);
    return block;
}

TEST(DeepScanArchiveRules, RarWalksBlocksAndCountsTheEndBlock) {
    ByteVec marker{'R', 'a', 'r', '!', 0x1A, 7, 0};
    const ByteVec file = Chunked({marker, RarBlock(0x73, 13), RarBlock(0x74, 40, 1000), RarBlock(0x7B, 7)});
    EXPECT_EQ(Walk(GetRarFileSize, file), 1067u);
    EXPECT_EQ(Walk(GetRarFileSize, file, 0), 1067u);
}

// A RAR 2 head that holds a comment, its check value over the fields before it.
ByteVec Rar2Head(std::uint8_t type, std::uint16_t flags, std::size_t checked, const ByteVec& fields,
                 const ByteVec& comment) {
    ByteVec head = Chunked({Build(7, {{2, {type}}, {3, Le16(flags)}}), fields, comment});
    const ByteVec size = Le16(static_cast<std::uint16_t>(head.size()));
    std::copy(size.begin(), size.end(), head.begin() + 5);
    const ByteVec check =
        Le16(static_cast<std::uint16_t>(platform::part::crc32(platform::Bytes(head).subspan(2, checked - 2))));
    std::copy(check.begin(), check.end(), head.begin());
    return head;
}

// A RAR 2 archive as its writer left it: heads that hold comments, and an
// authenticity block whose check value is not set, are walked over.
TEST(DeepScanArchiveRules, RarTakesTheCheckValuesOfCommentsAndAuthenticityBlocksAsWritten) {
    const ByteVec marker{'R', 'a', 'r', '!', 0x1A, 7, 0};
    const ByteVec archive = Rar2Head(0x73, 0x0002, 13, ByteVec(6, 0), Text("an archive comment"));
    // Packed size 1000, name "a.txt" (5 bytes) after the 32-byte fields.
    ByteVec file = Rar2Head(0x74, 0x0008, 32 + 5, Build(25, {{0, Le32(1000)}, {19, Le16(5)}}), Text("a.txtcomment"));
    file.resize(file.size() + 1000, 0x33);
    const ByteVec authenticity = Build(20, {{2, {0x76}}, {5, Le16(20)}});
    const ByteVec rar = Chunked({marker, archive, authenticity, file, RarBlock(0x7B, 7)});
    EXPECT_EQ(Walk(GetRarFileSize, rar), rar.size());
}

// ---- pictures ----

ByteVec PngChunk(std::string_view type, std::uint32_t dataBytes) {
    ByteVec chunk = Build(12 + dataBytes, {{0, Be32(dataBytes)}, {4, Text(type)}});
    return chunk;
}

TEST(DeepScanPictureRules, PngWalksChunksToIend) {
    const ByteVec file = Chunked({kPngMagic, PngChunk("IHDR", 13), PngChunk("IDAT", 100), PngChunk("IEND", 0)});
    EXPECT_EQ(Walk(GetPngFileSize, file), 157u);
    const ByteVec emptyChunk = Chunked({kPngMagic, PngChunk("IHDR", 13), PngChunk("IDAT", 0), PngChunk("IEND", 0)});
    EXPECT_EQ(Walk(GetPngFileSize, emptyChunk), emptyChunk.size());
}

TEST(DeepScanPictureRules, GifWalksEverySubBlockToTheTrailer) {
    ByteVec file = Build(13, {{0, Text("GIF89a")}, {10, {0x87}}});
    file.resize(13 + 768, 0x3B);  // a colour table full of trailer bytes
    Append(file, {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    Append(file, {0x21, 0xFF, 11});
    Append(file, Text("NETSCAPE2.0"));
    Append(file, {3, 1, 0, 0, 0});
    Append(file, Build(10, {{0, {0x2C}}, {9, {0x80}}}));
    file.resize(file.size() + 6, 0x3B);  // local colour table of two entries
    file.push_back(2);                   // code size
    for (int block = 0; block < 3; ++block) {
        file.push_back(255);
        file.resize(file.size() + 255, 0x3B);
    }
    Append(file, {1, 0x21, 0, 0x3B});
    EXPECT_EQ(Walk(GetGifFileSize, file), file.size());
}

ByteVec JpgSegment(std::uint8_t marker, std::uint16_t length) {
    ByteVec out =
        Build(2u + length,
              {{0, {0xFF, marker}}, {2, {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}}});
    return out;
}

TEST(DeepScanPictureRules, JpgWalksMarkersAndScanDataToTheEnd) {
    ByteVec app0 = JpgSegment(0xE0, 16);
    std::copy_n("JFIF", 4, app0.begin() + 4);
    const ByteVec scanData{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF, 0x00, 0x78};
    const ByteVec file = Chunked({{0xFF, 0xD8},
                                  app0,
                                  JpgSegment(0xC2, 17),
                                  JpgSegment(0xC4, 30),
                                  JpgSegment(0xDA, 12),
                                  scanData,
                                  JpgSegment(0xC4, 20),
                                  JpgSegment(0xDA, 8),
                                  scanData,
                                  {0xFF, 0xD9}});
    EXPECT_EQ(Walk(GetJpgFileSize, file), file.size());
    ByteVec noScan = Chunked({{0xFF, 0xD8}, app0, JpgSegment(0xC0, 17)});
    EXPECT_EQ(Walk(GetJpgFileSize, noScan), 0u);
    ByteVec plain = file;
    plain[6] = 'X';
    EXPECT_EQ(Walk(GetJpgFileSize, plain), 2048u);
}

// Scan data of many windows: pseudo-random bytes whose every FF is stuffed,
// a restart marker or a run of fill bytes, with a stuffed FF on the last byte
// of every sector, where a read may end between the pair.
TEST(DeepScanPictureRules, JpgScanDataOfManyWindowsIsWalkedWhole) {
    ByteVec app0 = JpgSegment(0xE0, 16);
    std::copy_n("JFIF", 4, app0.begin() + 4);
    ByteVec file = Chunked({{0xFF, 0xD8}, app0, JpgSegment(0xC4, 30), JpgSegment(0xDA, 12)});
    std::uint32_t seed = 89;
    while (file.size() < 600000) {
        seed = seed * 1103515245u + 12345u;
        const auto byte = static_cast<std::uint8_t>(seed >> 16);
        if (file.size() % 512 == 511) {
            Append(file, {0xFF, 0x00});
        } else if (byte != 0xFF) {
            file.push_back(byte);
        } else if ((seed >> 24) % 3 == 0) {
            Append(file, {0xFF, static_cast<std::uint8_t>(0xD0 + (seed >> 28) % 8)});
        } else {
            file.insert(file.end(), 1 + (seed >> 28) % 4, 0xFF);
            file.push_back(0x00);
        }
    }
    Append(file, {0xFF, 0xD9});
    EXPECT_EQ(Walk(GetJpgFileSize, file), file.size());
    // The same data with a segment in its middle ends there as a cut picture
    // would, wherever its marker falls among the bytes the search takes a step.
    for (std::size_t end = 300000; end < 300000 + 64; ++end) {
        ByteVec cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
        while (cut.back() == 0xFF) cut.pop_back();
        Append(cut, JpgSegment(0xC4, 20));
        EXPECT_EQ(Walk(GetJpgFileSize, cut, ByteVec(4096, 0x11)), cut.size()) << "cut at " << end;
    }
}

// An icon (kind 1) or cursor (kind 2) of images of these sizes, one after
// another from the end of the directory, each opening with a bitmap info
// header of one plane.
ByteVec IconFile(std::uint8_t kind, std::initializer_list<std::uint32_t> sizes) {
    ByteVec dir = Build(6, {{2, {kind}}, {4, {static_cast<std::uint8_t>(sizes.size())}}});
    ByteVec images;
    std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * sizes.size());
    for (std::uint32_t size : sizes) {
        Append(dir, Build(16, {{0, {32, 32}}, {8, Le32(size)}, {12, Le32(at)}}));
        Append(images, Build(size, {{0, Le32(40)}, {12, Le16(1)}}));
        at += size;
    }
    return Chunked({dir, images});
}

TEST(DeepScanPictureRules, IconsAddTheirImagesToTheFirstOffset) {
    EXPECT_EQ(Walk(GetIcoFileSize, IconFile(1, {1000, 2000})), 3038u);
    EXPECT_EQ(Walk(GetCurFileSize, IconFile(2, {1000, 2000})), 3038u);
    ByteVec many = IconFile(1, {100, 100, 100});
    many[4] = 64;
    EXPECT_EQ(Walk(GetIcoFileSize, many), 0u);
    // Past a read block: to the end of the furthest image (a 256-pixel PNG
    // alone may take more).
    EXPECT_EQ(Walk(GetIcoFileSize, IconFile(1, {300000, 200000})), 500038u);
}

// A directory is taken only as writers leave it: quiet 16-bit audio (samples
// of -1, 0 and 1) and dark pixels begin many sectors with 00 00 01 00.
TEST(DeepScanPictureRules, IconsWantADirectoryThatHolds) {
    const auto patched = [](ByteVec file, std::size_t at, const ByteVec& bytes) {
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
        return file;
    };
    const ByteVec icon = IconFile(1, {1000, 2000});
    const ByteVec cursor = IconFile(2, {1000, 2000});
    ByteVec samples;
    for (std::int16_t v : {0, 1, 1, 0, -1, 0, 0, 1, 0, 0, 0, -1, 1, 0, 0, -1})
        Append(samples, Le16(static_cast<std::uint16_t>(v)));
    const ByteVec png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const struct {
        const char* what;
        WalkRule rule;
        ByteVec file;
        std::uint32_t size;
    } cases[] = {
        {"quiet audio", GetIcoFileSize, Chunked({samples, Noise(3000, 3)}), 0},
        {"no image", GetIcoFileSize, Build(512, {{2, {1}}}), 0},
        {"first image not right after the directory", GetIcoFileSize, patched(icon, 18, Le32(40)), 0},
        {"reserved byte", GetIcoFileSize, patched(icon, 6 + 16 + 3, {1}), 0},
        {"two planes", GetIcoFileSize, patched(icon, 6 + 16 + 4, Le16(2)), 0},
        {"a bit depth no bitmap has", GetIcoFileSize, patched(icon, 6 + 16 + 6, Le16(7)), 0},
        {"a bit depth", GetIcoFileSize, patched(icon, 6 + 16 + 6, Le16(32)), 3038},
        {"images overlapping", GetIcoFileSize, patched(icon, 6 + 16 + 12, Le32(38 + 900)), 0},
        {"an image that is none", GetIcoFileSize, patched(icon, 38 + 1000, Le32(41)), 0},
        {"a PNG image", GetIcoFileSize, patched(icon, 38 + 1000, png), 3038},
        {"a cursor's hotspot", GetCurFileSize, patched(cursor, 6 + 16 + 4, Chunked({Le16(31), Le16(31)})), 3038},
        {"a first hotspot at (5, 3)", GetCurFileSize, patched(cursor, 6 + 4, Chunked({Le16(5), Le16(3)})), 3038},
        {"a first hotspot at (16, 16)", GetCurFileSize, patched(cursor, 6 + 4, Chunked({Le16(16), Le16(16)})), 3038},
        {"an icon whose first image has two planes", GetIcoFileSize, patched(icon, 6 + 4, Le16(2)), 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Walk(c.rule, c.file, 0), c.size);
    }
}

// ---- a record whose head straddles the edge of a 409,600-byte block ----

TEST(DeepScanWalks, ReadAHeaderThatStraddlesTheBlockEdge) {
    const std::uint32_t block = static_cast<std::uint32_t>(kIoBlockBytes);
    struct Case {
        const char* what;
        WalkRule rule;
        ByteVec file;
    };
    const ByteVec ftyp = Build(24, {{0, Be32(24)}, {4, Text("ftypMSNV")}});
    const ByteVec flvHeader = Build(9, {{0, {'F', 'L', 'V', 1, 5, 0}}, {5, Be32(9)}});
    const ByteVec rarMarker{'R', 'a', 'r', '!', 0x1A, 7, 0};
    const Case cases[] = {
        {"zip", GetZipFileSize, Chunked({ZipLocal("big.bin", block - 30 - 7 - 10), ZipCentral("big.bin"), ZipEnd()})},
        {"png", GetPngFileSize,
         Chunked({kPngMagic, PngChunk("IDAT", block - 8 - 12 - 6), PngChunk("IDAT", 50), PngChunk("IEND", 0)})},
        {"mp4", GetMp4FileSize, Chunked({ftyp, Atom("free", block - 24 - 3), Atom("moov", 500)})},
        {"flv", GetFlvFileSize, Chunked({flvHeader, FlvTag(9, block - 9 - 15 - 7), FlvTag(8, 100), Build(4, {})})},
        {"rar", GetRarFileSize,
         Chunked({rarMarker, RarBlock(0x73, 13), RarBlock(0x74, 40, block - 60 - 5), RarBlock(0x74, 40, 10),
                  RarBlock(0x7B, 7)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Walk(c.rule, c.file), c.file.size());
    }
}

}  // namespace
