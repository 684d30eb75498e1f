// Bytes held in memory as a byte source, for readers that run over a
// prepared volume (tests, fuzzers, benchmarks).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/common/ByteSource.h"

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool read(std::uint64_t offset, platform::MutableBytes out) override {
        if (offset > bytes_.size() || !platform::fits(bytes_.size(), static_cast<std::size_t>(offset), out.size()))
            return false;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return true;
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};
