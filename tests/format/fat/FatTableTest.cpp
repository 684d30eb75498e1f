// FAT entries of all three widths: positions, reading and writing without
// disturbing neighbours, windows, and what a value means.
#include "format/fat/FatTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fat::EntryKind;
using fat::FatType;

// An entry starts at byte cluster * 3 / 2, rounded down; an even entry takes the low 12 bits of
// the two bytes there, an odd one the high 12. Entry 2 starts at byte 3, where 03 40 reads as
// 0x4003 and gives 0x003; entry 3 starts at byte 4, where 40 00 reads as 0x0040 and gives 0x004.
TEST(FatEntry, Fat12EntriesShareBytesAsPacked) {
    // Entries 0..3 = 0xFF0, 0xFFF, 0x003, 0x004.
    const std::vector<std::uint8_t> fat{0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00};
    EXPECT_EQ(fat::readFatEntry(FatType::Fat12, fat, 0), 0xFF0u);
    EXPECT_EQ(fat::readFatEntry(FatType::Fat12, fat, 1), 0xFFFu);
    EXPECT_EQ(fat::readFatEntry(FatType::Fat12, fat, 2), 0x003u);
    EXPECT_EQ(fat::readFatEntry(FatType::Fat12, fat, 3), 0x004u);
    // Entry 4 would start at byte 6, just past the six bytes, so there is no value to return.
    EXPECT_FALSE(fat::readFatEntry(FatType::Fat12, fat, 4));
}

TEST(FatEntry, WritesKeepNeighboursAndReservedBits) {
    for (FatType type : {FatType::Fat12, FatType::Fat16, FatType::Fat32}) {
        std::vector<std::uint8_t> fat(64, 0xFF);
        const std::uint32_t mask = fat::fatEntryMask(type);
        // Values stay below 16 bits (11 * 0x1357 = 0xD4BD), so the mask only cuts them for FAT12,
        // where entry 2 gets 0x26AE & 0xFFF = 0x6AE.
        for (std::uint32_t c = 2; c < 12; ++c) ASSERT_TRUE(fat::writeFatEntry(type, fat, c, (c * 0x1357) & mask));
        // Reading back in a separate loop matters: FAT12 entries 2 and 3 share byte 4, so damage
        // to entry 2 shows only after entry 3 is written.
        for (std::uint32_t c = 2; c < 12; ++c) EXPECT_EQ(fat::readFatEntry(type, fat, c), (c * 0x1357) & mask);
        EXPECT_EQ(fat::readFatEntry(type, fat, 1), mask) << "entry before the written ones untouched";
        EXPECT_EQ(fat::readFatEntry(type, fat, 12), mask) << "entry after the written ones untouched";
    }
    std::vector<std::uint8_t> fat32(16, 0);
    fat32[11] = 0xA0;  // reserved top bits of entry 2
    ASSERT_TRUE(fat::writeFatEntry(FatType::Fat32, fat32, 2, 0xFFFFFFFF));
    // The low 28 bits take the value while the top four keep what was stored: the high nibble A
    // survives and the low nibble becomes F.
    EXPECT_EQ(fat32[11], 0xAF);
    EXPECT_EQ(fat::readFatEntry(FatType::Fat32, fat32, 2), 0x0FFFFFFFu);
    EXPECT_FALSE(fat::writeFatEntry(FatType::Fat32, fat32, 4, 1));
}

// The byte position is split by the sector size: FAT32 cluster 1500 lies at byte 6000, which is
// sector 11 offset 368 with 512-byte sectors. FAT12 entry 341 starts at byte 511, so its second
// byte belongs to the next sector.
TEST(FatEntry, PositionFollowsTheSectorSize) {
    const struct {
        FatType type;
        std::uint64_t cluster;
        std::uint32_t bps;
        std::uint64_t sector;
        std::uint32_t offset;
    } cases[] = {
        {FatType::Fat32, 1500, 512, 11, 368}, {FatType::Fat32, 1500, 4096, 1, 1904},
        {FatType::Fat16, 1500, 512, 5, 440},  {FatType::Fat16, 1500, 4096, 0, 3000},
        {FatType::Fat12, 341, 512, 0, 511},   {FatType::Fat32, 0x0FFFFFF5, 4096, 0x3FFFF, 4052},
    };
    for (const auto& c : cases) {
        auto p = fat::fatEntryPosition(c.type, c.cluster, c.bps);
        EXPECT_EQ(p.sector, c.sector) << c.cluster << "@" << c.bps;
        EXPECT_EQ(p.offsetInSector, c.offset) << c.cluster << "@" << c.bps;
    }
}

TEST(FatEntry, WindowAnswersOnlyForEntriesWhollyInside) {
    std::vector<std::uint8_t> fat(4096);
    for (std::uint32_t c = 0; c < 1024; ++c) fat::writeFatEntry(FatType::Fat32, fat, c, c + 1);
    // The second member is the byte offset of the window within the FAT. Bytes 1024 to 3071 hold
    // FAT32 entries 256 to 767, and callers keep using cluster numbers of the whole table.
    const fat::FatWindow window{std::span(fat).subspan(1024, 2048), 1024};
    EXPECT_FALSE(fat::readFatEntry(FatType::Fat32, window, 255));
    EXPECT_EQ(fat::readFatEntry(FatType::Fat32, window, 256), 257u);
    EXPECT_EQ(fat::readFatEntry(FatType::Fat32, window, 767), 768u);
    EXPECT_FALSE(fat::readFatEntry(FatType::Fat32, window, 768));
    // A FAT12 entry whose second byte lies past the window.
    const fat::FatWindow fat12{std::span(fat).subspan(0, 4), 0};
    // Entry 1 holds 0 here, so this asks whether an answer exists, not whether it is nonzero. Its
    // bytes 1 and 2 are inside; entry 2 needs bytes 3 and 4.
    EXPECT_TRUE(fat::readFatEntry(FatType::Fat12, fat12, 1));
    EXPECT_FALSE(fat::readFatEntry(FatType::Fat12, fat12, 2));
}

TEST(FatEntry, ValuesAreClassifiedByWidthAndVolumeSize) {
    const struct {
        FatType type;
        std::uint32_t value;
        EntryKind kind;
    } cases[] = {
        {FatType::Fat16, 0x0000, EntryKind::Free},
        {FatType::Fat16, 0x0001, EntryKind::Reserved},
        {FatType::Fat16, 0x0002, EntryKind::Next},
        {FatType::Fat16, 1000, EntryKind::Next},
        {FatType::Fat16, 1001, EntryKind::OutOfRange},
        {FatType::Fat16, 0xFFF0, EntryKind::Reserved},
        {FatType::Fat16, 0xFFF7, EntryKind::Bad},
        {FatType::Fat16, 0xFFF8, EntryKind::EndOfChain},
        {FatType::Fat16, 0xFFFF, EntryKind::EndOfChain},
        {FatType::Fat12, 0xFF7, EntryKind::Bad},
        {FatType::Fat12, 0xFF8, EntryKind::EndOfChain},
        {FatType::Fat32, 0x0FFFFFF7, EntryKind::Bad},
        {FatType::Fat32, 0x0FFFFFF8, EntryKind::EndOfChain},
        {FatType::Fat32, 0xFFFFFFFF, EntryKind::EndOfChain},
        {FatType::Fat32, 0xF0000000, EntryKind::Free},
        {FatType::Fat32, 0x100003E8, EntryKind::Next},
        {FatType::Fat32, 0x0FFFFFF0, EntryKind::Reserved},
        {FatType::Fat32, 0x00100000, EntryKind::OutOfRange},
    };
    for (const auto& c : cases) {
        // The last argument is the highest valid cluster number: 1000 is a link, 1001 is out of
        // range. FAT32 values lose their top four bits first, so 0x100003E8 counts as 1000 and
        // 0xF0000000 as free.
        EXPECT_EQ(fat::classifyEntry(c.type, c.value, 1000), c.kind) << std::hex << c.value;
    }
}

}  // namespace
