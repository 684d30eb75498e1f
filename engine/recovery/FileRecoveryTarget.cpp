// The engine object, its scan target and drive table.
#include "engine/recovery/FileRecovery.h"

#include <algorithm>
#include <cctype>

#include "engine/common/ProgressState.h"
#include "engine/recovery/ResultRelease.h"
#include "platform/Device.h"
#include "platform/Volumes.h"

// Holds what a scan is pointed at (device, volume, byte range, file system name) and a fixed table
// of drives that AddDrive fills and the getters read by index. The drive count is kept apart:
// AddDrive never changes it, so the caller resets and increments it in step with the table. Return
// codes are constants that do not tell whether anything was stored or found.
CFileRecovery g_FileRecovery;

namespace {

constexpr std::uint32_t kDriveRemovable = 2;
constexpr std::uint32_t kDriveFixed = 3;

// Cuts to the limit first, then at the first NUL inside it; without a NUL, find gives npos and the
// whole cut text stays.
std::string Bounded(std::string_view text, std::size_t limit) {
    text = text.substr(0, limit);
    return std::string(text.substr(0, text.find('\0')));
}

// Null for an index outside the table; the getters then leave the caller's `out` as it was.
const DriveInfo* Entry(const std::array<DriveInfo, kDriveTableEntries>& drives, int index) {
    if (index < 0 || index >= kDriveTableEntries) return nullptr;
    return &drives[static_cast<std::size_t>(index)];
}

}  // namespace

CFileRecovery::CFileRecovery() = default;

CFileRecovery::~CFileRecovery() { FreeRetiredResults(); }

int CFileRecovery::ClearScanTarget() {
    m_szDevicePath.clear();
    m_szVolumeName.clear();
    m_strFileSystemName.clear();
    m_nStartOffset = 0;
    m_nSectorCount = 0;
    return 1;
}

// Leaves the file system name alone: SetFileSystemName sets it separately, while ClearScanTarget
// resets both.
int CFileRecovery::SetScanTarget(std::string_view devicePath, std::string_view volumeName, std::uint64_t startOffset,
                                 std::uint64_t sectorCount) {
    m_szDevicePath = Bounded(devicePath, kDevicePathChars);
    m_szVolumeName = Bounded(volumeName, kDevicePathChars);
    m_nStartOffset = startOffset;
    m_nSectorCount = sectorCount;
    return 1;
}

int CFileRecovery::SetFileSystemName(std::string_view name) {
    m_strFileSystemName.assign(name);
    return 1;
}

std::string FastScanFileSystemName(std::string_view reported) {
    std::string name(reported);
    // toupper is undefined for negative values, so bytes from 0x80 up go through unsigned char
    // first.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only the bare name: "FAT32" must stay what it is.
    if (name == "FAT") name = "FAT16";
    return name;
}

// 0 stands for a size that could not be found, because the device did not open or gave no
// partition data.
std::uint64_t VolumeDeviceBytes(std::string_view devicePath) {
    const platform::DeviceHandle device = platform::OpenDevice(devicePath, platform::kGenericRead);
    platform::PartitionInformationEx partition;
    if (!device.valid() || !platform::DiskGetPartitionInfoEx(device, partition)) return 0;
    return partition.PartitionLength;
}

int CFileRecovery::ResetDriveCount() {
    m_nDriveCount = 0;
    return 1;
}

int CFileRecovery::IncrementDriveCount() {
    ++m_nDriveCount;
    return 1;
}

int CFileRecovery::ClearDriveTable() {
    for (DriveInfo& drive : m_Drives) {
        // Type 0 marks an unused slot, as AddDrive stores only 2 or 3.
        drive.driveText = "  ";
        drive.driveType = 0;
    }
    return 1;
}

int CFileRecovery::AddDrive(int index, std::string_view deviceName, std::string_view rootPath) {
    // The drive text is characters 4 and 5 of a name like "\\.\C:", here "C:", hence the minimum
    // of six.
    if (index < 0 || index >= kDriveTableEntries || deviceName.size() < 6) return 1;
    const std::string driveText(deviceName.substr(4, 2));
    const std::uint32_t type = platform::GetDriveTypeA(rootPath);
    // Nothing has been written yet, so a network or optical drive leaves the slot unchanged.
    if (type != kDriveFixed && type != kDriveRemovable) return 1;

    DriveInfo& drive = m_Drives[static_cast<std::size_t>(index)];
    drive.driveType = type;
    drive.driveText = driveText;
    platform::VolumeInformation info;
    if (platform::GetVolumeInformationA(rootPath, info)) {
        drive.label = info.VolumeName;
        drive.fileSystemName = info.FileSystemName;
    } else {
        drive.label.clear();
        // A volume without a file system the system recognises: Windows calls it RAW.
        drive.fileSystemName = platform::GetLastError() == platform::kErrorUnrecognizedVolume ? kRawFileSystem : "";
    }
    // Covers both a failed query and a volume that simply has no label.
    if (drive.label.empty()) drive.label = type == kDriveFixed ? "Local Disk" : "Removable Medium";
    platform::DiskFreeSpace space;
    if (platform::GetDiskFreeSpaceExA(driveText, space)) {
        drive.totalBytes = space.TotalNumberOfBytes;
        drive.freeBytes = space.TotalNumberOfFreeBytes;
    } else {
        // Without free space figures, as on a RAW volume, the size comes from the partition
        // itself.
        drive.totalBytes = VolumeDeviceBytes(deviceName);
        drive.freeBytes = 0;
    }
    return 1;
}

int CFileRecovery::GetDriveLetter(int index, std::string& out) const {
    if (const DriveInfo* drive = Entry(m_Drives, index)) out = drive->driveText.substr(0, 2);
    return 1;
}

int CFileRecovery::GetDriveFileSystem(int index, std::string& out) const {
    if (const DriveInfo* drive = Entry(m_Drives, index)) out = drive->fileSystemName.substr(0, 8);
    return 1;
}

int CFileRecovery::GetDriveLabel(int index, std::string& out) const {
    if (const DriveInfo* drive = Entry(m_Drives, index)) out = drive->label.substr(0, 255);
    return 1;
}

int CFileRecovery::GetDriveTotalBytes(int index, std::uint64_t& out) const {
    if (const DriveInfo* drive = Entry(m_Drives, index)) out = drive->totalBytes;
    return 1;
}

// Taking the array by reference makes the compiler reject one of another length.
int CFileRecovery::SetDeepScanTypes(const int (&types)[kDeepScanTypeSlots]) {
    std::copy(std::begin(types), std::end(types), m_DeepScanTypes.begin());
    return 2;
}

int CFileRecovery::SetCurrentItem(int index) {
    m_nItemIndex = index;
    return 2;
}

// Only raises the shared flag and returns at once, without waiting for a scan to end.
int CFileRecovery::RequestCancel() {
    g_bStopRequested = true;
    return 0;
}
