// NTFS names: UTF-16 code units with a separate length, compared exactly or
// through an upcase table, and the default table a volume uses until its own
// $UpCase has been read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ntfs {

inline constexpr std::uint32_t kDefaultUpcaseEntries = 65536;

using upcase_table = std::span<const std::uint16_t>;

// Fills `table` with the default upcase table (only the entries it holds).
void ntfs_upcase_table_build(std::span<std::uint16_t> table);

// -1, 0 or 1; with ic each character below the table's length is upcased first.
int ntfs_collate_names_nocheck(std::u16string_view name1, std::u16string_view name2, bool ic, upcase_table upcase);

bool ntfs_names_are_equal(std::u16string_view name1, std::u16string_view name2, bool ic, upcase_table upcase);

// Compare at most n characters, ending early at a 0 character.
int ntfs_ucsncmp(const char16_t* s1, const char16_t* s2, std::size_t n);
int ntfs_ucsncasecmp(const char16_t* s1, const char16_t* s2, std::size_t n, upcase_table upcase);

std::size_t ntfs_ucsnlen(const char16_t* s, std::size_t maxlen);
std::u16string ntfs_ucsndup(const char16_t* s, std::size_t maxlen);

}  // namespace ntfs
