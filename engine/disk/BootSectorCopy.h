// Volumes whose boot sector is gone but whose copy of it is whole: NTFS keeps
// the copy in its partition's last sector, FAT32 in one of its first sectors
// (the sector its boot sector's backup field names, 6 as a rule). A partition
// written back from such a find gets its boot sector from the copy, so that
// the system can mount it (a FAT32 volume the rest of its boot region too).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/disk/PartitionBootSector.h"
#include "platform/Device.h"

namespace diskengine {

// What a recognised boot sector found at some sector stands for.
struct BootSectorPlace {
    enum Kind {
        Own,            // the first sector of its volume
        CopyOfPresent,  // the copy of a boot sector still in place: no find of its own
        LoneCopy,       // the copy of a lost boot sector: the volume begins at `first`
        // The copy of a lost boot sector that lacks the boot signature: it
        // is not written back, so it stands for no find either.
        UnsignedCopy,
    } kind = Own;
    std::uint64_t first = 0;
};

// A boot sector found where its volume would keep the copy is taken for the
// copy when the boot sector it copies is in place, or when the volume's own
// structures are found from the first sector it names and not from this one.
BootSectorPlace placeBootSector(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                std::uint64_t sector, const RecognisedBootSector& boot);

// The sector of the copy that stands for the lost boot sector of the
// partition of `sectorCount` sectors from `first`: the first sector holds no
// boot sector the search knows, and a copy that describes a volume of this
// partition is found where that volume keeps it, with the volume's own
// structures (the $MFT, the FAT) in place from `first`. nullopt otherwise.
std::optional<std::uint64_t> lostBootSectorCopy(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                                std::uint64_t first, std::uint64_t sectorCount);

// One sector written back from its copy: the bytes written, and what the
// sector held before.
struct BootSectorRestore {
    std::uint64_t sector = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> before;
};

// What a recovery writes for the partition of `sectorCount` sectors from
// `first` whose boot sector is lost: the copy over the boot sector (see
// lostBootSectorCopy) and, on FAT32, the rest of the boot region where it
// was lost too (see fatBootRegionFromCopy). Empty when nothing is written.
std::vector<BootSectorRestore> bootSectorsFromCopy(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                                   std::uint64_t first, std::uint64_t sectorCount);

// Writes `restore.bytes` over `restore.sector`, keeping the sector's old
// bytes in `restore.before`; false when either could not be read or written.
bool restoreBootSector(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, BootSectorRestore& restore);

// Writes back what `restore.before` holds.
bool undoBootSectorRestore(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                           const BootSectorRestore& restore);

}  // namespace diskengine
