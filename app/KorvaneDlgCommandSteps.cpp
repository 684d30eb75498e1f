// Steps the scan and save commands share: the prologue of every scan, the
// volume chooser, the reset of the result views, and running a worker under
// the Operation Progress dialog until it has really ended.
#include "afx/AfxShowNow.h"
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "app/ScanDevice.h"
#include "app/SelectedSize.h"
#include "dialogs/DLGDriverDataRecovery.h"
#include "dialogs/DLGMultyProcess.h"
#include "dialogs/DialogProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/System.h"

namespace {

// How often the wait for a stopping worker looks at its flag.
constexpr DWORD kWorkerPollMs = 20;

bool HasResults() {
    const FatTreeNode* fat = g_FileRecovery.GetFatRoot();
    const NtfsTreeNode* ntfs = g_FileRecovery.GetNtfsRoot();
    const CarvedFileNode* carved = g_FileRecovery.GetCarvedRoot();
    return (carved && carved->firstChild) || (ntfs && ntfs->firstChild) || (fat && fat->firstChild);
}

}  // namespace

void CKorvaneDlg::BeginWaitCursor() { AfxShowWaitCursor(); }

int CKorvaneDlg::AskUser(const std::string& text, const char* caption, UINT flags) {
    DisableSidePanel();
    const int answer = platform::MessageBoxA(m_hWnd, text, caption, flags);
    EnableSidePanel();
    return answer;
}

void CKorvaneDlg::ShowAdvice(void (CDLGAssaistmain::*advice)()) {
    if (!m_pSidePanel) return;
    ((*m_pSidePanel).*advice)();
    m_pSidePanel->Invalidate();
}

void CKorvaneDlg::RepaintWindows() {
    Invalidate();
    UpdateWindow();
    if (!m_pSidePanel) return;
    m_pSidePanel->Invalidate();
    m_pSidePanel->UpdateWindow();
}

bool CKorvaneDlg::BeginScanCommand(std::string_view mode, CBtnSTtab& modeButton, BOOL filterEnabled) {
    if (g_bWorkerBusy) return false;
    if (!g_FileRecovery.CanReleaseResults()) {
        AskUser("Releaseing variables in the background, please wait and try again later.", "INFO",
                MB_OK | MB_ICONINFORMATION);
        return false;
    }
    g_bStepAborted = false;
    for (SharedText* text : {&g_strElapsedTime, &g_strRemaining, &g_strDetailStatus, &g_strStatus}) text->set("");
    g_nFilesFound = 0;
    m_bRepaintRequested = 1;
    if (HasResults()) {
        if (AskUser("Start new scan?", "INFO", MB_OKCANCEL) != IDOK) {
            EnableSidePanel();
            g_bWorkerBusy = false;
            return false;
        }
        BeginWaitCursor();
        m_richPreview.SetWindowText("");
        m_treeFolders.DeleteAllItems();
        m_listFiles.DeleteAllItems();
        g_strRecoveryMode = mode;
        m_strLayoutMode = g_strRecoveryMode;
        g_nSelectedFiles = 0;
        g_nSelectedBytes = 0;
        m_strTotalSize = "";
        m_staticTotalSize.SetWindowText(m_strTotalSize);
        m_staticTotalSize.Invalidate();
    }
    m_btnFilter.EnableWindow(filterEnabled);
    SelectModeButton(modeButton);
    m_strLayoutMode = mode;
    g_strRecoveryMode = mode;
    LayoutControls(m_strLayoutMode);
    g_nWorkCounter = 0;
    g_nProgressTotal = 100;
    g_nProgressRange = 100;
    g_nProgressDone = 0;
    // From here on the old results are gone, whatever the user does next.
    g_FileRecovery.ResetSession();
    g_hTreeHitItem = nullptr;
    g_bFileListRefresh = 0;
    g_nFileListRefreshKind = 0;
    g_FileRecovery.ResetDriveCount();
    return true;
}

void CKorvaneDlg::SelectModeButton(const CBtnSTtab& selected) {
    CBtnSTtab* const inOrder[] = {&m_btnFastScan,     &m_btnFullScan,          &m_btnVolumeDeepScan,
                                  &m_btnDiskDeepScan, &m_btnPartitionRecovery, &m_btnDiskCopy};
    for (CBtnSTtab* button : inOrder) button->SetSelected(button == &selected ? TRUE : FALSE);
    for (CBtnSTtab* button :
         {&m_btnFastScan, &m_btnVolumeDeepScan, &m_btnDiskDeepScan, &m_btnPartitionRecovery, &m_btnDiskCopy})
        button->Invalidate();
}

bool CKorvaneDlg::ChooseVolume(CDLGDriverDataRecovery& chooser, char (&volume)[3]) {
    DisableSidePanel();
    chooser.DoModal();
    EnableSidePanel();
    Invalidate();
    UpdateWindow();
    chooser.GetSelectedVolume(volume);
    return volume[0] != 0;
}

void CKorvaneDlg::ResetResultViews() {
    m_nCurrentRow = 0;
    m_listFiles.DeleteAllItems();
    m_treeFolders.DeleteAllItems();
    m_richPreview.ShowWindow(SW_SHOW);
    m_richPreview.SetWindowText("");
    m_richPreview.Invalidate();
    m_picPreview.ShowWindow(SW_HIDE);
    m_btnView.EnableWindow(FALSE);
    HideWaitBox();
    m_strTotalSizeInitial = selsize::kInitialSizeText;
    m_staticTotalSize.SetWindowText(m_strTotalSizeInitial);
}

void CKorvaneDlg::RunProgressDialog() {
    // A worker that could not start has cleared the flag already; the dialog
    // would then wait for an end that never comes.
    if (g_bWorkerBusy) {
        DisableSidePanel();
        CDLGMultyProcess progress(this);
        // What the scan reads, or read where its results are saved: named in
        // every frame, from the first.
        progress.SetDeviceText(ScanDeviceText(g_FileRecovery.GetDevicePath(), g_FileRecovery.GetVolumeName()));
        progress.DoModal();
        EnableSidePanel();
    }
    WaitForWorkerEnd();
}

void CKorvaneDlg::WaitForWorkerEnd() {
    // Cancel closes the dialog at once while the worker still finishes the
    // step it is on: its results and the busy flag are left to it until then.
    if (!g_bWorkerBusy) return;
    ShowWaitBox();
    EnableWindow(FALSE);
    bool quit = false;
    WPARAM quitCode = 0;
    while (g_bWorkerBusy) {
        MSG msg{};
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, kWorkerPollMs, QS_ALLINPUT);
    }
    EnableWindow(TRUE);
    HideWaitBox();
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
}
