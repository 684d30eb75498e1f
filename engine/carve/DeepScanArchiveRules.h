// Size rules that walk the records of zip-family and rar archives.
#pragma once

#include "engine/carve/DeepScanSource.h"
#include "engine/carve/DeepScanWalkedLength.h"

#include <cstdint>

namespace engine {

struct ZipArchive {
    std::uint32_t bytes = 0;  // 0: no archive
    // docx, xlsx or pptx when the entries are an Office Open XML package's:
    // its content types and the main part of that kind of document.
    int officeType = kTypeNone;
};

// zip, jar, docx, xlsx and pptx: local entries (with their data descriptors),
// central directory, end record and its comment.
ZipArchive MeasureZipArchive(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetZipFileSize(DeepScanByteSource& device, std::uint64_t offset);
// rar (version 4 blocks), up to and with the end-of-archive block; a block
// counts only when its head's check value is right.
WalkedLength MeasureRarFile(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetRarFileSize(DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
