#include "app/PreviewPlan.h"

#include <algorithm>
#include <array>

#include "app/FileListRefresh.h"
#include "app/SearchRows.h"
#include "engine/recovery/FileRecovery.h"

namespace {

constexpr std::array<std::string_view, 9> kPictureTypes = {"jpg", "gif", "png", "bmp", "cur",
                                                           "ico", "emf", "wmf", "tif"};

using Extraction = int (CFileRecovery::*)(std::string, std::uint64_t, std::uint64_t);

Extraction ExtractionOf(std::string_view mode, std::string_view fileSystem) {
    const bool fat32 = fileSystem == "FAT32";
    switch (filelist::ListRoadOf(mode, fileSystem)) {
        case filelist::ListRoad::QuickFat:
            return fat32 ? &CFileRecovery::ExtractFat32FileFastScan : &CFileRecovery::ExtractFat16FileFastScan;
        case filelist::ListRoad::LostFat:
            return fat32 ? &CFileRecovery::ExtractFat32FileFullScan : &CFileRecovery::ExtractFat16FileFullScan;
        case filelist::ListRoad::QuickNtfs: return &CFileRecovery::ExtractNtfsFileFastScan;
        case filelist::ListRoad::LostNtfs: return &CFileRecovery::ExtractNtfsFileFullScan;
        case filelist::ListRoad::Carved: return &CFileRecovery::ExtractCarvedFile;
        case filelist::ListRoad::None: break;
    }
    return nullptr;
}

}  // namespace

PreviewKind PreviewKindOf(std::string_view type, std::uint64_t size) {
    const std::string lower = LowerCase(type);
    if (std::find(kPictureTypes.begin(), kPictureTypes.end(), lower) != kPictureTypes.end())
        return size < kPicturePreviewLimit ? PreviewKind::Picture : PreviewKind::TooBig;
    return size < kTextPreviewLimit ? PreviewKind::Text : PreviewKind::TooBig;
}

bool CanPreview(std::string_view mode, std::string_view fileSystem) {
    return ExtractionOf(mode, fileSystem) != nullptr;
}

bool ExtractForPreview(std::string_view mode, std::string_view fileSystem, const std::string& path,
                       std::uint64_t location, std::uint64_t size) {
    const Extraction extract = ExtractionOf(mode, fileSystem);
    if (!extract) return false;
    (g_FileRecovery.*extract)(path, location, size);
    return true;
}
