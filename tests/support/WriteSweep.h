// Sweeps of a write operation over its writes: what the disk holds when the
// process stops just before its k-th write, and what a device that refuses the
// k-th write and every later one leaves. One whole run records the writes in
// order; a stop at any point is then that run's first k writes laid over the
// image as it was, with no second run needed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/Device.h"
#include "tests/support/ThreadSanitizerBuild.h"

namespace writesweep {

struct Write {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// Records every device write made while it lives, in order. One at a time.
class WriteJournal {
public:
    WriteJournal() {
        platform::ObserveDeviceWritesForTest([this](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
            writes_.push_back({offset, {bytes.begin(), bytes.end()}});
        });
    }
    ~WriteJournal() { platform::ObserveDeviceWritesForTest(nullptr); }
    WriteJournal(const WriteJournal&) = delete;
    WriteJournal& operator=(const WriteJournal&) = delete;

    const std::vector<Write>& writes() const { return writes_; }

private:
    std::vector<Write> writes_;
};

// Copies `original` to `stopped` and lays the first `count` of `writes` over
// it: the disk of a process stopped just before write `count` (0-based).
inline void WriteStoppedImage(const std::filesystem::path& original, const std::filesystem::path& stopped,
                              std::span<const Write> writes, std::size_t count) {
    // Removed first: the Windows runtime's copy over an existing file fails
    // whenever the two files' inode numbers read the same, which they all do.
    std::filesystem::remove(stopped);
    std::filesystem::copy_file(original, stopped);
    std::fstream file(stopped, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + stopped.string());
    for (const Write& write : writes.first(std::min(count, writes.size()))) {
        file.seekp(static_cast<std::streamoff>(write.offset));
        file.write(reinterpret_cast<const char*>(write.bytes.data()), static_cast<std::streamsize>(write.bytes.size()));
    }
    if (!file) throw std::runtime_error("cannot write " + stopped.string());
}

// While it lives, write `first` (0-based, counted from its making) and every
// later one fails with kErrorIoDevice and moves nothing; reads go through.
class FailWritesFrom {
public:
    explicit FailWritesFrom(std::size_t first) {
        platform::InjectDeviceFaultsForTest(
            [this, first](bool write, std::uint64_t, std::size_t) -> std::optional<platform::DeviceTransferFault> {
                if (!write || writes_++ < first) return std::nullopt;
                ++refused_;
                return platform::DeviceTransferFault{platform::kErrorIoDevice, 0};
            });
    }
    ~FailWritesFrom() { platform::InjectDeviceFaultsForTest(nullptr); }
    FailWritesFrom(const FailWritesFrom&) = delete;
    FailWritesFrom& operator=(const FailWritesFrom&) = delete;

    // How many writes were asked for, and how many of them were refused.
    std::size_t writes() const { return writes_; }
    std::size_t refused() const { return refused_; }

private:
    std::size_t writes_ = 0;
    std::size_t refused_ = 0;
};

// While it lives, every write that touches the handle's bytes [from, from +
// bytes) fails with kErrorIoDevice and moves nothing, and every other write
// and read goes through: one place that refuses writes on a disk that takes
// the rest (offsets as the writing handle counts them). With `after_writes`,
// the place goes bad only once that many writes have gone through.
class FailWritesTouching {
public:
    FailWritesTouching(std::uint64_t from, std::uint64_t bytes, std::size_t after_writes = 0) {
        platform::InjectDeviceFaultsForTest(
            [this, from, bytes, after_writes](bool write, std::uint64_t offset,
                                              std::size_t length) -> std::optional<platform::DeviceTransferFault> {
                if (!write || writes_++ < after_writes || offset >= from + bytes || offset + length <= from)
                    return std::nullopt;
                ++refused_;
                return platform::DeviceTransferFault{platform::kErrorIoDevice, 0};
            });
    }
    ~FailWritesTouching() { platform::InjectDeviceFaultsForTest(nullptr); }
    FailWritesTouching(const FailWritesTouching&) = delete;
    FailWritesTouching& operator=(const FailWritesTouching&) = delete;

    std::size_t refused() const { return refused_; }

private:
    std::size_t writes_ = 0;
    std::size_t refused_ = 0;
};

// The distinct sectors (of `sectorBytes`) that a run's writes start at, in the
// order first written: the places to make bad one at a time.
inline std::vector<std::uint64_t> WrittenSectors(std::span<const Write> writes, std::uint64_t sectorBytes) {
    std::vector<std::uint64_t> sectors;
    for (const Write& write : writes) {
        const std::uint64_t sector = write.offset - write.offset % sectorBytes;
        if (std::find(sectors.begin(), sectors.end(), sector) == sectors.end()) sectors.push_back(sector);
    }
    return sectors;
}

// The points to sweep over a run of `total` writes: every one of 0 ... total
// when that is at most `limit` points, else the first and last ten and an even
// spread between them. A point k means "before write k"; k == total is the
// whole run.
inline std::vector<std::size_t> SweepPoints(std::size_t total, std::size_t limit = 60) {
    std::vector<std::size_t> points;
    if (total + 1 <= limit || limit < 21) {
        for (std::size_t k = 0; k <= total; ++k) points.push_back(k);
        return points;
    }
    for (std::size_t k = 0; k < 10; ++k) points.push_back(k);
    const std::size_t middle = limit - 20;
    for (std::size_t i = 0; i < middle; ++i) points.push_back(10 + (total - 20) * (i + 1) / (middle + 1));
    for (std::size_t k = total - 9; k <= total; ++k) points.push_back(k);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// The points 1 ... total of a sweep whose every point runs a worker: each
// one, or in the ThreadSanitizer build (where the worker starts, reports and
// ends the same way at every point) an even spread of `share` that keeps both
// ends.
inline std::vector<int> ThreadBuildShare(int total, int share = 8) {
    std::vector<int> points;
    if (testsupport::kThreadSanitizerBuild && share > 1 && total > share) {
        for (int i = 0; i < share; ++i) points.push_back(1 + i * (total - 1) / (share - 1));
        return points;
    }
    for (int k = 1; k <= total; ++k) points.push_back(k);
    return points;
}

}  // namespace writesweep
