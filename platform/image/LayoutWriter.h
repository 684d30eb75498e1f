// Writing drive layouts into an image as Windows' partition manager does.
//
// MBR (IOCTL_DISK_SET_DRIVE_LAYOUT(_EX)): PartitionCount must be a multiple
// of 4. Entries 0-3 become the MBR's table (boot code and signature bytes kept,
// the layout's Signature written). Each further group of four is one EBR: the
// first at the first sector of the extended partition (the container entry of
// 0-3), each next one at the sector that the previous group's container entry
// (its link) starts at; a group that no link reaches is not written. An EBR
// is written as a fresh sector holding its four entries: a partition's start
// relative to the EBR, a link's relative to the extended partition. Start
// fields are computed from StartingOffset (HiddenSectors given by the caller
// are not trusted); CHS fields as Windows writes them. Every used entry must
// be sector-aligned and inside the disk, and a logical partition must begin
// after its EBR, else the call fails with kErrorInvalidParameter and nothing
// is written. The sectors reach the disk one at a time, each flushed, in the
// order MbrWriteOrder.h gives: a power cut at any write leaves the old table,
// the new one, or a whole chain that holds every partition both hold.
// GPT: the entries become the array (in order, an entry with a null type GUID
// an unused slot), written with its CRC at LBA 2 and again before the backup
// header at the last LBA; both headers carry their CRCs; sector 0 becomes the
// protective MBR (one 0xEE entry from LBA 1 over the rest of the disk, capped
// at 0xFFFFFFFF sectors). MaxPartitionCount below 128 counts as 128; a null
// DiskId or PartitionId gets a new GUID; usable sectors default to the whole
// space between the two arrays. Entries must lie within the usable sectors.
// One copy is written whole and flushed (its entries, a flush, its header, a
// flush) before the other is touched: the copy that is not whole now first,
// the primary when both are. The protective MBR comes last. A power cut at
// any write leaves one whole GPT, or the disk as it was.
#pragma once

#include <vector>

#include "platform/DiskStructures.h"
#include "platform/image/ImageDisk.h"

namespace platform::image {

Win32Error writeMbrLayout(ImageDisk& disk, std::uint32_t signature, const std::vector<PartitionInformationEx>& entries);
Win32Error writeGptLayout(ImageDisk& disk, const DriveLayoutInformationGpt& gpt,
                          const std::vector<PartitionInformationEx>& entries);

// IOCTL_DISK_CREATE_DISK: an empty MBR (with the given signature) or an empty
// GPT; either way the tables of the other style are wiped.
Win32Error createDisk(ImageDisk& disk, const CreateDiskInformation& create);

// IOCTL_DISK_DELETE_DRIVE_LAYOUT: zeroes sector 0 and both GPT header sectors.
Win32Error deleteLayout(ImageDisk& disk);

}  // namespace platform::image
