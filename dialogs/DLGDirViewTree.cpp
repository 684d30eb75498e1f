// The partition explorer's folder tree: a click on a folder's label or button
// reads that folder once (its placeholder child gives way to what it holds)
// and lists its files; a click on its check box only reads it.
#include <string>

#include "dialogs/DLGDirView.h"
#include "dialogs/DirViewControls.h"
#include "engine/recovery/FileRecovery.h"

namespace {

// Only these hits read a folder; the icon, the indent and the space right of
// the label do nothing.
bool IsReadingHit(UINT flags) {
    return flags == TVHT_ONITEMLABEL || flags == TVHT_ONITEMBUTTON || flags == TVHT_ONITEMSTATEICON;
}

void ShowWaitCursor() { ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT)); }

}  // namespace

void CDLGDirView::OnClickDirTree(NMHDR*, LRESULT* result) {
    *result = 0;
    const DWORD at = ::GetMessagePos();
    TVHITTESTINFO hit{};
    hit.pt = {static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    m_treeFolders.ScreenToClient(&hit.pt);
    const HTREEITEM item = m_treeFolders.HitTest(&hit);
    if (item == nullptr || !IsReadingHit(hit.flags)) return;
    CTreeCtrlFolderView tree(m_treeFolders);
    if (tree.GetItemText(CTreeCtrlFolderView::Id(item)).empty()) return;
    const bool onLabelOrButton = hit.flags != TVHT_ONITEMSTATEICON;
    if (!ReadFolderOnce(item, onLabelOrButton)) return;
    if (onLabelOrButton) FillFileListOf(item);
}

bool CDLGDirView::ReadFolderOnce(HTREEITEM item, bool checked) {
    CTreeCtrlFolderView tree(m_treeFolders);
    const explorer::Item id = CTreeCtrlFolderView::Id(item);
    const Reader reader = ReaderOfFileSystem();
    if (reader == Reader::None) return false;
    if (reader == Reader::Ntfs) {
        if (m_ntfsExplorer.BuildItemPath(tree, id) != 2 || m_ntfsExplorer.FindFolderEntry() != 1) return false;
    } else {
        int attribute = 0;
        if (g_FileRecovery.BuildItemPath(tree, id) != 2 || g_FileRecovery.FindExplorerFatNode(attribute) != 0)
            return false;
    }
    // Only a folder whose first child is the placeholder is still unread.
    const explorer::Item first = tree.GetChildItem(id);
    if (first == 0 || tree.GetItemText(first) != explorer::kPlaceholderText) return true;
    tree.DeleteItem(first);
    switch (reader) {
        case Reader::Fat32:
            g_FileRecovery.ExpandExplorerFat32Folder(m_nDisk, m_nOffset, tree, id, checked ? 1 : 0);
            break;
        case Reader::Fat16:
            g_FileRecovery.ExpandExplorerFat16Folder(m_nDisk, m_nOffset, tree, id, checked ? 1 : 0);
            break;
        case Reader::Ntfs: m_ntfsExplorer.ExpandFolder(m_nDisk, m_nOffset, tree, id); break;
        case Reader::None: break;
    }
    ShowWaitCursor();
    return true;
}

// The folder's path is looked up again: reading it may have moved the found
// node on.
void CDLGDirView::FillFileListOf(HTREEITEM item) {
    CTreeCtrlFolderView tree(m_treeFolders);
    CListCtrlFileView list(m_listFiles);
    const explorer::Item id = CTreeCtrlFolderView::Id(item);
    if (ReaderOfFileSystem() == Reader::Ntfs) {
        if (m_ntfsExplorer.BuildItemPath(tree, id) == 2 && m_ntfsExplorer.FindFolderEntry() == 1)
            m_ntfsExplorer.FillFileList(list);
    } else {
        int attribute = 0;
        if (g_FileRecovery.BuildItemPath(tree, id) == 2 && g_FileRecovery.FindExplorerFatNode(attribute) == 0)
            g_FileRecovery.FillExplorerFileList(list);
    }
    m_listFiles.Invalidate();
    ShowWaitCursor();
}
