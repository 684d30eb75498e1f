// Partition Recovery: the wizard does the work; the command clears the shared
// status texts before it and throws away whatever it left queued after it.
#include "app/AppGlobals.h"
#include "app/KorvaneDlg.h"
#include "dialogs/DLGPartitionRecover.h"
#include "engine/disk/MyPartition.h"

void CKorvaneDlg::OnButtonPartitionRecovery() {
    CDLGPartitionRecover wizard(this);
    g_strElapsedTime.set("");
    g_strRemaining.set("");
    g_strDetailStatus.set("");
    g_strStatus.set("");
    g_nFilesFound = 0;
    DisableSidePanel();
    g_bStepAborted = false;
    wizard.DoModal();
    RepaintWindows();
    EnableSidePanel();
    g_MyPartition.DiscardPendingOperations();
}
