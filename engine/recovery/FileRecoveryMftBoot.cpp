// Reading the scan target's NTFS boot sector.
#include <vector>

#include "engine/common/ByteSource.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NtfsBoot.h"
#include "platform/System.h"

namespace {
constexpr std::uint32_t kOpenFailedExitCode = 999;
}  // namespace

void CFileRecovery::ClearNtfsBootFields() {
    const auto oemId = m_NtfsBoot.oemId;
    m_NtfsBoot = NtfsBootFields{};
    m_NtfsBoot.oemId = oemId;
}

int CFileRecovery::ReadNtfsBootSector(std::uint64_t offset) {
    DeviceByteSource device(m_szDevicePath);
    if (!device.valid()) {
        platform::MessageBoxA(nullptr, "Open device failed.", "", platform::kMbIconExclamation);
        platform::ExitProcess(kOpenFailedExitCode);
    }
    std::vector<std::uint8_t> sector(kBootReadBytes);
    if (!device.read(offset, sector)) return 1;
    return DecodeNtfsBootFields(sector, m_NtfsBoot);
}

int CFileRecovery::ReadNtfsBootSectorFastScan() { return ReadNtfsBootSector(0); }

int CFileRecovery::ReadNtfsBootSectorFullScan() { return ReadNtfsBootSector(m_nStartOffset); }
