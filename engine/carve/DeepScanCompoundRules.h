// Size rule of compound (OLE2) files: doc, xls, ppt, max and msi.
#pragma once

#include "engine/carve/DeepScanSource.h"

#include <cstdint>

namespace engine {

struct CompoundFileLength {
    std::uint32_t bytes = 0;
    // True when the allocation table gave the length; false for the lengths
    // the rule takes without one (no table sector, or more than the header
    // lists), which only guess at the file's end.
    bool fromTable = false;
};

// The file's length from its allocation table: the header's count of table
// sectors, and how much of the last table sector is in use.
CompoundFileLength MeasureCompoundFile(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetCompoundFileSize(DeepScanByteSource& device, std::uint64_t offset);
// The number of entries (0 to 128) of the 512-byte table sector at a device
// offset up to and with its last used one; free entries after it do not count.
std::uint32_t CountCompoundFatEntries(DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
