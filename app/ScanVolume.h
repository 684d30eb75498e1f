// What the volume scan commands learn about volumes without a window: the
// drive table the chooser lists, the facts of the chosen volume, and which
// file systems the scans accept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CFileRecovery;

// What a scan says when the file system's boot sector stops it.
inline constexpr const char* kBootSectorDamaged =
    "The boot sector of the file system is damaged (BPB structure error).";
inline constexpr const char* kBootSectorUnreadable =
    "The boot sector of the file system cannot be read (read bpb error).";

// The scans count a volume in sectors of this size, whatever its own.
inline constexpr std::uint64_t kScanSectorBytes = 512;

// Rebuilds the engine's drive table from the system's logical drives: every
// fixed or removable root is counted, and each one whose root begins with a
// letter gets an entry "\\.\x:" (lower case) in root order.
void FillDriveTable(CFileRecovery& engine);

// The chosen volume ("E:") as the scans address it.
struct ChosenVolume {
    std::string devicePath;          // "\\.\E:"
    std::string rootPath;            // "E:\"
    std::string reportedFileSystem;  // as the system reports it, upper-cased ("" when unknown)
    std::uint64_t totalBytes = 0;    // 0 when unknown
    // The system recognises no file system on it (a RAW volume): only its
    // sectors can be searched.
    bool raw = false;

    std::uint64_t sectorCount() const { return totalBytes / kScanSectorBytes; }
};
ChosenVolume ReadChosenVolume(std::string_view letterAndColon);

// The file-system names the volume scans accept (upper case): "NTFS",
// "FAT32", "FAT16" and the bare "FAT".
bool IsScannableFileSystem(std::string_view upperName);

// The Fast Scan road a volume takes, by the engine's file-system name
// (FastScanFileSystemName of what the system reports).
enum class FastScanRoad { Unsupported, Fat32, Fat16, Ntfs };
FastScanRoad FastScanRoadFor(std::string_view engineName);
