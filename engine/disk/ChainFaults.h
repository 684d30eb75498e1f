// What the start-up check finds wrong with the extended partitions of an MBR
// drive layout, each with the one entry its fix empties: an extended
// partition whose first sector holds no EBR (no logical drive can be read
// from it: its entry in the MBR), and in the chain the system follows, a link
// that leads back to an EBR already passed or one that leads nowhere (the
// link: the chain then ends at the EBR that holds it, and every logical drive
// read now stays). A first EBR whose own entry is empty and whose link is
// good, or that is empty and links nowhere (an extended partition without
// logical drives), is sound. Where a volume's boot sector lies at the sector
// an entry leads to, or in the place of an EBR of the chain, nothing is
// offered: what cannot be read is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DiskStructures.h"

namespace diskengine {

struct ChainFault {
    std::size_t entry = 0;  // the layout entry the fix empties
    std::string text;       // what is wrong and what the fix writes, for the question
};

// One sector of the disk; nullopt when it cannot be read.
using SectorReader = std::function<std::optional<std::vector<std::uint8_t>>(std::uint64_t sector)>;

std::vector<ChainFault> findChainFaults(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                        std::uint64_t diskSectors, const SectorReader& read);

}  // namespace diskengine
