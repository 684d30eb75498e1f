// Writes a FAT32 volume image of many small files for the Full Scan
// benchmark: folders in the root, each holding files with long names.
#pragma once

#include <cstdint>
#include <string>

struct GeneratedFat {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t bytes = 0;
};

// `folders` x `filesPerFolder` files of one 512-byte cluster each.
GeneratedFat WriteFatImage(const std::string& path, std::uint32_t folders, std::uint32_t filesPerFolder);
