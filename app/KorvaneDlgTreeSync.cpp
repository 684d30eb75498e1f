// A tick in the file list carried back into the engine's result trees and
// the folder tree's boxes; the walk itself is window-free (TreeCheckSync).
#include <string>

#include "app/KorvaneDlg.h"
#include "app/TreeCheckSync.h"
#include "engine/recovery/FileRecovery.h"

namespace {

constexpr int kLocationColumn = 3;

treesync::ListedRow ReadRow(CListCtrlEx& list, int row) {
    treesync::ListedRow listed;
    listed.name = std::string(list.GetItemText(row, 0));
    listed.location = std::string(list.GetItemText(row, kLocationColumn));
    listed.ticked = list.GetCellCheck(row, 0) != 0;
    return listed;
}

// Runs `sync` on the clicked row when the list holds it; the synchronisers
// always answer 2.
template <typename Node>
int SyncRow(bool (*sync)(Node*, int, const treesync::ListedRow&, ResultTreeControl&, ResultTreeControl::Item),
            Node* current, CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM folderItem) {
    const int count = list.GetItemCount();
    if (row < 0 || row >= count) return 2;
    sync(current, count, ReadRow(list, row), tree, CMutiTreeCtrl::ToItem(folderItem));
    return 2;
}

}  // namespace

int CKorvaneDlg::SyncFatTreeChecks(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM folderItem) {
    return SyncRow(&treesync::SyncFatChecks, g_FileRecovery.GetFoundFatNode(), list, row, tree, folderItem);
}

int CKorvaneDlg::SyncNtfsTreeChecks(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM folderItem) {
    return SyncRow(&treesync::SyncNtfsChecks, g_FileRecovery.GetFoundNtfsNode(), list, row, tree, folderItem);
}

int CKorvaneDlg::SyncCarvedTreeChecks(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM folderItem) {
    return SyncRow(&treesync::SyncCarvedChecks, g_FileRecovery.GetFoundCarvedNode(), list, row, tree, folderItem);
}
