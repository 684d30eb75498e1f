/*
 * Builds the default upcase table from three compact rule lists and compares UTF-16 names with or
 * without such a table. The builder starts from an identity mapping and applies ranges, then
 * alternating pairs, then single characters. The comparisons take the table as a parameter, so the
 * default one and one read from a volume work alike, and a character past the table's end stands
 * for itself. Ordering goes by code unit value, not by language rules.
 */
#include "fs/ntfs/NtfsLibNames.h"

#include <algorithm>
#include <array>

namespace ntfs {

namespace {

// Covers the characters from first up to but not including end, each moved by the same signed
// distance. The row 0x0061 to 0x007B with -32 turns 0x0061 into 0x0041.
struct UpcaseRange {
    std::uint16_t first, end;
    int add;
};
// Covers a stretch where capital and small letters alternate, starting with a capital at first.
// The row 0x0100 to 0x012F maps 0x0101 to 0x0100, 0x0103 to 0x0102 and so on up to 0x012F.
struct UpcasePair {
    std::uint16_t first, end;
};
struct UpcaseSingle {
    std::uint16_t character, upper;
};

// The distances are added to the table, so no character may appear in two rows. 0x03C2 has a row
// of its own because it shares its capital, 0x03A3, with 0x03C3 and so needs -31 where its
// neighbours need -32.
constexpr std::array<UpcaseRange, 39> kRanges{{
    {0x0061, 0x007B, -32}, {0x0451, 0x045D, -80}, {0x1F70, 0x1F72, 74},   {0x00E0, 0x00F7, -32}, {0x045E, 0x0460, -80},
    {0x1F72, 0x1F76, 86},  {0x00F8, 0x00FF, -32}, {0x0561, 0x0587, -48},  {0x1F76, 0x1F78, 100}, {0x0256, 0x0258, -205},
    {0x1F00, 0x1F08, 8},   {0x1F78, 0x1F7A, 128}, {0x028A, 0x028C, -217}, {0x1F10, 0x1F16, 8},   {0x1F7A, 0x1F7C, 112},
    {0x03AC, 0x03AD, -38}, {0x1F20, 0x1F28, 8},   {0x1F7C, 0x1F7E, 126},  {0x03AD, 0x03B0, -37}, {0x1F30, 0x1F38, 8},
    {0x1FB0, 0x1FB2, 8},   {0x03B1, 0x03C2, -32}, {0x1F40, 0x1F46, 8},    {0x1FD0, 0x1FD2, 8},   {0x03C2, 0x03C3, -31},
    {0x1F51, 0x1F52, 8},   {0x1FE0, 0x1FE2, 8},   {0x03C3, 0x03CC, -32},  {0x1F53, 0x1F54, 8},   {0x1FE5, 0x1FE6, 7},
    {0x03CC, 0x03CD, -64}, {0x1F55, 0x1F56, 8},   {0x2170, 0x2180, -16},  {0x03CD, 0x03CF, -63}, {0x1F57, 0x1F58, 8},
    {0x24D0, 0x24EA, -26}, {0x0430, 0x0450, -32}, {0x1F60, 0x1F68, 8},    {0xFF41, 0xFF5B, -32},
}};

constexpr std::array<UpcasePair, 24> kPairs{{
    {0x0100, 0x012F}, {0x01A0, 0x01A6}, {0x03E2, 0x03EF}, {0x04CB, 0x04CC}, {0x0132, 0x0137}, {0x01B3, 0x01B7},
    {0x0460, 0x0481}, {0x04D0, 0x04EB}, {0x0139, 0x0149}, {0x01CD, 0x01DD}, {0x0490, 0x04BF}, {0x04EE, 0x04F5},
    {0x014A, 0x0178}, {0x01DE, 0x01EF}, {0x04BF, 0x04BF}, {0x04F8, 0x04F9}, {0x0179, 0x017E}, {0x01F4, 0x01F5},
    {0x04C1, 0x04C4}, {0x1E00, 0x1E95}, {0x018B, 0x018B}, {0x01FA, 0x0218}, {0x04C7, 0x04C8}, {0x1EA0, 0x1EF9},
}};

// These rows assign the capital outright, whatever the earlier lists left in the entry.
constexpr std::array<UpcaseSingle, 31> kSingles{{
    {0x00FF, 0x0178}, {0x01AD, 0x01AC}, {0x01F3, 0x01F1}, {0x0269, 0x0196}, {0x0183, 0x0182}, {0x01B0, 0x01AF},
    {0x0253, 0x0181}, {0x026F, 0x019C}, {0x0185, 0x0184}, {0x01B9, 0x01B8}, {0x0254, 0x0186}, {0x0272, 0x019D},
    {0x0188, 0x0187}, {0x01BD, 0x01BC}, {0x0259, 0x018F}, {0x0275, 0x019F}, {0x018C, 0x018B}, {0x01C6, 0x01C4},
    {0x025B, 0x0190}, {0x0283, 0x01A9}, {0x0192, 0x0191}, {0x01C9, 0x01C7}, {0x0260, 0x0193}, {0x0288, 0x01AE},
    {0x0199, 0x0198}, {0x01CC, 0x01CA}, {0x0263, 0x0194}, {0x0292, 0x01B7}, {0x01A8, 0x01A7}, {0x01DD, 0x018E},
    {0x0268, 0x0197},
}};

// The bound check lets short or empty tables be used; with an empty one, comparing without case
// equals comparing exactly.
char16_t upcased(char16_t c, upcase_table upcase) { return c < upcase.size() ? upcase[c] : c; }

}  // namespace

void ntfs_upcase_table_build(std::span<std::uint16_t> table) {
    // Capped at 65,536 because a larger index would wrap in the 16-bit cast. Entries past the cap
    // stay 0.
    const std::size_t n = std::min<std::size_t>(table.size(), kDefaultUpcaseEntries);
    std::fill(table.begin(), table.end(), 0);
    for (std::size_t i = 0; i < n; ++i) table[i] = static_cast<std::uint16_t>(i);
    // A table shorter than the full one keeps only the rows that fall inside it.
    for (const UpcaseRange& r : kRanges)
        for (std::size_t c = r.first; c < r.end && c < n; ++c) table[c] = static_cast<std::uint16_t>(table[c] + r.add);
    // The small letter at c + 1 is the entry that changes, so that is the index tested against n.
    for (const UpcasePair& p : kPairs)
        for (std::size_t c = p.first; c < p.end && c + 1 < n; c += 2)
            table[c + 1] = static_cast<std::uint16_t>(table[c + 1] - 1);
    for (const UpcaseSingle& s : kSingles)
        if (s.character < n) table[s.character] = s.upper;
}

// The first differing character decides. If one name is a prefix of the other, the shorter sorts
// first: "ab" comes before "abc", but "b" comes after "abc".
int ntfs_collate_names_nocheck(std::u16string_view name1, std::u16string_view name2, bool ic, upcase_table upcase) {
    const std::size_t n = std::min(name1.size(), name2.size());
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c1 = name1[i], c2 = name2[i];
        if (ic) {
            c1 = upcased(c1, upcase);
            c2 = upcased(c2, upcase);
        }
        if (c1 < c2) return -1;
        if (c1 > c2) return 1;
    }
    if (name1.size() < name2.size()) return -1;
    return name1.size() == name2.size() ? 0 : 1;
}

bool ntfs_names_are_equal(std::u16string_view name1, std::u16string_view name2, bool ic, upcase_table upcase) {
    // Equal lengths are needed before the calls below, which read name1.size() characters from
    // both names.
    if (name1.size() != name2.size()) return false;
    if (name1.empty()) return true;
    return ic ? ntfs_ucsncasecmp(name1.data(), name2.data(), name1.size(), upcase) == 0
              : ntfs_ucsncmp(name1.data(), name2.data(), name1.size()) == 0;
}

int ntfs_ucsncmp(const char16_t* s1, const char16_t* s2, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (s1[i] < s2[i]) return -1;
        if (s1[i] > s2[i]) return 1;
        // Both characters are equal at this point, so testing one for the terminator covers both
        // strings.
        if (s1[i] == 0) return 0;
    }
    return 0;
}

// Works like ntfs_ucsncmp, but both characters go through the table before they are compared.
int ntfs_ucsncasecmp(const char16_t* s1, const char16_t* s2, std::size_t n, upcase_table upcase) {
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c1 = upcased(s1[i], upcase), c2 = upcased(s2[i], upcase);
        if (c1 < c2) return -1;
        if (c1 > c2) return 1;
        if (c1 == 0) return 0;
    }
    return 0;
}

std::size_t ntfs_ucsnlen(const char16_t* s, std::size_t maxlen) {
    std::size_t i = 0;
    while (i < maxlen && s[i] != 0) ++i;
    return i;
}

// Copies up to the first 0 or maxlen characters, whichever comes first, so the source needs no
// terminator.
std::u16string ntfs_ucsndup(const char16_t* s, std::size_t maxlen) {
    return std::u16string(s, ntfs_ucsnlen(s, maxlen));
}

}  // namespace ntfs
