// What a size rule that walks a file's chained records measured.
#pragma once

#include <cstdint>

namespace engine {

// The length the walk gives, and how much of it, from the first byte, is the
// file's own: the records that a valid record head or the file's end marker
// follows. A length that leads to no valid head was damaged, or the file was
// cut there and its later clusters hold other files now: the bytes that the
// last length merely claims are not the file's own, and the scan examines
// them like any others.
struct WalkedLength {
    std::uint32_t bytes = 0;
    std::uint32_t ownBytes = 0;
};

}  // namespace engine
