// Short directory entries: what is a file, a folder or a label, the 8.3 name
// rules, first cluster and times.
#include "format/fat/FatDirEntry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Builds a raw 32-byte entry with all other fields zero. The array type makes the compiler insist
// on exactly 11 name characters plus the terminator, which is not copied.
std::vector<std::uint8_t> entryBytes(const char (&name)[12], std::uint8_t attributes, std::uint8_t caseFlags = 0) {
    std::vector<std::uint8_t> b(fat::kDirEntryBytes, 0);
    std::memcpy(b.data(), name, 11);
    b[11] = attributes;
    b[12] = caseFlags;
    return b;
}

// Dereferences the result unchecked, so the bytes must hold a whole entry at offset 0.
fat::DirEntry decode(const std::vector<std::uint8_t>& bytes) { return *fat::decodeDirEntry(bytes, 0); }

TEST(DirEntry, KindFollowsTheDirectoryAndLabelBitsOnly) {
    // Read-only, hidden, system and archive bits do not change the kind: 0x27 is still a file and
    // 0x16 still a folder. 0x0F contains the label bit 0x08 but marks a long name piece, and the
    // extra bit in 0x4F does not alter that.
    const struct {
        std::uint8_t attributes;
        bool file, directory, label, longName;
    } cases[] = {
        {0x00, true, false, false, false}, {0x01, true, false, false, false}, {0x20, true, false, false, false},
        {0x21, true, false, false, false}, {0x27, true, false, false, false}, {0x10, false, true, false, false},
        {0x16, false, true, false, false}, {0x32, false, true, false, false}, {0x08, false, false, true, false},
        {0x28, false, false, true, false}, {0x0F, false, false, false, true}, {0x4F, false, false, false, true},
    };
    for (const auto& c : cases) {
        const auto e = decode(entryBytes("NAME    TXT", c.attributes));
        EXPECT_EQ(e.isFile(), c.file) << int(c.attributes);
        EXPECT_EQ(e.isDirectory(), c.directory) << int(c.attributes);
        EXPECT_EQ(e.isVolumeLabel(), c.label) << int(c.attributes);
        EXPECT_EQ(e.isLongNamePiece(), c.longName) << int(c.attributes);
    }
}

TEST(DirEntry, ShortNameRules) {
    // The raw names are split after the hex escapes because the escape would otherwise swallow the
    // letters E, A, B and C that follow. A first byte 0x05 stands for a real 0xE5, which on disk
    // would mean deleted; a deleted name shows '_' there.
    const struct {
        char raw[12];
        std::uint8_t caseFlags;
        fat::EntryState state;
        const char* name;
    } cases[] = {
        {"README  TXT", 0, fat::EntryState::InUse, "README.TXT"},
        {"README     ", 0, fat::EntryState::InUse, "README"},
        {"\xE5"
         "EST    TXT",
         0, fat::EntryState::Deleted, "_EST.TXT"},
        {"\x05"
         "ABC    DOC",
         0, fat::EntryState::InUse,
         "\xE5"
         "ABC.DOC"},
        {"FOO     C  ", 0, fat::EntryState::InUse, "FOO.C"},
        {"MIXED   TXT", fat::kCaseLowerBase, fat::EntryState::InUse, "mixed.TXT"},
        {"MIXED   TXT", fat::kCaseLowerBase | fat::kCaseLowerExtension, fat::EntryState::InUse, "mixed.txt"},
        {".          ", 0, fat::EntryState::Dot, "."},
        {"..         ", 0, fat::EntryState::Dot, ".."},
        {"..X        ", 0, fat::EntryState::InUse, "..X"},
    };
    for (const auto& c : cases) {
        const auto e = decode(entryBytes(c.raw, 0x20, c.caseFlags));
        EXPECT_EQ(e.state, c.state) << c.name;
        EXPECT_EQ(e.shortName(), c.name);
    }
    auto end = entryBytes("NAME    TXT", 0x20);
    // A zero first byte marks the end of the directory, whatever the rest of the entry holds.
    end[0] = 0;
    EXPECT_EQ(decode(end).state, fat::EntryState::End);
}

TEST(DirEntry, FieldsAreTakenWhole) {
    auto b = entryBytes(
        "\xE5"
        "ILE    BIN",
        0x20);
    // The high word of the first cluster, used on FAT32 only: 0x0001 and 0x2345 join to 0x12345,
    // while FAT16 takes 0x2345 alone.
    platform::putLe16(b, 20, 0x0001);
    platform::putLe16(b, 26, 0x2345);
    // Above the signed 32-bit maximum, so a signed reading would turn negative.
    platform::putLe32(b, 28, 3'000'000'000u);
    // Years count from 1980, hence 46.
    platform::putLe16(b, 16, (46 << 9) | (12 << 5) | 31);   // 2026-12-31
    platform::putLe16(b, 14, (23 << 11) | (59 << 5) | 29);  // 23:59:58
    b[13] = 199;                                            // + 1.99 s
    const auto e = decode(b);
    EXPECT_EQ(e.firstCluster(true), 0x12345u);
    EXPECT_EQ(e.firstCluster(false), 0x2345u);
    EXPECT_EQ(e.size, 3'000'000'000u);
    const auto t = e.created();
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    // The time word stores 29 two-second units, 58 s; adding 1.99 s gives 59 s and 990 ms.
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(t.milliseconds, 990);
    // From offset 1 only 31 bytes remain, too few for an entry.
    EXPECT_FALSE(fat::decodeDirEntry(b, 1));
}

}  // namespace
