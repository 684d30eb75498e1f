// How the lost-partition searches list a partition the disk's table holds
// now. As the table has it, with two repairs the recovery then writes:
//   - an entry that runs into a partition after it while its own file system
//     ends before that one begins, or an entry cut below its file system
//     while no other partition holds the sectors behind it, is offered at its
//     file system's extent (as the search measures a found partition):
//     written back, the entry is corrected in place, no whole volume has to
//     go for it and no volume's tail is left looking free;
//   - a partition whose boot sector is lost while the copy its file system
//     keeps is whole is named from that copy (label, file system) and shown
//     as found by backup: written back, its boot sector comes from the copy.
// Internal to the searches; only reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Device.h"

struct PartitionRecord;

namespace diskengine {

struct ExistingRow {
    std::string label;
    std::string fileSystem;
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    std::uint64_t sectorCount = 0;
    std::string_view state;
    // A stop cut its look short: the row is as the table has it.
    bool stopped = false;
};

// The row of `record`, one of the records after `head` (the disk's base
// layout), read through `device`. Once `stop` is set, no more is read for it.
ExistingRow existingPartitionRow(const platform::DeviceHandle& device, int disk, std::uint32_t bytesPerSector,
                                 const PartitionRecord& record, const PartitionRecord* head,
                                 const std::atomic<bool>* stop = nullptr);

}  // namespace diskengine
