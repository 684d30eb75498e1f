// Code page 437, the OEM code page the program assumes off Windows.
#pragma once

#include <optional>

namespace platform::portable {

// The byte of code page 437 for a UTF-16 code unit, nullopt when it has none.
std::optional<char> cp437Byte(char16_t unit);

// The UTF-16 code unit of a code page 437 byte.
char16_t cp437Unit(unsigned char byte);

}  // namespace platform::portable
