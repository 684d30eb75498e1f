/*
 * Locates, reads, writes and classifies FAT entries of all three widths, using the offset, width
 * and mask helpers of the header. Reading and writing share the same offset arithmetic, and
 * classification works on the bare value without touching the table.
 */
#include "format/fat/FatTable.h"

namespace fat {

FatEntryPosition fatEntryPosition(FatType type, std::uint64_t cluster, std::uint32_t bytesPerSector) {
    const std::uint64_t offset = fatEntryByteOffset(type, cluster);
    if (bytesPerSector == 0) return {};
    // FAT12 cluster 341 lies at byte 341 + 170 = 511. With 512-byte sectors that is sector 0, byte
    // 511, and the entry's second byte is in sector 1.
    return {offset / bytesPerSector, static_cast<std::uint32_t>(offset % bytesPerSector)};
}

std::optional<std::uint32_t> readFatEntry(FatType type, FatWindow window, std::uint64_t cluster) {
    const std::uint64_t offset = fatEntryByteOffset(type, cluster);
    // Testing this first keeps the unsigned subtraction below from wrapping.
    if (offset < window.firstByte) return std::nullopt;
    const std::uint64_t inWindow = offset - window.firstByte;
    if (inWindow > window.bytes.size()) return std::nullopt;
    auto raw = platform::leN(window.bytes, static_cast<std::size_t>(inWindow), fatEntryReadWidth(type));
    if (!raw) return std::nullopt;
    auto value = static_cast<std::uint32_t>(*raw);
    // An odd FAT12 cluster owns the high 12 bits of its two bytes.
    if (type == FatType::Fat12 && (cluster & 1) != 0) value >>= 4;
    return value & fatEntryMask(type);
}

bool writeFatEntry(FatType type, platform::MutableBytes fat, std::uint64_t cluster, std::uint32_t value) {
    const std::uint64_t offset = fatEntryByteOffset(type, cluster);
    const std::size_t width = fatEntryReadWidth(type);
    if (!platform::fits(fat.size(), offset, width)) return false;
    const auto at = static_cast<std::size_t>(offset);
    auto old = static_cast<std::uint32_t>(*platform::leN(fat, at, width));
    std::uint32_t stored = 0;
    switch (type) {
        case FatType::Fat12:
            // With 0x1234 stored and the value 0xABC, an odd cluster gives 0xABC4 and an even one
            // 0x1ABC.
            stored = (cluster & 1) != 0 ? (old & 0x000F) | ((value & kFat12Mask) << 4)
                                        : (old & 0xF000) | (value & kFat12Mask);
            break;
        case FatType::Fat16: stored = value & kFat16Mask; break;
        case FatType::Fat32: stored = (old & ~kFat32Mask) | (value & kFat32Mask); break;
    }
    return platform::putLeN(fat, at, width, stored);
}

EntryKind classifyEntry(FatType type, std::uint32_t value, std::uint32_t maxCluster) {
    value &= fatEntryMask(type);
    if (value == 0) return EntryKind::Free;
    // End and bad marks are recognised before the range test, so a large `maxCluster` cannot turn
    // them into links.
    if (value >= fatEndMinValue(type)) return EntryKind::EndOfChain;
    if (value == fatBadValue(type)) return EntryKind::Bad;
    if (value < kFirstDataCluster) return EntryKind::Reserved;
    if (value > maxCluster) {
        // Values just below the bad mark are reserved whatever the volume size.
        const std::uint32_t reservedFloor = fatBadValue(type) - 7;
        // On a FAT16 volume with `maxCluster` 5000, 0xFFF2 is reserved because the floor is
        // 0xFFF0, while 0x2000 is out of range.
        return value >= reservedFloor ? EntryKind::Reserved : EntryKind::OutOfRange;
    }
    return EntryKind::Next;
}

}  // namespace fat
