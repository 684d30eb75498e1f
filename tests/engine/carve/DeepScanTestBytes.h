// Small builders of synthetic sectors and devices for the deep-scan tests.
#pragma once

#include "engine/carve/DeepScanSource.h"

#include <array>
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

// An MPEG-1 Layer III stereo frame of `bytes` bytes (at least 36) whose
// third header byte is `b2`: the side information of an encoder's frame of
// silence (every field 0: no main data, none taken from earlier frames),
// then filler.
inline ByteVec SilentMp3Frame(std::uint8_t b2, std::size_t bytes) {
    ByteVec frame(bytes, 0x55);
    const ByteVec head = {0xFF, 0xFB, b2, 0x00};
    std::copy(head.begin(), head.end(), frame.begin());
    std::fill_n(frame.begin() + 4, 32, std::uint8_t{0});
    return frame;
}

// `size` bytes of seeded noise, as encrypted or compressed data lies on disks.
inline ByteVec Noise(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    ByteVec out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

// A raw deflate stream of one block of the fixed code, `data` as literals.
inline ByteVec FixedDeflate(const ByteVec& data) {
    ByteVec out;
    std::uint32_t bits = 0;
    unsigned held = 0;
    const auto put = [&](std::uint32_t value, unsigned count) {
        bits |= value << held;
        for (held += count; held >= 8; held -= 8, bits >>= 8) out.push_back(static_cast<std::uint8_t>(bits));
    };
    // Huffman codes go most significant bit first: each literal's, turned round.
    std::array<std::pair<std::uint32_t, unsigned>, 256> literals{};
    for (unsigned b = 0; b < 256; ++b) {
        const std::uint32_t value = b < 144 ? 0x30 + b : 0x190 + b - 144;
        const unsigned length = b < 144 ? 8 : 9;
        for (unsigned i = 0; i < length; ++i) literals[b].first |= (value >> i & 1u) << (length - 1 - i);
        literals[b].second = length;
    }
    put(1, 1);  // the last block
    put(1, 2);  // of the fixed code
    for (std::uint8_t b : data) put(literals[b].first, literals[b].second);
    put(0, 7);  // the end of the block
    if (held) out.push_back(static_cast<std::uint8_t>(bits));
    return out;
}

// A raw deflate stream of one stored block that holds `data` (up to 65,535
// bytes) as it is.
inline ByteVec StoredDeflate(const ByteVec& data) {
    const auto length = static_cast<std::uint16_t>(data.size());
    return Chunked({{1}, Le16(length), Le16(static_cast<std::uint16_t>(~length)), data});
}

// A device of `size` bytes, or of a size it keeps to itself, that holds `file`
// from its first byte and seeded noise after it, made as it is read. It counts
// the bytes it delivers, and asks for a stop once it has delivered `stopAfter`.
class NoiseAfterDevice final : public engine::DeepScanByteSource {
public:
    NoiseAfterDevice(ByteVec file, std::uint64_t size, bool sized = true, std::uint64_t stopAfter = UINT64_MAX)
        : file_(std::move(file)), size_(size), sized_(sized), stopAfter_(stopAfter) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset >= size_) return 0;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
        std::uint64_t noise = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t at = offset + i;
            if (at < file_.size()) {
                out[i] = file_[at];
                continue;
            }
            // A 64-bit mix of the place of eight bytes: the same noise at every read.
            if (i == 0 || at % 8 == 0) {
                noise = (at / 8) * 0x9E3779B97F4A7C15ULL;
                noise = (noise ^ (noise >> 29)) * 0xBF58476D1CE4E5B9ULL;
                noise ^= noise >> 32;
            }
            out[i] = static_cast<std::uint8_t>(noise >> (8 * (at % 8)));
        }
        bytesRead += count;
        return count;
    }
    std::uint64_t KnownSize() const override { return sized_ ? size_ : UINT64_MAX; }
    bool Stopping() const override { return bytesRead >= stopAfter_; }
    std::uint64_t bytesRead = 0;

private:
    ByteVec file_;
    std::uint64_t size_;
    bool sized_;
    std::uint64_t stopAfter_;
};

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
