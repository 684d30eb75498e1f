// The partition table a recovery writes onto. A disk whose table cannot be
// read (sector 0 wiped) gets a new, empty table first, of the style its
// remains point to; every other disk keeps its own table and style.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/disk/DiskOperation.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/LinuxExtended.h"
#include "platform/Device.h"

class CMyPartition;

namespace diskengine {

// The style a recovery writes, and for a new table why: a basic MBR (0) or
// GPT (1) disk its own; a disk without a readable table (9) a new GPT when a
// GPT header, primary or backup, is still on it, when it has more sectors
// than an MBR addresses, when a chosen partition reaches past them, or when
// more partitions are chosen than an MBR holds as primaries and no extended
// partition can hold the others (a logical partition needs room for its EBR
// before it); else a new MBR, with an extended partition for the logical
// drives found by their EBRs (`chosen` marked by markLogicalDrives).
// Style -1 for any other disk.
struct RecoveryTableChoice {
    int style = -1;
    std::string reason;  // for a new table: what chose its style
};
RecoveryTableChoice chooseRecoveryTable(int diskStyle, const platform::DeviceHandle& device,
                                        std::uint32_t bytesPerSector, std::uint64_t sectorCount,
                                        std::span<const RecoveryEntry> chosen);

// Whether a recovery of a disk of `diskStyle` begins with a new table.
bool recoveryMakesNewTable(int diskStyle, int tableStyle);

// Whether the system reads an MBR or GPT table on the disk now: a new table
// is never made over one.
bool diskHasTable(const platform::DeviceHandle& device);

// The table a recovery starts from: the disk's as it is now (an EBR chain
// that loops ends where it would turn back: the recovery writes it so), or,
// when it makes a new one, the empty table of that style the system will
// make; null when the disk's table cannot be read, or when a new one is asked
// for a disk that has a table.
std::unique_ptr<EditableLayout> recoveryStartLayout(const platform::DeviceHandle& device, int diskStyle, int tableStyle,
                                                    std::uint32_t bytesPerSector, std::uint64_t sectorCount);

// "MBR" or "GPT".
const char* tableStyleName(int tableStyle);

// What a recovery of the GPT disk writes of its GPT as it is, the disk GUID
// and every entry kept: the protective MBR when the system reads no GPT on
// the disk (sector 0 lost), the copy that is not whole or differs from the
// other. A sentence for the review; empty when nothing of it is written.
std::string gptRepairText(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                          std::uint64_t sectorCount);

// The entries a recovery of `engine`'s found list onto `disk` writes (as
// queued): every chosen record, each logical drive the search found by its
// EBR marked; and the marking alone, of `disk` read through a handle of its
// own.
std::array<RecoveryEntry, kRecoveryEntryCount> recoveryEntriesOf(const CMyPartition& engine, int disk);
void markLogicalDrivesOf(int disk, std::span<RecoveryEntry> entries);

// The entries of a recovery made ready for the check and the writers, onto
// the table `layout` (of `tableStyle`) it starts from: on an MBR, the drives
// of Linux extended partitions folded into their containers, the first drive
// of such a chain DOS deleted taken out to go back into its EBR
// (foldLinuxExtended), then the broken parts of the EBR chain replaced, in
// `layout` too, where logical partitions go into it (replaceBrokenChain).
struct PreparedEntries {
    std::array<RecoveryEntry, kRecoveryEntryCount> entries{};
    std::vector<std::string> notes;  // what of the chain is replaced, for the review
    std::vector<LinuxDriveFill> linuxFills;
    std::optional<std::string> refusal;
};
PreparedEntries prepareRecoveryEntries(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                       int tableStyle, platform::DriveLayoutInformationEx& layout,
                                       const std::array<RecoveryEntry, kRecoveryEntryCount>& entries);

// What a recovery of a disk starts from: the style of the table it writes
// (-1 when none can be written), the table as recoveryStartLayout reads it
// (null when it cannot be read) with the chain replaced as `prepared` says,
// and the entries of the found list as prepareRecoveryEntries makes them.
struct RecoveryStart {
    int tableStyle = -1;
    std::unique_ptr<EditableLayout> table;
    PreparedEntries prepared;
};

}  // namespace diskengine
