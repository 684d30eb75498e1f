// The order in which the sectors of a new MBR table (sector 0 and the EBRs of
// its chain) reach an image disk: one sector at a time, each flushed before
// the next, so that a power cut leaves the disk as it was after one of them.
// The order is chosen so that every such state reads as the old table, as
// the new one, or as a whole chain that holds every partition both tables
// hold and none that neither holds: an EBR reaches the medium before
// anything links to it, a grown (or moved) extended entry replaces the old
// one in the one write of sector 0 (it is never emptied first, which would
// leave every logical drive out of the table), and a link that leads out of
// the extended partition as it is then (which the system does not follow) is
// written only once sector 0 has grown it to hold the new EBR. Sectors that
// do not change are not written.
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
// A change that no order of single-sector steps makes so (one that moves the
// extended partition's first sector under a chain of several EBRs, whose
// links count from it; the disk engine's writers never ask for one) goes as
// it always has: sector 0 first loses its extended entry, then the EBRs, then
// the new sector 0, so that no state names a sector that holds no EBR.
std::vector<std::vector<PendingSector>> mbrWriteBatches(ImageDisk& disk, std::vector<PendingSector> ebrs,
                                                        PendingSector sector0);

}  // namespace platform::image
