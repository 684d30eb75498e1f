// MBR and EBR partition tables: the four 16-byte entries at byte 446 of a
// boot record, the disk signature at 440 and the 0x55 0xAA mark at 510.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "format/ByteReader.h"

namespace platform::part {

inline constexpr std::size_t kBootRecordBytes = 512;
inline constexpr std::size_t kMbrTableOffset = 446;
inline constexpr std::size_t kMbrEntryBytes = 16;
inline constexpr std::size_t kMbrSignatureOffset = 440;
inline constexpr std::size_t kBootMarkOffset = 510;

// One table entry as stored. `start` is relative: to the disk for the MBR,
// to the EBR itself for a logical partition, to the extended partition's
// first sector for a link to the next EBR.
struct MbrEntry {
    std::uint8_t bootIndicator = 0;
    std::array<std::uint8_t, 3> chsFirst{};
    std::uint8_t type = 0;
    std::array<std::uint8_t, 3> chsLast{};
    std::uint32_t start = 0;
    std::uint32_t sectors = 0;

    bool unused() const { return type == 0 && start == 0 && sectors == 0; }
    friend bool operator==(const MbrEntry&, const MbrEntry&) = default;
};

struct BootRecord {
    std::array<MbrEntry, 4> entries{};
    std::uint32_t diskSignature = 0;
    bool bootMark = false;  // 0x55 0xAA at 510
};

// Decodes the first 512 bytes of `sector`; nullopt when it is shorter.
std::optional<BootRecord> decodeBootRecord(Bytes sector);

// Writes the four entries and the boot mark into `sector` (at least 512
// bytes), leaving the boot code and the disk signature as they are.
bool encodeBootTable(MutableBytes sector, const std::array<MbrEntry, 4>& entries);

// The CHS triple Windows writes for an LBA (255 heads, 63 sectors per track;
// beyond cylinder 1023 the all-ones form 0xFE 0xFF 0xFF).
std::array<std::uint8_t, 3> chsFor(std::uint64_t lba);

// The containers the system follows: 0x05 and 0x0F.
bool isExtendedType(std::uint8_t type);
// Those and Linux's 0x85, whose chain Linux and most tools follow too (the
// system shows such a container as one partition).
inline constexpr std::uint8_t kLinuxExtendedType = 0x85;
bool isAnyExtendedType(std::uint8_t type);

// One EBR of an extended partition's chain, in chain order.
struct ExtendedBootRecord {
    std::uint64_t lba = 0;              // where the EBR sits
    std::array<MbrEntry, 4> entries{};  // as stored
};

// Reads one 512-byte sector at an LBA; false when it cannot.
using SectorSource = std::function<bool(std::uint64_t lba, MutableBytes sector)>;

// Follows the chain from the extended partition at `extendedStart`: each EBR's
// first extended-type entry (isExtendedType, or with `anyExtendedType`
// isAnyExtendedType) links to the next, relative to `extendedStart`.
// Stops at an unreadable sector or one without the boot mark, at a link that
// leaves the extended partition or the disk, at a loop, and after
// `kMaxChainLength` records.
inline constexpr std::size_t kMaxChainLength = 1024;
std::vector<ExtendedBootRecord> walkExtendedChain(const SectorSource& read, std::uint64_t extendedStart,
                                                  std::uint64_t extendedSectors, std::uint64_t diskSectors,
                                                  bool anyExtendedType = false);

}  // namespace platform::part
