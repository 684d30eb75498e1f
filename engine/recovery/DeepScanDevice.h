// The deep scan's own view of the scanned device: opened for reading only,
// read in whole sectors, and never trusted to deliver what was asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "engine/carve/DeepScanSource.h"
#include "platform/Device.h"

class DeepScanDevice final : public engine::DeepScanByteSource {
public:
    // Opens `devicePath` read-only; test with valid(). `onWalk` runs while a
    // size rule reads on through a long file; `stopping` says when the scan
    // is asked to stop.
    DeepScanDevice(std::string_view devicePath, std::function<void()> onWalk = {}, std::function<bool()> stopping = {});

    bool valid() const { return device_.valid(); }
    void Close() { device_.close(); }

    // The device's length in bytes, or UINT64_MAX when it does not say.
    std::uint64_t SizeBytes() const { return sizeBytes_; }

    // The longest prefix of [offset, offset + out.size()) that can be read,
    // stopping at the device's end and at the first unreadable sector.
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    // Within the chunk being served, when all of its sectors there arrived.
    platform::Bytes View(std::uint64_t offset, std::size_t length) const override;
    void OnWalkProgress() override;
    std::uint64_t KnownSize() const override { return sizeBytes_; }
    bool Stopping() const override { return stopping_ && stopping_(); }

    // Reads whole sectors from `offset` into `out`; readable[i] tells whether
    // sector i arrived. A failed read is narrowed down to its bad sectors, so
    // one bad sector costs only itself. Returns the number of bad sectors.
    std::uint64_t ReadSectors(std::uint64_t offset, std::span<std::uint8_t> out, std::span<std::uint8_t> readable);

    // The chunk the worker holds, as ReadSectors gave it: reads of its
    // readable sectors are served from it, so a size rule walking a file that
    // starts in the chunk does not read those bytes from the device again.
    // The spans must outlive every read until the next call.
    void ServeFrom(std::uint64_t offset, std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> readable);

private:
    std::size_t ServedLength(std::uint64_t offset, std::size_t length) const;
    std::size_t HeldSectors(std::uint64_t offset, std::span<std::uint8_t> out) const;
    bool ReadWhole(std::uint64_t offset, std::span<std::uint8_t> out);
    std::size_t Clamp(std::uint64_t offset, std::size_t length) const;

    platform::DeviceHandle device_;
    std::uint64_t sizeBytes_ = UINT64_MAX;
    std::function<void()> onWalk_;
    std::function<bool()> stopping_;
    std::uint64_t servedOffset_ = 0;
    std::span<const std::uint8_t> served_;
    std::span<const std::uint8_t> servedReadable_;
};
