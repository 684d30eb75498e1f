// Little- and big-endian field access over a checked byte span.
//
// Every on-disk structure is decoded through these helpers: a read that would
// leave the span yields std::nullopt (or false for writes) instead of touching
// memory outside it. Nothing here casts a raw buffer to a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

// True when [offset, offset + length) lies inside a span of `size` bytes.
constexpr bool fits(std::size_t size, std::size_t offset, std::size_t length) {
    return offset <= size && length <= size - offset;
}

// The sub-span [offset, offset + length), or nullopt when it leaves `bytes`.
inline std::optional<Bytes> slice(Bytes bytes, std::size_t offset, std::size_t length) {
    if (!fits(bytes.size(), offset, length)) return std::nullopt;
    return bytes.subspan(offset, length);
}

// An unsigned little-endian field of `width` bytes (1 to 8).
inline std::optional<std::uint64_t> leN(Bytes bytes, std::size_t offset, std::size_t width) {
    if (width == 0 || width > 8 || !fits(bytes.size(), offset, width)) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
    return value;
}

// An unsigned big-endian field of `width` bytes (1 to 8).
inline std::optional<std::uint64_t> beN(Bytes bytes, std::size_t offset, std::size_t width) {
    if (width == 0 || width > 8 || !fits(bytes.size(), offset, width)) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
    return value;
}

// A signed little-endian field of `width` bytes (1 to 8), sign-extended.
inline std::optional<std::int64_t> leSignedN(Bytes bytes, std::size_t offset, std::size_t width) {
    auto raw = leN(bytes, offset, width);
    if (!raw) return std::nullopt;
    if (width == 8) return static_cast<std::int64_t>(*raw);
    const std::uint64_t sign = std::uint64_t{1} << (width * 8 - 1);
    return static_cast<std::int64_t>((*raw ^ sign) - sign);
}

inline std::optional<std::uint8_t> u8(Bytes b, std::size_t off) {
    if (off >= b.size()) return std::nullopt;
    return b[off];
}
inline std::optional<std::uint16_t> le16(Bytes b, std::size_t off) {
    auto v = leN(b, off, 2);
    return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
}
inline std::optional<std::uint32_t> le32(Bytes b, std::size_t off) {
    auto v = leN(b, off, 4);
    return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
}
inline std::optional<std::uint64_t> le64(Bytes b, std::size_t off) { return leN(b, off, 8); }
inline std::optional<std::uint16_t> be16(Bytes b, std::size_t off) {
    auto v = beN(b, off, 2);
    return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
}
inline std::optional<std::uint32_t> be32(Bytes b, std::size_t off) {
    auto v = beN(b, off, 4);
    return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
}
inline std::optional<std::uint64_t> be64(Bytes b, std::size_t off) { return beN(b, off, 8); }

// Writes `value` as a little-endian field of `width` bytes; false (and nothing
// written) when the field leaves the span.
inline bool putLeN(MutableBytes bytes, std::size_t offset, std::size_t width, std::uint64_t value) {
    if (width == 0 || width > 8 || !fits(bytes.size(), offset, width)) return false;
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return true;
}
inline bool putLe16(MutableBytes b, std::size_t off, std::uint16_t v) { return putLeN(b, off, 2, v); }
inline bool putLe32(MutableBytes b, std::size_t off, std::uint32_t v) { return putLeN(b, off, 4, v); }
inline bool putLe64(MutableBytes b, std::size_t off, std::uint64_t v) { return putLeN(b, off, 8, v); }

}  // namespace platform
