// The look behind a break of an EBR chain: before a start-up fix drops
// sectors from the table, it reads each of them and finds the first that
// holds anything at all, whatever file system or table it belongs to (a
// FAT12, ext4 or swap volume, a volume at any start, a marked EBR). It reads
// whole blocks of kLookBlockBytes, at most kBreakLookReachBytes of the disk in all:
// what lies past that reach is left unread and counts as held, so that a
// large extended partition costs one reach, not the hours of reading the
// whole. A stop, when given, ends the look between two blocks. Only reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/disk/EditableLayout.h"
#include "engine/disk/TableSteps.h"
#include "platform/Device.h"

namespace diskengine {

// `sectors` whole sectors from `first` into `bytes` (resized to hold them);
// false when they cannot be read.
using BlockReader = std::function<bool(std::uint64_t first, std::uint64_t sectors, std::vector<std::uint8_t>& bytes)>;

// Blocks read through `device`, which must outlive the reader.
BlockReader blockReaderOf(const platform::DeviceHandle& device, std::uint32_t bytesPerSector);

// One sector through a block reader; nullopt when it cannot be read.
SectorReader sectorReaderFrom(const BlockReader& read, std::uint32_t bytesPerSector);

// How much of the disk one look reads: past that reach, what is left counts
// as held. A look reads every byte of its reach (a fix drops only what it
// read as zeros): 256 reads of a MiB, seconds on a slow USB disk at every
// listing of a disk whose extended partition holds nothing behind its break.
inline constexpr std::uint64_t kBreakLookReachBytes = std::uint64_t{256} << 20;

// The blocks a look reads: a MiB, where the tools put their tables and volumes
// on every 63rd sector and on every MiB, some 34 of those steps at a read.
inline constexpr std::uint64_t kLookBlockBytes = 1024 * 1024;

struct BreakLook {
    enum class Ends { Blank, Held, Unread, Stopped };
    Ends ends = Ends::Blank;
    // Held: the first sector that holds anything or cannot be read; Unread
    // and Stopped: the first sector left unread.
    std::uint64_t sector = 0;
    // Held: what that sector holds, in words ("a marked EBR", "a volume's
    // boot sector", "data", "a sector that cannot be read").
    std::string what;
    // With `linkable`: the marked EBRs found, each describing a logical drive
    // that lies inside that range, in the order of the disk. Each is passed
    // over with its drive, which a chain that links it holds.
    std::vector<std::uint64_t> ebrs;
};

// Reads `pieces` (in order of the disk, none overlapping) and ends at the
// first sector that holds anything, or at the reach or a stop. With
// `linkable`, a marked EBR of a logical drive inside it does not end the
// look (see BreakLook::ebrs).
BreakLook lookBehindBreak(const BlockReader& read, std::uint32_t bytesPerSector, const std::vector<SectorRange>& pieces,
                          std::optional<SectorRange> linkable = std::nullopt, const std::atomic<bool>* stop = nullptr);

// The sectors of `whole` that none of `held` covers, in order.
std::vector<SectorRange> sectorsLeft(SectorRange whole, std::vector<SectorRange> held);

}  // namespace diskengine
