// The disk control structures of Windows, as plain C++ structs.
//
// Field names are Windows' own, so code written against the documented
// structures reads the same here. Offsets and lengths are bytes, unsigned.
// Unlike Windows, PARTITION_INFORMATION_EX keeps its MBR and GPT parts side by
// side rather than overlaid; `overlaidTypeByte` gives what a reader of the
// overlaid MBR type byte would see.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Guid.h"

namespace platform {

// PARTITION_STYLE
inline constexpr std::uint32_t kPartitionStyleMbr = 0;
inline constexpr std::uint32_t kPartitionStyleGpt = 1;
inline constexpr std::uint32_t kPartitionStyleRaw = 2;

// MEDIA_TYPE values the disks report.
inline constexpr std::uint32_t kRemovableMedia = 11;
inline constexpr std::uint32_t kFixedMedia = 12;

// DEVICE_TYPE of STORAGE_DEVICE_NUMBER.
inline constexpr std::uint32_t kFileDeviceDisk = 7;

// MBR partition types (the PARTITION_* constants of winioctl.h).
inline constexpr std::uint8_t kPartitionEntryUnused = 0x00;
inline constexpr std::uint8_t kPartitionFat12 = 0x01;
inline constexpr std::uint8_t kPartitionFat16 = 0x04;
inline constexpr std::uint8_t kPartitionExtended = 0x05;
inline constexpr std::uint8_t kPartitionHuge = 0x06;
inline constexpr std::uint8_t kPartitionIfs = 0x07;
inline constexpr std::uint8_t kPartitionFat32 = 0x0B;
inline constexpr std::uint8_t kPartitionFat32Xint13 = 0x0C;
inline constexpr std::uint8_t kPartitionXint13 = 0x0E;
inline constexpr std::uint8_t kPartitionXint13Extended = 0x0F;
inline constexpr std::uint8_t kPartitionLdm = 0x42;
inline constexpr std::uint8_t kPartitionGptProtective = 0xEE;

// True for the types Windows mounts as volumes (winioctl.h's
// IsRecognizedPartition, including the fault-tolerance bit 0x80 forms).
bool isRecognizedPartition(std::uint8_t partitionType);
// True for 0x05 and 0x0F (IsContainerPartition).
bool isContainerPartition(std::uint8_t partitionType);

// GPT partition types Windows names.
inline constexpr Guid kPartitionBasicDataGuid{
    0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};
inline constexpr Guid kPartitionSystemGuid{
    0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
inline constexpr Guid kPartitionMsftReservedGuid{
    0xE3C9E316, 0x0B5C, 0x4DB8, {0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE}};
inline constexpr Guid kPartitionLdmMetadataGuid{
    0x5808C8AA, 0x7E8F, 0x42E0, {0x85, 0xD2, 0xE1, 0xE9, 0x04, 0x34, 0xCF, 0xB3}};
inline constexpr Guid kPartitionLdmDataGuid{
    0xAF9B60A0, 0x1431, 0x4F62, {0xBC, 0x68, 0x33, 0x11, 0x71, 0x4A, 0x69, 0xAD}};
inline constexpr Guid kPartitionMsftRecoveryGuid{
    0xDE94BBA4, 0x06D1, 0x4D40, {0xA1, 0x6A, 0xBF, 0xD5, 0x01, 0x79, 0xD6, 0xAC}};

// GPT attribute bits.
inline constexpr std::uint64_t kGptAttributePlatformRequired = 0x0000000000000001ULL;
inline constexpr std::uint64_t kGptBasicDataAttributeNoDriveLetter = 0x8000000000000000ULL;
inline constexpr std::uint64_t kGptBasicDataAttributeHidden = 0x4000000000000000ULL;
inline constexpr std::uint64_t kGptBasicDataAttributeShadowCopy = 0x2000000000000000ULL;
inline constexpr std::uint64_t kGptBasicDataAttributeReadOnly = 0x1000000000000000ULL;

inline constexpr std::size_t kGptNameChars = 36;

// DISK_GEOMETRY
struct DiskGeometry {
    std::uint64_t Cylinders = 0;
    std::uint32_t MediaType = 0;
    std::uint32_t TracksPerCylinder = 0;
    std::uint32_t SectorsPerTrack = 0;
    std::uint32_t BytesPerSector = 0;
};

// DISK_PARTITION_INFO, which follows DISK_GEOMETRY_EX's size.
struct DiskPartitionInfo {
    std::uint32_t PartitionStyle = kPartitionStyleRaw;
    struct {
        std::uint32_t Signature = 0;
        std::uint32_t CheckSum = 0;
    } Mbr;
    struct {
        Guid DiskId;
    } Gpt;
};

// DISK_GEOMETRY_EX
struct DiskGeometryEx {
    DiskGeometry Geometry;
    std::uint64_t DiskSize = 0;
    DiskPartitionInfo PartitionInfo;
};

// PARTITION_INFORMATION (the older form; MBR disks only).
struct PartitionInformation {
    std::uint64_t StartingOffset = 0;
    std::uint64_t PartitionLength = 0;
    std::uint32_t HiddenSectors = 0;
    std::uint32_t PartitionNumber = 0;
    std::uint8_t PartitionType = 0;
    bool BootIndicator = false;
    bool RecognizedPartition = false;
    bool RewritePartition = false;
};

// PARTITION_INFORMATION_MBR
struct PartitionInformationMbr {
    std::uint8_t PartitionType = 0;
    bool BootIndicator = false;
    bool RecognizedPartition = false;
    std::uint32_t HiddenSectors = 0;
};

// PARTITION_INFORMATION_GPT
struct PartitionInformationGpt {
    Guid PartitionType;
    Guid PartitionId;
    std::uint64_t Attributes = 0;
    std::array<char16_t, kGptNameChars> Name{};
};

// PARTITION_INFORMATION_EX. Only the part that PartitionStyle names is
// meaningful; the other stays zero in what the layer returns.
struct PartitionInformationEx {
    std::uint32_t PartitionStyle = kPartitionStyleMbr;
    std::uint64_t StartingOffset = 0;
    std::uint64_t PartitionLength = 0;
    std::uint32_t PartitionNumber = 0;
    bool RewritePartition = false;
    bool IsServicePartition = false;
    PartitionInformationMbr Mbr;
    PartitionInformationGpt Gpt;
};

// The byte Windows' overlaid layout holds where the MBR type sits: the MBR
// type of an MBR entry, the first byte of the type GUID of a GPT entry.
std::uint8_t overlaidTypeByte(const PartitionInformationEx& entry);

// The sizes Windows gives these records, which fix how many entries a
// caller's buffer of a given size holds.
inline constexpr std::size_t kDriveLayoutHeaderBytes = 8;
inline constexpr std::size_t kPartitionInformationBytes = 32;
inline constexpr std::size_t kDriveLayoutExHeaderBytes = 48;
inline constexpr std::size_t kPartitionInformationExBytes = 144;

// The layout buffer every caller allocates; it fixes the entry capacity of a
// default-constructed layout.
inline constexpr std::size_t kLayoutBufferBytes = 204800;

inline constexpr std::size_t layoutCapacity(std::size_t bufferBytes) {
    return bufferBytes < kDriveLayoutHeaderBytes ? 0
                                                 : (bufferBytes - kDriveLayoutHeaderBytes) / kPartitionInformationBytes;
}
inline constexpr std::size_t layoutExCapacity(std::size_t bufferBytes) {
    return bufferBytes < kDriveLayoutExHeaderBytes
               ? 0
               : (bufferBytes - kDriveLayoutExHeaderBytes) / kPartitionInformationExBytes;
}

// DRIVE_LAYOUT_INFORMATION. PartitionEntry is the caller's buffer: its size is
// the capacity (a get that needs more fails with kErrorInsufficientBuffer) and
// entries past PartitionCount are zero-filled, as in a zeroed buffer. A set
// uses the first PartitionCount entries.
struct DriveLayoutInformation {
    std::uint32_t PartitionCount = 0;
    std::uint32_t Signature = 0;
    std::vector<PartitionInformation> PartitionEntry;

    explicit DriveLayoutInformation(std::size_t capacity = layoutCapacity(kLayoutBufferBytes))
        : PartitionEntry(capacity) {}
};

struct DriveLayoutInformationMbr {
    std::uint32_t Signature = 0;
    std::uint32_t CheckSum = 0;
};

struct DriveLayoutInformationGpt {
    Guid DiskId;
    std::uint64_t StartingUsableOffset = 0;
    std::uint64_t UsableLength = 0;
    std::uint32_t MaxPartitionCount = 0;
};

// DRIVE_LAYOUT_INFORMATION_EX; PartitionEntry as in DriveLayoutInformation.
struct DriveLayoutInformationEx {
    std::uint32_t PartitionStyle = kPartitionStyleMbr;
    std::uint32_t PartitionCount = 0;
    DriveLayoutInformationMbr Mbr;
    DriveLayoutInformationGpt Gpt;
    std::vector<PartitionInformationEx> PartitionEntry;

    explicit DriveLayoutInformationEx(std::size_t capacity = layoutExCapacity(kLayoutBufferBytes))
        : PartitionEntry(capacity) {}
};

// CREATE_DISK
struct CreateDiskInformation {
    std::uint32_t PartitionStyle = kPartitionStyleMbr;
    struct {
        std::uint32_t Signature = 0;
    } Mbr;
    struct {
        Guid DiskId;
        std::uint32_t MaxPartitionCount = 0;
    } Gpt;
};

// STORAGE_DEVICE_NUMBER. PartitionNumber is 0 for a whole disk.
struct StorageDeviceNumber {
    std::uint32_t DeviceType = 0;
    std::uint32_t DeviceNumber = 0;
    std::uint32_t PartitionNumber = 0;
};

}  // namespace platform
