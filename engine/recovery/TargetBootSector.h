// Reading the first sectors of the scan target, where the NTFS and FAT boot
// sectors are decoded from.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The kBootReadBytes at `offset` of `devicePath`; nothing when the read fails.
// A device that does not open is told to the user and ends the process.
std::optional<std::vector<std::uint8_t>> ReadTargetBootSector(std::string_view devicePath, std::uint64_t offset);
