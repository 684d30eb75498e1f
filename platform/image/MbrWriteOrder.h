// The order in which the sectors of a new MBR table (sector 0 and the EBRs of
// its chain) reach an image disk, in batches each flushed before the next:
// whatever a power cut leaves, the disk then reads as the old table, as the
// new one, or as a whole table of no partition the old one did not hold.
// Where it can, the order also keeps every partition that both tables hold:
// the EBRs that change, last of the chain first, each on the medium before
// the next, then sector 0, when every step of that reads as allowed;
// otherwise sector 0 first loses its extended entry (the old table without
// its logical partitions), then the EBRs, then the new sector 0.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/image/ImageDisk.h"

namespace platform::image {

struct PendingSector {
    std::uint64_t lba;
    std::vector<std::uint8_t> bytes;
};

// `ebrs` in chain order (the first at the extended partition's first sector).
std::vector<std::vector<PendingSector>> mbrWriteBatches(ImageDisk& disk, std::vector<PendingSector> ebrs,
                                                        PendingSector sector0);

}  // namespace platform::image
