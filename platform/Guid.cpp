/*
 * Converts a Guid to and from its 16-byte form and its text form, and makes random ones. In the
 * byte form the first three fields are little-endian and Data4 is stored in order; the text shows
 * every field with its highest digit first. What `guidText` writes, `parseGuid` reads back.
 */
#include "platform/Guid.h"

#include <cstdio>
#include <random>

namespace platform {

std::optional<Guid> readGuid(Bytes bytes, std::size_t offset) {
    // Once all 16 bytes are known to be there, the reads at 0, 4 and 6 stay inside them and need
    // no check of their own.
    const auto raw = slice(bytes, offset, kGuidBytes);
    if (!raw) return std::nullopt;
    Guid g;
    g.Data1 = *le32(*raw, 0);
    g.Data2 = *le16(*raw, 4);
    g.Data3 = *le16(*raw, 6);
    for (std::size_t i = 0; i < 8; ++i) g.Data4[i] = (*raw)[8 + i];
    return g;
}

bool putGuid(MutableBytes bytes, std::size_t offset, const Guid& g) {
    // The whole range is checked before the first store, so a failed call leaves `bytes`
    // unchanged.
    if (!fits(bytes.size(), offset, kGuidBytes)) return false;
    putLe32(bytes, offset, g.Data1);
    putLe16(bytes, offset + 4, g.Data2);
    putLe16(bytes, offset + 6, g.Data3);
    for (std::size_t i = 0; i < 8; ++i) bytes[offset + 8 + i] = g.Data4[i];
    return true;
}

std::string guidText(const Guid& g) {
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g.Data1),
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

namespace {

std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

std::optional<Guid> parseGuid(std::string_view text) {
    // Braces are taken off only as a pair; a single one leaves the wrong length and is refused
    // below.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return std::nullopt;
    std::uint8_t raw[16];
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const auto hi = hexDigit(text[i]);
        const auto lo = i + 1 < text.size() ? hexDigit(text[i + 1]) : std::nullopt;
        if (!hi || !lo || n == 16) return std::nullopt;
        raw[n++] = static_cast<std::uint8_t>(*hi << 4 | *lo);
        // A pair uses two characters, so this step adds to the loop's own. The groups have even
        // lengths, so a pair never spans a valid hyphen.
        ++i;
    }
    if (n != 16) return std::nullopt;
    Guid g;
    // Built highest byte first, as the text reads: "EBD0A0A2" gives 0xEBD0A0A2, where `readGuid`
    // on the same byte sequence would give 0xA2A0D0EB.
    g.Data1 = std::uint32_t{raw[0]} << 24 | std::uint32_t{raw[1]} << 16 | std::uint32_t{raw[2]} << 8 | raw[3];
    g.Data2 = static_cast<std::uint16_t>(raw[4] << 8 | raw[5]);
    g.Data3 = static_cast<std::uint16_t>(raw[6] << 8 | raw[7]);
    for (std::size_t i = 0; i < 8; ++i) g.Data4[i] = raw[8 + i];
    return g;
}

Guid NewGuid() {
    // Each thread has its own generator, seeded at its first call, so no lock is needed.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    Guid g;
    const std::uint64_t a = generator(), b = generator();
    g.Data1 = static_cast<std::uint32_t>(a);
    g.Data2 = static_cast<std::uint16_t>(a >> 32);
    // Keeps 12 random bits and sets the top digit to 4: 0xABCD becomes 0x4BCD.
    g.Data3 = static_cast<std::uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);  // version 4
    for (std::size_t i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(b >> (8 * i));
    // The top two bits become 10, so 0xFF turns into 0xBF.
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return g;
}

}  // namespace platform
