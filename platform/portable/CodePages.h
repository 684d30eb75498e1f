// The code pages the program assumes off Windows: 437 as the OEM code page
// (the one FAT short names are written in) and 1252 as the ANSI one (the one
// the windows draw texts in).
#pragma once

#include <optional>

namespace platform::portable {

// The byte of code page 437 for a UTF-16 code unit, nullopt when it has none.
std::optional<char> cp437Byte(char16_t unit);
// The UTF-16 code unit of a code page 437 byte.
char16_t cp437Unit(unsigned char byte);

// The same for code page 1252. Its five bytes without a character
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of their number,
// as Windows maps them.
std::optional<char> cp1252Byte(char16_t unit);
char16_t cp1252Unit(unsigned char byte);

}  // namespace platform::portable
