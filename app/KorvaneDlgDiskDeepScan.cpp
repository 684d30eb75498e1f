// Disk Deep Scan: files carved by their contents from every sector of a
// picked stretch of a disk, or of the whole disk, whatever lies there.
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "app/ScanRange.h"
#include "dialogs/DLGDeepFileType.h"
#include "dialogs/DiskRangeChoice.h"
#include "engine/disk/StartupFacts.h"

void CKorvaneDlg::OnButtonDiskDeepScan() {
    if (!BeginScanCommand(kModeDeepDisk, m_btnDiskDeepScan, FALSE)) return;
    CDLGDeepFileType types(this);
    if (!ChooseDiskRange(0)) {
        EnableSidePanel();
        return;
    }
    RepaintWindows();
    if (!AcceptDeepFileTypes(types)) return;
    PrepareDeepScanViews(kModeDeepDisk);
    SetDiskRangeTarget("");

    // The carver counts 512-byte sectors, whatever the disk's own size.
    const DeepScanSpan span =
        DeepScanSpanOf(g_nDeepRangeStart, g_nProgressTotal.load(), g_DiskGeometry[g_nDeepScanDisk].bytesPerSector);
    const int started = StartDeepScanWorker(span.firstSector, span.sectorCount);
    g_strElapsedLabel.set("");
    g_strTimeRemaining.set("");
    g_nOperationCode = 6;
    if (started == 0) RunProgressDialog();
    ShowCarvedTree(started == 0);
}
