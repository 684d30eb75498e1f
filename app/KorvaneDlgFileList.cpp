// The main window's file-list fillers: the rows of a click in the result tree,
// and the rows the Filter command adds one node at a time.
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

// The grey row of an empty listing: no cell image, no box, ignores clicks.
void AppendPlaceholder(CListCtrlEx& list) {
    const int index = list.InsertItem(list.GetItemCount(), filelist::kEmptyFolderText, filelist::kImagePlaceholder);
    if (index < 0) return;
    list.SetCellEnabled(index, 0, FALSE);
}

void Show(CListCtrlEx& list, const std::vector<filelist::FileListRow>& rows) {
    for (const auto& row : rows) AppendRow(list, row);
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
    Show(list, filelist::LostFatRows(g_FileRecovery.GetFoundFatNode(), attribute));
    return 2;
}

int CKorvaneDlg::FillFileListLostNtfs(CListCtrlEx& list, int attribute) {
    Empty(list);
    Show(list, filelist::LostNtfsRows(g_FileRecovery.GetFoundNtfsNode(), attribute));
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

void CKorvaneDlg::AddEmptyListingRow() { AppendPlaceholder(m_listFiles); }
