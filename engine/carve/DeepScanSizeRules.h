// The size rule of each carvable type, as the deep-scan worker calls it.
#pragma once

#include "engine/carve/DeepScanSource.h"
#include "format/ByteReader.h"

#include <cstdint>

namespace engine {

// The length in bytes of a file of `type` whose signature stands in `sector`
// (its 512 bytes), at byte `offset` of `device`; 0 means nothing is carved.
// vsd and htm have no rule and are carved as 2,048 bytes. An mp3 frame inside
// a song that an earlier find on `device` measured gives 0.
std::uint32_t DeepScanFileSize(int type, platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
