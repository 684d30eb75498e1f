// What the Disk Range dialog decides without a window: the range its two LBA
// texts stand for, checked against the disk, and the program-wide values in
// which it hands the range to the scan commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The disk, first sector and display name of the range the last "Scan" of the
// Disk Range dialog chose; its sector count goes into g_nProgressTotal and
// g_nProgressRange. Window thread only.
extern int g_nDeepScanDisk;
extern std::uint64_t g_nDeepRangeStart;
extern std::string g_strRangeDiskName;

// A decimal number as the LBA texts hold it: leading blanks, a sign, then
// digits up to the first other character; 0 without digits, and the nearest
// end of the signed 64-bit range when it does not fit.
std::int64_t ParseLbaText(std::string_view text);

// The disk a combo-box text names: "Disk 0" to "Disk 63"; disk 0 for any
// other text.
int DiskNumberOfComboText(std::string_view text);

enum class DiskRangeVerdict {
    Accepted,
    NoRange,  // the ending LBA reads "0": nothing was picked
    NoDisk,   // the disk reports no sectors: there is nothing to scan
};

struct DiskRangeCheck {
    DiskRangeVerdict verdict = DiskRangeVerdict::NoDisk;
    // Both ends, each clamped to the disk and in ascending order.
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool swapped = false;  // the two ends came reversed: the texts show them again
    // What the scan gets when accepted.
    std::uint64_t startSector = 0;
    std::uint64_t sectorCount = 0;
};

// "Scan" with the LBA texts `firstText` and `lastText` on a disk of
// `diskSectors` sectors: the picked stretch when `specifiedRange`, else the
// whole disk. A disk without sectors is refused before anything else, so the
// dialog never answers a scan of nothing.
DiskRangeCheck CheckDiskRange(std::string_view firstText, std::string_view lastText, std::int64_t diskSectors,
                              bool specifiedRange);
