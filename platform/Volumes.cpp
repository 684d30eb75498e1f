// Volume calls: the image backend's table, or the real calls on Windows.
#include "platform/Volumes.h"

#include "platform/DiskImages.h"
#include "platform/image/ImageSet.h"
#include "platform/image/ImageVolumes.h"
#if defined(_WIN32)
#include "platform/win/WinVolumes.h"
#define VELMARIS_VOLUME_CALL(imageCall, winCall) \
    return ActiveDeviceBackend() == DeviceBackendKind::Windows ? win::winCall : image::imageCall
#else
#define VELMARIS_VOLUME_CALL(imageCall, winCall) return image::imageCall
#endif

namespace platform {

std::uint32_t GetLogicalDriveStringsA(std::span<char> buffer) {
    VELMARIS_VOLUME_CALL(getLogicalDriveStrings(buffer), getLogicalDriveStrings(buffer));
}

std::uint32_t GetDriveTypeA(std::string_view rootPath) {
    VELMARIS_VOLUME_CALL(getDriveType(rootPath), getDriveType(rootPath));
}

bool GetVolumeInformationA(std::string_view rootPath, VolumeInformation& info) {
    VELMARIS_VOLUME_CALL(getVolumeInformation(rootPath, info), getVolumeInformation(rootPath, info));
}

bool GetDiskFreeSpaceExA(std::string_view rootPath, DiskFreeSpace& space) {
    VELMARIS_VOLUME_CALL(getDiskFreeSpaceEx(rootPath, space), getDiskFreeSpaceEx(rootPath, space));
}

bool QueryDosDeviceA(std::string_view deviceName, std::string& targetPath) {
    VELMARIS_VOLUME_CALL(queryDosDevice(deviceName, targetPath), queryDosDevice(deviceName, targetPath));
}

bool DefineDosDeviceA(std::uint32_t flags, std::string_view deviceName, std::string_view targetPath) {
    VELMARIS_VOLUME_CALL(defineDosDevice(flags, deviceName, targetPath),
                         defineDosDevice(flags, deviceName, targetPath));
}

bool GetVolumeNameForVolumeMountPointA(std::string_view mountPoint, std::string& volumeName) {
    VELMARIS_VOLUME_CALL(getVolumeNameForVolumeMountPoint(mountPoint, volumeName),
                         getVolumeNameForVolumeMountPoint(mountPoint, volumeName));
}

bool SetVolumeMountPointA(std::string_view mountPoint, std::string_view volumeName) {
    VELMARIS_VOLUME_CALL(setVolumeMountPoint(mountPoint, volumeName), setVolumeMountPoint(mountPoint, volumeName));
}

bool DeleteVolumeMountPointA(std::string_view mountPoint) {
    VELMARIS_VOLUME_CALL(deleteVolumeMountPoint(mountPoint), deleteVolumeMountPoint(mountPoint));
}

bool RunProcessAndWait(std::string_view commandLine, std::uint32_t& exitCode, std::uint32_t timeoutMs) {
    VELMARIS_VOLUME_CALL(runProcessAndWait(commandLine, exitCode, timeoutMs),
                         runProcessAndWait(commandLine, exitCode, timeoutMs));
}

bool FileExists(std::string_view path) { VELMARIS_VOLUME_CALL(fileExists(path), fileExists(path)); }

void BroadcastVolumeChange(std::uint32_t event, std::uint32_t unitMask) {
#if defined(_WIN32)
    if (ActiveDeviceBackend() == DeviceBackendKind::Windows) return win::broadcastVolumeChange(event, unitMask);
#endif
    image::ImageSet::instance().broadcast(event, unitMask);
}

void SetVolumeChangeListener(VolumeChangeListener listener) {
    image::ImageSet::instance().setListener(std::move(listener));
}

}  // namespace platform
