// Steps Volume Deep Scan and Disk Deep Scan share: the file types asked for,
// the views made ready for carved files, the carver started on its sectors,
// and the carved files' tree shown once it has ended.
#include "afx/AfxShowNow.h"
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "dialogs/DLGDeepFileType.h"
#include "engine/recovery/DeepScanWorker.h"
#include "engine/recovery/FileRecovery.h"

bool CKorvaneDlg::AcceptDeepFileTypes(CDLGDeepFileType& types) {
    if (types.DoModal() != IDOK) {
        EnableSidePanel();
        return false;
    }
    ShowWaitBox();
    RepaintWindows();
    BeginWaitCursor();
    return true;
}

void CKorvaneDlg::PrepareDeepScanViews(std::string_view mode) {
    g_strRecoveryMode = mode;
    ShowAdvice(&CDLGAssaistmain::ShowMoreHelp);
    ResetResultViews();
}

int CKorvaneDlg::StartDeepScanWorker(std::uint64_t firstSector, std::uint64_t sectorCount) {
    g_bWorkerBusy = true;
    g_nWorkCounter = 0;
    g_nProgressTotal = sectorCount;
    return g_FileRecovery.StartDeepScan(firstSector, sectorCount, &g_nWorkCounter, &g_bWorkerBusy,
                                        &g_bDeepScanOpenFailed);
}

void CKorvaneDlg::ShowCarvedTree(bool started) {
    RepaintWindows();
    if (started && !g_bDeepScanOpenFailed) g_FileRecovery.FillCarvedTree(m_treeFolders);
    // The results are in the tree: the work is over, and the cursor the user's
    // before anything can show them.
    AfxRestoreCursor();
    if (!m_treeFolders.IsWindowVisible()) m_treeFolders.ShowWindow(SW_SHOW);
    m_btnSaveFiles.EnableWindow(TRUE);
    EnableSidePanel();
}
