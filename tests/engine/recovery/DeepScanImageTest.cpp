// The deep scan over the images of tests/fixtures/deepscan_images.py: every
// placed sample is found where it lies, with its type and its bytes; what the
// filler yields is counted; and the samples written to FAT32 and NTFS volumes
// and deleted are found through the volume and through the whole disk. And
// over random bytes whose chance swf header claims the files after it.
#include "DeepScanRun.h"
#include "tests/engine/carve/DeepScanTestBytes.h"

#include "engine/carve/DeepScanTypes.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "platform/part/Crc32.h"

#include <gtest/gtest.h>

#include "tests/support/TempPath.h"
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

namespace {

using namespace deepscan_test;
namespace fs = std::filesystem;
using ByteVec = std::vector<std::uint8_t>;


std::string DataPath(const std::string& name) {
    const char* data = std::getenv("VELMARIS_TEST_DATA");
    return std::string(data ? data : ".") + "/" + name;
}

ByteVec ReadBytes(const std::string& path, std::uint64_t offset = 0, std::uint64_t length = UINT64_MAX) {
    if (length == UINT64_MAX) {
        const std::uint64_t size = std::filesystem::file_size(path);
        length = offset < size ? size - offset : 0;
    }
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    ByteVec out(length);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

ByteVec Sample(const std::string& file) { return ReadBytes(DataPath("deepscan/" + file)); }

// The carved bytes match the sample as its manifest line says they must.
::testing::AssertionResult CarvedMatches(const std::string& image, const CarvedFile& found, const ByteVec& sample,
                                         const std::string& expect) {
    const ByteVec carved = ReadBytes(image, found.location, found.size);
    if (expect == "exact" && carved != sample) return ::testing::AssertionFailure() << "bytes differ";
    const std::size_t common = std::min(carved.size(), sample.size());
    if (!std::equal(carved.begin(), carved.begin() + static_cast<std::ptrdiff_t>(common), sample.begin()))
        return ::testing::AssertionFailure() << "prefix differs";
    if (expect == "atleast" && (found.size < sample.size() || found.size > sample.size() + 4096))
        return ::testing::AssertionFailure() << "size " << found.size << " for " << sample.size();
    if (expect != "exact" && expect != "atleast" && found.size != std::stoul(expect))
        return ::testing::AssertionFailure() << "size " << found.size;
    return ::testing::AssertionSuccess();
}

class ImageSet {
public:
    explicit ImageSet(const std::string& path) { EXPECT_TRUE(platform::UseDiskImages(path)); }
    ~ImageSet() { platform::UseDiskImages(""); }
};

void CheckNames(const ScanOutcome& outcome) {
    std::map<std::string, std::pair<int, int>> ranges;
    std::map<std::string, int> counts;
    for (const auto& f : outcome.files) {
        std::ostringstream name;
        name << "recovered_" << engine::DeepScanTypeExtension(f.type) << "_file(" << f.number << ")."
             << engine::DeepScanFileExtension(f.type);
        EXPECT_EQ(f.name, name.str());
        auto [it, fresh] = ranges.try_emplace(f.folder, f.number, f.number);
        it->second.first = std::min(it->second.first, f.number);
        it->second.second = std::max(it->second.second, f.number);
        ++counts[f.folder];
    }
    for (const auto& folder : outcome.folders) {
        const std::size_t files = folder.find("_files");
        ASSERT_EQ(folder.rfind("recovered_", 0), 0u) << folder;
        ASSERT_NE(files, std::string::npos) << folder;
        const std::string suffix = folder.substr(files + 6);
        if (!counts.count(folder)) {
            EXPECT_EQ(suffix, "") << folder;
            continue;
        }
        std::ostringstream range;
        range << "(" << ranges[folder].first << "-" << ranges[folder].second << ")";
        EXPECT_EQ(suffix, range.str());
        EXPECT_LE(counts[folder], 501);
    }
}

struct Place {
    std::uint64_t offset;
    int type;
    std::string file, expect;
};
struct Region {
    std::uint64_t start, end;
    std::string kind;
};

TEST(DeepScanImage, FindsEveryPlacedFileAndCountsWhatTheFillerYields) {
#ifdef _WIN32
    const std::string name = "small";  // the Wine suite reads the small image
#else
    const std::string name = "raw";
#endif
    const std::string image = DataPath("deepscan-images/" + name + ".img");
    std::vector<Place> places;
    std::vector<Region> regions;
    std::ifstream list(DataPath("deepscan-images/" + name + ".txt"));
    for (std::string line; std::getline(list, line);) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "place") {
            Place p;
            in >> p.offset >> p.type >> p.file >> p.expect;
            places.push_back(p);
        } else if (what == "region") {
            Region r;
            in >> r.start >> r.end >> r.kind;
            regions.push_back(r);
        }
    }
    ASSERT_GE(places.size(), 3 * 41u);
    const std::uint64_t sectors = fs::file_size(image) / 512;
    ImageSet images(image);
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, sectors);
    ASSERT_FALSE(outcome.openFailed);
    EXPECT_EQ(outcome.unreadSectors, 0u);

    std::map<std::uint64_t, const CarvedFile*> byOffset;
    for (const auto& f : outcome.files) byOffset[f.location] = &f;
    for (const auto& p : places) {
        SCOPED_TRACE(testing::Message() << p.file << " at " << p.offset);
        const auto it = byOffset.find(p.offset);
        if (it == byOffset.end()) {
            ADD_FAILURE() << "not found";
            continue;
        }
        EXPECT_EQ(it->second->type, p.type);
        EXPECT_TRUE(CarvedMatches(image, *it->second, Sample(p.file), p.expect));
    }

    // Finds where nothing was placed: inside a placed file, or in the filler.
    std::map<std::string, std::map<std::string, int>> extras;  // where -> type -> count
    std::uint64_t randomSectors = 0;
    for (const auto& r : regions) randomSectors += r.kind == "random" ? (r.end - r.start) / 512 : 0;
    int fillerFinds = 0;
    for (const auto& f : outcome.files) {
        bool placed = false, inside = false;
        for (const auto& p : places) {
            placed |= p.offset == f.location;
            inside |= f.location > p.offset && f.location < p.offset + Sample(p.file).size();
        }
        if (placed) continue;
        std::string where = inside ? "inside a sample" : "?";
        for (const auto& r : regions)
            if (!inside && f.location >= r.start && f.location < r.end) where = r.kind + " filler";
        ++extras[where][std::string(engine::DeepScanTypeExtension(f.type))];
        fillerFinds += !inside;
    }
    for (const auto& [where, types] : extras)
        for (const auto& [type, count] : types)
            std::printf("extra find %s: %s x%d\n", where.c_str(), type.c_str(), count);
    // The one signature short enough to turn up in random bytes is an MP3
    // frame sync, 0xFF 0xFA or 0xFF 0xFB at a sector's start: about 2 in
    // 65,536 random sectors. Nothing else may come from the filler.
    EXPECT_EQ(extras.count("zero filler"), 0u);
    EXPECT_EQ(extras.count("?"), 0u);
    EXPECT_EQ(extras["random filler"].size(), extras["random filler"].count("mp3"));
    EXPECT_LE(fillerFinds, 2.0 * randomSectors * 2 / 65536 + 4);
    CheckNames(outcome);
}

// WAV songs and BMP pictures as their tools wrote them, laid back to back:
// their sample and pixel bytes begin some sectors with the two bytes of an
// mp3 frame sync, a few a megabyte, and none of those is a song; nor are the
// flat light-cyan bands of a picture, whose pixels repeat one frame header
// (FF FB xx) in chains of frames that agree. The samples of dithered silence
// begin hundreds with an icon's or a cursor's first bytes, and none of those
// is an icon or a cursor. Then mp3 songs as LAME writes them (tones, noise
// and silence; 32 to 320 kbit/s, mono and stereo; bare MPEG-1 frames, tagged
// MPEG-2, zero bytes between a tag and the first frame). Each file is carved
// whole, and nothing else.
TEST(DeepScanImage, SongsAndPicturesGiveThemselvesAndNothingElse) {
    const std::string image = DataPath("deepscan-images/songs-pictures.img");
    std::map<std::uint64_t, std::pair<int, std::uint32_t>> placed;  // offset -> type, bytes
    std::ifstream list(DataPath("deepscan-images/songs-pictures.txt"));
    std::string what;
    for (std::uint64_t offset; list >> what >> offset;) list >> placed[offset].first >> placed[offset].second;
    ASSERT_EQ(placed.size(), 17u);
    ImageSet images(image);
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, fs::file_size(image) / 512);
    std::map<std::uint64_t, std::pair<int, std::uint32_t>> carved;
    for (const auto& f : outcome.files) carved[f.location] = {f.type, f.size};
    EXPECT_EQ(carved, placed);
}

TEST(DeepScanImage, StopMidScanKeepsWhatWasFoundWithoutRangeSuffixes) {
    const std::string image = DataPath("deepscan-images/small.img");
    ImageSet images(image);
    const std::uint64_t sectors = fs::file_size(image) / 512;
    const ScanOutcome outcome = RunDeepScan(kDisk0, 0, sectors, AllTypes(), 20000);
    EXPECT_LT(outcome.progress, sectors);
    EXPECT_FALSE(outcome.files.empty());
    for (const auto& folder : outcome.folders) EXPECT_EQ(folder.find('('), std::string::npos) << folder;
}

void WriteImage(const fs::path& path, const ByteVec& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Six files of common types, from `filesAt` on, behind headers (each at its
// offset) in random-looking data (`image`): what the scan carves, and where
// the six lie.
struct SixFilesBehind {
    std::map<std::uint64_t, int> placed;  // offset -> type
    std::map<std::uint64_t, CarvedFile> carved;
};

void Put(ByteVec& bytes, std::size_t at, const ByteVec& field) {
    std::copy(field.begin(), field.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

SixFilesBehind ScanSixFilesBehind(const std::map<std::size_t, ByteVec>& headers, ByteVec image, std::size_t filesAt) {
    const struct {
        const char* file;
        int type;
    } files[] = {{"jpg_baseline.jpg", engine::kTypeJpg}, {"png_plain.png", engine::kTypePng},
                 {"gif_still.gif", engine::kTypeGif},    {"bmp_plain.bmp", engine::kTypeBmp},
                 {"zip_tool.zip", engine::kTypeZip},     {"wav_ffmpeg.wav", engine::kTypeWav}};
    for (const auto& [at, header] : headers) Put(image, at, header);
    SixFilesBehind scan;
    std::uint64_t at = filesAt;
    for (const auto& f : files) {
        const ByteVec sample = Sample(f.file);
        std::copy(sample.begin(), sample.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        scan.placed[at] = f.type;
        at = (at + sample.size() + 64 * 1024) / 512 * 512;
    }
    const fs::path path = testsupport::uniqueTempPath("velmaris-deepscan-behind").replace_extension(".img");
    WriteImage(path, image);
    {
        ImageSet images(path.string());
        for (const auto& f : RunDeepScan(kDisk0, 0, image.size() / 512).files) scan.carved[f.location] = f;
    }
    fs::remove(path);
    return scan;
}

void ExpectEachCarved(const SixFilesBehind& scan) {
    for (const auto& [offset, type] : scan.placed) {
        const auto it = scan.carved.find(offset);
        ASSERT_NE(it, scan.carved.end()) << "nothing carved at " << offset;
        EXPECT_EQ(it->second.type, type) << "at " << offset;
    }
}

// "FWS" or "CWS" at a sector start of random-looking data, its length (or
// one past the disk's end) running over six files placed after it, beyond the
// chunk it stands in: the scan carves each file where it lies, and no swf.
TEST(DeepScanImage, AChanceSwfHeaderHidesNoFileBehindIt) {
    constexpr std::size_t kImageBytes = 8 << 20;
    const struct {
        const char* what;
        ByteVec header;
    } headers[] = {
        {"CWS", Chunked({Text("CWS"), {10}, Le32(6 << 20)})},
        {"CWS and a zlib header", Chunked({Text("CWS"), {10}, Le32(6 << 20), {0x78, 0x9C}})},
        {"FWS", Chunked({Text("FWS"), {8}, Le32(6 << 20)})},
        {"length past the disk's end", Chunked({Text("CWS"), {10}, Le32(0xF0000000u)})},
    };
    unsigned seed = 40;
    for (const auto& h : headers) {
        SCOPED_TRACE(h.what);
        const SixFilesBehind scan = ScanSixFilesBehind({{100 * 512, h.header}}, Noise(kImageBytes, ++seed), 1 << 20);
        for (const auto& [offset, file] : scan.carved) EXPECT_NE(file.type, engine::kTypeSwf) << "at " << offset;
        ExpectEachCarved(scan);
    }
}

// The first place `text` stands in `bytes`.
std::size_t Find(const ByteVec& bytes, std::string_view text) {
    return static_cast<std::size_t>(
        std::search(bytes.begin(), bytes.end(), text.begin(), text.end(),
                    [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); }) -
        bytes.begin());
}

// A real file of each type whose length is a field of its header, or the
// length of a record that its size rule walks over, that field damaged, all
// of them in one chunk: lengths past the disk's end give no file; lengths
// inside the disk that run over the others and over six files in the next
// chunk, and lengths a few KB too long that run over the next file, carve
// each file and the six besides. (An avi's own chunks end before what follows
// it: its streams stay its own. A tif's first directory lies in its first 64
// KiB, and it stands last.)
TEST(DeepScanImage, ADamagedLengthHidesNoFileBehindIt) {
    constexpr std::size_t kImageBytes = 3 << 19;
    constexpr std::size_t kFilesAt = 816 * 512;
    const auto riff = [](ByteVec& b, std::uint64_t size) { Put(b, 4, Le32(static_cast<std::uint32_t>(size - 8))); };
    const auto le32At = [](std::size_t at) {
        return [at](ByteVec& b, std::uint64_t size) { Put(b, at, Le32(static_cast<std::uint32_t>(size))); };
    };
    // The record that opens with the size of the whole record (an atom), or
    // of its data between a head and a check value (a chunk), at the first
    // place of its name.
    const auto be32Before = [](std::string_view name, std::uint64_t uncounted) {
        return [=](ByteVec& b, std::uint64_t size) {
            const std::size_t at = Find(b, name) - 4;
            Put(b, at, Be32(static_cast<std::uint32_t>(size - at - uncounted)));
        };
    };
    // ASF: the File Properties object's file size (the header's first object
    // here), which the rule reads, and the size of the header object or of
    // the data object after it, claiming the same end.
    const auto asf = [](bool dataObject) {
        return [=](ByteVec& b, std::uint64_t size) {
            const std::size_t at = dataObject ? static_cast<std::size_t>(*platform::le64(b, 16)) : 0;
            Put(b, at + 16, Le64(size - at));
            Put(b, 30 + 40, Le64(size));
        };
    };
    const struct {
        const char* file;
        int type;
        std::function<void(ByteVec&, std::uint64_t)> field;  // writes the length the rule reads
    } headers[] = {
        {"cursor.ani", engine::kTypeAni, riff},
        {"cab_two.cab", engine::kTypeCab, le32At(8)},
        {"model.3ds", engine::kType3ds, le32At(2)},
        {"vector.cdr", engine::kTypeCdr, riff},
        {"metafile.wmf", engine::kTypeWmf,
         [](ByteVec& b, std::uint64_t size) { Put(b, 28, Le32(static_cast<std::uint32_t>((size - 22) / 2))); }},
        {"enhanced.emf", engine::kTypeEmf, le32At(48)},
        {"bmp_plain.bmp", engine::kTypeBmp, le32At(2)},
        {"wav_ffmpeg.wav", engine::kTypeWav, riff},
        {"avi_mjpeg.avi", engine::kTypeAvi, riff},
        {"mail.pst", engine::kTypePst, [](ByteVec& b, std::uint64_t size) { Put(b, 184, Le64(size)); }},
        {"mail_ansi.pst", engine::kTypePst, le32At(168)},
        {"help.chm", engine::kTypeChm, [](ByteVec& b, std::uint64_t size) { Put(b, 104, Le64(size)); }},
        {"scene.mb", engine::kTypeMaya,
         [](ByteVec& b, std::uint64_t size) { Put(b, 4, Be32(static_cast<std::uint32_t>(size - 8))); }},
        {"mp4_msnv.mp4", engine::kTypeMp4, be32Before("mdat", 0)},
        {"video_3gp4.3gp", engine::kType3gp4, be32Before("mdat", 0)},
        {"png_plain.png", engine::kTypePng, be32Before("IDAT", 12)},
        {"tune.mid", engine::kTypeMid,
         [](ByteVec& b, std::uint64_t size) {
             const std::size_t at = Find(b, "MTrk");
             Put(b, at + 4, Be32(static_cast<std::uint32_t>(size - at - 8)));
         }},
        {"archive.rar", engine::kTypeRar,
         [](ByteVec& b, std::uint64_t size) {
             // The file header's packed size, with its check value right; the
             // walk counts a 7-byte end block after the data.
             constexpr std::size_t kFileHead = 20;
             const std::size_t headBytes = *platform::le16(b, kFileHead + 5);
             Put(b, kFileHead + 7, Le32(static_cast<std::uint32_t>(size - 7 - kFileHead - headBytes)));
             const auto check = platform::part::crc32(platform::Bytes(b).subspan(kFileHead + 2, headBytes - 2));
             Put(b, kFileHead, Le16(static_cast<std::uint16_t>(check)));
         }},
        {"audio_wma.wma", engine::kTypeWma, asf(false)},
        {"video_wmv.wmv", engine::kTypeWmv, asf(true)},
        {"flv_av.flv", engine::kTypeFlv,
         [](ByteVec& b, std::uint64_t size) {
             // The first tag's 24-bit data size, between its 11-byte head and
             // the size field after it, which the walk counts.
             const std::uint64_t data = size - 9 - 4 - 11 - 4;
             Put(b, 9 + 5,
                 {static_cast<std::uint8_t>(data >> 16), static_cast<std::uint8_t>(data >> 8),
                  static_cast<std::uint8_t>(data)});
         }},
        {"tif_plain.tif", engine::kTypeTif,
         [](ByteVec& b, std::uint64_t size) { Put(b, 4, Le32(static_cast<std::uint32_t>(size - 378))); }},
    };
    enum class Claim { kPastTheDisk, kInsideTheDisk, kAFewKilobytesLong };
    const auto claim = [](int type, std::size_t fileBytes, Claim c) -> std::uint64_t {
        switch (c) {
            case Claim::kPastTheDisk:
                // A chunk length stays below 2^31, a tag's data size in 24 bits.
                return type == engine::kTypePng ? 0x7F000000u : type == engine::kTypeFlv ? 0xF00000u : 0xF0000000u;
            case Claim::kInsideTheDisk: return type == engine::kTypeTif ? 60000 : 1 << 20;
            case Claim::kAFewKilobytesLong: return (fileBytes + 5000) & ~std::uint64_t{1};
        }
        return 0;
    };
    for (const Claim c : {Claim::kPastTheDisk, Claim::kInsideTheDisk, Claim::kAFewKilobytesLong}) {
        SCOPED_TRACE(c == Claim::kPastTheDisk     ? "lengths past the disk's end"
                     : c == Claim::kInsideTheDisk ? "lengths inside the disk"
                                                  : "lengths a few KB too long");
        std::map<std::size_t, ByteVec> placed;
        std::map<std::size_t, std::uint64_t> claims;
        std::size_t at = 100 * 512;
        for (const auto& h : headers) {
            if (h.type == engine::kTypeTif) {
                ASSERT_LE(at, 750u * 512);
                at = 750 * 512;  // its claim reaches the next chunk
            }
            ByteVec header = Sample(h.file);
            claims[at] = claim(h.type, header.size(), c);
            h.field(header, claims[at]);
            placed[at] = header;
            at = (at + header.size() + 4096) / 512 * 512;
        }
        const SixFilesBehind scan = ScanSixFilesBehind(placed, Noise(kImageBytes, 60), kFilesAt);
        ExpectEachCarved(scan);
        std::size_t row = 0;
        for (const auto& [offset, length] : claims) {
            SCOPED_TRACE(headers[row].file);
            const int type = headers[row++].type;
            const auto found = scan.carved.find(offset);
            if (c == Claim::kPastTheDisk) {
                EXPECT_EQ(found, scan.carved.end()) << "a file past the disk's end";
            } else if (found == scan.carved.end() || found->second.type != type) {
                ADD_FAILURE() << "the file itself is not carved";
            } else {
                EXPECT_EQ(found->second.size, length);
            }
        }
    }
}

// Files of walked types of which only the first two sectors are left, as of
// a deleted file whose later clusters hold other files now, each followed at
// once by a bitmap: every bitmap is carved, and six files behind them all.
// (The walks met the bitmap's bytes where the records, chunks, blocks or scan
// data of the file would go on.)
TEST(DeepScanImage, AFileCutShortHidesNoFileWrittenOverItsLaterSectors) {
    const char* cut[] = {"jpg_baseline.jpg", "jpg_progressive.jpg", "gif_still.gif", "png_plain.png",
                         "mp4_msnv.mp4",     "video_3gp4.3gp",      "audio_wma.wma", "video_wmv.wmv",
                         "flv_av.flv",       "avi_mjpeg.avi",       "archive.rar"};
    const ByteVec bitmap = Sample("bmp_plain.bmp");
    std::map<std::size_t, ByteVec> placed;
    std::vector<std::size_t> bitmaps;
    std::size_t at = 100 * 512;
    for (const char* file : cut) {
        ByteVec head = Sample(file);
        head.resize(2 * 512);
        placed[at] = head;
        bitmaps.push_back(at + head.size());
        placed[bitmaps.back()] = bitmap;
        at = (bitmaps.back() + bitmap.size() + 4096) / 512 * 512;
    }
    const SixFilesBehind scan = ScanSixFilesBehind(placed, Noise(1 << 20, 62), at);
    ExpectEachCarved(scan);
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
        const auto found = scan.carved.find(bitmaps[i]);
        EXPECT_TRUE(found != scan.carved.end() && found->second.type == engine::kTypeBmp) << "after " << cut[i];
    }
}

// A spreadsheet whose allocation table follows its streams, and a picture
// written over its last sectors, the table among them, as over a deleted
// file's later clusters: the spreadsheet's header and directory still name
// it, and what its table now counts (the picture's bytes) is no stream's:
// the picture is carved, and six files behind it.
TEST(DeepScanImage, APictureOverACompoundDocumentsTableIsCarved) {
    constexpr std::size_t kSheetAt = 100 * 512;
    ByteVec sheet = Sample("sheet_table_last.xls");
    const ByteVec picture = Sample("gif_still.gif");
    const std::size_t pictureAt = sheet.size() - 3 * 512;
    sheet.resize(pictureAt);
    sheet.insert(sheet.end(), picture.begin(), picture.end());
    const SixFilesBehind scan = ScanSixFilesBehind({{kSheetAt, sheet}}, Noise(1 << 20, 61), kSheetAt + 16 * 1024);
    ExpectEachCarved(scan);
    const auto found = scan.carved.find(kSheetAt);
    ASSERT_NE(found, scan.carved.end());
    EXPECT_EQ(found->second.type, engine::kTypeXls);
    const auto gif = scan.carved.find(kSheetAt + pictureAt);
    ASSERT_NE(gif, scan.carved.end());
    EXPECT_EQ(gif->second.type, engine::kTypeGif);
    EXPECT_EQ(gif->second.size, picture.size());
}

// A deleted document whose stream's sectors a picture was written over,
// from 8, 16, 32 or 48 KiB of its 62,976 bytes on, or the sectors inside it
// that no stream reaches: its header, table and directory still give it all
// its sectors, but those the picture took start a picture now. The picture
// is carved whole, and six files behind it; the document as its table gives
// it.
TEST(DeepScanImage, APictureOverACompoundDocumentsStreamIsCarved) {
    constexpr std::size_t kDocAt = 100 * 512;
    const ByteVec picture = Sample("jpg_photo.jpg");
    const struct {
        const char* file;
        std::size_t pictureAt;
    } cases[] = {{"suite_long.doc", 8 * 1024},
                 {"suite_long.doc", 16 * 1024},
                 {"suite_long.doc", 32 * 1024},
                 {"suite_long.doc", 48 * 1024},
                 {"suite_free.doc", 16 * 1024}};
    for (const auto& [file, pictureAt] : cases) {
        SCOPED_TRACE(testing::Message() << file << ", picture at " << pictureAt);
        const ByteVec document = Sample(file);
        ASSERT_EQ(document.size(), 62976u);
        ByteVec written = document;
        written.resize(std::max(written.size(), pictureAt + picture.size()));
        Put(written, pictureAt, picture);
        const SixFilesBehind scan =
            ScanSixFilesBehind({{kDocAt, written}}, Noise(1 << 20, 63), (kDocAt + written.size() + 4096) / 512 * 512);
        ExpectEachCarved(scan);
        const auto doc = scan.carved.find(kDocAt);
        ASSERT_NE(doc, scan.carved.end());
        EXPECT_EQ(doc->second.type, engine::kTypeDoc);
        EXPECT_EQ(doc->second.size, document.size());
        const auto jpg = scan.carved.find(kDocAt + pictureAt);
        ASSERT_NE(jpg, scan.carved.end());
        EXPECT_EQ(jpg->second.type, engine::kTypeJpg);
        EXPECT_EQ(jpg->second.size, picture.size());
    }
}

struct VolumeFiles {
    std::uint64_t start = 0, sectors = 0;
    std::vector<std::string> files;
};

std::map<std::string, VolumeFiles> LoadVolumes() {
    std::map<std::string, VolumeFiles> volumes;
    std::ifstream list(DataPath("deepscan-images/volumes.txt"));
    for (std::string line; std::getline(list, line);) {
        std::istringstream in(line);
        std::string what, a, b, c;
        in >> what >> a >> b;
        if (what == "volume") {
            in >> c;
            volumes[c].start = std::stoull(a);
            volumes[c].sectors = std::stoull(b);
        } else if (what == "file") {
            volumes[a].files.push_back(b);
        }
    }
    return volumes;
}

// The letter the image backend gave the volume that starts at `start`.
std::string VolumeAt(std::uint64_t start) {
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const std::string name = platform::volumeDeviceName(letter);
        platform::DeviceHandle device = platform::OpenDevice(name, platform::kGenericRead);
        platform::PartitionInformationEx info;
        if (device && platform::DiskGetPartitionInfoEx(device, info) && info.StartingOffset == start * 512) return name;
    }
    return {};
}

// Each listed sample is carved with its type and bytes; gives where.
std::map<std::string, std::uint64_t> FindSamples(const ScanOutcome& outcome, const std::vector<std::string>& files,
                                                 const std::string& image, std::uint64_t base, std::uint64_t low,
                                                 std::uint64_t high) {
    std::map<std::string, int> types;
    std::map<std::string, std::string> expects;
    std::ifstream manifest(DataPath("deepscan/manifest.txt"));
    for (std::string file, expect; manifest >> file;) {
        manifest >> types[file] >> expects[file];
    }
    std::map<std::string, std::uint64_t> where;
    for (const auto& file : files) {
        const ByteVec sample = Sample(file);
        for (const auto& f : outcome.files) {
            CarvedFile onImage = f;
            onImage.location += base;
            if (f.location < low || f.location >= high) continue;
            if (f.type == types[file] && CarvedMatches(image, onImage, sample, expects[file])) where[file] = f.location;
        }
        EXPECT_TRUE(where.count(file)) << file << " not carved";
    }
    return where;
}

TEST(DeepScanImage, DeletedFilesOfFat32AndNtfsVolumesThroughVolumeAndDisk) {
    const std::string image = DataPath("deepscan-images/volumes.img");
    const auto volumes = LoadVolumes();
    ASSERT_EQ(volumes.size(), 2u);
    ImageSet images(image);
    const ScanOutcome disk = RunDeepScan(kDisk0, 0, fs::file_size(image) / 512);
    for (const auto& [fsName, volume] : volumes) {
        SCOPED_TRACE(fsName);
        const std::string device = VolumeAt(volume.start);
        ASSERT_FALSE(device.empty());
        const ScanOutcome scan = RunDeepScan(device, 0, volume.sectors);
        ASSERT_FALSE(scan.openFailed);
        const std::uint64_t bytes = volume.sectors * 512;
        const auto inVolume = FindSamples(scan, volume.files, image, volume.start * 512, 0, bytes);
        const auto onDisk = FindSamples(disk, volume.files, image, 0, volume.start * 512, volume.start * 512 + bytes);
        for (const auto& [file, location] : inVolume) {
            ASSERT_TRUE(onDisk.count(file));
            EXPECT_EQ(onDisk.at(file), location + volume.start * 512) << file;
        }
    }
}

TEST(DeepScanImage, VolumeCutShortIsReadUpToItsEndAndTheRestReported) {
    const std::string full = DataPath("deepscan-images/volumes.img");
    const auto volumes = LoadVolumes();
    const VolumeFiles& fat = volumes.at("FAT32");
    // The disk ends 20,000 sectors into the FAT32 volume, which its table
    // still gives at full length.
    const std::uint64_t kept = fat.start + 20000;
    const fs::path cut = testsupport::uniqueTempPath("velmaris-deepscan-cut").replace_extension(".img");
    {
        const ByteVec bytes = ReadBytes(full, 0, kept * 512);
        std::ofstream(cut, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    {
        ImageSet images(cut.string());
        const std::string device = VolumeAt(fat.start);
        ASSERT_FALSE(device.empty());
        const ScanOutcome scan = RunDeepScan(device, 0, fat.sectors);
        EXPECT_EQ(scan.unreadSectors, fat.sectors - 20000);
        EXPECT_EQ(scan.progress, fat.sectors);
        FindSamples(scan, fat.files, full, fat.start * 512, 0, fat.sectors * 512);
        for (const auto& f : scan.files) EXPECT_LT(f.location, 20000u * 512);
    }
    fs::remove(cut);
}

}  // namespace
