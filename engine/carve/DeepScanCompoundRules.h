// Size rule of compound (OLE2) files: doc, xls, ppt, max and msi.
#pragma once

#include "engine/carve/DeepScanSource.h"

#include <cstdint>

namespace engine {

// The file's length from its allocation table: the header's count of table
// sectors, and how much of the last table sector is in use.
std::uint32_t GetCompoundFileSize(DeepScanByteSource& device, std::uint64_t offset);
// The number of entries (0 to 128) of the 512-byte table sector at a device
// offset up to and with its last used one; free entries after it do not count.
std::uint32_t CountCompoundFatEntries(DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
