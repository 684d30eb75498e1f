// Figures the partition code of the disk engine shares between its files.
#pragma once

#include <cstdint>

// An EBR sits this many sectors before its logical partition; a volume
// announced that far after a registered start is the same partition.
inline constexpr std::uint64_t kEbrGap = 63;
// Volumes of the older systems are found this many sectors after the start
// their partition entry gives.
inline constexpr std::uint64_t kLegacyVolumeShift = 63;
// An MBR entry counts sectors in 32 bits: no partition of an MBR table
// reaches this sector, and what the writers say of one that would.
inline constexpr std::uint64_t kMbrSectorLimit = 0x100000000ULL;
inline constexpr const char* kBeyondMbrText = "An MBR partition table cannot address sectors beyond 2^32.";
// Bytes of one GPT partition entry.
inline constexpr std::uint32_t kGptEntryBytes = 128;
// How long the system is given to take in a new partition table.
inline constexpr std::uint32_t kSettleMs = 1000;
// The system error a layout query answers on a disk it cannot lay out, and on
// a disk whose sector size the program does not handle.
inline constexpr std::uint32_t kNoLayoutExitCode = 99;
inline constexpr std::uint32_t kBadSectorSizeExitCode = 99;

// The upper-case form of an ASCII letter; other characters stay as they are.
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
