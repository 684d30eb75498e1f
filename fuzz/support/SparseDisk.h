// A small disk built from fuzz input: a zero disk (2 MiB unless the target
// asks for more) onto which the input's sectors are laid, each as a 16-bit
// sector number followed by 512 bytes. A real volume's non-zero sectors make
// a compact seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/Device.h"
#include "platform/DeviceObject.h"

namespace fuzzdisk {

inline constexpr std::size_t kSectorBytes = 512;
inline constexpr std::size_t kDiskSectors = 4096;

// Behaves as a raw disk: whole sectors only, nothing past the end. Only the
// sectors the input names (or a write changed) are held; every other one
// reads as zeros, so a large disk costs no more than a small one. Writes are
// refused unless the disk was made writable.
class MemoryDisk : public platform::DeviceObject {
public:
    MemoryDisk(std::map<std::size_t, std::vector<std::uint8_t>> sectors, std::size_t sectorCount, bool writable = false)
        : sectors_(std::move(sectors)), bytes_(sectorCount * kSectorBytes), writable_(writable) {}
    bool read(std::uint64_t offset, std::span<std::uint8_t> buffer, std::uint32_t& done) override {
        done = 0;
        if (offset % kSectorBytes != 0 || buffer.size() % kSectorBytes != 0)
            return fail(platform::kErrorInvalidParameter);
        if (offset > bytes_ || buffer.size() > bytes_ - offset) return fail(platform::kErrorSectorNotFound);
        for (std::size_t at = 0; at < buffer.size(); at += kSectorBytes) {
            const auto found = sectors_.find(static_cast<std::size_t>((offset + at) / kSectorBytes));
            if (found == sectors_.end()) std::memset(buffer.data() + at, 0, kSectorBytes);
            else std::memcpy(buffer.data() + at, found->second.data(), kSectorBytes);
        }
        done = static_cast<std::uint32_t>(buffer.size());
        return true;
    }
    bool write(std::uint64_t offset, std::span<const std::uint8_t> buffer, std::uint32_t& done) override {
        done = 0;
        if (!writable_) return fail(platform::kErrorAccessDenied);
        if (offset % kSectorBytes != 0 || buffer.size() % kSectorBytes != 0)
            return fail(platform::kErrorInvalidParameter);
        if (offset > bytes_ || buffer.size() > bytes_ - offset) return fail(platform::kErrorSectorNotFound);
        for (std::size_t at = 0; at < buffer.size(); at += kSectorBytes)
            sectors_[static_cast<std::size_t>((offset + at) / kSectorBytes)].assign(buffer.data() + at,
                                                                                    buffer.data() + at + kSectorBytes);
        done = static_cast<std::uint32_t>(buffer.size());
        return true;
    }
    bool flush() override { return writable_ || fail(platform::kErrorAccessDenied); }
    bool getGeometryEx(platform::DiskGeometryEx& geometry) override {
        geometry.Geometry.BytesPerSector = kSectorBytes;
        geometry.DiskSize = bytes_;
        return true;
    }

private:
    std::map<std::size_t, std::vector<std::uint8_t>> sectors_;
    std::uint64_t bytes_;
    bool writable_;
};

inline platform::DeviceHandle diskFrom(const std::uint8_t* data, std::size_t size, std::size_t sectors = kDiskSectors,
                                       bool writable = false) {
    std::map<std::size_t, std::vector<std::uint8_t>> laid;
    for (std::size_t at = 0; at + 2 + kSectorBytes <= size; at += 2 + kSectorBytes) {
        const std::size_t sector = (data[at] | (data[at + 1] << 8)) % sectors;
        laid[sector].assign(data + at + 2, data + at + 2 + kSectorBytes);
    }
    return platform::DeviceHandle(std::make_unique<MemoryDisk>(std::move(laid), sectors, writable));
}

}  // namespace fuzzdisk
