// Real devices through the Windows API (Windows builds only).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Device.h"

namespace platform::win {

DeviceHandle openDevice(std::string_view name, std::uint32_t desiredAccess, std::uint32_t shareMode);

// True when ntdll exports wine_get_version: the program then runs under Wine,
// where "\\.\PHYSICALDRIVE0" may reach the host's own disk.
bool runningUnderWine();

}  // namespace platform::win
