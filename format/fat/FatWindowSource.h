// FAT entries read through a window that the caller's reader fills, so a
// chain can be followed on a volume whose FAT is too large to hold whole.
//
// The window starts at the FAT sector that holds the entry asked for (sector
// aligned, as raw devices need) and is reloaded only when an entry lies
// outside it; it always spans at least two sectors, so a FAT12 entry that
// straddles a sector boundary is read whole.
#pragma once

#include "format/ByteReader.h"
#include "format/fat/FatTable.h"
#include "format/fat/FatType.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace fat {

// Fills `out` with FAT bytes from byte `offset` of the FAT; returns how many
// it could read (fewer at the end or on a failed read).
using FatReader = std::function<std::size_t(std::uint64_t offset, platform::MutableBytes out)>;

class FatWindowSource {
public:
    // `fatBytes`: the size of one FAT copy; entries past it are unreadable.
    FatWindowSource(FatType type, std::uint64_t fatBytes, std::uint32_t bytesPerSector, std::size_t windowBytes,
                    FatReader reader);

    std::optional<std::uint32_t> operator()(std::uint32_t cluster);
    std::size_t loads() const { return loads_; }

private:
    bool load(std::uint64_t entryOffset);

    FatType type_;
    std::uint64_t fatBytes_;
    std::uint32_t bytesPerSector_;
    FatReader reader_;
    std::vector<std::uint8_t> buffer_;
    FatWindow window_;
    std::size_t loads_ = 0;
};

}  // namespace fat
