// Reading the scan target's NTFS boot sector.
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NtfsBoot.h"
#include "engine/recovery/TargetBootSector.h"

// Reads the NTFS boot sector at offset 0 or at m_nStartOffset into m_NtfsBoot, giving 1 when it
// cannot be read and the decoder's result otherwise. Clearing the fields resets all but oemId,
// which is carried across.
void CFileRecovery::ClearNtfsBootFields() {
    const auto oemId = m_NtfsBoot.oemId;
    m_NtfsBoot = NtfsBootFields{};
    m_NtfsBoot.oemId = oemId;
}

int CFileRecovery::ReadNtfsBootSector(std::uint64_t offset) {
    const auto sector = ReadTargetBootSector(m_szDevicePath, offset);
    if (!sector) return 1;
    return DecodeNtfsBootFields(*sector, m_NtfsBoot);
}

int CFileRecovery::ReadNtfsBootSectorFastScan() { return ReadNtfsBootSector(0); }

int CFileRecovery::ReadNtfsBootSectorFullScan() { return ReadNtfsBootSector(m_nStartOffset); }
