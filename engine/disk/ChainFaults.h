// What the start-up check finds wrong with the extended partitions of an MBR
// drive layout, and the fix it may offer for each. No fix takes a whole
// volume out of the table:
//   - an EBR that lost only its 0x55AA mark, its entries whole (the first of
//     the extended partition, or one a link leads to), gets its mark back:
//     the system then reads on through it, as other tools do already;
//   - an extended partition whose first sector holds no EBR at all, or a link
//     of the chain the system follows to a sector that holds none, is left
//     as it is where a marked EBR of a logical drive or a volume lies further
//     inside the extended partition: the user is pointed to Partition
//     Recovery, which finds those drives and writes them back;
//   - otherwise such an extended partition loses its entry in the MBR (no
//     logical drive can be read from it), and such a link, or one that leads
//     back to an EBR already passed or past the disk's end, is emptied (the
//     chain then ends at the EBR that holds it, and every logical drive read
//     now stays).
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

#include "engine/disk/TableSteps.h"
#include "platform/DiskStructures.h"

namespace diskengine {

struct ChainFault {
    enum class Fix { EmptyEntry, RestoreMark, None };
    Fix fix = Fix::EmptyEntry;
    std::size_t entry = 0;     // EmptyEntry: the layout entry the fix empties
    std::uint64_t sector = 0;  // the sector the fault lies at: the EBR a mark is written back into
    std::string text;          // what is wrong and what the fix writes, for the question
};

std::vector<ChainFault> findChainFaults(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                        std::uint64_t diskSectors, const SectorReader& read);

// Whether `sector`, at `self`, is an EBR of the extended partition
// [extendedFirst, extendedLast] but for its 0x55AA mark: its last two
// entries empty, its first a partition inside the extended partition or
// empty, its second a link to another sector of it or empty, not both empty,
// and no volume's boot sector.
bool isEbrWithoutMark(const std::vector<std::uint8_t>& sector, std::uint64_t self, std::uint64_t extendedFirst,
                      std::uint64_t extendedLast);

// What lies behind a break of a chain: the first sector that holds a marked
// EBR of a logical drive or a volume's boot sector, or (`unread`) the last
// sector a look read when the partition goes on past its reach.
struct DriveBehind {
    std::uint64_t sector = 0;
    bool unread = false;
};

// The first sector after `from`, inside the extended partition ending at
// `extendedLast`, that holds a marked EBR of a logical drive or a volume's
// boot sector, looked for at the tools' steps (TableSteps.h) as far as one
// look reaches: a fix drops that whole range, and a drive anywhere in it
// would go with it, so a range the look could not read to its end answers
// `unread`. Nullopt when the whole range holds none.
std::optional<DriveBehind> driveBehind(const SectorReader& read, std::uint32_t bytesPerSector, std::uint64_t from,
                                       std::uint64_t extendedLast);

}  // namespace diskengine
