// The volume calls of Volumes.h as a backend serves them: the disk images'
// table everywhere, and on Windows the real API too. Volumes.cpp hands each
// call to the active backend.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Volumes.h"

namespace platform {

class VolumeBackend {
public:
    virtual ~VolumeBackend() = default;
    virtual std::uint32_t getLogicalDriveStrings(std::span<char> buffer) const = 0;
    virtual std::uint32_t getDriveType(std::string_view rootPath) const = 0;
    virtual bool getVolumeInformation(std::string_view rootPath, VolumeInformation& info) const = 0;
    virtual bool getDiskFreeSpaceEx(std::string_view rootPath, DiskFreeSpace& space) const = 0;
    virtual bool queryDosDevice(std::string_view deviceName, std::string& targetPath) const = 0;
    virtual bool defineDosDevice(std::uint32_t flags, std::string_view deviceName,
                                 std::string_view targetPath) const = 0;
    virtual bool getVolumePathName(std::string_view path, std::string& volumePath) const = 0;
    virtual bool getFolderVolume(std::string_view folder, FolderVolume& volume) const = 0;
    virtual bool getVolumeNameForVolumeMountPoint(std::string_view mountPoint, std::string& volumeName) const = 0;
    virtual bool setVolumeMountPoint(std::string_view mountPoint, std::string_view volumeName) const = 0;
    virtual bool deleteVolumeMountPoint(std::string_view mountPoint) const = 0;
    virtual bool runProcessAndWait(std::string_view commandLine, std::uint32_t& exitCode,
                                   std::uint32_t timeoutMs) const = 0;
    virtual bool fileExists(std::string_view path) const = 0;
    virtual void broadcastVolumeChange(std::uint32_t event, std::uint32_t unitMask) const = 0;
};

namespace image {
const VolumeBackend& volumeBackend();
}  // namespace image

#if defined(_WIN32)
namespace win {
const VolumeBackend& volumeBackend();
}  // namespace win
#endif

}  // namespace platform
