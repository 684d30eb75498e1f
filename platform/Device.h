// Disks and volumes opened by their Windows device names.
//
// A call here stands for one Win32 call: CreateFileA on "\\.\PHYSICALDRIVE%d"
// or "\\.\%c:", SetFilePointer/ReadFile/WriteFile on the handle, and
// DeviceIoControl with one control code (each function names its code). Each
// returns what the real call returns: true on success; false with the Windows
// error number as the thread's last error (platform::GetLastError) otherwise.
//
// Behind the interface sit two backends: the disk images (always in native
// builds, and in Windows builds when VELMARIS_DISK_IMAGES is set or the program
// runs under Wine; see platform/DiskImages.h) and the real devices (Windows
// builds on Windows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/DiskStructures.h"
#include "platform/Win32Error.h"

namespace platform {

// CreateFileA access and sharing flags (their Windows values).
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 0x00000001u;
inline constexpr std::uint32_t kFileShareWrite = 0x00000002u;

// The highest disk number the program looks at ("\\.\PHYSICALDRIVE63").
inline constexpr int kMaxDisks = 64;

class DeviceObject;  // one backend's open device

// An open disk or volume; closes it on destruction (CloseHandle). Empty when
// the open failed: test with valid() and read the reason from GetLastError.
class DeviceHandle {
public:
    DeviceHandle() noexcept;
    explicit DeviceHandle(std::unique_ptr<DeviceObject> object) noexcept;
    DeviceHandle(DeviceHandle&&) noexcept;
    DeviceHandle& operator=(DeviceHandle&&) noexcept;
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    ~DeviceHandle();

    bool valid() const noexcept { return object_ != nullptr; }
    explicit operator bool() const noexcept { return valid(); }
    void close() noexcept;

    DeviceObject* object() const noexcept { return object_.get(); }

private:
    std::unique_ptr<DeviceObject> object_;
};

// CreateFileA(name, access, share, nullptr, OPEN_EXISTING, 0, nullptr).
// Names: "\\.\PHYSICALDRIVEn" (n 0 to 63), "\\.\X:" and a volume name
// "\\?\Volume{guid}" without its trailing backslash; case does not matter.
// Errors: kErrorFileNotFound for an absent disk or an unused letter,
// kErrorPathNotFound for a letter whose definition names a vanished volume,
// kErrorSharingViolation when an open handle's sharing excludes this access,
// kErrorAccessDenied where the system refuses raw access.
DeviceHandle OpenDevice(std::string_view name, std::uint32_t desiredAccess,
                        std::uint32_t shareMode = kFileShareRead | kFileShareWrite);

// SetFilePointerEx(handle, position, nullptr, FILE_BEGIN).
bool SetFilePointer(const DeviceHandle& device, std::uint64_t position);

// ReadFile / WriteFile at the handle's position, which moves on by the bytes
// done. As on a raw device, the position and the length must be multiples of
// the sector size (else kErrorInvalidParameter, nothing done); a transfer
// reaching past the device's end moves nothing and fails with
// kErrorSectorNotFound; a write to a write-protected device fails with
// kErrorWriteProtect; to a handle opened without kGenericWrite with
// kErrorAccessDenied.
bool ReadFile(const DeviceHandle& device, std::span<std::uint8_t> buffer, std::uint32_t& bytesRead);
bool WriteFile(const DeviceHandle& device, std::span<const std::uint8_t> buffer, std::uint32_t& bytesWritten);

// FlushFileBuffers(handle): every write made so far through any handle of the
// device is on the medium when this returns true, not only in a write cache.
// Where one write must be on the disk before another is made, the caller
// flushes between them. A handle opened without kGenericWrite fails with
// kErrorAccessDenied; a device that cannot flush fails with its error, and the
// caller must take its writes since the last flush as not made.
bool FlushFileBuffers(const DeviceHandle& device);

// SetFilePointer followed by ReadFile / WriteFile.
bool ReadAt(const DeviceHandle& device, std::uint64_t offset, std::span<std::uint8_t> buffer, std::uint32_t& bytesRead);
bool WriteAt(const DeviceHandle& device, std::uint64_t offset, std::span<const std::uint8_t> buffer,
             std::uint32_t& bytesWritten);

// IOCTL_DISK_GET_DRIVE_GEOMETRY and IOCTL_DISK_GET_DRIVE_GEOMETRY_EX (disk or
// volume handle: the geometry of the disk).
bool DiskGetDriveGeometry(const DeviceHandle& device, DiskGeometry& geometry);
bool DiskGetDriveGeometryEx(const DeviceHandle& device, DiskGeometryEx& geometry);

// IOCTL_DISK_GET_DRIVE_LAYOUT (MBR disks only; a GPT disk fails with
// kErrorInvalidFunction) and IOCTL_DISK_GET_DRIVE_LAYOUT_EX. The layout's
// PartitionEntry size is the caller's buffer; too small: kErrorInsufficientBuffer.
bool DiskGetDriveLayout(const DeviceHandle& device, DriveLayoutInformation& layout);
bool DiskGetDriveLayoutEx(const DeviceHandle& device, DriveLayoutInformationEx& layout);

// IOCTL_DISK_SET_DRIVE_LAYOUT and IOCTL_DISK_SET_DRIVE_LAYOUT_EX (disk handle
// opened for writing). An MBR layout's PartitionCount is a multiple of 4:
// entries 0-3 are the MBR's table, each further group of four one EBR of the
// chain (its logical partition, then the link to the next EBR).
bool DiskSetDriveLayout(const DeviceHandle& device, const DriveLayoutInformation& layout);
bool DiskSetDriveLayoutEx(const DeviceHandle& device, const DriveLayoutInformationEx& layout);

// IOCTL_DISK_GET_PARTITION_INFO (MBR partitions only) and
// IOCTL_DISK_GET_PARTITION_INFO_EX. On a volume handle: its partition; on a
// disk handle: the whole disk as partition 0.
bool DiskGetPartitionInfo(const DeviceHandle& device, PartitionInformation& partition);
bool DiskGetPartitionInfoEx(const DeviceHandle& device, PartitionInformationEx& partition);

// IOCTL_DISK_GET_LENGTH_INFO: the length in bytes of what the handle opens,
// a whole disk or any volume (a dynamic disk's volume too, which answers no
// partition query of its own).
bool DiskGetLengthInfo(const DeviceHandle& device, std::uint64_t& length);

// IOCTL_DISK_CREATE_DISK: writes an empty MBR or GPT (with the protective MBR).
bool DiskCreateDisk(const DeviceHandle& device, const CreateDiskInformation& create);

// IOCTL_DISK_DELETE_DRIVE_LAYOUT: removes every partition table signature,
// leaving a raw disk.
bool DiskDeleteDriveLayout(const DeviceHandle& device);

// IOCTL_DISK_UPDATE_PROPERTIES: makes the system re-read the disk's layout.
bool DiskUpdateProperties(const DeviceHandle& device);

// IOCTL_DISK_IS_WRITABLE: fails with kErrorWriteProtect for a read-only disk.
bool DiskIsWritable(const DeviceHandle& device);

// IOCTL_STORAGE_GET_DEVICE_NUMBER.
bool StorageGetDeviceNumber(const DeviceHandle& device, StorageDeviceNumber& number);

// IOCTL_STORAGE_EJECT_MEDIA, FSCTL_LOCK_VOLUME, FSCTL_UNLOCK_VOLUME and
// FSCTL_DISMOUNT_VOLUME.
bool StorageEjectMedia(const DeviceHandle& device);
bool FsctlLockVolume(const DeviceHandle& device);
bool FsctlUnlockVolume(const DeviceHandle& device);
bool FsctlDismountVolume(const DeviceHandle& device);

// For tests: while a hook is set, every ReadFile and WriteFile asks it first
// (write or read, the handle's position, the length). nullopt lets the
// transfer run; a fault with an error fails it with that error and moves
// nothing; a fault with kErrorSuccess moves only its first `bytes` and reports
// success, as a transfer cut short does. An empty hook removes it.
struct DeviceTransferFault {
    Win32Error error = kErrorSuccess;
    std::uint32_t bytes = 0;
};
using DeviceFaultHook =
    std::function<std::optional<DeviceTransferFault>(bool write, std::uint64_t offset, std::size_t length)>;
void InjectDeviceFaultsForTest(DeviceFaultHook hook);

// For tests: while a hook is set, every FlushFileBuffers asks it first; an
// error other than kErrorSuccess fails the flush with that error. An empty
// hook removes it.
using DeviceFlushFaultHook = std::function<Win32Error()>;
void InjectDeviceFlushFaultsForTest(DeviceFlushFaultHook hook);

// For tests: while an observer is set, every WriteFile that moved bytes tells it
// where they went (the handle's position before the transfer) and which bytes
// reached the device, in the order the writes were made. An empty observer
// removes it.
using DeviceWriteObserver = std::function<void(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;
void ObserveDeviceWritesForTest(DeviceWriteObserver observer);

// "\\.\PHYSICALDRIVEn" and "\\.\X:" as the callers format them.
std::string physicalDriveName(int diskNumber);
std::string volumeDeviceName(char letter);

}  // namespace platform
