// One folder or file of the partition explorer's NTFS folder tree.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ntfs {

inline constexpr std::int64_t kFolderEntryFolder = 16;
inline constexpr std::int64_t kFolderEntryFile = 32;

struct NtfsFolderEntry {
    std::string name;             // OEM code page; the root entry holds the partition label
    std::int64_t kind = 0;        // 16 folder, 32 file, 0 the top and root entries
    std::uint64_t mftRecord = 0;  // low 48 bits of the file reference
    std::string sizeText;
    std::array<int, 6> created{};  // year, month, day, hour, minute, second; local time
    std::array<int, 6> modified{};
    NtfsFolderEntry* next = nullptr;
    NtfsFolderEntry* firstChild = nullptr;
    NtfsFolderEntry* previous = nullptr;
    NtfsFolderEntry* parent = nullptr;
};

}  // namespace ntfs
