// One entry of an NTFS folder's index as the partition explorer shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ntfs {

inline constexpr std::int64_t kFolderEntryFolder = 16;
inline constexpr std::int64_t kFolderEntryFile = 32;

struct NtfsFolderEntry {
    std::string name;              // ANSI code page, as the windows show it
    std::int64_t kind = 0;         // 16 folder, 32 file
    std::uint64_t mftRecord = 0;   // low 48 bits of the file reference
    std::uint64_t dataSize = 0;    // the data size the index key gives
    std::array<int, 6> created{};  // year, month, day, hour, minute, second; local time
    std::array<int, 6> modified{};
};

}  // namespace ntfs
