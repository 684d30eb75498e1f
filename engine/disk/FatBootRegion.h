// The FAT32 boot region: the boot sector, the FSInfo sector after it and a
// third boot sector, kept once more from the sector the boot sector's backup
// field names (sectors 0-2 copied at 6-8 as a rule). A volume whose boot
// sector is written back from its copy gets the other two back as well when
// they were lost with it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/disk/BootSectorCopy.h"
#include "format/ByteReader.h"
#include "platform/Device.h"

namespace diskengine {

// The FSInfo sector and the third boot sector of the FAT32 volume at `first`,
// to be written from the two sectors after its boot sector's copy at `copy`
// (whose bytes are `bootCopy`). A sector is written only where its copy
// carries its signatures (the FSInfo's lead, structure and trail signatures;
// the third sector's trail signature) and the sector in place does not. The
// FSInfo's free-cluster count is counted afresh from the first FAT, for the
// copy's is as old as the copy, and its next-free hint is left unknown.
// Empty for any other volume.
std::vector<BootSectorRestore> fatBootRegionFromCopy(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                                     std::uint64_t first, std::uint64_t copy, platform::Bytes bootCopy);

}  // namespace diskengine
