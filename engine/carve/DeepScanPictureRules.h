// Size rules that step through the blocks, segments, chunks or directory of
// picture files.
#pragma once

#include "engine/carve/DeepScanSource.h"

#include <cstdint>

namespace engine {

std::uint32_t GetGifFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetJpgFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetPngFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetCurFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetIcoFileSize(DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
