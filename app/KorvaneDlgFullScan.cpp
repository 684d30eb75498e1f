// Full Scan: the whole file system that begins a picked stretch of a disk
// (typically a lost or deleted partition), every file listed, deleted or not,
// through the search filter the user set.
#include "afx/AfxShowNow.h"
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "app/ScanRange.h"
#include "app/ScanVolume.h"
#include "dialogs/DLGRecoveryDiskRange.h"
#include "dialogs/DiskRangeChoice.h"
#include "engine/disk/StartupFacts.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/Device.h"

namespace {

std::uint32_t BytesPerSectorOf(int disk) { return g_DiskGeometry[disk].bytesPerSector; }

}  // namespace

bool CKorvaneDlg::ChooseDiskRange(BYTE showSearchFilter) {
    CDLGRecoveryDiskRange range(this);
    DisableSidePanel();
    range.SetShowSearchFilter(showSearchFilter);
    return range.DoModal() == IDOK;
}

void CKorvaneDlg::SetDiskRangeTarget(std::string_view volumeName) {
    g_FileRecovery.ClearScanTarget();
    g_FileRecovery.SetScanTarget(platform::physicalDriveName(g_nDeepScanDisk), volumeName,
                                 RangeStartOffset(g_nDeepRangeStart, BytesPerSectorOf(g_nDeepScanDisk)),
                                 g_nProgressTotal.load());
}

void CKorvaneDlg::OnButtonFullScan() {
    if (!BeginScanCommand(kModeFullScan, m_btnFullScan, TRUE)) return;
    if (!ChooseDiskRange(1)) {
        EnableSidePanel();
        return;
    }
    RepaintWindows();
    BeginWaitCursor();
    g_strRecoveryMode = kModeFullScan;
    ShowAdvice(&CDLGAssaistmain::ShowDeepScanAdvice);
    ResetResultViews();
    SetDiskRangeTarget(g_strRangeDiskName);
    g_bWorkerBusy = true;
    g_nWorkCounter = 0;

    const RangeProbe probe = ProbeFullScanRange(g_nDeepScanDisk, g_nDeepRangeStart, BytesPerSectorOf(g_nDeepScanDisk));
    if (!probe.opened || probe.road == FullScanRoad::Unsupported) {
        g_bWorkerBusy = false;
        AskUser(probe.opened ? "Damaged or unsupported file system.Please try Volume Deep Scan or Disk Deep Scan."
                             : "Open disk failed,please try again.",
                "Error", MB_OK | MB_ICONINFORMATION);
        EnableSidePanel();
        return;
    }
    g_FileRecovery.SetFileSystemName(FullScanRoadName(probe.road));
    g_FileRecovery.ClearBootSectorFields();
    if (probe.road == FullScanRoad::Ntfs) RunFullScanNtfs();
    else RunFullScanFat(probe.road == FullScanRoad::Fat32);
    EnableSidePanel();
}

void CKorvaneDlg::RunFullScanNtfs() {
    ShowWaitBox();
    if (g_FileRecovery.ReadNtfsBootSectorFullScan() != 0) {
        HideWaitBox();
        AskUser(kBootSectorDamaged, "Error", MB_OK | MB_ICONWARNING);
        g_bWorkerBusy = false;
        return;
    }
    HideWaitBox();
    g_nWorkCounter = 0;
    g_bStepAborted = false;
    RunNtfsPhase(1, &CFileRecovery::StartReadMftFullScan);
    RepaintWindows();
    m_btnSaveFiles.EnableWindow(TRUE);
    // The reader gave up (or was stopped): no tree is built from what it left.
    if (g_bStepAborted) return;

    g_nWorkCounter = 0;
    g_nProgressTotal = g_FileRecovery.CountAllNtfsEntries();
    g_nProgressDone = 0;
    g_nProgressRange = g_nProgressTotal.load();
    RunNtfsPhase(3, &CFileRecovery::StartBuildNtfsTreeFullScan);
    RepaintWindows();
    // A tree whose building was stopped lacks folders' contents: none is shown.
    if (g_bStepAborted) return;
    g_FileRecovery.FillNtfsTreeFullScan(m_treeFolders);
    // The results are in the tree: the cursor is the user's before anything
    // shows them.
    AfxRestoreCursor();
    m_btnSaveFiles.EnableWindow(TRUE);
}

void CKorvaneDlg::RunFullScanFat(bool fat32) {
    ShowWaitBox();
    const int refused =
        fat32 ? g_FileRecovery.ReadFat32BootSectorFullScan() : g_FileRecovery.ReadFat16BootSectorFullScan();
    HideWaitBox();
    if (refused != 0) {
        AskUser(kBootSectorUnreadable, "Error", MB_OK | MB_ICONWARNING);
    } else {
        BeginWaitCursor();
        g_nWorkCounter = 0;
        g_bStepAborted = false;
        RunNtfsPhase(1,
                     fat32 ? &CFileRecovery::StartBuildFat32TreeFullScan : &CFileRecovery::StartBuildFat16TreeFullScan);
        RepaintWindows();
        // A listing that was stopped lacks the folders it had not read yet.
        if (!g_bStepAborted) {
            g_FileRecovery.FillFatTreeFullScan(m_treeFolders);
            AfxRestoreCursor();
            m_btnSaveFiles.EnableWindow(TRUE);
        }
    }
    g_bWorkerBusy = false;
}
