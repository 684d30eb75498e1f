// Extended partitions of Linux's type 0x85 in a partition recovery. The disk
// engine lists the logical drives of their chains, as Linux and most tools
// read them, but the system follows no such chain: its layout shows the
// container as one partition, and its writers can neither add a drive to
// that chain nor take one out. So a recovery keeps such a container as it
// is, and with it every drive of its chain: a chosen drive of the chain is
// kept by keeping the container; a drive left out, or a partition chosen
// inside the container that its chain does not hold, is refused with the
// reason, before anything is written. Only reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/disk/DiskOperation.h"
#include "platform/Device.h"
#include "platform/DiskStructures.h"

namespace diskengine {

// Folds the chosen drives of every type-0x85 container of the MBR `layout`
// into one entry that keeps the container as the table has it; the reason
// the recovery of `entries` is refused, or nullopt.
std::optional<std::string> foldLinuxExtended(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                             const platform::DriveLayoutInformationEx& layout,
                                             std::array<RecoveryEntry, kRecoveryEntryCount>& entries);

}  // namespace diskengine
