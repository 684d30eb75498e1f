// Disk Copy: the "Data Backup" chooser and the copy wizard it leads to. The
// wizards do the work; this command clears the shared status texts before and
// empties the queue of disk operations after, whatever the wizard did.
#include "app/KorvaneDlg.h"
#include "controls/DiskMapPick.h"
#include "dialogs/DLGCopyWizard.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/MyPartition.h"

void CKorvaneDlg::OnButtonDiskCopy() {
    CDLGCopyWizard chooser(this);
    g_nMapCurDisk = 0;
    g_MyPartition.BuildOverview();
    g_strElapsedTime.set("");
    g_strRemaining.set("");
    g_strDetailStatus.set("");
    g_strStatus.set("");
    g_nFilesFound = 0;
    g_bStepAborted = false;
    DisableSidePanel();
    chooser.DoModal();
    EnableSidePanel();
    Invalidate();
    UpdateWindow();
    g_MyPartition.DiscardPendingOperations();
}
