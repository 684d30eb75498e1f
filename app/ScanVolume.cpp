/*
 * Turns the system's answers about drives and volumes into the values the scans work with.
 * FillDriveTable rebuilds the engine's table from empty, while ReadChosenVolume fills a fresh
 * struct in which a failed query leaves a default or leads to a second source. The name checks at
 * the end compare exactly, so callers must pass upper-case names.
 */
#include "app/ScanVolume.h"

#include <array>
#include <cctype>
#include <cstring>

#include "engine/recovery/FileRecovery.h"
#include "platform/Volumes.h"
#include "platform/Win32Error.h"

namespace {

// One "X:\" text and its terminator for each of the 26 letters, and the
// empty text that ends the list.
constexpr std::size_t kRootTextBytes = 4;
constexpr std::size_t kDriveStringsBytes = 26 * kRootTextBytes + 1;

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void FillDriveTable(CFileRecovery& engine) {
    engine.ResetDriveCount();
    std::array<char, kDriveStringsBytes> buffer{};
    // A result this large means the list did not fit; the table then stays empty rather than
    // partly filled.
    if (platform::GetLogicalDriveStringsA(buffer) >= buffer.size()) return;
    int entry = 0;
    for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
        const std::string root(buffer.data() + at);
        // Steps over the root and its terminator: "C:\" has 3 characters, so the next root begins
        // 4 further on.
        at += root.size() + 1;
        const std::uint32_t type = platform::GetDriveTypeA(root);
        if (type != platform::kDriveFixed && type != platform::kDriveRemovable) continue;
        engine.IncrementDriveCount();
        if (!IsAsciiLetter(root[0])) continue;
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(root[0])));
        engine.AddDrive(entry, std::string("\\\\.\\") + letter + ":", root);
        // Moves only after an added drive, so the entries have no gaps even when a counted root
        // was skipped.
        ++entry;
    }
}

ChosenVolume ReadChosenVolume(std::string_view letterAndColon) {
    ChosenVolume volume;
    const std::string drive(letterAndColon.substr(0, 2));
    volume.devicePath = "\\\\.\\" + drive;
    volume.rootPath = drive + "\\";
    platform::VolumeInformation info;
    // The error must be read before another system call replaces it. Other failures leave raw
    // false and the name empty.
    if (platform::GetVolumeInformationA(volume.rootPath, info)) volume.reportedFileSystem = Upper(info.FileSystemName);
    else volume.raw = platform::GetLastError() == platform::kErrorUnrecognizedVolume;
    platform::DiskFreeSpace space;
    if (platform::GetDiskFreeSpaceExA(volume.rootPath, space)) volume.totalBytes = space.TotalNumberOfBytes;
    else volume.totalBytes = VolumeDeviceBytes(volume.devicePath);
    return volume;
}

bool IsScannableFileSystem(std::string_view upperName) {
    return upperName == "NTFS" || upperName == "FAT32" || upperName == "FAT16" || upperName == "FAT";
}

FastScanRoad FastScanRoadFor(std::string_view engineName) {
    if (engineName == "FAT32") return FastScanRoad::Fat32;
    if (engineName == "FAT16" || engineName == "FAT") return FastScanRoad::Fat16;
    if (engineName == "NTFS") return FastScanRoad::Ntfs;
    return FastScanRoad::Unsupported;
}
