// Drive letters, volume facts, DOS device names and volume mount points.
//
// Each function stands for the Win32 call it is named after and fails the same
// way (false, or 0, with the Windows error as the thread's last error). With
// the disk images the letters, definitions and mount points live in the
// backend's own table, never the host's: each partition of an image that holds
// a recognised file system (NTFS, FAT16, FAT32) gets a letter from D: on, in
// disk and partition order, when the images are loaded and when a layout
// change brings a new volume; so does each simple volume of a dynamic disk,
// which takes the letter its database records when that one is free (volumes
// spread over several disks get none); C: stands for the system volume and
// opens for nothing (kErrorAccessDenied).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// GetDriveType results.
inline constexpr std::uint32_t kDriveUnknown = 0;
inline constexpr std::uint32_t kDriveNoRootDir = 1;
inline constexpr std::uint32_t kDriveRemovable = 2;
inline constexpr std::uint32_t kDriveFixed = 3;
inline constexpr std::uint32_t kDriveRemote = 4;
inline constexpr std::uint32_t kDriveCdrom = 5;
inline constexpr std::uint32_t kDriveRamdisk = 6;

// DefineDosDevice flags.
inline constexpr std::uint32_t kDddRawTargetPath = 0x1;
inline constexpr std::uint32_t kDddRemoveDefinition = 0x2;
inline constexpr std::uint32_t kDddExactMatchOnRemove = 0x4;
inline constexpr std::uint32_t kDddNoBroadcastSystem = 0x8;

// WM_DEVICECHANGE events the letter changes announce.
inline constexpr std::uint32_t kDbtDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDbtDeviceRemoveComplete = 0x8004;

// GetLogicalDriveStringsA: "C:\" "D:\" ... each ended by NUL, one more NUL at
// the end. Returns the characters written without the final NUL, or, when the
// buffer is too small, the size it needs (and writes nothing).
std::uint32_t GetLogicalDriveStringsA(std::span<char> buffer);

// GetDriveTypeA on a root path such as "D:\".
std::uint32_t GetDriveTypeA(std::string_view rootPath);

// What GetVolumeInformationA reports.
struct VolumeInformation {
    std::string VolumeName;  // the label, "" when none
    std::uint32_t VolumeSerialNumber = 0;
    std::uint32_t MaximumComponentLength = 0;
    std::uint32_t FileSystemFlags = 0;
    std::string FileSystemName;  // "NTFS", "FAT", "FAT32"
};
bool GetVolumeInformationA(std::string_view rootPath, VolumeInformation& info);

// What GetDiskFreeSpaceExA reports, from the file system's own counters.
struct DiskFreeSpace {
    std::uint64_t FreeBytesAvailableToCaller = 0;
    std::uint64_t TotalNumberOfBytes = 0;
    std::uint64_t TotalNumberOfFreeBytes = 0;
};
bool GetDiskFreeSpaceExA(std::string_view rootPath, DiskFreeSpace& space);

// QueryDosDeviceA for a drive text such as "D:": its newest definition's
// target, "\Device\HarddiskVolume3" for a letter the system gave.
bool QueryDosDeviceA(std::string_view deviceName, std::string& targetPath);

// DefineDosDeviceA. With kDddRawTargetPath the target is an NT device path
// ("\Device\Harddisk%d\Partition%d" or "\Device\HarddiskVolume%d"); the
// letter then stands for that volume even when partitions are renumbered
// later. kDddRemoveDefinition drops the newest definition of the name (or,
// with a target, the newest one with that target).
bool DefineDosDeviceA(std::uint32_t flags, std::string_view deviceName, std::string_view targetPath);

// GetVolumePathNameA: the mount point of the volume that holds `path` (a
// file or folder, which need not exist), "D:\" or a mounted folder such as
// "C:\Mounted\Data\". With the disk images a volume's only mount point is
// its letter: a path "X:..." gives "X:\", any other path fails with
// kErrorInvalidName.
bool GetVolumePathNameA(std::string_view path, std::string& volumePath);

// What a folder lies on, found by opening it (LocateHostFolder, Files.h):
// links, junctions, substituted drives, shares and folders that a volume is
// mounted in followed as the system follows them.
struct FolderVolume {
    // On a share: only its volume's serial number is known.
    bool Remote = false;
    // "\\?\Volume{guid}\" of the volume that holds it; empty when none is known.
    std::string VolumeName;
    std::optional<std::uint32_t> VolumeSerialNumber;
    // False where the folder lies on no disk this program lists. With the disk
    // images: a folder of the host's own file systems, outside every image.
    bool OnListedDisk = true;
};
// False, with the error, when the folder cannot be opened. With the disk
// images the folder is opened on the host, and the drive its final path
// names stands for the images' volume of that letter: Wine's drive D: is the
// images' D:. A letter the images' DOS device table defines with a path
// ("D:\Sub", as subst does) is followed there; a letter the images do not
// define is the host's own. Where the host has no drive letters (off
// Windows) a path "X:\..." names the images' drive X without being opened.
bool GetFolderVolume(std::string_view folder, FolderVolume& volume);

// The volume mount-point calls, with a mount point "X:\" and a volume name
// "\\?\Volume{guid}\". A volume has at most one drive letter: setting a
// second one fails with kErrorInvalidParameter (remove the first before), and
// a letter already in use fails with kErrorAlreadyExists.
bool GetVolumeNameForVolumeMountPointA(std::string_view mountPoint, std::string& volumeName);
bool SetVolumeMountPointA(std::string_view mountPoint, std::string_view volumeName);
bool DeleteVolumeMountPointA(std::string_view mountPoint);

// WaitForSingleObject's INFINITE.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// CreateProcessA with a hidden window, then WaitForSingleObject for at most
// `timeoutMs` and GetExitCodeProcess. A process still running when the time is
// up is ended (TerminateProcess) and the call fails with kErrorTimeout. The
// program is the command line's first token, quoted when its path holds
// blanks. With the disk images, the mount tool ("cmd.exe /c mountvol X: /d",
// "cmd.exe /c mountvol /E", the system folder's mountvol.exe by its path, or
// the fallback program "...\mount32.exe X: /d" / "... /E") acts on the
// backend's table, "cmd /c mkdir <folder>" makes the folder; other commands
// fail with kErrorFileNotFound.
bool RunProcessAndWait(std::string_view commandLine, std::uint32_t& exitCode, std::uint32_t timeoutMs = kInfinite);

// GetFileAttributesA != INVALID_FILE_ATTRIBUTES. With the disk images the
// system folder also holds "mountvol.exe".
bool FileExists(std::string_view path);

// SHChangeNotify for each drive of `unitMask` and the broadcast of
// WM_DEVICECHANGE (kDbtDeviceArrival or kDbtDeviceRemoveComplete) with a
// volume record holding the mask. With the disk images the broadcast reaches
// the listener below; the backend also broadcasts an arrival itself when a
// layout change brings a new volume with a letter.
void BroadcastVolumeChange(std::uint32_t event, std::uint32_t unitMask);

// Receives the volume-change broadcasts of the image backend (the program's
// main window installs it; an empty function removes it). On Windows the
// system delivers WM_DEVICECHANGE itself and this listener is not called.
using VolumeChangeListener = std::function<void(std::uint32_t event, std::uint32_t unitMask)>;
void SetVolumeChangeListener(VolumeChangeListener listener);

}  // namespace platform
