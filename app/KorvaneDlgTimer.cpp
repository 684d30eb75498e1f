// The main window's 10 ms heartbeat: the release bar, repaints, and the
// requests the folder tree and the file list leave in flags, served here.
#include <string>

#include "afx/AfxShowNow.h"
#include "app/AppGlobals.h"
#include "app/FileListRefresh.h"
#include "app/FileListRows.h"
#include "app/KorvaneDlg.h"
#include "app/SelectedSize.h"
#include "controls/BusyWork.h"
#include "controls/ButtonST/BtnSTbase.h"
#include "dialogs/DialogKeys.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "res/Resource.h"

namespace {

constexpr COLORREF kSizeTextBackground = RGB(250, 250, 250);

// The filler's grey row of an empty listing is the one whose name cell is
// disabled; a file may carry the very same name.
bool IsEmptyListingRow(CListCtrlEx& list, int row) { return !list.IsCellEnabled(row, 0); }

void MarkEveryFile(CListCtrlEx& list, BOOL ticked) {
    const int rows = list.GetItemCount();
    for (int row = 0; row < rows; ++row) {
        if (!IsEmptyListingRow(list, row)) list.SetCellCheck(row, 0, ticked);
    }
}

}  // namespace

void CKorvaneDlg::OnTimer(UINT_PTR id) {
    ShowReleaseProgress();
    RepaintLeftCaptionButtons();
    if (m_bInitialized && !g_bFirstRepaintDone) {
        g_bFirstRepaintDone = 1;
        Invalidate(TRUE);
    }
    if (m_bRepaintRequested) {
        m_bRepaintRequested = 0;
        Invalidate(TRUE);
    }
    if (g_bFileListRefresh) ServeFileListRefresh();
    if (m_bFileListClicked) ServeListCheckClick();
    if (m_bFileListKeyDown) ServeListKeyDown();
    CDialog::OnTimer(id);
}

void CKorvaneDlg::ShowReleaseProgress() {
    const bool visible = m_progressRelease.IsWindowVisible() != FALSE;
    if (!g_bReleasing) {
        if (visible) m_progressRelease.ShowWindow(SW_HIDE);
        return;
    }
    if (!visible) m_progressRelease.ShowWindow(SW_SHOW);
    m_progressRelease.SendMessage(PBM_SETPOS, static_cast<WPARAM>(g_nReleaseProgress.load()));
}

void CKorvaneDlg::RepaintLeftCaptionButtons() {
    if (!g_bButtonMouseLeft) return;
    g_bButtonMouseLeft = 0;
    CWnd* const buttons[] = {&m_btnMenu,     &m_btnMaximize,          &m_btnMinimize,     &m_btnClose,
                             &m_btnDiskCopy, &m_btnPartitionRecovery, &m_btnDiskDeepScan, &m_btnVolumeDeepScan,
                             &m_btnFullScan, &m_btnFastScan};
    for (CWnd* button : buttons) button->Invalidate(TRUE);
}

void CKorvaneDlg::ServeFileListRefresh() {
    g_bFileListRefresh = 0;
    const int kind = g_nFileListRefreshKind;
    if (kind < static_cast<int>(FileListRefresh::Checked) || kind > static_cast<int>(FileListRefresh::Shown)) return;
    RefillFileList(kind);
    DropPendingPresses();
    if (kind != static_cast<int>(FileListRefresh::Shown)) ShowSizeText(selsize::kTreeSizePrefix);
    // The refill is done: the user's cursor is back before anything shows it.
    AfxRestoreCursor();
}

void CKorvaneDlg::RefillFileList(int kind) {
    const RedrawPause pause(m_listFiles);
    const filelist::ListRoad road = filelist::ListRoadOf(g_strRecoveryMode, g_FileRecovery.GetFileSystemName());
    int attribute = 0;
    if (filelist::LookUpListedNode(road, attribute) == 0) {
        m_listFiles.DeleteAllItems();
        // The list no longer holds the file the preview showed: its copy goes,
        // and the preview and View with it.
        ClearPreview();
        ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
        switch (road) {
            case filelist::ListRoad::QuickFat: FillFileListQuickFat(m_listFiles, attribute); break;
            case filelist::ListRoad::QuickNtfs: FillFileListQuickNtfs(m_listFiles, attribute); break;
            case filelist::ListRoad::LostFat: FillFileListLostFat(m_listFiles, attribute); break;
            case filelist::ListRoad::LostNtfs: FillFileListLostNtfs(m_listFiles, attribute); break;
            case filelist::ListRoad::Carved: FillFileListCarved(m_listFiles); break;
            case filelist::ListRoad::None: break;
        }
    }
    if (kind == static_cast<int>(FileListRefresh::Shown)) return;
    MarkEveryFile(m_listFiles, kind == static_cast<int>(FileListRefresh::Checked) ? TRUE : FALSE);
}

void CKorvaneDlg::ServeListCheckClick() {
    m_bFileListClicked = 0;
    const int row = m_nClickedRow;
    // Only a click that the list answered by toggling the box marks the file;
    // the cursor may have moved off the box since.
    if (!m_bClickHitBox || row < 0 || row >= m_listFiles.GetItemCount()) return;
    const std::int64_t filesBefore = g_nSelectedFiles;
    const filelist::ListRoad road = filelist::ListRoadOf(g_strRecoveryMode, g_FileRecovery.GetFileSystemName());
    const bool ticked = m_listFiles.GetCellCheck(row, 0) != 0;
    m_treeFolders.HoldDrawingDuring([&] { SyncTreeWithListRow(road, row, ticked); });
    const std::int64_t size = selsize::LeadingDecimal(std::string(m_listFiles.GetItemText(row, 1)));
    g_nSelectedBytes =
        selsize::SelectedBytesAfter(g_nSelectedBytes, g_nSelectedFiles, size, ticked, g_nSelectedFiles != filesBefore);
    DropPendingPresses();
    ShowSizeText(selsize::kListSizePrefix);
}

void CKorvaneDlg::SyncTreeWithListRow(filelist::ListRoad road, int row, bool ticked) {
    if (filelist::IsFatRoad(road) || filelist::IsNtfsRoad(road)) {
        const CString kind = m_listFiles.GetItemText(row, filelist::kColumnCount - 1);
        const CString name = m_listFiles.GetItemText(row, 0);
        m_treeFolders.ApplyCheckCommand(
            CTreeCheckCommand{static_cast<std::uint8_t>(ticked ? 1 : 0), std::string(kind), std::string(name)});
        if (filelist::IsFatRoad(road)) {
            SyncFatTreeChecks(m_listFiles, row, m_treeFolders, g_hTreeHitItem);
        } else {
            SyncNtfsTreeChecks(m_listFiles, row, m_treeFolders, g_hTreeHitItem);
        }
    } else if (road == filelist::ListRoad::Carved) {
        SyncCarvedTreeChecks(m_listFiles, row, m_treeFolders, g_hTreeHitItem);
    }
}

void CKorvaneDlg::ServeListKeyDown() {
    m_bFileListKeyDown = 0;
    DeletePreviewFiles();
    m_bPictureShown = 0;
    // The list has handled the key by now: the mark is the newly selected row.
    m_nCurrentRow = m_listFiles.GetSelectionMark();
    PreviewFile(m_nCurrentRow);
}

void CKorvaneDlg::ShowSizeText(const char* prefix) {
    m_strTotalSize = CString(prefix) + FormatSelectedSize(g_nSelectedBytes);
    // The line before anything is ticked is never written back.
    if (m_strTotalSize == m_strTotalSizeInitial) return;
    m_staticTotalSize.SetWindowText(m_strTotalSize);
    m_staticTotalSize.Invalidate(TRUE);
}

CString CKorvaneDlg::FormatSelectedSize(std::int64_t bytes) {
    return CString(selsize::FormatSelectedSize(bytes).c_str());
}

BOOL CKorvaneDlg::PreTranslateMessage(MSG* msg) {
    // Enter in the search line searches; otherwise neither key may close the
    // window or press its default button.
    if (msg->hwnd == m_editSearch.GetSafeHwnd() && IsKeyDownOf(msg, {VK_RETURN})) {
        if (m_btnSearch.IsWindowEnabled()) OnButtonSearch();
        return TRUE;
    }
    if (IsKeyDownOf(msg, {VK_ESCAPE, VK_RETURN})) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

HBRUSH CKorvaneDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    const HBRUSH standard = CDialog::OnCtlColor(dc, wnd, ctlType);
    static const int kSizeText[] = {IDC_STATIC_TOTAL_SIZE};
    static LabelBrushes sizeText(kSizeText, kSizeTextBackground);
    if (HBRUSH brush = sizeText.For(dc, wnd)) return brush;
    return standard;
}

int CKorvaneDlg::OnCreate(LPCREATESTRUCTA create) {
    if (CDialog::OnCreate(create) == -1) return -1;
    return 0;
}
