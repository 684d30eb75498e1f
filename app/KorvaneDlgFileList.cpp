// The main window's file-list fillers: the rows of a click in the result tree,
// and the rows the Filter command adds one node at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "app/FileListRows.h"
#include "app/KorvaneDlg.h"
#include "engine/recovery/FileRecovery.h"

namespace {

void AppendRow(CListCtrlEx& list, const filelist::FileListRow& row) {
    const int index = list.InsertItem(list.GetItemCount(), row.texts[0].c_str(), row.image);
    if (index < 0) return;
    list.SetCellImage(index, 0, row.image);
    for (int column = 1; column < filelist::kColumnCount; ++column) {
        list.SetItemText(index, column, row.texts[column].c_str());
    }
    list.SetCellCheck(index, 0, row.checked ? TRUE : FALSE);
}

// A grey row that stands for no file: no cell image, no box, ignores clicks.
void AppendGreyRow(CListCtrlEx& list, const char* text) {
    const int index = list.InsertItem(list.GetItemCount(), text, filelist::kImagePlaceholder);
    if (index < 0) return;
    list.SetCellEnabled(index, 0, FALSE);
}

// The grey row of an empty listing.
void AppendPlaceholder(CListCtrlEx& list) { AppendGreyRow(list, filelist::kEmptyFolderText); }

// Where the search filter kept files out, the listing says so and how many,
// never that the folder holds none.
void Show(CListCtrlEx& list, const std::vector<filelist::FileListRow>& rows, std::uint64_t hidden = 0) {
    for (const auto& row : rows) AppendRow(list, row);
    if (hidden > 0) AppendGreyRow(list, filelist::HiddenFilesText(hidden, !rows.empty()).c_str());
    if (list.GetItemCount() == 0) AppendPlaceholder(list);
}

void Empty(CListCtrlEx& list) {
    if (list.GetItemCount() > 0) list.DeleteAllItems();
}

}  // namespace

int CKorvaneDlg::FillFileListQuickFat(CListCtrlEx& list, int attribute) {
    Empty(list);
    Show(list, filelist::QuickFatRows(g_FileRecovery.GetFoundFatNode(), attribute));
    return 2;
}

int CKorvaneDlg::FillFileListQuickNtfs(CListCtrlEx& list, int attribute) {
    Empty(list);
    Show(list, filelist::QuickNtfsRows(g_FileRecovery.GetFoundNtfsNode(), attribute));
    return 2;
}

int CKorvaneDlg::FillFileListLostFat(CListCtrlEx& list, int attribute) {
    Empty(list);
    const FatTreeNode* node = g_FileRecovery.GetFoundFatNode();
    Show(list, filelist::LostFatRows(node, attribute), filelist::HiddenFatFiles(node, attribute));
    return 2;
}

int CKorvaneDlg::FillFileListLostNtfs(CListCtrlEx& list, int attribute) {
    Empty(list);
    const NtfsTreeNode* node = g_FileRecovery.GetFoundNtfsNode();
    const bool folder = node && attribute != kAttrFile;
    Show(list, filelist::LostNtfsRows(node, attribute), folder ? g_FileRecovery.CountFilterHiddenNtfsFiles(*node) : 0);
    return 2;
}

int CKorvaneDlg::FillFileListCarved(CListCtrlEx& list) {
    list.DeleteAllItems();
    const CarvedFileNode* folder = g_FileRecovery.GetFoundCarvedNode();
    if (!folder) return 0;
    Show(list, filelist::CarvedRows(folder));
    return 2;
}

int CKorvaneDlg::AddFilteredFatRows(const FatTreeNode& node) {
    AppendRow(m_listFiles, filelist::FilteredRow(node));
    return 1;
}

int CKorvaneDlg::AddFilteredNtfsRows(const NtfsTreeNode& node) {
    AppendRow(m_listFiles, filelist::FilteredRow(node));
    return 1;
}

void CKorvaneDlg::EndFilteredListing(std::uint64_t hidden) {
    const bool filesListed = m_listFiles.GetItemCount() > 0;
    if (hidden > 0) {
        const std::string text = filelist::HiddenFilesText(hidden, filesListed, filelist::kHiddenByFilter);
        AppendGreyRow(m_listFiles, text.c_str());
    }
    if (m_listFiles.GetItemCount() == 0) AppendPlaceholder(m_listFiles);
}
