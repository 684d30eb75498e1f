// The size rule of icons and cursors: their directory of images.
//
// "00 00 01 00" and "00 00 02 00" with a few zero bytes after them are what
// quiet 16-bit audio is made of (samples of 0, 1 and 2), and a picture's
// dark pixels too. A directory is taken only where it holds as a writer
// leaves it: the first image right after the directory, every entry's
// reserved byte zero, an icon's plane count and bit depth ones that bitmaps
// have, and every image inside the file, after the one before it and opening
// as an image does (a PNG signature or a bitmap info header). Such a
// directory is carved to the end of its furthest image, however large: an
// icon's 256-pixel PNG alone may take more than a read block.
#include "engine/carve/DeepScanPictureRules.h"

#include "engine/carve/DeepScanText.h"
#include "engine/carve/DeepScanTypes.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace engine {

using platform::Bytes;

namespace {

constexpr std::uint32_t kIconNoHeader = 2048;
constexpr std::size_t kIconReadBytes = 1024;
constexpr std::uint64_t kIconDirectoryHeadBytes = 6;
constexpr std::uint64_t kIconEntryBytes = 16;
// As many entries as the bytes read hold.
constexpr std::size_t kMostIconImages = (kIconReadBytes - kIconDirectoryHeadBytes) / kIconEntryBytes;
// No image is smaller than a bitmap info header; a PNG's chunks take more.
constexpr std::uint32_t kSmallestIconImageBytes = 40;
constexpr std::uint16_t kIconBitDepths[] = {0, 1, 2, 4, 8, 16, 24, 32};  // 0: the image's own header tells
// The bitmap info header, and its fourth and fifth versions.
constexpr std::uint32_t kBitmapHeaderBytes[] = {40, 108, 124};
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kIconImageHeadBytes = 14;  // a bitmap info header up to its plane count

struct IconImage {
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
};

template <typename T, std::size_t N>
bool OneOf(const T (&values)[N], T value) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// Entry i of the directory `d`, when it is one that a writer makes. A cursor
// keeps its hotspot where an icon keeps its planes and bit depth.
std::optional<IconImage> ReadEntry(Bytes d, std::size_t i, bool icon) {
    const std::uint64_t at = kIconDirectoryHeadBytes + kIconEntryBytes * i;
    const auto reserved = platform::u8(d, at + 3);
    const auto planes = platform::le16(d, at + 4);
    const auto depth = platform::le16(d, at + 6);
    const auto bytes = platform::le32(d, at + 8);
    const auto offset = platform::le32(d, at + 12);
    if (!reserved || !planes || !depth || !bytes || !offset || *reserved != 0) return std::nullopt;
    if (icon && (*planes > 1 || !OneOf(kIconBitDepths, *depth))) return std::nullopt;
    if (*bytes < kSmallestIconImageBytes) return std::nullopt;
    return IconImage{*offset, *bytes};
}

// True when a PNG signature, or a bitmap info header of one plane, stands at
// `at`.
bool ImageStartsAt(DeepScanReader& r, std::uint64_t at) {
    const auto head = r.Get(at, kIconImageHeadBytes);
    if (!head) return false;
    if (HasAt(*head, 0, kPngSignature)) return true;
    return OneOf(kBitmapHeaderBytes, *platform::le32(*head, 0)) && platform::le16(*head, 12) == 1;
}

// The directory's images in the order they lie, when they lie as a writer
// leaves them: the first right after the directory, none overlapping the
// one before it, each opening as an image does.
std::optional<std::vector<IconImage>> ReadImages(DeepScanReader& r, Bytes d, std::size_t count, bool icon) {
    std::vector<IconImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        const auto image = ReadEntry(d, i, icon);
        if (!image) return std::nullopt;
        images.push_back(*image);
    }
    std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    std::uint64_t next = kIconDirectoryHeadBytes + kIconEntryBytes * count;
    if (images.front().offset != next) return std::nullopt;
    for (const auto& image : images) {
        if (image.offset < next || !ImageStartsAt(r, image.offset)) return std::nullopt;
        next = image.offset + image.bytes;
    }
    return images;
}

std::uint32_t IconFileSize(DeepScanByteSource& device, std::uint64_t offset, bool icon) {
    DeepScanReader r(device, offset, kIconReadBytes + kSectorBytes);
    auto dir = r.Get(0, kIconReadBytes);
    if (!dir) dir = r.From(0);
    const Bytes d = *dir;
    // Byte 10 is an icon's plane count, which a bitmap holds at 0 or 1, and a
    // cursor's hotspot, which may stand anywhere in its picture.
    const bool planesHeld = !icon || platform::u8(d, 10).value_or(0xFF) <= 1;
    if (platform::u8(d, 20) != 0 || platform::u8(d, 21) != 0 || !planesHeld) return kIconNoHeader;
    const auto count = platform::le16(d, 4);
    if (!count || *count == 0 || *count > kMostIconImages) return 0;
    const auto images = ReadImages(r, d, *count, icon);
    if (!images) return 0;
    return ClampCarvedSize(images->back().offset + images->back().bytes);
}

}  // namespace

std::uint32_t GetCurFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return IconFileSize(device, offset, false);
}

std::uint32_t GetIcoFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return IconFileSize(device, offset, true);
}

}  // namespace engine
