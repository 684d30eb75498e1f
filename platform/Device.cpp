#include "platform/Device.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/DeviceFaults.h"
#include "platform/DeviceObject.h"
#include "platform/DiskImages.h"
#include "platform/image/ImageBackend.h"
#if defined(_WIN32)
#include "platform/win/WinDevice.h"
#endif

namespace platform {

DeviceHandle::DeviceHandle() noexcept = default;
DeviceHandle::DeviceHandle(std::unique_ptr<DeviceObject> object) noexcept : object_(std::move(object)) {}
DeviceHandle::DeviceHandle(DeviceHandle&&) noexcept = default;
DeviceHandle& DeviceHandle::operator=(DeviceHandle&&) noexcept = default;
DeviceHandle::~DeviceHandle() = default;
void DeviceHandle::close() noexcept { object_.reset(); }

DeviceHandle OpenDevice(std::string_view name, std::uint32_t desiredAccess, std::uint32_t shareMode) {
#if defined(_WIN32)
    if (ActiveDeviceBackend() == DeviceBackendKind::Windows) return win::openDevice(name, desiredAccess, shareMode);
#endif
    return image::openDevice(name, desiredAccess, shareMode);
}

namespace {

std::mutex g_failuresMutex;
std::function<bool(bool, std::uint64_t, std::size_t)> g_failures;
std::atomic<bool> g_failuresSet{false};  // keeps the lock off every ordinary transfer

bool injectedFailure(bool isWrite, std::uint64_t offset, std::size_t bytes) {
    if (!g_failuresSet.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(g_failuresMutex);
    if (!g_failures || !g_failures(isWrite, offset, bytes)) return false;
    SetLastError(kErrorIoDevice);
    return true;
}

DeviceObject* objectOf(const DeviceHandle& device) {
    if (!device.valid()) SetLastError(kErrorInvalidHandle);
    return device.object();
}

}  // namespace

bool SetFilePointer(const DeviceHandle& device, std::uint64_t position) {
    auto* object = objectOf(device);
    if (!object) return false;
    object->position = position;
    return true;
}

bool ReadFile(const DeviceHandle& device, std::span<std::uint8_t> buffer, std::uint32_t& bytesRead) {
    bytesRead = 0;
    auto* object = objectOf(device);
    if (!object || injectedFailure(false, object->position, buffer.size())) return false;
    const bool ok = object->read(object->position, buffer, bytesRead);
    object->position += bytesRead;
    return ok;
}

bool WriteFile(const DeviceHandle& device, std::span<const std::uint8_t> buffer, std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    auto* object = objectOf(device);
    if (!object || injectedFailure(true, object->position, buffer.size())) return false;
    const bool ok = object->write(object->position, buffer, bytesWritten);
    object->position += bytesWritten;
    return ok;
}

bool ReadAt(const DeviceHandle& device, std::uint64_t offset, std::span<std::uint8_t> buffer,
            std::uint32_t& bytesRead) {
    bytesRead = 0;
    return SetFilePointer(device, offset) && ReadFile(device, buffer, bytesRead);
}

bool WriteAt(const DeviceHandle& device, std::uint64_t offset, std::span<const std::uint8_t> buffer,
             std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    return SetFilePointer(device, offset) && WriteFile(device, buffer, bytesWritten);
}

void FailDeviceTransfersForTest(std::function<bool(bool, std::uint64_t, std::size_t)> fails) {
    std::lock_guard lock(g_failuresMutex);
    g_failures = std::move(fails);
    g_failuresSet.store(static_cast<bool>(g_failures), std::memory_order_release);
}

bool DiskGetDriveGeometry(const DeviceHandle& device, DiskGeometry& geometry) {
    DiskGeometryEx ex;
    if (!DiskGetDriveGeometryEx(device, ex)) return false;
    geometry = ex.Geometry;
    return true;
}

bool DiskGetDriveGeometryEx(const DeviceHandle& device, DiskGeometryEx& geometry) {
    auto* object = objectOf(device);
    return object && object->getGeometryEx(geometry);
}

namespace {

template <typename Method, typename... Args>
bool forward(const DeviceHandle& device, Method method, Args&... args) {
    auto* object = objectOf(device);
    return object && (object->*method)(args...);
}

}  // namespace

bool DiskGetDriveLayout(const DeviceHandle& device, DriveLayoutInformation& layout) {
    return forward(device, &DeviceObject::getLayout, layout);
}
bool DiskGetDriveLayoutEx(const DeviceHandle& device, DriveLayoutInformationEx& layout) {
    return forward(device, &DeviceObject::getLayoutEx, layout);
}
bool DiskSetDriveLayout(const DeviceHandle& device, const DriveLayoutInformation& layout) {
    return forward(device, &DeviceObject::setLayout, layout);
}
bool DiskSetDriveLayoutEx(const DeviceHandle& device, const DriveLayoutInformationEx& layout) {
    return forward(device, &DeviceObject::setLayoutEx, layout);
}
bool DiskGetPartitionInfo(const DeviceHandle& device, PartitionInformation& p) {
    return forward(device, &DeviceObject::getPartitionInfo, p);
}
bool DiskGetPartitionInfoEx(const DeviceHandle& device, PartitionInformationEx& p) {
    return forward(device, &DeviceObject::getPartitionInfoEx, p);
}
bool DiskGetLengthInfo(const DeviceHandle& device, std::uint64_t& length) {
    return forward(device, &DeviceObject::getLengthInfo, length);
}
bool DiskCreateDisk(const DeviceHandle& device, const CreateDiskInformation& create) {
    return forward(device, &DeviceObject::createDisk, create);
}
bool DiskDeleteDriveLayout(const DeviceHandle& device) { return forward(device, &DeviceObject::deleteLayout); }
bool DiskUpdateProperties(const DeviceHandle& device) { return forward(device, &DeviceObject::updateProperties); }
bool DiskIsWritable(const DeviceHandle& device) { return forward(device, &DeviceObject::isWritable); }
bool StorageGetDeviceNumber(const DeviceHandle& device, StorageDeviceNumber& number) {
    return forward(device, &DeviceObject::getDeviceNumber, number);
}
bool StorageEjectMedia(const DeviceHandle& device) { return forward(device, &DeviceObject::ejectMedia); }
bool FsctlLockVolume(const DeviceHandle& device) { return forward(device, &DeviceObject::lockVolume); }
bool FsctlUnlockVolume(const DeviceHandle& device) { return forward(device, &DeviceObject::unlockVolume); }
bool FsctlDismountVolume(const DeviceHandle& device) { return forward(device, &DeviceObject::dismountVolume); }

std::string physicalDriveName(int diskNumber) {
    char name[40];
    std::snprintf(name, sizeof name, "\\\\.\\PHYSICALDRIVE%d", diskNumber);
    return name;
}

std::string volumeDeviceName(char letter) { return std::string("\\\\.\\") + letter + ':'; }

}  // namespace platform
