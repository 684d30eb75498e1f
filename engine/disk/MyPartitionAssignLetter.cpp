// Giving a partition's volume a drive letter by hand, when no arrival notice
// did: the partition is found in the disk's layout by its first sector, its
// volume named through a passing definition of the wanted letter, and the
// letter made permanent with a mount point. A letter that another volume holds
// is never taken.
#include <optional>
#include <string>

#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/VolumeLocation.h"
#include "platform/System.h"
#include "platform/Volumes.h"

using namespace diskengine;

namespace {

constexpr const char* kTitle = "Assign drive letter failed!\r\n Description: \r\n";
constexpr const char* kCaption = "Assign drive letter failed!";
constexpr std::uint32_t kDelayMs = 2000;

std::string driveText(char letter) { return {UpperAscii(letter), ':'}; }
std::string rootText(char letter) { return {UpperAscii(letter), ':', '\\'}; }

// The number the system gives the partition that starts at `firstSector`.
std::uint32_t partitionNumberAt(const platform::DriveLayoutInformationEx& layout, std::uint64_t firstSector,
                                std::uint32_t bytesPerSector) {
    for (std::uint32_t i = 0; i < layout.PartitionCount && i < layout.PartitionEntry.size(); ++i) {
        const auto& entry = layout.PartitionEntry[i];
        if (entry.StartingOffset / bytesPerSector == firstSector && entry.PartitionNumber != 0)
            return entry.PartitionNumber;
    }
    return 0;
}

// The volume name behind a partition's device, learnt through a definition of
// `letter` that is taken away again at once.
std::optional<std::string> volumeNameOf(const std::string& partitionDevice, char letter) {
    if (!platform::DefineDosDeviceA(platform::kDddRawTargetPath, driveText(letter), partitionDevice))
        return std::nullopt;
    std::string volume;
    const bool named = platform::GetVolumeNameForVolumeMountPointA(rootText(letter), volume);
    platform::DefineDosDeviceA(
        platform::kDddRawTargetPath | platform::kDddRemoveDefinition | platform::kDddExactMatchOnRemove,
        driveText(letter), partitionDevice);
    if (!named || volume.empty()) return std::nullopt;
    return volume;
}

// The letter the volume has already, other than `except`.
std::optional<char> letterOfVolume(const std::string& volume, char except) {
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if (letter == UpperAscii(except)) continue;
        std::string name;
        if (platform::GetVolumeNameForVolumeMountPointA(rootText(letter), name) &&
            platform::CompareStringIgnoreCase(name, volume) == platform::kCstrEqual)
            return letter;
    }
    return std::nullopt;
}

int locateFailed(std::uint64_t firstSector) {
    setErrorLine("Locate volume at offset: " + std::to_string(firstSector) + " failed while assigning letter.");
    g_strErrorCaption = kCaption;
    return 0;
}

}  // namespace

int CMyPartition::AssignDriveLetter(const platform::DeviceHandle& device, int disk, std::uint64_t firstSector,
                                    int style, std::uint32_t bytesPerSector, char letter, std::uint8_t delay) {
    if (delay) platform::Sleep(kDelayMs);
    if (disk < 0 || disk >= kDiskSlots) {
        reportFailure(kTitle, "Invalid disk ID.", kCaption);
        return -1;
    }
    if (!IsLetterChar(letter)) {
        reportFailure(kTitle, "Invalid drive letter.", kCaption);
        return 0;
    }
    const auto edit = allocateLayout();
    if (!edit) return 0;
    if (!device) {
        reportFailure(kTitle, "Open device failed.", kCaption);
        return 0;
    }
    const bool read = readLayout(device, *edit, true);
    if (style == 1 && (!read || edit->basic)) {
        reportFailure(kTitle, "This windows operating system DOES NOT support GPT partition style.", kCaption);
        return 0;
    }
    const bool known = read && (style == 0 || style == 1) && usableSectorSize(bytesPerSector);
    const std::uint32_t number = known ? partitionNumberAt(edit->layout, firstSector, bytesPerSector) : 0;
    if (number == 0) return locateFailed(firstSector);

    std::string holder;
    if (platform::QueryDosDeviceA(driveText(letter), holder)) {
        if (volumeIsPartition(letter, disk, firstSector * bytesPerSector)) return 1;
        std::string text = "Drive letter ";
        text.append(driveText(letter)).append(" is used by another volume.");
        reportFailure(kTitle, text, kCaption);
        return 0;
    }
    const std::string partition = "\\Device\\Harddisk" + std::to_string(disk) + "\\Partition" + std::to_string(number);
    const auto volume = volumeNameOf(partition, letter);
    if (!volume) return locateFailed(firstSector);
    PrepareVolumeMount(platform::volumeDeviceName(letter), *volume);
    const auto old = letterOfVolume(*volume, letter);
    const bool lettered = old ? ChangeDriveLetter(driveText(*old), driveText(letter)) != 0
                              : platform::SetVolumeMountPointA(rootText(letter), *volume);
    if (!lettered) {
        reportFailure(kTitle, "Set volume mount point failed.", kCaption);
        return 0;
    }
    NotifyDriveChange(platform::kDbtDeviceArrival, UpperAscii(letter) - 'A', 0);
    return 1;
}
