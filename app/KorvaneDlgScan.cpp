// Fast Scan: the deleted files of one volume, read through its own file
// system (FAT inline, NTFS on the engine's workers).
#include "afx/AfxShowNow.h"
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "app/ScanVolume.h"
#include "dialogs/DLGDriverDataRecovery.h"
#include "engine/recovery/FileRecovery.h"

void CKorvaneDlg::OnButtonFastScan() {
    if (!BeginScanCommand(kModeFastScan, m_btnFastScan, TRUE)) return;
    FillDriveTable(g_FileRecovery);
    CDLGDriverDataRecovery chooser(this);
    char volume[3] = {};
    if (!ChooseVolume(chooser, volume)) {
        EnableSidePanel();
        return;
    }
    BeginWaitCursor();
    g_strRecoveryMode = kModeFastScan;
    ShowAdvice(&CDLGAssaistmain::ShowFullScanAdvice);
    ResetResultViews();

    const ChosenVolume chosen = ReadChosenVolume(volume);
    g_FileRecovery.ClearScanTarget();
    g_FileRecovery.SetScanTarget(chosen.devicePath, "", 0, chosen.sectorCount());
    const std::string fileSystem = FastScanFileSystemName(chosen.reportedFileSystem);
    const FastScanRoad road = FastScanRoadFor(fileSystem);
    if (road == FastScanRoad::Unsupported) {
        ShowAdvice(&CDLGAssaistmain::ShowFastScanAdvice);
        g_bWorkerBusy = false;
        AskUser("Damaged or unsupported file system.Please try Full Scan.", "Error", MB_OK | MB_ICONINFORMATION);
        EnableSidePanel();
        return;
    }
    g_FileRecovery.SetFileSystemName(fileSystem);
    g_FileRecovery.ClearBootSectorFields();
    if (road == FastScanRoad::Ntfs) RunFastScanNtfs();
    else RunFastScanFat(road);
    m_treeFolders.ShowWindow(SW_SHOW);
    EnableSidePanel();
}

void CKorvaneDlg::RunFastScanFat(FastScanRoad road) {
    const bool fat32 = road == FastScanRoad::Fat32;
    ShowWaitBox();
    const int refused =
        fat32 ? g_FileRecovery.ReadFat32BootSectorFastScan() : g_FileRecovery.ReadFat16BootSectorFastScan();
    HideWaitBox();
    if (refused != 0) {
        AskUser(kBootSectorUnreadable, "Error", MB_OK | MB_ICONWARNING);
    } else {
        if (fat32) g_FileRecovery.ListFat32VolumeFastScan();
        else g_FileRecovery.ListFat16VolumeFastScan();
        BeginWaitCursor();
        g_FileRecovery.FillFatTreeFastScan(m_treeFolders);
        // The results are in the tree: the cursor is the user's before anything
        // shows them.
        AfxRestoreCursor();
        m_btnSaveFiles.EnableWindow(TRUE);
    }
    g_bWorkerBusy = false;
}

void CKorvaneDlg::RunFastScanNtfs() {
    ShowWaitBox();
    if (g_FileRecovery.ReadNtfsBootSectorFastScan() != 0) {
        HideWaitBox();
        g_bWorkerBusy = false;
        AskUser(kBootSectorDamaged, "Error", MB_OK | MB_ICONWARNING);
        return;
    }
    HideWaitBox();
    g_nWorkCounter = 0;
    g_bStepAborted = false;
    RunNtfsPhase(1, &CFileRecovery::StartReadMft);
    m_btnSaveFiles.EnableWindow(TRUE);
    // The reader gave up (or was stopped): no tree is built from what it left.
    if (g_bStepAborted) return;

    g_nWorkCounter = 0;
    g_nProgressTotal = g_FileRecovery.CountDeletedNtfsEntries();
    g_nProgressDone = 0;
    g_nProgressRange = g_nProgressTotal.load();
    RunNtfsPhase(3, &CFileRecovery::StartBuildNtfsTree);
    // A tree whose building was stopped lacks folders' contents: none is shown.
    if (g_bStepAborted) return;
    g_FileRecovery.FillNtfsTreeFastScan(m_treeFolders);
    AfxRestoreCursor();
    m_btnSaveFiles.EnableWindow(TRUE);
}

void CKorvaneDlg::RunNtfsPhase(int operationCode, NtfsPhaseStarter start) {
    g_bWorkerBusy = true;
    (g_FileRecovery.*start)(&g_nWorkCounter, &g_bWorkerBusy);
    g_strElapsedLabel.set("");
    g_strTimeRemaining.set("");
    g_nOperationCode = operationCode;
    RunProgressDialog();
    Invalidate();
    UpdateWindow();
}
