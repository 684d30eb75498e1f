#include "app/SaveTarget.h"

#include <cstdio>

#include "engine/recovery/ResultTreeControl.h"
#include "platform/Files.h"
#include "platform/Win32Error.h"

namespace {

// Past this many taken names the save gives up rather than search on.
constexpr unsigned kFolderAttempts = 1000;

// UTF-8 holds no byte 0x5C but the separator itself: the last letter of a
// name can never pass for one, as the second byte of a double-byte letter
// ("表", "ソ" in code page 932) would in an ANSI text.
std::string WithSeparator(std::string_view folder) {
    std::string out(folder);
    if (out.empty() || (out.back() != '\\' && out.back() != '/')) out += platform::kPathSeparator;
    return out;
}

}  // namespace

std::string RecoveredFolderName(const platform::SystemTime& time) {
    char digits[64] = {};
    std::snprintf(digits, sizeof digits, "%04u%02u%02u%02u%02u%02u%03u", unsigned{time.year}, unsigned{time.month},
                  unsigned{time.day}, unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second},
                  unsigned{time.milliseconds});
    return std::string("RecoveredFiles(") + digits + ")";
}

RecoveredFolder CreateRecoveredFolder(std::string_view chosenFolder, const platform::SystemTime& time) {
    const std::string parent = WithSeparator(chosenFolder);
    const std::string name = RecoveredFolderName(time);
    RecoveredFolder folder;
    for (unsigned attempt = 1; attempt <= kFolderAttempts; ++attempt) {
        std::string candidate = parent + name;
        if (attempt > 1) candidate.append("_").append(std::to_string(attempt));
        if (platform::CreateFolder(candidate)) {
            folder.made = true;
            folder.path = candidate + platform::kPathSeparator;
            return folder;
        }
        folder.error = platform::GetLastError();
        if (folder.error != platform::kErrorAlreadyExists) return folder;
    }
    return folder;
}

SaveStarter ChooseSaveStarter(std::string_view mode, std::string_view fileSystem) {
    const bool fat16 = fileSystem == "FAT16" || fileSystem == "FAT";
    if (mode == kModeFastScan) {
        if (fileSystem == "FAT32") return &CFileRecovery::StartSaveFat32FilesFastScan;
        if (fat16) return &CFileRecovery::StartSaveFat16FilesFastScan;
        if (fileSystem == "NTFS") return &CFileRecovery::StartSaveNtfsFilesFastScan;
        return nullptr;
    }
    if (mode == kModeFullScan) {
        if (fileSystem == "FAT32") return &CFileRecovery::StartSaveFat32FilesFullScan;
        if (fat16) return &CFileRecovery::StartSaveFat16FilesFullScan;
        if (fileSystem == "NTFS") return &CFileRecovery::StartSaveNtfsFilesFullScan;
        return nullptr;
    }
    if (mode == kModeDeepVolume || mode == kModeDeepDisk) return &CFileRecovery::StartSaveCarvedFiles;
    return nullptr;
}
