// Volume calls: the image backend's table, or the real calls on Windows.
#include "platform/Volumes.h"

#include "platform/DiskImages.h"
#include "platform/VolumeBackend.h"
#include "platform/image/ImageSet.h"

namespace platform {
namespace {

const VolumeBackend& activeBackend() {
#if defined(_WIN32)
    if (ActiveDeviceBackend() == DeviceBackendKind::Windows) return win::volumeBackend();
#endif
    return image::volumeBackend();
}

}  // namespace

std::uint32_t GetLogicalDriveStringsA(std::span<char> buffer) { return activeBackend().getLogicalDriveStrings(buffer); }

std::uint32_t GetDriveTypeA(std::string_view rootPath) { return activeBackend().getDriveType(rootPath); }

bool GetVolumeInformationA(std::string_view rootPath, VolumeInformation& info) {
    return activeBackend().getVolumeInformation(rootPath, info);
}

bool GetDiskFreeSpaceExA(std::string_view rootPath, DiskFreeSpace& space) {
    return activeBackend().getDiskFreeSpaceEx(rootPath, space);
}

bool QueryDosDeviceA(std::string_view deviceName, std::string& targetPath) {
    return activeBackend().queryDosDevice(deviceName, targetPath);
}

bool DefineDosDeviceA(std::uint32_t flags, std::string_view deviceName, std::string_view targetPath) {
    return activeBackend().defineDosDevice(flags, deviceName, targetPath);
}

bool GetVolumePathNameA(std::string_view path, std::string& volumePath) {
    return activeBackend().getVolumePathName(path, volumePath);
}

bool GetFolderVolume(std::string_view folder, FolderVolume& volume) {
    volume = {};
    return activeBackend().getFolderVolume(folder, volume);
}

bool GetVolumeNameForVolumeMountPointA(std::string_view mountPoint, std::string& volumeName) {
    return activeBackend().getVolumeNameForVolumeMountPoint(mountPoint, volumeName);
}

bool SetVolumeMountPointA(std::string_view mountPoint, std::string_view volumeName) {
    return activeBackend().setVolumeMountPoint(mountPoint, volumeName);
}

bool DeleteVolumeMountPointA(std::string_view mountPoint) { return activeBackend().deleteVolumeMountPoint(mountPoint); }

bool RunProcessAndWait(std::string_view commandLine, std::uint32_t& exitCode, std::uint32_t timeoutMs) {
    return activeBackend().runProcessAndWait(commandLine, exitCode, timeoutMs);
}

bool FileExists(std::string_view path) { return activeBackend().fileExists(path); }

void BroadcastVolumeChange(std::uint32_t event, std::uint32_t unitMask) {
    activeBackend().broadcastVolumeChange(event, unitMask);
}

void SetVolumeChangeListener(VolumeChangeListener listener) {
    image::ImageSet::instance().setListener(std::move(listener));
}

}  // namespace platform
