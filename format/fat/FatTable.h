// FAT entries: where an entry lies, reading and writing it over a byte span
// of the FAT (the whole table or a window of it), and what its value means.
#pragma once

#include "format/ByteReader.h"
#include "format/fat/FatType.h"

#include <cstdint>
#include <optional>

namespace fat {

// Marker values of the three widths (FAT32 values with the top four bits
// cleared, as they are compared).
inline constexpr std::uint32_t kFat12Bad = 0xFF7, kFat12EndMin = 0xFF8, kFat12Mask = 0xFFF;
inline constexpr std::uint32_t kFat16Bad = 0xFFF7, kFat16EndMin = 0xFFF8, kFat16Mask = 0xFFFF;
inline constexpr std::uint32_t kFat32Bad = 0x0FFFFFF7, kFat32EndMin = 0x0FFFFFF8, kFat32Mask = 0x0FFFFFFF;

constexpr std::uint32_t fatEntryMask(FatType type) {
    return type == FatType::Fat12 ? kFat12Mask : type == FatType::Fat16 ? kFat16Mask : kFat32Mask;
}
constexpr std::uint32_t fatBadValue(FatType type) {
    return type == FatType::Fat12 ? kFat12Bad : type == FatType::Fat16 ? kFat16Bad : kFat32Bad;
}
constexpr std::uint32_t fatEndMinValue(FatType type) {
    return type == FatType::Fat12 ? kFat12EndMin : type == FatType::Fat16 ? kFat16EndMin : kFat32EndMin;
}
// The end-of-chain value a writer stores.
constexpr std::uint32_t fatEndValue(FatType type) { return fatEntryMask(type); }

// Byte offset of a cluster's entry from the start of the FAT; a FAT12 entry
// takes the 12 bits at this offset and the next byte.
constexpr std::uint64_t fatEntryByteOffset(FatType type, std::uint64_t cluster) {
    switch (type) {
        case FatType::Fat12: return cluster + cluster / 2;
        case FatType::Fat16: return cluster * 2;
        case FatType::Fat32: return cluster * 4;
    }
    return 0;
}
// Bytes an entry occupies in the FAT (a FAT12 entry straddles two).
constexpr std::size_t fatEntryReadWidth(FatType type) { return type == FatType::Fat32 ? 4 : 2; }

// How many entries a FAT of `fatBytes` bytes holds.
constexpr std::uint64_t fatEntryCapacity(FatType type, std::uint64_t fatBytes) {
    switch (type) {
        case FatType::Fat12: return fatBytes * 2 / 3;
        case FatType::Fat16: return fatBytes / 2;
        case FatType::Fat32: return fatBytes / 4;
    }
    return 0;
}

// Position of a cluster's entry: the FAT sector that holds its first byte,
// counted from the FAT's first sector, and the byte within that sector. It
// follows the volume's sector size, whatever that is.
struct FatEntryPosition {
    std::uint64_t sector = 0;
    std::uint32_t offsetInSector = 0;
};
FatEntryPosition fatEntryPosition(FatType type, std::uint64_t cluster, std::uint32_t bytesPerSector);

// A stretch of the FAT held in memory: `bytes` start at byte `firstByte` of
// the FAT. The whole table is the window with firstByte 0.
struct FatWindow {
    platform::Bytes bytes;
    std::uint64_t firstByte = 0;
};

// The entry of `cluster` (FAT32: top four bits cleared); nullopt when the
// entry does not lie wholly inside the window.
std::optional<std::uint32_t> readFatEntry(FatType type, FatWindow window, std::uint64_t cluster);
inline std::optional<std::uint32_t> readFatEntry(FatType type, platform::Bytes fat, std::uint64_t cluster) {
    return readFatEntry(type, FatWindow{fat, 0}, cluster);
}

// Stores `value` into the entry of `cluster` in a FAT held from byte 0. FAT12
// keeps the neighbouring entry's nibble, FAT32 keeps the reserved top four
// bits. False, and nothing written, when the entry leaves the span.
bool writeFatEntry(FatType type, platform::MutableBytes fat, std::uint64_t cluster, std::uint32_t value);

enum class EntryKind : std::uint8_t {
    Free,        // 0: unused
    Next,        // the next cluster of a chain, 2 .. maxCluster
    EndOfChain,  // the last cluster of a chain
    Bad,         // marked bad
    Reserved,    // 1 and the reserved values just below the bad mark
    OutOfRange,  // a cluster number past the volume's last cluster
};

// What an entry value means on a volume whose last cluster is `maxCluster`.
EntryKind classifyEntry(FatType type, std::uint32_t value, std::uint32_t maxCluster);

}  // namespace fat
