// The volume calls of platform/Volumes.h served from the image backend's table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Volumes.h"

namespace platform::image {

std::uint32_t getLogicalDriveStrings(std::span<char> buffer);
std::uint32_t getDriveType(std::string_view rootPath);
bool getVolumeInformation(std::string_view rootPath, VolumeInformation& info);
bool getDiskFreeSpaceEx(std::string_view rootPath, DiskFreeSpace& space);
bool queryDosDevice(std::string_view deviceName, std::string& targetPath);
bool defineDosDevice(std::uint32_t flags, std::string_view deviceName, std::string_view targetPath);
bool getVolumeNameForVolumeMountPoint(std::string_view mountPoint, std::string& volumeName);
bool setVolumeMountPoint(std::string_view mountPoint, std::string_view volumeName);
bool deleteVolumeMountPoint(std::string_view mountPoint);
// The commands the table understands finish at once, well within any time limit.
bool runProcessAndWait(std::string_view commandLine, std::uint32_t& exitCode, std::uint32_t timeoutMs);
bool fileExists(std::string_view path);

}  // namespace platform::image
