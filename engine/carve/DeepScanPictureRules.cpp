#include "engine/carve/DeepScanPictureRules.h"

#include "engine/carve/DeepScanText.h"
#include "engine/carve/DeepScanTypes.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

using platform::Bytes;

namespace {

constexpr std::uint64_t kGifLimit = 20000000;
constexpr std::uint64_t kPngLimit = 40000000;
constexpr std::uint64_t kJpgLimit = 200000000;
constexpr std::uint32_t kJpgNoHeader = 2048;

// A colour table of 2^(n+1) three-byte entries follows when bit 7 is set.
std::uint64_t ColourTableBytes(std::uint8_t flags) { return (flags & 0x80) ? 3u * (2u << (flags & 7)) : 0; }

// Data sub-blocks from q up to and with the zero-length terminator; nothing
// when the device ends first.
std::optional<std::uint64_t> SkipSubBlocks(DeepScanReader& r, std::uint64_t q) {
    while (q <= kGifLimit) {
        auto size = r.U8(q);
        if (!size) return std::nullopt;
        q += 1 + *size;
        if (*size == 0) return q;
    }
    return q;
}

#if defined(__SSE2__)
// Bit i set where block[i] is FF, for the 16 bytes from p.
inline unsigned FFsOf16(const std::uint8_t* p) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(0xFF)))));
}
#endif

// The first FF in window[from, end), or `end`. Entropy data holds an FF every
// few hundred bytes: where the processor compares 16 bytes at once the
// search runs inline, 64 bytes a step, rather than one call into the C
// library for each FF; the rest of the window goes to memchr.
inline std::size_t FindFF(Bytes window, std::size_t from, std::size_t end) {
    std::size_t at = from;
    const std::uint8_t* bytes = window.data();
#if defined(__SSE2__)
    for (; at + 64 <= end; at += 64) {
        const std::uint64_t found = std::uint64_t{FFsOf16(bytes + at)} | std::uint64_t{FFsOf16(bytes + at + 16)} << 16 |
                                    std::uint64_t{FFsOf16(bytes + at + 32)} << 32 |
                                    std::uint64_t{FFsOf16(bytes + at + 48)} << 48;
        if (found) return at + static_cast<std::size_t>(__builtin_ctzll(found));
    }
#endif
    const void* found = at < end ? std::memchr(bytes + at, 0xFF, end - at) : nullptr;
    return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes) : end;
}

// Where the entropy-coded data that starts at q ends: the next marker that is
// neither a stuffed zero nor a restart marker. Fill bytes (FF FF ...) are
// passed one at a time, each FF taken as a marker's first byte in turn.
std::optional<std::uint64_t> SkipEntropyData(DeepScanReader& r, std::uint64_t q) {
    while (q <= kJpgLimit) {
        Bytes window = r.From(q, 2);
        if (window.size() < 2) return std::nullopt;
        // Every FF the window holds with the byte after it, without asking the
        // reader again: entropy data is most of a picture.
        std::size_t at = 0;
        while (true) {
            at = FindFF(window, at, window.size() - 1);
            if (at == window.size() - 1) break;  // the pair straddles the window: read on at the FF
            const std::uint8_t next = window[at + 1];
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) return q + at;
            at += (next == 0xFF) ? 1 : 2;
            if (q + at > kJpgLimit) return std::nullopt;
            if (at >= window.size() - 1) break;
        }
        q += at;
    }
    return std::nullopt;
}

}  // namespace

// Blocks up to the trailer. A block is the picture's own when another block
// follows it: an image descriptor, or an extension of a label the format has
// (plain text, graphic control, comment, application).
WalkedLength MeasureGifFile(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    auto screenFlags = r.U8(10);
    if (!screenFlags) return {};
    std::uint64_t q = 13 + ColourTableBytes(*screenFlags);
    std::uint64_t own = 0;
    while (q <= kGifLimit) {
        auto introducer = r.U8(q);
        if (!introducer) break;
        if (*introducer == 0x3B) return {ClampCarvedSize(q + 1), ClampCarvedSize(q + 1)};
        std::optional<std::uint64_t> next;
        if (*introducer == 0x21) {
            const auto label = r.U8(q + 1);
            if (label == 0x01 || label == 0xF9 || label == 0xFE || label == 0xFF) own = q;
            next = SkipSubBlocks(r, q + 2);
        } else if (*introducer == 0x2C) {
            own = q;
            auto imageFlags = r.U8(q + 9);
            // Descriptor, local colour table, then the LZW code size byte.
            if (imageFlags) next = SkipSubBlocks(r, q + 10 + ColourTableBytes(*imageFlags) + 1);
        }
        if (!next) break;
        q = *next;
    }
    return {ClampCarvedSize(q), ClampCarvedSize(own)};
}

std::uint32_t GetGifFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureGifFile(device, offset).bytes;
}

// Segments up to the end of image. The segments before the first scan are
// the picture's own as far as they chain to a marker; the scans' data is
// told from what follows it only by the end of image, so a picture cut short
// (its later clusters holding other files) owns no more than its first scan.
WalkedLength MeasureJpgFile(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    auto head = r.Get(0, 10);
    if (!head || (*head)[0] != 0xFF || (*head)[1] != 0xD8 || !(HasAt(*head, 6, "JFIF") || HasAt(*head, 6, "Exif")))
        return {kJpgNoHeader};
    bool sawScan = false;
    std::uint64_t q = 2;
    std::uint64_t own = 0;
    while (q <= kJpgLimit) {
        auto marker = r.Get(q, 2);
        if (!marker || (*marker)[0] != 0xFF) break;
        const std::uint8_t m = (*marker)[1];
        if (m == 0xFF) {  // fill byte before a marker
            ++q;
            continue;
        }
        if (m == 0xD9) return {ClampCarvedSize(q + 2), ClampCarvedSize(q + 2)};
        if (m == 0x00 || m == 0xD8) break;
        if (!sawScan) own = q;
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            q += 2;
            continue;
        }
        auto length = r.Be16(q + 2);
        if (!length || *length < 2) break;
        q += 2 + std::uint64_t{*length};
        if (m != 0xDA) continue;
        sawScan = true;
        auto end = SkipEntropyData(r, q);
        if (!end) break;
        q = *end;
    }
    // Cut short before its end: keep what holds picture data.
    if (!sawScan) return {};
    return {ClampCarvedSize(q), ClampCarvedSize(own)};
}

std::uint32_t GetJpgFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasureJpgFile(device, offset).bytes;
}

// Chunks up to and with IEND. A chunk is the picture's own when another
// chunk's head follows it: a length of at most 2^31 - 1 and a type of letters.
WalkedLength MeasurePngFile(DeepScanByteSource& device, std::uint64_t offset) {
    DeepScanReader r(device, offset);
    std::uint64_t q = 8;
    std::uint64_t own = 0;
    while (q <= kPngLimit) {
        auto head = r.Get(q, 8);
        if (!head) break;
        const std::uint32_t length = *platform::be32(*head, 0);
        if (HasAt(*head, 4, "IEND")) return {ClampCarvedSize(q + 12), ClampCarvedSize(q + 12)};
        const bool letters = std::all_of(head->begin() + 4, head->end(), [](std::uint8_t c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
        if (length > 0x7FFFFFFFu || !letters) break;
        own = q;
        q += std::uint64_t{length} + 12;
    }
    return {ClampCarvedSize(q), ClampCarvedSize(own)};
}

std::uint32_t GetPngFileSize(DeepScanByteSource& device, std::uint64_t offset) {
    return MeasurePngFile(device, offset).bytes;
}

}  // namespace engine
