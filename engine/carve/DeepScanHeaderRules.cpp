#include "engine/carve/DeepScanHeaderRules.h"

#include "engine/carve/DeepScanText.h"
#include "engine/carve/DeepScanTypes.h"

namespace engine {

using platform::Bytes;

namespace {

constexpr std::uint32_t kDefaultBytes = 2048;
constexpr std::uint32_t kRiffHeadBytes = 8;
constexpr std::uint32_t kPlaceableHeaderBytes = 22;
constexpr std::uint32_t kTifDirectoryAllowance = 378;
constexpr std::uint16_t kVersionChunkId = 0x0002;
constexpr std::uint64_t kMetafileHeaderWords = 9;
constexpr std::uint64_t kPstHeaderBytes = 512;
// The Unicode formats made so far are 23 and a few above it.
constexpr std::uint16_t kLastPstFormat = 63;
constexpr std::uint32_t kChmHeaderBytes = 0x60;
constexpr std::uint32_t kChmSectionZeroMagic = 0x01FE;

std::uint64_t Le32Or0(Bytes s, std::size_t offset) { return platform::le32(s, offset).value_or(0); }

// The RIFF chunk size leaves out the 8 bytes of "RIFF" and the size itself.
std::uint32_t RiffSize(Bytes s) {
    const std::uint64_t field = Le32Or0(s, 4);
    return field == 0 ? 0 : ClampCarvedSize(field + kRiffHeadBytes);
}

}  // namespace

std::uint32_t GetAniFileSize(Bytes s) { return HasAt(s, 0, "RIFF") ? RiffSize(s) : kDefaultBytes + kRiffHeadBytes; }

std::uint32_t GetCdrFileSize(Bytes s) { return HasAt(s, 0, "RIFF") ? RiffSize(s) : kDefaultBytes + kRiffHeadBytes; }

std::uint32_t GetWavFileSize(Bytes s) { return RiffSize(s); }

std::uint32_t GetAviFileSize(Bytes s) {
    const bool header = HasAt(s, 0, "RIFF") && HasAt(s, 8, "AVI ") && HasAt(s, 12, "LIST");
    return header ? RiffSize(s) : kDefaultBytes;
}

std::uint32_t GetCabFileSize(Bytes s) {
    if (!HasAt(s, 0, "MSCF") || !ZerosAt(s, 4, 4)) return kDefaultBytes;
    const std::uint64_t total = Le32Or0(s, 8);
    return total == 0 ? 0 : ClampCarvedSize(total + Le32Or0(s, 48));
}

// The main chunk opens with the 10-byte version chunk (id 0002) whose length
// the identifier saw: without that id, "MM" and four bytes are no model.
std::uint32_t Get3dsFileSize(Bytes s) {
    const bool header = HasAt(s, 0, "MM") && platform::u8(s, 8) == 0x0A && ZerosAt(s, 9, 3);
    if (!header) return kDefaultBytes;
    return platform::le16(s, 6) == kVersionChunkId ? ClampCarvedSize(Le32Or0(s, 2)) : 0;
}

// The metafile header after the placeable header counts the metafile in words;
// it is taken only when that header is one: a memory or disk metafile, a
// header of 9 words, and one of the two versions there are.
std::uint32_t GetWmfFileSize(Bytes s) {
    const auto type = platform::le16(s, kPlaceableHeaderBytes);
    const auto version = platform::le16(s, kPlaceableHeaderBytes + 4);
    const bool header = (type == 1 || type == 2) && platform::le16(s, kPlaceableHeaderBytes + 2) == 9 &&
                        (version == 0x0100 || version == 0x0300);
    const std::uint64_t words = Le32Or0(s, kPlaceableHeaderBytes + 6);
    return !header || words < kMetafileHeaderWords ? 0 : ClampCarvedSize(kPlaceableHeaderBytes + 2 * words);
}

std::uint32_t GetEmfFileSize(Bytes s) { return ClampCarvedSize(Le32Or0(s, 48)); }

std::uint32_t GetBmpFileSize(Bytes s) {
    const bool header = HasAt(s, 0, "BM") && ZerosAt(s, 6, 4) && platform::u8(s, 26) == 0x01;
    return header ? ClampCarvedSize(Le32Or0(s, 2)) : kDefaultBytes;
}

// "!BDN" alone starts one sector in four billion of random-looking data. A
// personal-folder file names its client ("SM", or "SO" for an offline
// folder) and its format: 14 or 15 for ANSI files, whose end-of-file field
// is 32 bits at 168, and 23 or more for Unicode ones, 64 bits at 184.
std::uint32_t GetPstFileSize(Bytes s) {
    if (!HasAt(s, 0, "!BDN") || !(HasAt(s, 8, "SM") || HasAt(s, 8, "SO"))) return 0;
    const std::uint16_t format = platform::le16(s, 10).value_or(0);
    std::uint64_t end = 0;
    if (format == 14 || format == 15) end = Le32Or0(s, 168);
    if (format >= 23 && format <= kLastPstFormat) end = platform::le64(s, 184).value_or(0);
    return end < kPstHeaderBytes ? 0 : ClampCarvedSize(end);
}

// Version 3 of the ITSF header is 0x60 bytes long, and header section 0, whose
// file size the rule reads, follows it at once, opening with 0x1FE.
std::uint32_t GetChmFileSize(Bytes s) {
    const bool header = HasAt(s, 0, "ITSF") && platform::le32(s, 4) == 3 && platform::le32(s, 8) == kChmHeaderBytes &&
                        platform::le32(s, kChmHeaderBytes) == kChmSectionZeroMagic;
    return header ? ClampCarvedSize(platform::le64(s, 104).value_or(0)) : 0;
}

std::uint32_t GetTifFileSize(Bytes s) {
    const bool header = HasAt(s, 0, "II*") && platform::u8(s, 3) == 0 && platform::u8(s, 7) == 0;
    return header ? ClampCarvedSize(Le32Or0(s, 4) + kTifDirectoryAllowance) : kDefaultBytes;
}

// The opening group's length leaves out its 8-byte head.
std::uint32_t GetMayaFileSize(Bytes s) {
    if (!HasAt(s, 0, "FOR") || !HasAt(s, 8, "MayaFOR")) return kDefaultBytes;
    const std::uint64_t group = platform::be32(s, 4).value_or(0);
    return group == 0 ? 0 : ClampCarvedSize(group + 8);
}

}  // namespace engine
