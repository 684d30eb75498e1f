// Byte-pattern comparisons shared by the identifier and the size rules.
#pragma once

#include "format/ByteReader.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace engine {

inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// True when `bytes` holds `pattern` at `offset`, byte for byte.
inline bool HasAt(platform::Bytes bytes, std::size_t offset, std::span<const std::uint8_t> pattern) {
    auto field = platform::slice(bytes, offset, pattern.size());
    return field && std::equal(pattern.begin(), pattern.end(), field->begin());
}
inline bool HasAt(platform::Bytes bytes, std::size_t offset, std::string_view text) {
    return HasAt(bytes, offset, AsBytes(text));
}

constexpr std::uint8_t AsciiLower(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

// Case-insensitive (ASCII letters only) equality of `text` with the bytes at offset.
inline bool HasAtNoCase(platform::Bytes bytes, std::size_t offset, std::string_view text) {
    auto field = platform::slice(bytes, offset, text.size());
    if (!field) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (AsciiLower((*field)[i]) != AsciiLower(static_cast<std::uint8_t>(text[i]))) return false;
    }
    return true;
}

// True when `count` bytes at offset are all zero.
inline bool ZerosAt(platform::Bytes bytes, std::size_t offset, std::size_t count) {
    auto field = platform::slice(bytes, offset, count);
    return field && std::all_of(field->begin(), field->end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace engine
