#include "engine/carve/DeepScanSignature.h"

#include "engine/carve/DeepScanText.h"
#include "engine/carve/DeepScanTypes.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

namespace engine {

using platform::Bytes;

namespace {

constexpr std::array<std::uint8_t, 8> kCompoundMagic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::array<std::uint8_t, 16> kAsfHeaderGuid{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::array<std::uint8_t, 16> kAsfStreamPropertiesGuid{0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                                0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr std::array<std::uint8_t, 16> kAsfVideoMediaGuid{0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                                          0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
// The root storage class of an installer package.
constexpr std::array<std::uint8_t, 16> kInstallerClsid{0x84, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                       0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::size_t kDirEntryBytes = 128;
constexpr std::size_t kDirReadBytes = 1024;

// The name of a directory entry as the low bytes of its UTF-16 characters, up
// to (not including) the first zero.
std::string DirEntryName(Bytes dir, std::size_t entry) {
    std::string name;
    for (std::size_t i = 0; i < 32; ++i) {
        auto c = platform::u8(dir, entry * kDirEntryBytes + 2 * i);
        if (!c || *c == 0) break;
        name.push_back(static_cast<char>(*c));
    }
    return name;
}

bool NameStartsWith(const std::string& name, std::string_view prefix) {
    return name.size() >= prefix.size() && HasAtNoCase(AsBytes(name), 0, prefix);
}

// Installer packages keep their tables in streams whose names start with the
// character 0x4840, and mark their root storage with their own class id.
bool IsInstallerPackage(Bytes dir) {
    if (HasAt(dir, 80, kInstallerClsid)) return true;
    for (std::size_t entry = 1; entry < kDirReadBytes / kDirEntryBytes; ++entry) {
        if (platform::le16(dir, entry * kDirEntryBytes) == 0x4840) return true;
    }
    return false;
}

// The name rules in their order; "Workspace State" names a compound file that
// is none of the types.
struct NameRule {
    std::string_view prefix;
    int type;
};
constexpr NameRule kNameRules[] = {
    {"WordDocument", kTypeDoc},     {"Workbook", kTypeXls},      {"Powerpoint Document", kTypePpt},
    {"Workspace State", kTypeNone}, {"VisioDocument", kTypeVsd}, {"Scene", kTypeMax},
};

constexpr std::size_t kDirEntries = kDirReadBytes / kDirEntryBytes;
using EntrySet = std::array<bool, kDirEntries>;

// The entries of the directory read that sibling links lead to from entry
// `first`: the children of one storage, kept as a tree of left (68) and right
// (72) links. Links to entries outside the read are not followed.
void MarkSiblings(Bytes dir, std::optional<std::uint32_t> first, EntrySet& marked) {
    std::array<std::uint32_t, kDirEntries> pending{};
    std::size_t count = 0;
    const auto visit = [&](std::optional<std::uint32_t> entry) {
        if (!entry || *entry == 0 || *entry >= kDirEntries || marked[*entry]) return;
        marked[*entry] = true;
        pending[count++] = *entry;
    };
    visit(first);
    while (count > 0) {
        const std::size_t entry = pending[--count];
        visit(platform::le32(dir, entry * kDirEntryBytes + 68));
        visit(platform::le32(dir, entry * kDirEntryBytes + 72));
    }
}

std::optional<std::uint32_t> ChildOf(Bytes dir, std::size_t entry) {
    return platform::le32(dir, entry * kDirEntryBytes + 76);
}

// The entries that belong to storages below the root: an embedded document's
// streams, whose names say nothing of the file that holds them.
EntrySet NestedEntries(Bytes dir) {
    constexpr std::uint8_t kStorage = 1;
    EntrySet nested{};
    for (std::size_t entry = 1; entry < kDirEntries; ++entry) {
        if (platform::u8(dir, entry * kDirEntryBytes + 66) == kStorage) MarkSiblings(dir, ChildOf(dir, entry), nested);
    }
    return nested;
}

int FirstNamed(const std::array<std::string, kDirEntries>& names, const EntrySet& candidates) {
    for (const auto& rule : kNameRules) {
        for (std::size_t entry = 0; entry < kDirEntries; ++entry) {
            if (candidates[entry] && NameStartsWith(names[entry], rule.prefix)) return rule.type;
        }
    }
    return -1;
}

// Entry 1 decides when it bears one of the names. Writers that put other
// streams first (one common office suite writes "\x01CompObj", "\x01Ole",
// "1Table" and the like before "WordDocument") have the main stream among the
// root storage's other children: the same names are looked for there, in the
// same order, and then among the entries of the directory read that lie in no
// storage below the root (the root's tree of children may lead outside the
// read). A main stream in such a storage is an embedded document's (a
// workbook in a presentation), which does not tell the file's type.
int TypeOfDirectory(Bytes dir) {
    std::array<std::string, kDirEntries> names;
    for (std::size_t entry = 0; entry < kDirEntries; ++entry) names[entry] = DirEntryName(dir, entry);
    for (const auto& rule : kNameRules) {
        if (NameStartsWith(names[1], rule.prefix)) return rule.type;
    }
    EntrySet rootChildren{};
    MarkSiblings(dir, ChildOf(dir, 0), rootChildren);
    if (int type = FirstNamed(names, rootChildren); type >= 0) return type;
    EntrySet unnested = NestedEntries(dir);
    for (bool& entry : unnested) entry = !entry;
    unnested[0] = unnested[1] = false;
    if (int type = FirstNamed(names, unnested); type >= 0) return type;
    return IsInstallerPackage(dir) ? kTypeMsi : kTypeNone;
}

int IdentifyCompound(Bytes sector, DeepScanByteSource& device, std::uint64_t offset) {
    const std::uint64_t dirSector = platform::le32(sector, 48).value_or(0);
    const std::uint64_t skip = kSectorBytes + dirSector * kSectorBytes;
    if (offset > std::numeric_limits<std::uint64_t>::max() - skip) return kTypeNone;
    std::array<std::uint8_t, kDirReadBytes> dir{};
    if (device.ReadAt(offset + skip, dir) != dir.size()) return kTypeNone;
    return TypeOfDirectory(dir);
}

// The first data byte of an Office package's "[Content_Types].xml" tells the
// three kinds apart; any other value is still a zip archive.
int IdentifyZip(Bytes sector, DeepScanByteSource& device, std::uint64_t offset) {
    if (HasAtNoCase(sector, 30, "[Content_Types].xm")) {
        const std::size_t dataStart = 30 + sector[26] + platform::le16(sector, 28).value_or(0);
        std::optional<std::uint8_t> first = platform::u8(sector, dataStart);
        if (!first) {
            DeepScanReader reader(device, offset, 2 * kSectorBytes);
            first = reader.U8(dataStart);
        }
        switch (first.value_or(0)) {
            case 0xB4: return kTypeDocx;
            case 0xAC: return kTypeXlsx;
            case 0xC4: return kTypePptx;
            default: return kTypeZip;
        }
    }
    if (HasAtNoCase(sector, 30, "META-INF")) return kTypeJar;
    return kTypeZip;
}

// An ASF file with a video stream among its header objects is a wmv.
int IdentifyAsf(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader reader(device, offset, kAsfHeaderScanBytes + kSectorBytes);
    const std::uint64_t headerEnd = std::min<std::uint64_t>(reader.Le64(16).value_or(0), kAsfHeaderScanBytes);
    std::uint64_t pos = 30;
    while (pos + 40 <= headerEnd) {
        const auto size = reader.Le64(pos + 16);
        if (!size || *size < 24) break;
        if (reader.Matches(pos, kAsfStreamPropertiesGuid) && reader.Matches(pos + 24, kAsfVideoMediaGuid))
            return kTypeWmv;
        if (*size > headerEnd - pos) break;
        pos += *size;
    }
    return kTypeWma;
}

bool IsRiff(Bytes s, std::string_view form) { return HasAt(s, 0, "RIFF") && HasAt(s, 8, form); }

// An ID3v2 tag without revision or flags, whatever its length: its four size
// bytes are synchsafe (seven bits each). A tag with a cover picture runs to
// tens of kilobytes, and its song has no other start that the scan knows.
bool IsId3v2Head(Bytes s) {
    if (!HasAt(s, 0, "ID3") || !ZerosAt(s, 4, 2)) return false;
    auto size = platform::slice(s, 6, 4);
    return size && std::all_of(size->begin(), size->end(), [](std::uint8_t b) { return b < 0x80; });
}

// The types whose signature begins with the sector's first byte, tested in
// the order that settles ties, with the two whose signature stands at byte
// 4 ("ftyp" and a brand) in their places of that order: the mp4 brand after
// the compound file, flv and ani, the 3gp4 brand before hlp, chm, swf, tif
// and maya. A sector that begins with no type's first byte is one of those
// two or none, and costs a look at one byte.
int IdentifyByFirstByte(Bytes s) {
    const bool ftyp = s[4] == 'f' && HasAt(s, 4, "ftyp");
    const int mp4 = ftyp && HasAt(s, 8, "MSNV") ? kTypeMp4 : kTypeNone;
    const int gp4 = ftyp && HasAt(s, 8, "3gp4") ? kType3gp4 : kTypeNone;
    static constexpr std::uint8_t kRar[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    static constexpr std::uint8_t kCab[] = {'M', 'S', 'C', 'F', 0, 0, 0, 0};
    static constexpr std::uint8_t kWmf[] = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0};
    static constexpr std::uint8_t kEmf[] = {0x01, 0, 0, 0};
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr std::uint8_t kCur[] = {0, 0, 2, 0};
    static constexpr std::uint8_t kIco[] = {0, 0, 1, 0};
    static constexpr std::uint8_t kMov[] = {0, 0, 0x01, 0xB8, 's', 'k', 'i', 'p'};
    static constexpr std::uint8_t kMid[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    static constexpr std::uint8_t kHlp[] = {'?', '_', 0x03, 0x00};
    static constexpr std::uint8_t kChm[] = {'I', 'T', 'S', 'F', 0x03};
    // Byte 10 is an icon's plane count, which most writers set to 1, and a
    // cursor's hotspot, which may stand anywhere in its picture.
    const bool iconTail = s[20] == 0 && s[21] == 0;
    const auto first = [](std::initializer_list<int> types) {
        for (int type : types)
            if (type != kTypeNone) return type;
        return static_cast<int>(kTypeNone);
    };
    switch (s[0]) {
        case 'F':
            if (HasAt(s, 0, "FLV") && s[3] == 0x01 && s[5] == 0x00) return kTypeFlv;
            return first({mp4, gp4, HasAt(s, 0, "FWS") ? kTypeSwf : kTypeNone,
                          HasAt(s, 8, "MayaFOR") && HasAt(s, 0, "FOR") ? kTypeMaya : kTypeNone});
        case 'R':
            if (IsRiff(s, "ACO")) return kTypeAni;
            return first({mp4, HasAt(s, 0, kRar) ? kTypeRar : kTypeNone, IsRiff(s, "CDR") ? kTypeCdr : kTypeNone,
                          IsRiff(s, "WAV") ? kTypeWav : kTypeNone, IsRiff(s, "AVI") ? kTypeAvi : kTypeNone, gp4});
        case 'M':
            return first({mp4, HasAt(s, 0, kCab) ? kTypeCab : kTypeNone,
                          HasAt(s, 0, "MM") && s[8] == 0x0A && ZerosAt(s, 9, 3) ? kType3ds : kTypeNone,
                          HasAt(s, 0, kMid) ? kTypeMid : kTypeNone, gp4});
        case 0xFF:
            if (mp4) return mp4;
            if (s[1] == 0xD8) return HasAt(s, 6, "JFIF") || HasAt(s, 6, "Exif") ? kTypeJpg : kTypeNone;
            return s[1] == 0xFB || s[1] == 0xFA ? kTypeMp3 : gp4;
        case 'G': return first({mp4, HasAt(s, 0, "GIF87a") || HasAt(s, 0, "GIF89a") ? kTypeGif : kTypeNone, gp4});
        case 0xD7: return first({mp4, HasAt(s, 0, kWmf) ? kTypeWmf : kTypeNone, gp4});
        case 0x01: return first({mp4, HasAt(s, 0, kEmf) && HasAt(s, 40, " EMF") ? kTypeEmf : kTypeNone, gp4});
        case 0x89: return first({mp4, HasAt(s, 0, kPng) ? kTypePng : kTypeNone, gp4});
        case 'B': return first({mp4, HasAt(s, 0, "BM") && ZerosAt(s, 6, 4) && s[26] == 0x01 ? kTypeBmp : kTypeNone, gp4});
        case 0x00:
            // 00 00 01 or 00 00 02 begins all three: most sectors that begin
            // with a zero are zeros.
            if (s[1] != 0x00 || (s[2] != 0x01 && s[2] != 0x02)) return first({mp4, gp4});
            return first({mp4, HasAt(s, 0, kCur) && iconTail ? kTypeCur : kTypeNone,
                          HasAt(s, 0, kIco) && iconTail && s[10] <= 1 ? kTypeIco : kTypeNone,
                          HasAt(s, 0, kMov) ? kTypeMov : kTypeNone, gp4});
        case 'I':
            return first({mp4, IsId3v2Head(s) ? kTypeMp3 : kTypeNone, gp4, HasAt(s, 0, kChm) ? kTypeChm : kTypeNone,
                          HasAt(s, 0, "II*") && s[6] == 0 && s[7] == 0 ? kTypeTif : kTypeNone});
        case '!': return first({mp4, HasAt(s, 0, "!BDN") ? kTypePst : kTypeNone, gp4});
        case '<': return first({mp4, HasAt(s, 0, "<!DOCTYPE HTML ") ? kTypeHtm : kTypeNone, gp4});
        case '?': return first({mp4, gp4, HasAt(s, 0, kHlp) ? kTypeHlp : kTypeNone});
        case 'C': return first({mp4, gp4, HasAt(s, 0, "CWS") ? kTypeSwf : kTypeNone});
        default: return first({mp4, gp4});
    }
}

// No type starts with a byte outside this set, unless "ftyp" stands at 4.
constexpr std::array<bool, 256> MakeLeadBytes() {
    constexpr std::uint8_t kLeads[] = {0xD0, 'F', 'R',  'P',  'M', 0xFF, 'G', 0xD7, 0x01,
                                       0x89, 'B', 0x00, 0x30, 'I', '!',  '<', '?',  'C'};
    std::array<bool, 256> lead{};
    for (std::uint8_t c : kLeads) lead[c] = true;
    return lead;
}
constexpr std::array<bool, 256> kLeadBytes = MakeLeadBytes();

}  // namespace

int IdentifySignature(Bytes sector, DeepScanByteSource& device, std::uint64_t offset) {
    // The fixed-offset tests index the first 52 bytes directly, for speed;
    // this check is what makes that safe.
    constexpr std::size_t kTestedBytes = 52;
    if (sector.size() < kTestedBytes) return kTypeNone;
    if (!kLeadBytes[sector[0]] && sector[4] != 'f') return kTypeNone;
    // The three families that look further come first in the order: the
    // compound file, then (after the mp4 brand, whose "ftyp" stands at 4)
    // the zip archive and the ASF header, whose first bytes no other type's
    // signature begins with.
    if (sector[0] == 0xD0 && HasAt(sector, 0, kCompoundMagic)) return IdentifyCompound(sector, device, offset);
    static constexpr std::uint8_t kZip[] = {'P', 'K', 0x03, 0x04};
    if (sector[0] == 'P' && HasAt(sector, 0, kZip) && !(sector[4] == 'f' && HasAt(sector, 4, "ftypMSNV")))
        return IdentifyZip(sector, device, offset);
    if (sector[0] == 0x30 && HasAt(sector, 0, kAsfHeaderGuid)) return IdentifyAsf(device, offset);
    return IdentifyByFirstByte(sector);
}

}  // namespace engine
