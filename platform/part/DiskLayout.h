// The partition tables of a disk as Windows' partition manager reports them.
//
// MBR disks (the rules of IOCTL_DISK_GET_DRIVE_LAYOUT(_EX)):
// - PartitionCount is a multiple of 4: entries 0-3 are the MBR's four slots in
//   their on-disk order, then one group of four per EBR in chain order, each
//   holding that EBR's four slots in their on-disk order (normally the logical
//   partition, then the link to the next EBR, then two unused entries).
// - An unused slot (type 0) is reported with every field 0.
// - StartingOffset: a primary or the extended partition from its own start
//   sector; a logical partition from its EBR's sector plus its start; a link
//   from the extended partition's first sector plus its start. HiddenSectors
//   is the start field as stored (so 63 for the usual logical partition).
// - PartitionNumber: 1, 2, ... to every used entry that is not a container
//   (types 0x05 and 0x0F), primaries first in slot order, then the logical
//   partitions in chain order; containers and unused slots get 0.
// - RecognizedPartition follows IsRecognizedPartition; RewritePartition is 0.
// - Without the 0x55 0xAA mark the disk is raw: PartitionStyle 2, no entries.
// GPT disks (a 0xEE entry in the MBR and a valid header at LBA 1, or else a
// valid backup header at the disk's last LBA): the used entries (non-zero
// type GUID) in array order, each numbered by its slot in the array (1 for
// the first), so that a table with a free slot between two entries keeps a
// gap in its numbers; DiskId, StartingUsableOffset, UsableLength and
// MaxPartitionCount from the header. A GPT disk with neither header valid is
// reported raw.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/DiskStructures.h"
#include "platform/Win32Error.h"
#include "platform/part/Gpt.h"
#include "platform/part/Mbr.h"

namespace platform::part {

struct DiskLayout {
    std::uint32_t PartitionStyle = kPartitionStyleRaw;
    DriveLayoutInformationMbr Mbr;
    DriveLayoutInformationGpt Gpt;
    std::vector<PartitionInformationEx> entries;
};

// A disk as the decoder reads it: its sector size and count, and a reader of
// whole sectors (`read` fills `sector`, one sector long, or returns false).
struct SectorDisk {
    std::uint32_t bytesPerSector = 512;
    std::uint64_t sectorCount = 0;
    std::function<bool(std::uint64_t lba, MutableBytes sector)> read;
};

DiskLayout decodeDiskLayout(const SectorDisk& disk);

// A whole GPT: a header whose CRC and whose entry array's CRC match.
struct GptRead {
    GptHeader header;
    std::vector<GptEntry> entries;
    bool fromBackup = false;  // the primary at LBA 1 was not whole
};

// The GPT as Windows reads it: the primary at LBA 1, else the backup at the
// disk's last LBA; nullopt when neither copy is whole.
std::optional<GptRead> readGpt(const SectorDisk& disk);

// The one GPT copy whose header is at `lba` (1 for the primary, the disk's
// last LBA for the backup), when it is whole.
std::optional<GptRead> readGptCopy(const SectorDisk& disk, std::uint64_t lba);

// Whether both GPT copies are whole (each header and its entry array pass
// their CRCs, the primary at LBA 1 names the backup at the disk's last LBA
// and the backup names it) and hold the same table.
bool gptCopiesMatch(const SectorDisk& disk);

// Whether a GPT header with a matching CRC is at LBA 1 or at the disk's last
// LBA, whatever became of its entries and of sector 0.
bool hasGptHeader(const SectorDisk& disk);

// The GPT of a GPT disk: readGpt finds a whole copy, and sector 0 holds a
// boot record with a protective (0xEE) entry or none at all (the protective
// MBR alone lost: Windows then reads the disk as raw, yet its GPT is whole).
// Every reader that asks whether a disk is a GPT disk asks this.
std::optional<GptRead> readGptDisk(const SectorDisk& disk);

// A whole GPT as Windows reports a GPT disk's layout.
DiskLayout gptDiskLayout(const GptRead& gpt, std::uint32_t bytesPerSector);

// The layout in the caller's record: kErrorInsufficientBuffer when its
// PartitionEntry cannot hold every entry.
Win32Error copyLayout(const DiskLayout& from, DriveLayoutInformationEx& to);
// The older record: kErrorInvalidFunction for a GPT disk.
Win32Error copyLayout(const DiskLayout& from, DriveLayoutInformation& to);

PartitionInformation basicEntry(const PartitionInformationEx& entry);
// The older record's entry in the extended form (an MBR entry).
PartitionInformationEx exEntry(const PartitionInformation& entry);

}  // namespace platform::part
