// A tick in the file list carried back into the engine's result trees and
// the folder tree's boxes; the walk itself is window-free (TreeCheckSync).
#include <string>

#include "app/KorvaneDlg.h"
#include "app/TreeCheckSync.h"
#include "engine/FileRecovery.h"

namespace {

constexpr int kLocationColumn = 3;

treesync::ListedRow ReadRow(CListCtrlEx& list, int row) {
    treesync::ListedRow listed;
    listed.name = std::string(list.GetItemText(row, 0));
    listed.location = std::string(list.GetItemText(row, kLocationColumn));
    listed.ticked = list.GetCellCheck(row, 0) != 0;
    return listed;
}

// The rows a list holds, or 0 when `row` is none of them.
int RowCountHolding(CListCtrlEx& list, int row) {
    const int count = list.GetItemCount();
    return row >= 0 && row < count ? count : 0;
}

}  // namespace

int CKorvaneDlg::SyncFatTreeChecks(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM folderItem) {
    const int count = RowCountHolding(list, row);
    if (count == 0) return 2;
    treesync::SyncFatChecks(g_FileRecovery.GetFoundFatNode(), count, ReadRow(list, row), tree,
                            CMutiTreeCtrl::ToItem(folderItem));
    return 2;
}

int CKorvaneDlg::SyncNtfsTreeChecks(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM folderItem) {
    const int count = RowCountHolding(list, row);
    if (count == 0) return 2;
    treesync::SyncNtfsChecks(g_FileRecovery.GetFoundNtfsNode(), count, ReadRow(list, row), tree,
                             CMutiTreeCtrl::ToItem(folderItem));
    return 2;
}

int CKorvaneDlg::SyncCarvedTreeChecks(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM folderItem) {
    const int count = RowCountHolding(list, row);
    if (count == 0) return 2;
    treesync::SyncCarvedChecks(g_FileRecovery.GetFoundCarvedNode(), count, ReadRow(list, row), tree,
                               CMutiTreeCtrl::ToItem(folderItem));
    return 2;
}
