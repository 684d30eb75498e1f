// Size rules that walk the records of zip-family and rar archives.
#pragma once

#include "engine/carve/DeepScanSource.h"

#include <cstdint>

namespace engine {

// zip, jar, docx, xlsx and pptx: local headers, central directory, end record.
std::uint32_t GetZipFileSize(DeepScanByteSource& device, std::uint64_t offset);
// rar (version 4 blocks), up to and with the end-of-archive block.
std::uint32_t GetRarFileSize(DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
