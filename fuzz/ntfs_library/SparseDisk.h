// A small disk built from fuzz input: a 2 MiB zero disk onto which the input's
// sectors are laid, each as a 16-bit sector number followed by 512 bytes. A
// real volume's non-zero sectors make a compact seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Device.h"
#include "platform/DeviceObject.h"

namespace fuzzdisk {

inline constexpr std::size_t kSectorBytes = 512;
inline constexpr std::size_t kDiskSectors = 4096;

// Behaves as a raw disk: whole sectors only, nothing past the end.
class MemoryDisk : public platform::DeviceObject {
public:
    explicit MemoryDisk(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool read(std::uint64_t offset, std::span<std::uint8_t> buffer, std::uint32_t& done) override {
        done = 0;
        if (offset % kSectorBytes != 0 || buffer.size() % kSectorBytes != 0) return fail(platform::kErrorInvalidParameter);
        if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) return fail(platform::kErrorSectorNotFound);
        std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
        done = static_cast<std::uint32_t>(buffer.size());
        return true;
    }
    bool write(std::uint64_t, std::span<const std::uint8_t>, std::uint32_t& done) override {
        done = 0;
        return fail(platform::kErrorAccessDenied);
    }
    bool getGeometryEx(platform::DiskGeometryEx& geometry) override {
        geometry.Geometry.BytesPerSector = kSectorBytes;
        geometry.DiskSize = bytes_.size();
        return true;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

inline platform::DeviceHandle diskFrom(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(kDiskSectors * kSectorBytes, 0);
    for (std::size_t at = 0; at + 2 + kSectorBytes <= size; at += 2 + kSectorBytes) {
        const std::size_t sector = (data[at] | (data[at + 1] << 8)) % kDiskSectors;
        std::memcpy(bytes.data() + sector * kSectorBytes, data + at + 2, kSectorBytes);
    }
    return platform::DeviceHandle(std::make_unique<MemoryDisk>(std::move(bytes)));
}

}  // namespace fuzzdisk
