// Writes an NTFS volume image whose master file table holds a given number of
// records: folders, files in use and deleted files, for scanning benchmarks.
#pragma once

#include <cstdint>
#include <string>

struct GeneratedMft {
    std::uint64_t records = 0;
    std::uint64_t folders = 0;
    std::uint64_t deletedFiles = 0;
};

// Writes the image (boot sector, then the MFT from cluster 4 on, 4 KiB
// clusters, 1 KiB records) and returns what it holds. `leadingBytes` of zeros
// come first: a disk whose partition table no longer names the volume there.
GeneratedMft WriteMftImage(const std::string& path, std::uint64_t records, std::uint64_t leadingBytes = 0);
