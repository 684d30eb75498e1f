// The entries of a queued partition recovery, made from the found-partition
// list as the wizard composed it: every chosen record, in list order, with the
// drive letter its name shows, so that the letter the review showed is the
// letter the recovery step asks for.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/disk/DiskOperation.h"

namespace diskengine {

// Why a recovery of more chosen partitions than it has entries is refused.
inline constexpr const char* kTooManyRecoveryPartitions =
    "Too many partitions: at most 128 can be written in one operation.";

// The file-system code of a record's file-system name.
std::int32_t recoveryFileSystemCode(std::string_view name);

// How many records after `head` are chosen for the recovery.
int countChosenRecords(const PartitionRecord* head);

// One entry per chosen record after `head`, the first kRecoveryEntryCount of
// them; the rest stay free.
std::array<RecoveryEntry, kRecoveryEntryCount> chosenRecoveryEntries(const PartitionRecord* head);

}  // namespace diskengine
