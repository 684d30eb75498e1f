// Entry points of the image backend used by the platform layer's dispatch.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Device.h"

namespace platform::image {

// Loads VELMARIS_DISK_IMAGES the first time any image call needs the set.
void ensureLoaded();

DeviceHandle openDevice(std::string_view name, std::uint32_t desiredAccess, std::uint32_t shareMode);

}  // namespace platform::image
