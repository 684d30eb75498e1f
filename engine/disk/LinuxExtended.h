// Extended partitions of Linux's type 0x85 in a partition recovery. The disk
// engine lists the logical drives of their chains, as Linux and most tools
// read them, but the system follows no such chain: its layout shows the
// container as one partition, and its writers can neither add a drive to
// that chain nor take one out. So a recovery keeps such a container as it
// is, and with it every drive of its chain: a chosen drive of the chain is
// kept by keeping the container. One drive more can go back: the first, where
// DOS deleted it as it deletes a first logical drive (the first EBR's own
// entry emptied, its link kept), into that entry, as the system's writers do
// for a chain of its own types; the recovery writes that one entry of that one
// sector itself. A drive left out, or any other partition chosen inside the
// container, is refused with the reason, before anything is written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/disk/DiskOperation.h"
#include "engine/disk/EditableLayout.h"
#include "platform/Device.h"
#include "platform/DiskStructures.h"

namespace diskengine {

// A chosen partition that goes back into the empty entry of the first EBR of
// a type-0x85 container, as its first logical drive.
struct LinuxDriveFill {
    SectorRange extended;  // the container; its first sector holds the EBR
    SectorRange drive;
    std::uint8_t type = 0;  // the MBR type of the drive's file system
};

struct LinuxExtendedFold {
    std::optional<std::string> refusal;
    std::vector<LinuxDriveFill> fills;
};

// Folds the chosen drives of every type-0x85 container of the MBR `layout`
// into one entry that keeps the container as the table has it, and takes
// out of `entries` the chosen partition that fills a first EBR's empty
// entry; or the reason the recovery of `entries` is refused.
LinuxExtendedFold foldLinuxExtended(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                    const platform::DriveLayoutInformationEx& layout,
                                    std::array<RecoveryEntry, kRecoveryEntryCount>& entries);

// What the review says of a fill.
std::string linuxFillNote(const LinuxDriveFill& fill);

// Writes each fill's entry into its EBR, every other byte of the sector as it
// is; false at the first that fails. The EBR must still hold the empty entry
// it was found with.
bool writeLinuxDriveFills(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                          std::span<const LinuxDriveFill> fills);

// Whether every fill's EBR holds its drive now.
bool linuxDriveFillsInPlace(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                            std::span<const LinuxDriveFill> fills);

}  // namespace diskengine
