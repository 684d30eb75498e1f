// Size rule of Windows help files (hlp).
#pragma once

#include "engine/carve/DeepScanSource.h"

#include <cstdint>

namespace engine {

// The file size in the help file's header, taken only when the header's
// directory and free-list offsets lie inside the file, the directory's tree
// header stands where they say, and the device holds the whole file.
std::uint32_t GetHlpFileSize(DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
