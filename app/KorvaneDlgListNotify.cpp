// What the file list and the folder tree tell the main window: each handler
// only records the event (or cleans up a placeholder); the timer acts on it.
#include <string>

#include "app/KorvaneDlg.h"
#include "engine/recovery/ResultTreeControl.h"

namespace {

// The position of the message being handled, in `wnd`'s client coordinates.
CPoint MessagePointIn(const CWnd& wnd) {
    const DWORD pos = ::GetMessagePos();
    POINT point{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    wnd.ScreenToClient(&point);
    return CPoint(point.x, point.y);
}

}  // namespace

void CKorvaneDlg::OnClickFileList(NMHDR* /*header*/, LRESULT* result) {
    *result = 0;
    m_bFileListKeyDown = 0;
    m_bPictureShown = 0;
    // A press that toggled a box was taken when it happened, with its row.
    if (m_listFiles.GetPressToggledRow() >= 0) return;
    LVHITTESTINFO info{};
    info.pt = MessagePointIn(m_listFiles);
    m_nClickedRow = m_listFiles.HitTest(&info);
    m_nCurrentRow = m_nClickedRow;
    m_bClickHitBox = 0;
    DeletePreviewFiles();
    PreviewFile(m_nClickedRow);
    m_bFileListClicked = 1;
}

LRESULT CKorvaneDlg::OnFileListBoxPressed(WPARAM list, LPARAM /*notify*/) {
    if (list != reinterpret_cast<WPARAM>(&m_listFiles)) return 0;
    const int row = m_listFiles.GetPressToggledRow();
    if (row < 0) return 0;
    m_bFileListKeyDown = 0;
    m_nClickedRow = row;
    m_nCurrentRow = row;
    m_bClickHitBox = 1;
    DeletePreviewFiles();
    m_bFileListClicked = 1;
    return 0;
}

void CKorvaneDlg::OnRclickFileList(NMHDR* /*header*/, LRESULT* result) {
    m_nCurrentRow = m_listFiles.GetSelectionMark();
    *result = 0;
}

void CKorvaneDlg::OnKeydownFileList(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(header);
    if (key->wVKey != VK_SPACE) {
        m_bFileListKeyDown = 1;
        return;
    }
    // Space ticks the selected file as a click on its box does; the timer
    // carries the tick into the result tree.
    const int row = m_listFiles.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0 || !m_listFiles.IsCellEnabled(row, 0)) return;
    m_listFiles.SetCellCheck(row, 0, m_listFiles.GetCellCheck(row, 0) ? FALSE : TRUE);
    m_nClickedRow = row;
    m_bClickHitBox = 1;
    m_bFileListClicked = 1;
}

void CKorvaneDlg::OnItemexpandingFolderTree(NMHDR* header, LRESULT* result) {
    *result = 0;
    // The item being opened is the notification's own, also when the
    // keyboard opens it: the one under the mouse may be any other. The ANSI
    // and wide forms agree on the fields read here.
    const auto* info = reinterpret_cast<const NMTREEVIEWA*>(header);
    const HTREEITEM item = info->itemNew.hItem;
    if (!item) return;
    const HTREEITEM first = m_treeFolders.GetChildItem(item);
    if (first && std::string(m_treeFolders.GetItemText(first)) == kPlaceholderText) m_treeFolders.DeleteItem(first);
}
