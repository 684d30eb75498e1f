// What the start-up check finds wrong with the extended partitions of an MBR
// drive layout, and the fix it may offer for each. No fix takes anything out
// of the table that the disk still holds:
//   - an EBR that lost only its 0x55AA mark, its entries whole (the first of
//     the extended partition, or one a link leads to), gets its mark back:
//     the system then reads on through it, as other tools do already;
//   - an extended partition whose first sector holds no EBR at all loses its
//     entry in the MBR, and a link of the chain the system follows to a
//     sector that holds none, or past the disk's end, is emptied (the chain
//     then ends at the EBR that holds it, and every logical drive read now
//     stays), only where every sector that the fix drops (what of the
//     extended partition the chain then no longer holds) reads as zeros as
//     far as the look behind the break reaches (BreakLook.h): a volume of
//     any file system, a marked EBR or data anywhere there, or a range the
//     look could not read to its end, leaves the extended partition as it
//     is, and the user is pointed to Partition Recovery;
//   - a link that leads back to an EBR already passed is emptied on the same
//     terms, but the marked EBRs of logical drives that the look finds behind
//     the chain are linked in instead (each EBR's link is written to lead to
//     the next): nothing behind the circle is left out.
// A first EBR whose own entry is empty and whose link is good, or that is
// empty and links nowhere (an extended partition without logical drives), is
// sound. Where a volume's boot sector lies at the sector an entry leads to,
// or in the place of an EBR of the chain, nothing is offered: what cannot be
// read is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/disk/BreakLook.h"
#include "platform/DiskStructures.h"

namespace diskengine {

struct ChainFault {
    enum class Fix { EmptyEntry, RestoreMark, LinkIn, None };
    Fix fix = Fix::EmptyEntry;
    std::size_t entry = 0;     // EmptyEntry: the layout entry the fix empties
    std::uint64_t sector = 0;  // the sector the fault lies at: the EBR a mark is written back into
    std::string text;          // what is wrong and what the fix writes, for the question
    // LinkIn: the extended partition's first sector, the EBR whose link
    // turns back, and the EBRs it then links in, in chain order, with the
    // logical drive each describes.
    std::uint64_t extendedFirst = 0;
    std::uint64_t holder = 0;
    std::vector<std::uint64_t> linked;
    std::vector<SectorRange> linkedDrives;
};

std::vector<ChainFault> findChainFaults(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                        std::uint64_t diskSectors, const BlockReader& read);

// Whether `sector`, at `self`, is an EBR of the extended partition
// [extendedFirst, extendedLast] but for its 0x55AA mark: its last two
// entries empty, its first a partition inside the extended partition or
// empty, its second a link to another sector of it or empty, not both empty,
// and no volume's boot sector.
bool isEbrWithoutMark(const std::vector<std::uint8_t>& sector, std::uint64_t self, std::uint64_t extendedFirst,
                      std::uint64_t extendedLast);

}  // namespace diskengine
