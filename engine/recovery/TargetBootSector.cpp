/*
 * Opens the scan target and reads its boot bytes into a new buffer; a failed open ends the process
 * after a message, while a failed read is left to the caller as an empty result.
 */
#include "engine/recovery/TargetBootSector.h"

#include "engine/common/ByteSource.h"
#include "engine/recovery/NtfsScanTypes.h"
#include "platform/System.h"

namespace {
constexpr std::uint32_t kOpenFailedExitCode = 999;
}  // namespace

std::optional<std::vector<std::uint8_t>> ReadTargetBootSector(std::string_view devicePath, std::uint64_t offset) {
    DeviceByteSource device(devicePath);
    if (!device.valid()) {
        platform::MessageBoxA(nullptr, "Open device failed.", "", platform::kMbIconExclamation);
        platform::ExitProcess(kOpenFailedExitCode);
    }
    std::vector<std::uint8_t> sector(kBootReadBytes);
    if (!device.read(offset, sector)) return std::nullopt;
    return sector;
}
