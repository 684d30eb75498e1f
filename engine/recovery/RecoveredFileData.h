// Where the bytes of one recovered file lie, for Save Files and the preview:
// an NTFS file through its MFT record (its data runs, sparse runs as zeros, or
// the data held in the record), a FAT file along its cluster chain, a carved
// file as one stretch of the device. Each kind is located once here and then
// copied by one copier (RecoveredFileCopy.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/ByteSource.h"
#include "engine/recovery/FatScanTypes.h"
#include "engine/recovery/NtfsScanTypes.h"

// One stretch of the file, in file order: `length` bytes from device byte
// `position`, or zeros (a sparse run, bytes past the initialized size).
struct FileExtent {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    bool zeros = false;
};

struct RecoveredFileData {
    std::uint64_t size = 0;              // the bytes to write
    std::vector<FileExtent> extents;     // together at most `size` bytes
    std::vector<std::uint8_t> resident;  // the data held in an MFT record, when it is
    bool isResident = false;
    std::uint32_t sectorBytes = 512;  // reads start and end on the device's sectors
    std::u16string longName;          // NTFS: the record's own name, as stored
    std::string failure;              // why the file cannot be read (empty when it can)

    // The bytes the extents (or the resident data) can give.
    std::uint64_t available() const;
};

// NTFS: the file of MFT record `record` whose size the scan listed as `size`;
// `start` is the volume's first byte on the device (0 for a volume).
RecoveredFileData LocateNtfsFile(ByteSource& device, std::uint64_t start, const MftRunList& mftRuns,
                                 const NtfsBootFields& boot, std::uint64_t record, std::uint64_t size);

// The UTF-16 name an MFT record holds for itself (its long name; empty when
// the record cannot be read or has none).
std::u16string ReadNtfsLongName(ByteSource& device, std::uint64_t start, const MftRunList& mftRuns,
                                const NtfsBootFields& boot, std::uint64_t record);

// FAT: the file that starts at `firstCluster`, its chain cut to its size (a
// deleted file whose first FAT entry was cleared: its size in clusters from
// the first one).
RecoveredFileData LocateFatFile(ByteSource& device, std::uint64_t start, const FatBootFields& boot,
                                std::uint64_t firstCluster, std::uint64_t size, bool deleted);

// A carved file: `size` bytes from device byte `location`.
RecoveredFileData LocateCarvedFile(std::uint64_t location, std::uint64_t size);
