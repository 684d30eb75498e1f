// What a backend implements for one open device. Internal to the platform
// layer: callers use the functions of platform/Device.h.
#pragma once

#include <cstdint>
#include <span>

#include "platform/DiskStructures.h"
#include "platform/Win32Error.h"

namespace platform {

class DeviceObject {
public:
    virtual ~DeviceObject() = default;

    // The handle's file position (SetFilePointer moves it, transfers advance it).
    std::uint64_t position = 0;

    virtual bool read(std::uint64_t offset, std::span<std::uint8_t> buffer, std::uint32_t& done) = 0;
    virtual bool write(std::uint64_t offset, std::span<const std::uint8_t> buffer, std::uint32_t& done) = 0;

    // Makes every write so far reach the medium (FlushFileBuffers).
    virtual bool flush() = 0;

    virtual bool getGeometryEx(DiskGeometryEx& geometry) = 0;
    virtual bool getLayout(DriveLayoutInformation& layout) { return unsupported(layout); }
    virtual bool getLayoutEx(DriveLayoutInformationEx& layout) { return unsupported(layout); }
    virtual bool setLayout(const DriveLayoutInformation& layout) { return unsupported(layout); }
    virtual bool setLayoutEx(const DriveLayoutInformationEx& layout) { return unsupported(layout); }
    virtual bool getPartitionInfo(PartitionInformation& partition) { return unsupported(partition); }
    virtual bool getPartitionInfoEx(PartitionInformationEx& partition) { return unsupported(partition); }
    virtual bool getLengthInfo(std::uint64_t& length) { return unsupported(length); }
    virtual bool createDisk(const CreateDiskInformation& create) { return unsupported(create); }
    virtual bool deleteLayout() { return fail(kErrorInvalidFunction); }
    virtual bool updateProperties() { return fail(kErrorInvalidFunction); }
    virtual bool isWritable() { return fail(kErrorInvalidFunction); }
    virtual bool getDeviceNumber(StorageDeviceNumber& number) { return unsupported(number); }
    virtual bool ejectMedia() { return fail(kErrorInvalidFunction); }
    virtual bool lockVolume() { return fail(kErrorInvalidFunction); }
    virtual bool unlockVolume() { return fail(kErrorInvalidFunction); }
    virtual bool dismountVolume() { return fail(kErrorInvalidFunction); }

protected:
    static bool fail(Win32Error error) {
        SetLastError(error);
        return false;
    }
    template <typename T>
    static bool unsupported(const T&) {
        return fail(kErrorInvalidFunction);
    }
};

}  // namespace platform
