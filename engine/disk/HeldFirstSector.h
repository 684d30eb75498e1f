// The partition table of an MBR disk copy, held back until the copy is
// complete: the first sector goes to the target with its four entries blank,
// and the real one, with the copy's new disk signature, is written last. A
// copy that is cancelled or fails half way leaves a target whose table claims
// no partition, so nothing takes partly copied data for a volume.
#pragma once

#include <cstdint>
#include <vector>

#include "format/ByteReader.h"
#include "platform/Device.h"

namespace diskengine {

class HeldPartitionTable {
public:
    explicit HeldPartitionTable(std::uint32_t bytesPerSector) : bytesPerSector_(bytesPerSector) {}

    // For the chunk that starts at `offset` of the disk: gives the first
    // sector its new signature, keeps it, and blanks its entries in the chunk.
    void hold(std::uint64_t offset, platform::MutableBytes chunk);
    // Writes the kept first sector; the Win32 error of a failed write, or
    // kErrorSuccess (also when no first sector was kept).
    std::uint32_t writeTo(const platform::DeviceHandle& target) const;

private:
    std::uint32_t bytesPerSector_;
    std::vector<std::uint8_t> firstSector_;
};

}  // namespace diskengine
