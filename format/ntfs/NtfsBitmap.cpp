/*
 * Counts free clusters by adding up the set bits, byte by byte, and subtracting them from the
 * number of bits examined.
 */
#include "format/ntfs/NtfsBitmap.h"

#include <algorithm>
#include <bit>

namespace ntfs {

std::uint64_t countFreeClusters(platform::Bytes bitmap, std::uint64_t clusters) {
    const std::uint64_t bits = std::min<std::uint64_t>(clusters, std::uint64_t{bitmap.size()} * 8);
    const std::size_t wholeBytes = static_cast<std::size_t>(bits / 8);
    std::uint64_t used = 0;
    for (std::size_t i = 0; i < wholeBytes; ++i) used += static_cast<unsigned>(std::popcount(bitmap[i]));
    if (const unsigned rest = bits % 8; rest != 0) {
        // Keeps only the low bits of the last byte: for 10 clusters, rest is 2 and the mask 0x03.
        const auto mask = static_cast<std::uint8_t>((1u << rest) - 1);
        used += static_cast<unsigned>(std::popcount(static_cast<std::uint8_t>(bitmap[wholeBytes] & mask)));
    }
    return bits - used;
}

}  // namespace ntfs
