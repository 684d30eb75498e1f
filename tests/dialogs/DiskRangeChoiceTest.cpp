// What "Scan" of the Disk Range dialog makes of its two LBA texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "dialogs/DiskRangeChoice.h"

namespace {

TEST(DiskRangeChoiceTest, LbaTextsReadAsSignedDecimalsThatSaturate) {
    // Leading blanks and a sign are taken, reading stops at the first character that is no digit,
    // and a text without digits gives 0. The last two rows are the limits themselves, which must
    // come through unchanged.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"0", 0},
        {"2048", 2048},
        {"  -5", -5},
        {"+7", 7},
        {"12abc", 12},
        {"", 0},
        {"abc", 0},
        {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"-99999999999999999999999", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseLbaText(text), value) << text;
}

struct RangeCase {
    const char* what;
    const char* first;
    const char* last;
    std::int64_t diskSectors;
    bool specified;
    DiskRangeVerdict verdict;
    std::uint64_t start;
    std::uint64_t count;
    bool swapped;
};

TEST(DiskRangeChoiceTest, RangeIsClampedOrderedAndNeverEmpty) {
    constexpr auto ok = DiskRangeVerdict::Accepted;
    // Both ends belong to the range: 2048 to 67583 is 67583 - 2048 + 1 = 65536 sectors. A last
    // sector past the disk becomes its final one, so 163839 - 2048 + 1 = 161792. "Nothing picked"
    // is judged before that cut: 0 to 9 on a disk of one sector also shrinks to 0 to 0, yet is
    // accepted with one sector.
    const RangeCase cases[] = {
        {"a picked block", "2048", "67583", 163840, true, ok, 2048, 65536, false},
        {"a block running past the disk is cut at its last sector", "2048", "999999", 163840, true, ok, 2048, 161792,
         false},
        {"a negative first sector counts from 0", "-10", "99", 1000, true, ok, 0, 100, false},
        {"reversed ends are swapped", "500", "100", 1000, true, ok, 100, 401, true},
        {"nothing picked", "0", "0", 1000, true, DiskRangeVerdict::NoRange, 0, 0, false},
        {"the whole disk", "0", "1000", 1000, false, ok, 0, 1000, false},
        {"a disk without sectors is refused, not scanned as nothing", "0", "5", 0, true, DiskRangeVerdict::NoDisk, 0, 0,
         false},
        {"a disk of one sector", "0", "9", 1, true, ok, 0, 1, false},
        {"a single sector", "7", "7", 1000, true, ok, 7, 1, false},
    };
    for (const RangeCase& c : cases) {
        const DiskRangeCheck check = CheckDiskRange(c.first, c.last, c.diskSectors, c.specified);
        EXPECT_EQ(check.verdict, c.verdict) << c.what;
        EXPECT_EQ(check.swapped, c.swapped) << c.what;
        // A refused range has no start or count to compare; the zeros in those rows only fill the
        // fields.
        if (c.verdict != ok) continue;
        EXPECT_EQ(check.startSector, c.start) << c.what;
        EXPECT_EQ(check.sectorCount, c.count) << c.what;
        EXPECT_GT(check.sectorCount, 0u) << c.what;
    }
}

// Disk 0 is also the answer for a text that names no disk, so "Disk 01" giving 0 and not 1 shows
// that a leading zero is no match.
TEST(DiskRangeChoiceTest, ComboTextNamesADiskThatExists) {
    EXPECT_EQ(DiskNumberOfComboText("Disk 0"), 0);
    EXPECT_EQ(DiskNumberOfComboText("Disk 1"), 1);
    EXPECT_EQ(DiskNumberOfComboText("Disk 63"), 63);
    EXPECT_EQ(DiskNumberOfComboText("Disk 64"), 0) << "no disk 64: the tables hold 64 disks";
    EXPECT_EQ(DiskNumberOfComboText("Disk 01"), 0);
    EXPECT_EQ(DiskNumberOfComboText(""), 0);
}

}  // namespace
