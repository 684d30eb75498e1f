/*
 * Reads byte ranges from a device opened for reading only, and counts a read that comes up short
 * as failed.
 */
#include "engine/common/ByteSource.h"

DeviceByteSource::DeviceByteSource(std::string_view devicePath)
    : device_(platform::OpenDevice(devicePath, platform::kGenericRead)) {}

bool DeviceByteSource::read(std::uint64_t offset, platform::MutableBytes out) {
    std::uint32_t done = 0;
    return platform::ReadAt(device_, offset, out, done) && done == out.size();
}
