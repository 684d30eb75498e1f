// Size rules that step through the blocks, segments, chunks or directory of
// picture files.
#pragma once

#include "engine/carve/DeepScanSource.h"
#include "engine/carve/DeepScanWalkedLength.h"

#include <cstdint>

namespace engine {

std::uint32_t GetGifFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetJpgFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetPngFileSize(DeepScanByteSource& device, std::uint64_t offset);
// The same walks with how much of each file its structure shows to be its
// own: the blocks, segments or chunks that a valid one follows, or all of the
// file when its end marker is met.
WalkedLength MeasureGifFile(DeepScanByteSource& device, std::uint64_t offset);
WalkedLength MeasureJpgFile(DeepScanByteSource& device, std::uint64_t offset);
WalkedLength MeasurePngFile(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetCurFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetIcoFileSize(DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
