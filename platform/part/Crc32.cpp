/*
 * Sums the bytes through a lookup table built at compile time, so no call has to set anything up
 * first.
 */
#include "platform/part/Crc32.h"

#include <array>

namespace platform::part {
namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint32_t crc32(Bytes bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    // The low byte picks the entry that stands for eight single-bit steps at once.
    for (std::uint8_t b : bytes) c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace platform::part
