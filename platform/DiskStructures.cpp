#include "platform/DiskStructures.h"

namespace platform {

bool isRecognizedPartition(std::uint8_t type) {
    // With the fault-tolerance bit (0x80) set, only the FAT and IFS forms
    // count; 0xC0 is stripped for that test.
    const std::uint8_t base = static_cast<std::uint8_t>(type & ~0xC0);
    if ((type & 0x80) &&
        (base == kPartitionFat12 || base == kPartitionFat16 || base == kPartitionHuge || base == kPartitionIfs ||
         base == kPartitionFat32 || base == kPartitionFat32Xint13 || base == kPartitionXint13))
        return true;
    return type == kPartitionFat12 || type == kPartitionFat16 || type == kPartitionHuge || type == kPartitionIfs ||
           type == kPartitionFat32 || type == kPartitionFat32Xint13 || type == kPartitionXint13;
}

bool isContainerPartition(std::uint8_t type) { return type == kPartitionExtended || type == kPartitionXint13Extended; }

std::uint8_t overlaidTypeByte(const PartitionInformationEx& entry) {
    if (entry.PartitionStyle == kPartitionStyleGpt) return static_cast<std::uint8_t>(entry.Gpt.PartitionType.Data1);
    return entry.Mbr.PartitionType;
}

}  // namespace platform
