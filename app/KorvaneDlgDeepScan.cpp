// Volume Deep Scan: files carved by their contents from every sector of one
// volume, whatever its file system still says.
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "app/ScanVolume.h"
#include "dialogs/DLGDeepFileType.h"
#include "dialogs/DLGDriverDataRecovery.h"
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
    if (!AcceptDeepFileTypes(types)) return;
    g_FileRecovery.ClearScanTarget();
    g_FileRecovery.SetScanTarget(target.devicePath, "", 0, target.sectorCount());
    PrepareDeepScanViews(kModeDeepVolume);

    const int started = StartDeepScanWorker(0, target.sectorCount());
    g_nOperationCode = 6;
    if (started == 0) RunProgressDialog();
    ShowCarvedTree(started == 0);
}
