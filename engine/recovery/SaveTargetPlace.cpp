#include "engine/recovery/SaveTargetPlace.h"

#include <optional>
#include <string>

#include "platform/Device.h"
#include "platform/System.h"
#include "platform/Volumes.h"

namespace {

// Where a volume or disk lies: its disk and its byte range on it.
struct DiskStretch {
    std::uint32_t disk = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // past the last byte
};

// Nothing when the device cannot be opened, or lies on more than one disk.
std::optional<DiskStretch> StretchOf(std::string_view devicePath) {
    const platform::DeviceHandle device = platform::OpenDevice(devicePath, platform::kGenericRead);
    platform::StorageDeviceNumber number;
    if (!device.valid() || !platform::StorageGetDeviceNumber(device, number)) return std::nullopt;
    DiskStretch stretch{number.DeviceNumber, 0, ~0ULL};
    platform::PartitionInformationEx partition;
    if (platform::DiskGetPartitionInfoEx(device, partition) && partition.PartitionLength != 0) {
        stretch.begin = partition.StartingOffset;
        stretch.end = partition.StartingOffset + partition.PartitionLength;
    }
    return stretch;
}

bool SameText(std::string_view a, std::string_view b) {
    return platform::CompareStringIgnoreCase(a, b) == platform::kCstrEqual;
}

bool IsDiskPath(std::string_view path) {
    constexpr std::string_view kDiskPrefix = "\\\\.\\PHYSICALDRIVE";
    return path.size() > kDiskPrefix.size() && SameText(path.substr(0, kDiskPrefix.size()), kDiskPrefix);
}

// "\\.\Volume{guid}", the device of a volume named "\\?\Volume{guid}\".
std::string DeviceOfVolumeName(std::string_view name) {
    constexpr std::string_view kNamePrefix = "\\\\?\\";
    if (!name.starts_with(kNamePrefix)) return {};
    name.remove_prefix(kNamePrefix.size());
    if (name.ends_with('\\')) name.remove_suffix(1);
    return "\\\\.\\" + std::string(name);
}

// What is known of the drive being recovered.
struct ScannedDrive {
    bool disk = false;  // a disk, whole or a stretch of it, rather than a volume
    std::string volumeName;
    std::optional<std::uint32_t> serial;
    bool unmounted = false;  // the system mounts no file system on it
    std::optional<DiskStretch> stretch;
};

ScannedDrive DescribeScannedDrive(std::string_view devicePath) {
    ScannedDrive drive;
    drive.disk = IsDiskPath(devicePath);
    drive.stretch = StretchOf(devicePath);
    constexpr std::string_view kVolumePrefix = "\\\\.\\";
    if (drive.disk || !devicePath.starts_with(kVolumePrefix)) return drive;
    const std::string root = std::string(devicePath.substr(kVolumePrefix.size())) + "\\";
    platform::GetVolumeNameForVolumeMountPointA(root, drive.volumeName);
    platform::VolumeInformation info;
    if (platform::GetVolumeInformationA(root, info)) drive.serial = info.VolumeSerialNumber;
    else drive.unmounted = platform::GetLastError() == platform::kErrorUnrecognizedVolume;
    return drive;
}

// A share tells only its volume's serial number.
TargetPlace PlaceOfShare(const ScannedDrive& scanned, const platform::FolderVolume& folder) {
    // Which of a disk's volumes a share may be served from cannot be told.
    if (scanned.disk) return TargetPlace::CannotTell;
    // A volume the system mounts nothing on is shared by nobody.
    if (scanned.unmounted) return TargetPlace::Elsewhere;
    if (!scanned.serial || !folder.VolumeSerialNumber) return TargetPlace::CannotTell;
    return *scanned.serial == *folder.VolumeSerialNumber ? TargetPlace::ScannedDrive : TargetPlace::Elsewhere;
}

}  // namespace

TargetPlace FindTargetPlace(std::string_view devicePath, std::string_view folder) {
    if (devicePath.empty()) return TargetPlace::Elsewhere;
    platform::FolderVolume target;
    if (!platform::GetFolderVolume(folder, target)) return TargetPlace::CannotTell;
    if (!target.OnListedDisk) return TargetPlace::Elsewhere;
    const ScannedDrive scanned = DescribeScannedDrive(devicePath);
    if (target.Remote) return PlaceOfShare(scanned, target);
    if (!scanned.volumeName.empty() && SameText(scanned.volumeName, target.VolumeName))
        return TargetPlace::ScannedDrive;
    const auto stretch = target.VolumeName.empty() ? std::nullopt : StretchOf(DeviceOfVolumeName(target.VolumeName));
    if (stretch && scanned.stretch) {
        // A file system found in a stretch of a disk reaches as far as its own
        // size says, so any volume of that disk may hold what is recovered.
        const bool onIt = scanned.disk
                              ? stretch->disk == scanned.stretch->disk
                              : stretch->disk == scanned.stretch->disk && stretch->begin < scanned.stretch->end &&
                                    scanned.stretch->begin < stretch->end;
        return onIt ? TargetPlace::ScannedDrive : TargetPlace::Elsewhere;
    }
    // A volume that cannot be opened may still be told by its serial number:
    // the same one says it may be the same volume (or a copy of it).
    if (!scanned.disk && scanned.serial && target.VolumeSerialNumber && *scanned.serial == *target.VolumeSerialNumber)
        return TargetPlace::ScannedDrive;
    return TargetPlace::CannotTell;
}
