// Bit fields packed most significant bit first, as Flash frame sizes and the
// side information of MPEG audio frames pack them.
#pragma once

#include "format/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace engine {

class BitFields {
public:
    explicit BitFields(platform::Bytes bytes) : bytes_(bytes) {}
    std::optional<std::uint32_t> Take(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit_) {
            if (bit_ >= bytes_.size() * 8) return std::nullopt;
            value = (value << 1) | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
        }
        return value;
    }
    std::optional<std::int64_t> TakeSigned(unsigned count) {
        auto raw = Take(count);
        if (!raw || count == 0) return raw;
        const std::int64_t sign = std::int64_t{1} << (count - 1);
        return (static_cast<std::int64_t>(*raw) ^ sign) - sign;
    }
    std::size_t BytesTaken() const { return (bit_ + 7) / 8; }

private:
    platform::Bytes bytes_;
    std::size_t bit_ = 0;
};

}  // namespace engine
