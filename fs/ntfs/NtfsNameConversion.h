// Names handed to the library as multibyte text (UTF-8) turned into NTFS's
// UTF-16 names. Every conversion is strict: a byte sequence that is not UTF-8
// is refused, never guessed at, and nothing is written past the output given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ntfs {

// The longest name NTFS stores, in UTF-16 units.
inline constexpr std::size_t kMaxNtfsNameChars = 255;

// Converts `ins` (up to its first 0 byte) into `out`, ending it with a 0
// unit: at most out.size() - 1 units fit. Returns the units written before
// the 0, or -1 with g_ntfs_errno: kErrOverflow when `out` is empty or too
// small, kErrInvalid when `ins` is not UTF-8.
int ntfs_mbs_to_ucs(std::string_view ins, std::span<char16_t> out);

// The same into a string of its own, which grows as needed.
int ntfs_mbs_to_ucs(std::string_view ins, std::u16string& out);

// The allocating twin for code that reports through errno: -1 with errno
// -2 for text that is not UTF-8; g_ntfs_errno is left alone.
int ntfs_mbs_to_ucs_alloc(std::string_view ins, std::u16string& out);

// A name for attribute lookups: the empty name for empty text, nullopt for
// text that does not convert (g_ntfs_errno kErrInvalid) or that gives more
// than kMaxNtfsNameChars units (kErrOverflow).
std::optional<std::u16string> ntfs_name_to_ucs(std::string_view name);

}  // namespace ntfs
