// GUIDs as Windows holds them, and their on-disk (mixed-endian) form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/ByteReader.h"

namespace platform {

// The fields of the Windows GUID structure.
struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend bool operator==(const Guid&, const Guid&) = default;
    bool isNull() const { return *this == Guid{}; }
};

inline constexpr std::size_t kGuidBytes = 16;

// Decodes the 16 bytes at `offset` as GPT and Windows store a GUID: the first
// three fields little-endian, the last eight bytes as they stand.
std::optional<Guid> readGuid(Bytes bytes, std::size_t offset);

// Encodes `guid` into the 16 bytes at `offset`; false when they leave the span.
bool putGuid(MutableBytes bytes, std::size_t offset, const Guid& guid);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper case, without braces.
std::string guidText(const Guid& guid);

// Parses the form guidText writes (braces allowed, either case).
std::optional<Guid> parseGuid(std::string_view text);

// A new random GUID (CoCreateGuid).
Guid NewGuid();

}  // namespace platform
