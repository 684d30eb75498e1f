// Volume Deep Scan: files carved by their contents from every sector of one
// volume, whatever its file system still says.
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "app/ScanVolume.h"
#include "dialogs/DLGDeepFileType.h"
#include "dialogs/DLGDriverDataRecovery.h"
#include "engine/recovery/DeepScanWorker.h"
#include "engine/recovery/FileRecovery.h"

void CKorvaneDlg::OnButtonVolumeDeepScan() {
    if (!BeginScanCommand(kModeDeepVolume, m_btnVolumeDeepScan, FALSE)) return;
    FillDriveTable(g_FileRecovery);
    CDLGDriverDataRecovery chooser(this);
    CDLGDeepFileType types(this);
    char volume[3] = {};
    const bool chosen = ChooseVolume(chooser, volume);
    BeginWaitCursor();
    if (!chosen) {
        EnableSidePanel();
        return;
    }
    const ChosenVolume target = ReadChosenVolume(volume);
    // Only the name the system reports is tested; the boot sector is not read.
    // A volume whose file system is damaged beyond recognition (RAW) is just
    // what a deep scan is for: its sectors are searched all the same.
    if (!target.raw && !IsScannableFileSystem(target.reportedFileSystem)) {
        g_bWorkerBusy = false;
        AskUser("Unsupported file systm or the file systm has been damaged.Please choose 'Disk Deep Scan'.", "Error",
                MB_OK | MB_ICONWARNING);
        EnableSidePanel();
        return;
    }
    DisableSidePanel();
    if (types.DoModal() != IDOK) {
        EnableSidePanel();
        return;
    }

    ShowWaitBox();
    RepaintWindows();
    BeginWaitCursor();
    g_FileRecovery.ClearScanTarget();
    g_FileRecovery.SetScanTarget(target.devicePath, "", 0, target.sectorCount());
    g_strRecoveryMode = kModeDeepVolume;
    ShowAdvice(&CDLGAssaistmain::ShowMoreHelp);
    ResetResultViews();

    g_bWorkerBusy = true;
    g_nWorkCounter = 0;
    g_nProgressTotal = target.sectorCount();
    const int started =
        g_FileRecovery.StartDeepScan(0, target.sectorCount(), &g_nWorkCounter, &g_bWorkerBusy, &g_bDeepScanOpenFailed);
    g_nOperationCode = 6;
    if (started == 0) RunProgressDialog(volume);
    RepaintWindows();
    if (started == 0 && !g_bDeepScanOpenFailed) g_FileRecovery.FillCarvedTree(m_treeFolders);
    if (!m_treeFolders.IsWindowVisible()) m_treeFolders.ShowWindow(SW_SHOW);
    m_btnSaveFiles.EnableWindow(TRUE);
    EnableSidePanel();
}
