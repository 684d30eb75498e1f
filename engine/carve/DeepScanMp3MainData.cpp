/*
 * Unpacks a Layer III frame's side information bit by bit into where its main data begins, how
 * long it is and how much room the frame has for it. A frame is refused as soon as a field or the
 * total length is impossible. The chain check then compares the results of neighbouring frames,
 * without reading any bytes again.
 */
#include "engine/carve/DeepScanMp3MainData.h"

#include "engine/carve/DeepScanBitFields.h"

namespace engine {

namespace {

constexpr std::size_t kFrameHeadBytes = 4;
constexpr std::size_t kCheckWordBytes = 2;
// Half of a granule's 576 frequency lines: the big-value region holds pairs.
constexpr std::uint32_t kMostBigValues = 288;
constexpr std::uint32_t kNormalBlock = 0;

struct SideFields {
    unsigned beginBits, privateBits, scfsiBits, granules, scalefacBits, tailBits;
};

// The widths must add up to the size Mp3SideInfoEnd gives: MPEG-1 mono has 9 + 5 + 4 bits, then
// two granules of 59, which is 136 bits or 17 bytes.
SideFields FieldsOf(const Mp3Layout& layout) {
    const unsigned channels = layout.mono ? 1 : 2;
    if (layout.mpeg1) return {9, layout.mono ? 5u : 3u, 4 * channels, 2, 4, 3};
    return {8, channels, 0, 1, 9, 2};
}

// One granule of one channel: adds its main data bits to `bits`; false where
// its fields say what no encoder writes.
bool ReadGranule(BitFields& side, const SideFields& f, std::uint32_t& bits) {
    const auto part23 = side.Take(12);
    const auto bigValues = side.Take(9);
    const auto gainAndScalefac = side.Take(8 + f.scalefacBits);
    const auto switched = side.Take(1);
    if (!part23 || !bigValues || !gainAndScalefac || !switched || *bigValues > kMostBigValues) return false;
    if (*switched) {
        const auto blockType = side.Take(2);
        // Both branches take 22 bits in all, so the tail bits and the next granule start at the
        // right place either way.
        if (!blockType || *blockType == kNormalBlock || !side.Take(1 + 2 * 5 + 3 * 3)) return false;
    } else if (!side.Take(3 * 5 + 4 + 3)) {
        return false;
    }
    if (!side.Take(f.tailBits)) return false;
    bits += *part23;
    return true;
}

}  // namespace

std::size_t Mp3SideInfoEnd(const Mp3Layout& layout) {
    const std::size_t side = layout.mpeg1 ? (layout.mono ? 17 : 32) : (layout.mono ? 9 : 17);
    return kFrameHeadBytes + (layout.checkWord ? kCheckWordBytes : 0) + side;
}

std::optional<Mp3MainData> ReadMp3MainData(platform::Bytes frame, const Mp3Layout& layout) {
    const std::size_t sideEnd = Mp3SideInfoEnd(layout);
    // The first test keeps the subspan within the bytes given, the second keeps the subtraction
    // for `room` from wrapping below zero.
    if (frame.size() < sideEnd || layout.frameBytes < sideEnd) return std::nullopt;
    const std::size_t sideStart = kFrameHeadBytes + (layout.checkWord ? kCheckWordBytes : 0);
    BitFields side(frame.subspan(sideStart, sideEnd - sideStart));
    const SideFields f = FieldsOf(layout);
    Mp3MainData main;
    main.begin = side.Take(f.beginBits).value_or(0);
    side.Take(f.privateBits + f.scfsiBits);
    const unsigned channels = layout.mono ? 1 : 2;
    for (unsigned granule = 0; granule < f.granules; ++granule) {
        for (unsigned channel = 0; channel < channels; ++channel) {
            if (!ReadGranule(side, f, main.bits)) return std::nullopt;
        }
    }
    main.room = static_cast<std::uint32_t>(layout.frameBytes - sideEnd);
    if (main.bits > 8 * (std::uint64_t{main.begin} + main.room)) return std::nullopt;
    return main;
}

bool Mp3MainDataChains(std::span<const Mp3MainData> frames) {
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const Mp3MainData& before = frames[i - 1];
        // ReadMp3MainData has already refused bits beyond this capacity, so its results cannot
        // wrap here. With begin 100, room 381 and bits 3000, 848 bits are free: the next frame may
        // begin 106 bytes back, not 107.
        const std::uint64_t freeBits = 8 * (std::uint64_t{before.begin} + before.room) - before.bits;
        if (8 * std::uint64_t{frames[i].begin} > freeBits) return false;
    }
    return true;
}

}  // namespace engine
