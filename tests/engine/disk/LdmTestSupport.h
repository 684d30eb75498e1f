// Dynamic disks for the tests: the Windows-made images, what ldmtool read
// from them, and VBLK slots built by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/part/Ldm.h"

namespace diskengine::testing {

// The images that $VELMARIS_TEST_DATA/ldm holds, without ".img".
std::vector<std::string> ldmImageNames();
std::string ldmImagePath(const std::string& name);

// One line of a .ldm file.
struct LdmToolPartition {
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
    char letter = 0;  // 0: none
    std::uint32_t pieces = 0;
    std::string fileSystem;  // "" when none
    std::string label;       // "?" when not read
};
std::vector<LdmToolPartition> ldmToolPartitions(const std::string& name, const std::string& folder = "ldm");

// Reads 512-byte pieces of an image file.
platform::part::LdmByteReader fileReader(const std::string& path);

// A single-slot VBLK record: fragment header, the type, the object number,
// the name, then `fields`; `dataLength` 0 counts the data from 0x18 to the
// end of the fields.
std::vector<std::uint8_t> vblkSlot(std::uint8_t type, std::uint64_t objectId, const std::string& name,
                                   const std::vector<std::uint8_t>& fields, std::uint32_t dataLength = 0);
// A variable-length number in its shortest form.
std::vector<std::uint8_t> varNumber(std::uint64_t value);

// Where a partition record of a dynamic disk image lies in the file, and
// its decoded fields.
struct PartitionSlot {
    std::uint64_t fileOffset = 0;  // of the record's first slot
    std::size_t startOffset = 0;   // of the 8-byte start, within the slot
    std::size_t sizeOffset = 0;    // of the size's length byte
    platform::part::PartitionVblk fields;
};
std::vector<PartitionSlot> partitionSlots(const std::string& imagePath);
void patchBigEndian(const std::string& path, std::uint64_t offset, std::uint64_t value, std::size_t width);

}  // namespace diskengine::testing
