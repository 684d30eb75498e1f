// Reading the scan target's FAT boot sector.
#include "engine/recovery/FatBoot.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/TargetBootSector.h"

namespace {
// Reads a FAT boot sector and keeps its geometry in m_FatBoot. The fast-scan readers take the
// sector at offset 0 of the device and the full-scan ones the sector at m_nStartOffset; both pass
// through ReadFatBootSector to DecodeFatBootFields. The result is 0 for a usable layout, 1 when no
// sector could be read or decoded, and -1 when its geometry is refused.
constexpr std::uint32_t kSectorSizeGrain = 128;
}  // namespace

// On 1 `fields` keeps what it held before; on -1 it holds the new sector, but `usable` is not set.
int DecodeFatBootFields(platform::Bytes sector, fat::FatType chosen, FatBootFields& fields) {
    const auto boot = fat::decodeBootSector(sector);
    if (!boot) return 1;
    fields = FatBootFields{};
    fields.sector = *boot;
    // Zero needs its own test, since a remainder by zero is undefined. 512 passes as 4 * 128; 520
    // leaves 8 and is refused.
    if (boot->bytesPerSector == 0 || boot->bytesPerSector % kSectorSizeGrain != 0) return -1;
    // The type that follows from the sector itself goes first; the caller's `chosen` type is only
    // tried when that gives no layout.
    auto layout = fat::computeLayout(*boot);
    if (!layout.layout) layout = fat::computeLayoutAs(*boot, chosen);
    if (!layout.layout) return -1;
    fields.layout = *layout.layout;
    fields.usable = true;
    return 0;
}

int CFileRecovery::ClearBootSectorFields() {
    m_FatBoot = FatBootFields{};
    ClearNtfsBootFields();
    return 2;
}

int CFileRecovery::ReadFatBootSector(std::uint64_t offset, fat::FatType chosen) {
    const auto sector = ReadTargetBootSector(m_szDevicePath, offset);
    if (!sector) return 1;
    return DecodeFatBootFields(*sector, chosen, m_FatBoot);
}

int CFileRecovery::ReadFat32BootSectorFastScan() { return ReadFatBootSector(0, fat::FatType::Fat32); }
int CFileRecovery::ReadFat32BootSectorFullScan() { return ReadFatBootSector(m_nStartOffset, fat::FatType::Fat32); }
int CFileRecovery::ReadFat16BootSectorFastScan() { return ReadFatBootSector(0, fat::FatType::Fat16); }
int CFileRecovery::ReadFat16BootSectorFullScan() { return ReadFatBootSector(m_nStartOffset, fat::FatType::Fat16); }
