// The extended partitions of an MBR disk that nothing but Partition Recovery
// may change: one whose EBR chain is broken (its first sector holds no marked
// EBR, or a link of its chain leads to a sector that holds none, out of the
// extended partition or off the disk, or back to an EBR already passed), and
// one of Linux's type 0x85, whose chain the system neither follows nor adds a
// drive to. Behind a break lie drives that no table names, whatever their
// file systems, so no copy is offered or made inside such an extended
// partition, and no writer grows it or rewrites its chain to leave anything
// out. Only reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/disk/EditableLayout.h"
#include "engine/disk/TableSteps.h"

namespace diskengine {

struct ClosedExtended {
    SectorRange range;
    std::size_t slot = 0;  // its entry of the MBR
    bool linuxType = false;
    // Why no copy goes there: for a broken chain, first what the user can
    // do (Partition Recovery restores the drives it may hide), then what is
    // wrong with it.
    std::string reason;
};

// The closed extended partitions of the MBR at sector 0 of a disk of
// `diskSectors` sectors, in the MBR's entry order; none when sector 0 holds
// no MBR.
std::vector<ClosedExtended> closedExtendedPartitions(const SectorReader& read, std::uint64_t diskSectors);

// The first of `closed` whose sectors `range` meets, or null.
const ClosedExtended* closedMeeting(const std::vector<ClosedExtended>& closed, SectorRange range);

}  // namespace diskengine
