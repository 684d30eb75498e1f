// Where the NTFS readers take their bytes from: a device opened for reading
// only (the scans never write), or, in tests and benchmarks, any other store.
#pragma once

#include <cstdint>
#include <string_view>

#include "format/ByteReader.h"
#include "platform/Device.h"

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills `out` from byte `offset`; false when it cannot be read whole.
    virtual bool read(std::uint64_t offset, platform::MutableBytes out) = 0;
};

class DeviceByteSource final : public ByteSource {
public:
    // Opens `devicePath` for reading only; test with valid().
    explicit DeviceByteSource(std::string_view devicePath);
    bool valid() const { return device_.valid(); }
    bool read(std::uint64_t offset, platform::MutableBytes out) override;

private:
    platform::DeviceHandle device_;
};
