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

std::uint32_t Get3dsFileSize(Bytes s) {
    const bool header = HasAt(s, 0, "MM") && platform::u8(s, 8) == 0x0A && ZerosAt(s, 9, 3);
    return header ? ClampCarvedSize(Le32Or0(s, 2)) : kDefaultBytes;
}

// The metafile header after the placeable header counts the metafile in words.
std::uint32_t GetWmfFileSize(Bytes s) {
    const std::uint64_t words = Le32Or0(s, kPlaceableHeaderBytes + 6);
    return words == 0 ? 0 : ClampCarvedSize(kPlaceableHeaderBytes + 2 * words);
}

std::uint32_t GetEmfFileSize(Bytes s) { return ClampCarvedSize(Le32Or0(s, 48)); }

std::uint32_t GetBmpFileSize(Bytes s) {
    const bool header = HasAt(s, 0, "BM") && ZerosAt(s, 6, 4) && platform::u8(s, 26) == 0x01;
    return header ? ClampCarvedSize(Le32Or0(s, 2)) : kDefaultBytes;
}

// The low half of the personal-folder file's end-of-file field.
std::uint32_t GetPstFileSize(Bytes s) { return ClampCarvedSize(Le32Or0(s, 184)); }

std::uint32_t GetHlpFileSize(Bytes s) { return ClampCarvedSize(Le32Or0(s, 12)); }

std::uint32_t GetChmFileSize(Bytes s) { return ClampCarvedSize(Le32Or0(s, 104)); }

std::uint32_t GetSwfFileSize(Bytes s) { return ClampCarvedSize(Le32Or0(s, 4)); }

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
