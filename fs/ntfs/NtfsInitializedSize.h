// The bytes of a non-resident attribute past its initialized size: on disk
// they may hold anything, and a read gives zeros for them.
#pragma once

#include <cstdint>
#include <cstring>

#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

// Zeroes the part of the read [pos, pos + count) into `out` that lies at or
// past the initialized size of `na`; returns how many bytes at the end of
// `out` that is (`count` when the whole read lies there).
inline std::int64_t ZeroPastInitializedSize(const ntfs_attr& na, std::int64_t pos, std::int64_t count,
                                            std::uint8_t* out) {
    if (pos + count <= na.initialized_size) return 0;
    const std::int64_t tail = pos >= na.initialized_size ? count : pos + count - na.initialized_size;
    std::memset(out + (count - tail), 0, static_cast<std::size_t>(tail));
    return tail;
}

}  // namespace ntfs
