/*
 * Builds small synthetic devices in memory and checks which type number IdentifySignature gives
 * for each, with 0 standing for no type. Plain formats need one patched sector, while compound,
 * zip and ASF devices are laid out by builders so that the deciding bytes lie further in, at
 * places computed from header fields. Those bytes may lie outside the chunk passed to the call,
 * which is why a byte source over the whole device goes with it. The tables hold near misses
 * beside the valid samples, so loosening a check fails a row just as breaking it does.
 */
#include "DeepScanTestBytes.h"
#include "engine/carve/DeepScanSignature.h"

#include <gtest/gtest.h>

namespace {

using namespace deepscan_test;
using engine::IdentifySignature;
using engine::MemoryByteSource;

// The chunk runs from the offset to the device's end, while the source keeps whole-device
// positions. The offset must not exceed the device's size, because subspan does not allow it.
int Identify(const ByteVec& device, std::uint64_t offset = 0) {
    MemoryByteSource source(device);
    return IdentifySignature(platform::Bytes(device).subspan(static_cast<std::size_t>(offset)), source, offset);
}

const ByteVec kRiff = Text("RIFF");
const ByteVec kAsfHeader{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

struct SectorCase {
    const char* what;
    ByteVec sector;
    int type;
};

TEST(DeepScanSignature, TellsEachTypeByItsMagicBytesInTheirOrder) {
    // Many rows that expect 0 are an accepted sample with one field spoiled, so they pin that
    // field's check. The sizes matter too: the 43 KB tag's bytes 2, 0x52, 0x6A carry seven bits
    // each, 2 * 16384 + 82 * 128 + 106 = 43370, and the icon with a 1 in byte 20 gives its image
    // offset as 0x10000. The last row matches two types at once and fixes which one wins.
    const SectorCase cases[] = {
        {"zero sector", Build(512, {}), 0},
        {"flv", Build(512, {{0, {'F', 'L', 'V', 1, 5, 0}}}), 5},
        {"flv with a nonzero byte 5", Build(512, {{0, {'F', 'L', 'V', 1, 5, 9}}}), 0},
        {"ani", Build(512, {{0, kRiff}, {8, Text("ACON")}}), 6},
        {"mp4", Build(512, {{4, Text("ftypMSNV")}}), 7},
        {"rar", Build(512, {{0, {'R', 'a', 'r', '!', 0x1A, 7, 0}}}), 9},
        {"cab", Build(512, {{0, Text("MSCF")}}), 10},
        {"cab with a nonzero reserved field", Build(512, {{0, Text("MSCF")}, {5, {1}}}), 0},
        {"3ds", Build(512, {{0, Text("MM")}, {8, {0x0A}}}), 12},
        {"cdr", Build(512, {{0, kRiff}, {8, Text("CDRA")}}), 13},
        {"jpg JFIF", Build(512, {{0, {0xFF, 0xD8, 0xFF, 0xE0}}, {6, Text("JFIF")}}), 14},
        {"jpg Exif", Build(512, {{0, {0xFF, 0xD8, 0xFF, 0xE1}}, {6, Text("Exif")}}), 14},
        {"jpg without JFIF or Exif", Build(512, {{0, {0xFF, 0xD8, 0xFF, 0xE0}}, {6, Text("JFXX")}}), 0},
        {"GIF87a", Build(512, {{0, Text("GIF87a")}}), 15},
        {"GIF89a", Build(512, {{0, Text("GIF89a")}}), 15},
        {"GIF88a", Build(512, {{0, Text("GIF88a")}}), 0},
        {"wmf", Build(512, {{0, {0xD7, 0xCD, 0xC6, 0x9A}}}), 16},
        {"emf", Build(512, {{0, {1}}, {40, Text(" EMF")}}), 17},
        {"png", Build(512, {{0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}}}), 18},
        {"bmp", Build(512, {{0, Text("BM")}, {26, {1}}}), 19},
        {"bmp with reserved bytes set", Build(512, {{0, Text("BM")}, {7, {1}}, {26, {1}}}), 0},
        {"cur", Build(512, {{2, {2}}, {4, {1}}}), 20},
        {"cur whose hotspot is not at x 0", Build(512, {{2, {2}}, {4, {1}}, {10, {5}}, {12, {3}}}), 20},
        {"ico with two planes", Build(512, {{2, {1}}, {4, {1}}, {10, {2}}}), 0},
        {"ico", Build(512, {{2, {1}}, {4, {1}}}), 21},
        {"ico with one plane", Build(512, {{2, {1}}, {4, {1}}, {10, {1}}}), 21},
        {"ico whose first image lies past 64 KiB", Build(512, {{2, {1}}, {4, {1}}, {20, {1}}}), 0},
        {"wma", Build(512, {{0, kAsfHeader}}), 23},
        {"mp3 frame", Build(512, {{0, {0xFF, 0xFB, 0x90}}}), 25},
        {"mp3 ID3", Build(512, {{0, Text("ID3")}, {3, {3}}}), 25},
        {"ID3 with a flags byte", Build(512, {{0, Text("ID3")}, {3, {3}}, {5, {0x40}}}), 0},
        {"ID3 of 43 KB, a cover picture", Build(512, {{0, Text("ID3")}, {3, {4}}, {7, {2}}, {8, {0x52, 0x6A}}}), 25},
        {"ID3 whose size is not synchsafe", Build(512, {{0, Text("ID3")}, {3, {4}}, {9, {0x80}}}), 0},
        {"mov", Build(512, {{0, {0, 0, 1, 0xB8}}, {4, Text("skip")}}), 26},
        {"mid", Build(512, {{0, Text("MThd")}, {7, {6}}}), 27},
        {"wav", Build(512, {{0, kRiff}, {8, Text("WAVE")}}), 28},
        {"avi", Build(512, {{0, kRiff}, {8, Text("AVI ")}}), 29},
        {"other RIFF form", Build(512, {{0, kRiff}, {8, Text("RMID")}}), 0},
        {"pst", Build(512, {{0, Text("!BDN")}}), 30},
        {"htm", Build(512, {{0, Text("<!DOCTYPE HTML PUBLIC")}}), 32},
        {"htm in lower case", Build(512, {{0, Text("<!doctype html public")}}), 0},
        {"htm without the blank", Build(512, {{0, Text("<!DOCTYPE HTML>")}}), 0},
        {"3gp4", Build(512, {{4, Text("ftyp3gp4")}}), 33},
        {"hlp", Build(512, {{0, {'?', '_', 3, 0}}}), 34},
        {"chm", Build(512, {{0, {'I', 'T', 'S', 'F', 3}}}), 35},
        {"swf", Build(512, {{0, Text("FWS")}}), 36},
        {"compressed swf", Build(512, {{0, Text("CWS")}}), 36},
        {"tif", Build(512, {{0, Text("II*")}, {4, {8}}}), 37},
        {"maya", Build(512, {{0, Text("FOR4")}, {8, Text("MayaFOR4")}}), 41},
        {"a later test loses to an earlier one", Build(512, {{0, Text("FLV")}, {3, {1}}, {4, Text("ftyp3gp4")}}), 33},
        {"mp3 frame beats 3gp4", Build(512, {{0, {0xFF, 0xFB}}, {4, Text("ftyp3gp4")}}), 25},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ does not end the loop, so the trace is what tells which row failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Identify(c.sector), c.type);
    }
}

TEST(DeepScanSignature, ShortBufferGivesNoType) {
    // The same magic in a 512-byte sector gives 15, so the 0 here comes from the length alone.
    const ByteVec sector = Build(40, {{0, Text("GIF89a")}});
    EXPECT_EQ(Identify(sector), 0);
}

// A compound file whose directory (sector 3 after the header) names its
// entries from entry 1 on; the directory read covers entries 0 to 7.
ByteVec CompoundWithEntries(std::initializer_list<std::u16string_view> names, std::size_t dirSector = 3) {
    // Byte 48 holds the directory's sector number, counted from the end of the 512-byte header:
    // sector 3 starts at 512 + 3 * 512 = 2048.
    ByteVec device = Build(512, {{0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}},
                                 {48, Le32(static_cast<std::uint32_t>(dirSector))}});
    // Leaves three sectors from the directory's start, room for twelve entries of 128 bytes. A
    // longer list of names would write past the buffer.
    device.resize(512 + (dirSector + 3) * 512, 0);
    // Entry 0 is skipped and stays zero; it is the root's place, which Linked fills in when a test
    // needs it.
    std::size_t entry = 512 + dirSector * 512 + 128;
    for (std::u16string_view name : names) {
        for (std::size_t i = 0; i < name.size(); ++i) {
            // Names are stored as UTF-16, low byte first, so 0x4840 becomes 40 48. No length is
            // written, and a name of more than 33 units would run into the kind byte that Linked
            // sets at 66.
            device[entry + 2 * i] = static_cast<std::uint8_t>(name[i]);
            device[entry + 2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
        }
        entry += 128;
    }
    return device;
}
ByteVec CompoundWithEntry(std::u16string_view name, std::size_t dirSector = 3) {
    return CompoundWithEntries({name}, dirSector);
}

TEST(DeepScanSignature, TellsCompoundFilesByTheirFirstDirectoryEntry) {
    struct Case {
        // WordDocumentX is accepted and Word is not, so a name counts by its beginning but must be
        // there in full. The name outside ASCII makes the high bytes count as well.
        std::u16string_view name;
        int type;
    } cases[] = {
        {u"WordDocument", 1},  {u"WordDocumentX", 1},   {u"WORKBOOK", 2}, {u"PowerPoint Document", 3},
        {u"VisioDocument", 4}, {u"Workspace State", 0}, {u"Scene", 11},   {u"\x4840\x3F3F\x4577", 31},
        {u"Word", 0},          {u"Contents", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        EXPECT_EQ(Identify(CompoundWithEntry(c.name)), c.type);
    }
}

// Entry 1 decides when it bears one of the names; otherwise the same names,
// in the same order, among the other entries of the directory read.
TEST(DeepScanSignature, TellsCompoundFilesWhoseMainStreamIsAnotherEntry) {
    // These entries keep kind and links at zero, so only names and places decide. In the row on
    // the names' order, entry 1 is Contents, which decides nothing; Workbook then comes before
    // WordDocument in the directory, yet 1 is expected, so the order of the names outranks that of
    // the entries. Scene as seventh name is entry 7 and still read; Workbook as eighth is entry 8
    // and is not.
    const struct {
        const char* what;
        ByteVec device;
        int type;
    } cases[] = {
        {"Word document as the suite writes it",
         CompoundWithEntries({u"\x01"
                              u"CompObj",
                              u"\x01Ole", u"1Table", u"Data", u"\x05SummaryInformation", u"WordDocument",
                              u"\x05"
                              u"DocumentSummaryInformation"}),
         1},
        {"presentation as the suite writes it",
         CompoundWithEntries({u"\x01"
                              u"CompObj",
                              u"\x01Ole", u"Current User", u"Pictures", u"PowerPoint Document"}),
         3},
        {"workbook at entry 3",
         CompoundWithEntries({u"\x01"
                              u"CompObj",
                              u"\x01Ole", u"Workbook"}),
         2},
        {"scene at entry 7", CompoundWithEntries({u"A", u"B", u"C", u"D", u"E", u"F", u"Scene"}), 11},
        {"entry 1 first", CompoundWithEntries({u"Workbook", u"WordDocument"}), 2},
        {"entry 1 Workspace State, whatever else", CompoundWithEntries({u"Workspace State", u"WordDocument"}), 0},
        {"the names' order among the others", CompoundWithEntries({u"Contents", u"Workbook", u"WordDocument"}), 1},
        {"past the directory read", CompoundWithEntries({u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"Workbook"}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Identify(c.device), c.type);
    }
}

// Links of a directory entry: its kind (1 storage, 2 stream, 5 root), left
// and right siblings and first child (0xFFFFFFFF for none).
struct EntryLinks {
    std::size_t entry;
    std::uint8_t kind;
    std::uint32_t left, right, child;
};

// Takes the device by value and returns the patched copy, so one base device can serve several
// rows. The directory sector must be the one the device was built with, or the links land in other
// bytes.
ByteVec Linked(ByteVec device, std::initializer_list<EntryLinks> links, std::size_t dirSector = 3) {
    for (const auto& l : links) {
        const std::size_t at = 512 + dirSector * 512 + 128 * l.entry;
        device[at + 66] = l.kind;
        // Left, right and child are 32-bit entry numbers at 68, 72 and 76 within the entry. For
        // entry 2 in sector 3 the entry starts at 2304, so its child goes to 2380.
        for (const auto& [offset, value] : {std::pair{68, l.left}, {72, l.right}, {76, l.child}}) {
            const ByteVec bytes = Le32(value);
            std::copy(bytes.begin(), bytes.end(), device.begin() + static_cast<std::ptrdiff_t>(at + offset));
        }
    }
    return device;
}

// A presentation that embeds a workbook: the workbook's stream lies in a
// storage below the root, the presentation's is the root's own.
TEST(DeepScanSignature, TellsCompoundFilesByTheRootStoragesMainStream) {
    // Zero would not do for "no link", since it is the number of the root entry.
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    // The names land in entries 1 to 4: the storage is 2, Workbook 3 and PowerPoint Document 4.
    const ByteVec embedding =
        CompoundWithEntries({u"\x01"
                             u"CompObj",
                             u"MBD0012AB34", u"Workbook", u"PowerPoint Document"});
    // In the first row the root's child is 1, with siblings 2 and 4, and Workbook hangs below 2,
    // so only the presentation is the root's own. In the next two the root's child is entry 40,
    // outside the read, so the tree cannot be followed; Workbook must still be ruled out as the
    // child of storage 2, which leaves the presentation in one and nothing in the other.
    const struct {
        const char* what;
        ByteVec device;
        int type;
    } cases[] = {
        {"the root's children in the directory read",
         Linked(embedding, {{0, 5, kNone, kNone, 1},
                            {1, 2, 2, 4, kNone},
                            {2, 1, kNone, kNone, 3},
                            {3, 2, kNone, kNone, kNone},
                            {4, 2, kNone, kNone, kNone}}),
         3},
        {"the root's tree leading out of the read",
         Linked(embedding, {{0, 5, kNone, kNone, 40}, {2, 1, kNone, kNone, 3}, {3, 2, kNone, kNone, kNone}}), 3},
        {"an embedded workbook alone",
         Linked(CompoundWithEntries({u"Pictures", u"MBD0012AB34", u"Workbook"}),
                {{0, 5, kNone, kNone, 40}, {2, 1, kNone, kNone, 3}}),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Identify(c.device), c.type);
    }
}

TEST(DeepScanSignature, CompoundFileWhoseDirectoryLiesPastTheDeviceGivesNoType) {
    ByteVec device = CompoundWithEntry(u"WordDocument");
    // The header stays whole and still points to sector 3 at byte 2048, which is now past the end.
    device.resize(1024);
    EXPECT_EQ(Identify(device), 0);
}

// The first data byte lies at 30 + name length + extra length. For the 19-character
// "[Content_Types].xml" that is 49, or 649 with 600 extra bytes.
ByteVec ZipWithFirstEntry(std::string_view name, std::uint8_t firstDataByte, std::size_t extra = 0) {
    ByteVec device = Build(30, {{0, {'P', 'K', 3, 4}},
                                {26, Le16(static_cast<std::uint16_t>(name.size()))},
                                {28, Le16(static_cast<std::uint16_t>(extra))}});
    Append(device, Text(name));
    device.resize(device.size() + extra, 0);
    device.push_back(firstDataByte);
    // Only ever grows the device: the test takes its first 512 bytes, and a longer one must keep
    // its data byte.
    device.resize(std::max<std::size_t>(device.size(), 512), 0);
    return device;
}

TEST(DeepScanSignature, TellsZipFamilyByFirstEntryNameAndDataByte) {
    const struct {
        ByteVec device;
        int type;
    } cases[] = {
        {ZipWithFirstEntry("[Content_Types].xml", 0xB4), 38},
        {ZipWithFirstEntry("[content_types].XML", 0xAC), 39},
        {ZipWithFirstEntry("[Content_Types].xml", 0xC4), 40},
        // Neither of the three: still an archive worth carving.
        {ZipWithFirstEntry("[Content_Types].xml", 0x00), 8},
        {ZipWithFirstEntry("META-INF/MANIFEST.MF", 0x00), 22},
        {ZipWithFirstEntry("meta-inf/", 0x00), 22},
        {ZipWithFirstEntry("readme.txt", 0xB4), 8},
        // The data byte lies past the sector and past the chunk handed in.
        {ZipWithFirstEntry("[Content_Types].xml", 0xAC, 600), 39},
    };
    for (const auto& c : cases) {
        MemoryByteSource source(c.device);
        // Passes one sector as the chunk but the whole device as the source, so the row with 600
        // extra bytes passes only if byte 649 is read through the source.
        EXPECT_EQ(IdentifySignature(platform::Bytes(c.device).first(512), source, 0), c.type);
    }
}

TEST(DeepScanSignature, TellsVideoAsfFromAudioAsfByItsStreamType) {
    const ByteVec streamProps{0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                              0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    // This id and the audio one differ only in their first four bytes.
    const ByteVec video{0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
    const ByteVec audio{0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
    // Header object, one 100-byte object, then a stream properties object.
    auto asf = [&](const ByteVec& kind) {
        // The first object starts at 30 and its size of 100 leads to the next at 130, whose stream
        // type follows 24 bytes in, at 154. A wrong size at 46 would make a walk miss it.
        return Build(1024, {{0, kAsfHeader},
                            {16, Le64(30 + 100 + 120)},
                            {30 + 16, Le64(100)},
                            {130, streamProps},
                            {146, Le64(120)},
                            {154, kind}});
    };
    EXPECT_EQ(Identify(asf(video)), 24);
    EXPECT_EQ(Identify(asf(audio)), 23);
}

TEST(DeepScanSignature, FindsTypesAtTheirDeviceOffset) {
    ByteVec device(4096, 0);
    const ByteVec dir = CompoundWithEntry(u"Workbook");
    // The compound file starts at 4096, so its directory is at 4096 + 2048 = 6144. A lookup that
    // left out the offset would read zeros at 2048 and find no name.
    device.insert(device.end(), dir.begin(), dir.end());
    EXPECT_EQ(Identify(device, 4096), 2);
}

}  // namespace
