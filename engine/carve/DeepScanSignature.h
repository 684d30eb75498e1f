// Tells which carvable file type, if any, begins in a 512-byte sector.
#pragma once

#include "engine/carve/DeepScanSource.h"
#include "engine/carve/DeepScanTypes.h"
#include "format/ByteReader.h"

#include <cstdint>

namespace engine {

// `sector` starts at the sector's first byte and may run on to the end of the
// chunk it was read in; `device` is the scan's own read-only device and
// `offset` the sector's byte offset on it. Gives a DeepScanFileType, or 0.
// Only compound files, ASF headers and Office zips read from the device.
int IdentifySignature(platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
