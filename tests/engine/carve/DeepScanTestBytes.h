// Small builders of synthetic sectors and devices for the deep-scan tests.
#pragma once

#include "engine/carve/DeepScanSource.h"

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string_view>
#include <vector>

namespace deepscan_test {

using ByteVec = std::vector<std::uint8_t>;

struct Patch {
    std::size_t offset;
    ByteVec bytes;
};

inline ByteVec Text(std::string_view s) { return ByteVec(s.begin(), s.end()); }

inline ByteVec Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}
inline ByteVec Be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}
inline ByteVec Le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
inline ByteVec Le64(std::uint64_t v) {
    ByteVec out = Le32(static_cast<std::uint32_t>(v));
    const ByteVec high = Le32(static_cast<std::uint32_t>(v >> 32));
    out.insert(out.end(), high.begin(), high.end());
    return out;
}

// A zero-filled buffer of `size` bytes with the patches written over it.
inline ByteVec Build(std::size_t size, std::initializer_list<Patch> patches) {
    ByteVec out(size, 0);
    for (const auto& p : patches) {
        if (out.size() < p.offset + p.bytes.size()) out.resize(p.offset + p.bytes.size());
        std::copy(p.bytes.begin(), p.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(p.offset));
    }
    return out;
}

inline void Append(ByteVec& out, const ByteVec& more) { out.insert(out.end(), more.begin(), more.end()); }

// The parts one after another.
inline ByteVec Chunked(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const auto& p : parts) Append(out, p);
    return out;
}

// `size` bytes of seeded noise, as encrypted or compressed data lies on disks.
inline ByteVec Noise(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    ByteVec out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

using WalkRule = std::uint32_t (*)(engine::DeepScanByteSource&, std::uint64_t);

// A device rule's length for `file` at offset 0 of a device on which `tail`
// follows it (4 KiB of zeros unless given).
inline std::uint32_t Walk(WalkRule rule, const ByteVec& file, const ByteVec& tail) {
    ByteVec device = file;
    Append(device, tail);
    engine::MemoryByteSource source(device);
    return rule(source, 0);
}
inline std::uint32_t Walk(WalkRule rule, const ByteVec& file, std::size_t tail = 4096) {
    return Walk(rule, file, ByteVec(tail, 0));
}

}  // namespace deepscan_test
