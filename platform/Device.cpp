#include "platform/Device.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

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

DeviceObject* objectOf(const DeviceHandle& device) {
    if (!device.valid()) SetLastError(kErrorInvalidHandle);
    return device.object();
}

// The test hook: armed only while a test has set one, so that ordinary
// transfers pay one atomic load for it.
std::atomic<bool> faultHookArmed{false};
std::mutex faultHookMutex;
DeviceFaultHook faultHook;

std::optional<DeviceTransferFault> injectedFault(bool write, std::uint64_t offset, std::size_t length) {
    if (!faultHookArmed.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(faultHookMutex);
    return faultHook ? faultHook(write, offset, length) : std::nullopt;
}

std::atomic<bool> flushHookArmed{false};
std::mutex flushHookMutex;
DeviceFlushFaultHook flushHook;

Win32Error injectedFlushFault() {
    if (!flushHookArmed.load(std::memory_order_acquire)) return kErrorSuccess;
    std::lock_guard lock(flushHookMutex);
    return flushHook ? flushHook() : kErrorSuccess;
}

std::atomic<bool> writeObserverArmed{false};
std::mutex writeObserverMutex;
DeviceWriteObserver writeObserver;

void observeWrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || !writeObserverArmed.load(std::memory_order_acquire)) return;
    std::lock_guard lock(writeObserverMutex);
    if (writeObserver) writeObserver(offset, bytes);
}

bool failWith(Win32Error error) {
    SetLastError(error);
    return false;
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
    if (!object) return false;
    const auto fault = injectedFault(false, object->position, buffer.size());
    if (fault && fault->error != kErrorSuccess) return failWith(fault->error);
    if (fault) buffer = buffer.first(std::min<std::size_t>(fault->bytes, buffer.size()));
    const bool ok = object->read(object->position, buffer, bytesRead);
    object->position += bytesRead;
    return ok;
}

bool WriteFile(const DeviceHandle& device, std::span<const std::uint8_t> buffer, std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    auto* object = objectOf(device);
    if (!object) return false;
    const auto fault = injectedFault(true, object->position, buffer.size());
    if (fault && fault->error != kErrorSuccess) return failWith(fault->error);
    if (fault) buffer = buffer.first(std::min<std::size_t>(fault->bytes, buffer.size()));
    const bool ok = object->write(object->position, buffer, bytesWritten);
    observeWrite(object->position, buffer.first(std::min<std::size_t>(bytesWritten, buffer.size())));
    object->position += bytesWritten;
    return ok;
}

bool FlushFileBuffers(const DeviceHandle& device) {
    auto* object = objectOf(device);
    if (!object) return false;
    if (const Win32Error fault = injectedFlushFault(); fault != kErrorSuccess) return failWith(fault);
    return object->flush();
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

void InjectDeviceFaultsForTest(DeviceFaultHook hook) {
    std::lock_guard lock(faultHookMutex);
    faultHook = std::move(hook);
    faultHookArmed.store(static_cast<bool>(faultHook), std::memory_order_release);
}

void InjectDeviceFlushFaultsForTest(DeviceFlushFaultHook hook) {
    std::lock_guard lock(flushHookMutex);
    flushHook = std::move(hook);
    flushHookArmed.store(static_cast<bool>(flushHook), std::memory_order_release);
}

void ObserveDeviceWritesForTest(DeviceWriteObserver observer) {
    std::lock_guard lock(writeObserverMutex);
    writeObserver = std::move(observer);
    writeObserverArmed.store(static_cast<bool>(writeObserver), std::memory_order_release);
}

std::string physicalDriveName(int diskNumber) {
    char name[40];
    std::snprintf(name, sizeof name, "\\\\.\\PHYSICALDRIVE%d", diskNumber);
    return name;
}

std::string volumeDeviceName(char letter) { return std::string("\\\\.\\") + letter + ':'; }

}  // namespace platform
