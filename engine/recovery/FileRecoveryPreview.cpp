// The preview's copy of one file, through the same locating and copying as
// Save Files.
#include <new>

#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/RecoveredFileCopy.h"

// Copies one file's contents to `outputPath`. Each public method supplies a `locate` callback that
// says where the data lies; ExtractLocated opens the device and the output file, runs the callback
// on the open device and gives its result to the copier. 0 means that the copier could not be
// allocated. 2 is returned after a copy and also when the device or the output could not be
// opened, so it is no proof that the file was written.
int CFileRecovery::ExtractLocated(const std::string& outputPath,
                                  const std::function<RecoveredFileData(ByteSource&)>& locate) {
    std::unique_ptr<RecoveredFileCopier> copier;
    try {
        // Allocated before the output is opened, so that a lack of memory here leaves an existing
        // file at `outputPath` alone.
        copier = std::make_unique<RecoveredFileCopier>();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    DeviceByteSource device(m_szDevicePath);
    platform::OutputFile out = platform::CreateOrReplaceFile(outputPath);
    if (!device.valid() || !out.valid()) return 2;
    copier->copy(device, locate(device), out);
    out.close();
    return 2;
}

// Passes the volume start as a plain 0, so m_nStartOffset is left as it is, unlike in the FAT
// fast-scan methods.
int CFileRecovery::ExtractNtfsFileFastScan(std::string outputPath, std::uint64_t location, std::uint64_t size) {
    return ExtractLocated(outputPath, [&](ByteSource& device) {
        return LocateNtfsFile(device, 0, m_MftRuns, m_NtfsBoot, location, size);
    });
}

int CFileRecovery::ExtractNtfsFileFullScan(std::string outputPath, std::uint64_t location, std::uint64_t size) {
    return ExtractLocated(outputPath, [&](ByteSource& device) {
        return LocateNtfsFile(device, m_nStartOffset, m_MftRuns, m_NtfsBoot, location, size);
    });
}

// The row gives no deleted mark; a live file's first FAT entry is never
// free, so the deleted file's reading (a cleared entry: consecutive
// clusters) is right for both.
int CFileRecovery::ExtractFatFile(const std::string& outputPath, std::uint64_t location, std::uint64_t size) {
    return ExtractLocated(outputPath, [&](ByteSource& device) {
        return LocateFatFile(device, m_nStartOffset, m_FatBoot, location, size, true);
    });
}

int CFileRecovery::ExtractFat32FileFastScan(std::string outputPath, std::uint64_t location, std::uint64_t size) {
    // ExtractFatFile takes the volume start from m_nStartOffset, so the member itself has to be 0.
    // It stays 0 afterwards; a later full-scan call needs it set again.
    m_nStartOffset = 0;
    return ExtractFatFile(outputPath, location, size);
}

// Uses m_nStartOffset as it stands, so it must already hold the start of the volume that m_FatBoot
// describes.
int CFileRecovery::ExtractFat32FileFullScan(std::string outputPath, std::uint64_t location, std::uint64_t size) {
    return ExtractFatFile(outputPath, location, size);
}

int CFileRecovery::ExtractFat16FileFastScan(std::string outputPath, std::uint64_t location, std::uint64_t size) {
    m_nStartOffset = 0;
    return ExtractFatFile(outputPath, location, size);
}

int CFileRecovery::ExtractFat16FileFullScan(std::string outputPath, std::uint64_t location, std::uint64_t size) {
    return ExtractFatFile(outputPath, location, size);
}

// Location and size are enough to find a carved file, so the callback ignores the device and no
// boot fields or runs are needed.
int CFileRecovery::ExtractCarvedFile(std::string outputPath, std::uint64_t location, std::uint64_t size) {
    return ExtractLocated(outputPath, [&](ByteSource&) { return LocateCarvedFile(location, size); });
}
