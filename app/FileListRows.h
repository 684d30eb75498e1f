// The rows of the main window's file list, computed from the result trees
// without a window: which nodes a folder click lists, and the seven cell
// texts of each row.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/recovery/ResultNodes.h"

namespace filelist {

inline constexpr int kColumnCount = 7;

// The one grey row of an empty listing.
inline constexpr const char* kEmptyFolderText = "No deleted file found in this folder";

// What kept files out of a listing: the search filter of a Full Scan, or
// the Filter command.
inline constexpr const char* kHiddenBySearchFilter = "the Search Filter";
inline constexpr const char* kHiddenByFilter = "the Filter";

// The grey row that ends a listing of a folder some of whose files a filter
// kept out: how many, "more" beside files listed, and which filter. Its
// widest likely form sets the name column's width.
std::string HiddenFilesText(std::uint64_t hidden, bool filesListed, std::string_view hiddenBy = kHiddenBySearchFilter);
inline constexpr const char* kWidestHiddenFilesText = "99,999 more files hidden by the Search Filter";

// Column 6: the clicked tree item itself, a child of it, or a carved file.
inline constexpr const char* kMarkerClickedItem = "_a__";
inline constexpr const char* kMarkerChild = "_b__";
inline constexpr const char* kMarkerCarved = "____";

// Cell images of column 0; the placeholder's list image is one the image
// list does not hold.
inline constexpr int kImageDeleted = 0;
inline constexpr int kImageIntact = 1;
inline constexpr int kImagePlaceholder = 2;

// After the size of an NTFS file whose record claims more than its volume
// holds: the size may be a damaged record's, and Save Files gets no more of
// the file than the volume has.
inline constexpr const char* kDamagedSizeSuffix = " (damaged)";

// The date columns of a carved file, which keeps no times.
inline constexpr const char* kNoDate = "-:-:-";

struct FileListRow {
    std::array<std::string, kColumnCount> texts;  // name, size, type, location, created, modified, marker
    int image = kImageDeleted;
    bool checked = false;
};

// "2009-3-7 14:5:9": every number plain, without leading zeros.
std::string FormatListDate(const DateTime6& time);

// One row per node; `marker` is column 6.
FileListRow RowOf(const FatTreeNode& node, const char* marker, int image);
FileListRow RowOf(const NtfsTreeNode& node, const char* marker, int image);
FileListRow RowOf(const CarvedFileNode& node);

// The rows of a click on `current` (the node the lookup found; `attribute`
// is 32 when the clicked item is a file). An empty answer stands for the
// placeholder row.
// Fast Scan lists deleted files only; Full Scan lists every file.
std::vector<FileListRow> QuickFatRows(const FatTreeNode* current, int attribute);
std::vector<FileListRow> QuickNtfsRows(const NtfsTreeNode* current, int attribute);
std::vector<FileListRow> LostFatRows(const FatTreeNode* current, int attribute);
std::vector<FileListRow> LostNtfsRows(const NtfsTreeNode* current, int attribute);
// The carved files of `folder` with a size above 0.
std::vector<FileListRow> CarvedRows(const CarvedFileNode* folder);
// The files of a FAT folder click that the search filter kept out (none for
// a file).
std::uint64_t HiddenFatFiles(const FatTreeNode* current, int attribute);

// The row of a node that passed the Filter command.
FileListRow FilteredRow(const FatTreeNode& node);
FileListRow FilteredRow(const NtfsTreeNode& node);

}  // namespace filelist
