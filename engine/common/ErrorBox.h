// The error box that every subsystem shows its failures in.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/System.h"

// A message box captioned "Error!" with no owner window and the caller's text
// and box type; returns the button the user pressed (callers that ask with OK
// and Cancel act only on OK). The help number is kept for the callers' sake and
// not used.
int ShowErrorBox(std::string_view text, std::uint32_t type = platform::kMbOk, std::uint32_t helpId = ~0u);

// Shows "Can not get more memory,programe will exit!" with the error icon and
// ends the process with exit code 0.
[[noreturn]] void ExitOutOfMemory();
