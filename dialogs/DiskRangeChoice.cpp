/*
 * Turns the two LBA texts and a disk's size into a checked scan range, and holds the globals that
 * carry the choice onwards. CheckDiskRange parses both ends, clamps them to the disk, puts them in
 * order and only then decides the verdict.
 */
#include "dialogs/DiskRangeChoice.h"

#include <algorithm>
#include <limits>
#include <utility>

int g_nDeepScanDisk = 0;
std::uint64_t g_nDeepRangeStart = 0;
std::string g_strRangeDiskName;

std::int64_t ParseLbaText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Accumulated as a negative number, which holds the whole range.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tests for overflow before multiplying. Division rounds towards zero, so after
        // 922337203685477580 a digit 8 still fits exactly, while a 9 stops at the minimum.
        if (value < (kMin + digit) / 10) {
            value = kMin;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart, so negating it would overflow.
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

int DiskNumberOfComboText(std::string_view text) {
    constexpr int kDisks = 64;
    for (int disk = 0; disk < kDisks; ++disk)
        if (text == "Disk " + std::to_string(disk)) return disk;
    return 0;
}

DiskRangeCheck CheckDiskRange(std::string_view firstText, std::string_view lastText, std::int64_t diskSectors,
                              bool specifiedRange) {
    DiskRangeCheck check;
    if (diskSectors <= 0) return check;
    check.first = std::clamp<std::int64_t>(ParseLbaText(firstText), 0, diskSectors - 1);
    check.last = std::clamp<std::int64_t>(ParseLbaText(lastText), 0, diskSectors - 1);
    if (check.first > check.last) {
        std::swap(check.first, check.last);
        check.swapped = true;
    }
    // Only an unswapped "0" means nothing was picked: texts "100" and "0" are swapped to 0 to 100
    // and accepted.
    if (lastText == "0" && !check.swapped) {
        check.verdict = DiskRangeVerdict::NoRange;
        return check;
    }
    check.verdict = DiskRangeVerdict::Accepted;
    if (specifiedRange) {
        check.startSector = static_cast<std::uint64_t>(check.first);
        // Both ends belong to the range, so 0 to 100 gives 101 sectors.
        check.sectorCount = static_cast<std::uint64_t>(check.last - check.first + 1);
    } else {
        check.startSector = 0;
        check.sectorCount = static_cast<std::uint64_t>(diskSectors);
    }
    return check;
}
