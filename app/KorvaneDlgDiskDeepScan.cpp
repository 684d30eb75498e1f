// Disk Deep Scan: files carved by their contents from every sector of a
// picked stretch of a disk, or of the whole disk, whatever lies there.
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "app/ScanRange.h"
#include "dialogs/DLGDeepFileType.h"
#include "dialogs/DLGMultyProcess.h"
#include "dialogs/DiskRangeChoice.h"
#include "engine/disk/MyPartition.h"
#include "engine/recovery/DeepScanWorker.h"
#include "engine/recovery/FileRecovery.h"

void CKorvaneDlg::OnButtonDiskDeepScan() {
    if (!BeginScanCommand(kModeDeepDisk, m_btnDiskDeepScan, FALSE)) return;
    CDLGDeepFileType types(this);
    if (!ChooseDiskRange(0)) {
        EnableSidePanel();
        return;
    }
    RepaintWindows();
    if (types.DoModal() != IDOK) {
        EnableSidePanel();
        return;
    }

    ShowWaitBox();
    RepaintWindows();
    BeginWaitCursor();
    g_strRecoveryMode = kModeDeepDisk;
    ShowAdvice(&CDLGAssaistmain::ShowMoreHelp);
    ResetResultViews();
    SetDiskRangeTarget("");

    g_bWorkerBusy = true;
    g_nWorkCounter = 0;
    // The carver counts 512-byte sectors, whatever the disk's own size.
    const DeepScanSpan span =
        DeepScanSpanOf(g_nDeepRangeStart, g_nProgressTotal.load(), g_DiskGeometry[g_nDeepScanDisk].bytesPerSector);
    g_nProgressTotal = span.sectorCount;
    const int started = g_FileRecovery.StartDeepScan(span.firstSector, span.sectorCount, &g_nWorkCounter,
                                                     &g_bWorkerBusy, &g_bDeepScanOpenFailed);
    g_strElapsedLabel.set("");
    g_strTimeRemaining.set("");
    g_nOperationCode = 6;
    if (started == 0) RunProgressDialogOnDisk(g_nDeepScanDisk);
    RepaintWindows();
    if (started == 0 && !g_bDeepScanOpenFailed) g_FileRecovery.FillCarvedTree(m_treeFolders);
    m_treeFolders.ShowWindow(SW_SHOW);
    m_btnSaveFiles.EnableWindow(TRUE);
    EnableSidePanel();
}

void CKorvaneDlg::RunProgressDialogOnDisk(int disk) {
    if (g_bWorkerBusy) {
        DisableSidePanel();
        CDLGMultyProcess progress(this);
        progress.SetDeviceDisk(disk);
        progress.DoModal();
        EnableSidePanel();
    }
    WaitForWorkerEnd();
}
