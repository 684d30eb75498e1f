// The CRC-32 of GPT headers and entry arrays (IEEE 802.3, reflected,
// polynomial 0xEDB88320, initial and final value 0xFFFFFFFF).
#pragma once

#include <cstdint>

#include "format/ByteReader.h"

namespace platform::part {

std::uint32_t crc32(Bytes bytes);

}  // namespace platform::part
