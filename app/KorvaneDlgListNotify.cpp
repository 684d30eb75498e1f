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
    m_bFileListKeyDown = 0;
    m_bPictureShown = 0;
    const CPoint point = MessagePointIn(m_listFiles);
    LVHITTESTINFO info{};
    info.pt = point;
    m_nClickedRow = m_listFiles.HitTest(&info);
    m_nCurrentRow = m_nClickedRow;
    DeletePreviewFiles();
    // The same test the list makes before it toggles the box, kept for the
    // timer: by its tick the cursor may be elsewhere.
    CRect box;
    m_bClickHitBox = m_nClickedRow >= 0 && m_listFiles.GetCheckBoxRect(m_nClickedRow, 0, &box) && box.PtInRect(point);
    if (!m_bClickHitBox) PreviewFile(m_nClickedRow);
    m_bFileListClicked = 1;
    *result = 0;
}

void CKorvaneDlg::OnRclickFileList(NMHDR* /*header*/, LRESULT* result) {
    m_nCurrentRow = m_listFiles.GetSelectionMark();
    *result = 0;
}

void CKorvaneDlg::OnKeydownFileList(NMHDR* /*header*/, LRESULT* result) {
    m_bFileListKeyDown = 1;
    *result = 0;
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
