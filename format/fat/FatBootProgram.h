// The boot program of a FAT boot sector that carries no operating-system
// loader: it prints a notice, waits for a key and restarts the machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/ByteReader.h"

namespace fat {

// The jump at offset 0 that enters the program.
inline constexpr std::array<std::uint8_t, 3> kBootJump{0xEB, 0x58, 0x90};
inline constexpr std::size_t kBootProgramOffset = 90;
inline constexpr std::size_t kBootProgramBytes = 128;
inline constexpr const char kNoLoaderNotice[] =
    "This partition does not have an operating system loader installed on it.\n\rPress a key to reboot...";

// Writes the jump and the program with its notice into a boot sector; false
// when `sector` is shorter than 512 bytes.
bool writeBootProgram(platform::MutableBytes sector);

}  // namespace fat
