/*
 * Turns the maintenance worker's done and total counters into a percentage on a bar, and reports
 * the end of the wait once the busy flag is down.
 */
#include "dialogs/DLGRecoverWait.h"

#include "dialogs/DialogProgressState.h"
#include "dialogs/ProgressText.h"
#include "engine/common/ProgressState.h"
#include "res/Resource.h"

CDLGRecoverWait::CDLGRecoverWait(CWnd* parent) : CPolledDialog(IDD_RECOVER_WAIT, parent) {}

void CDLGRecoverWait::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_WAIT_BAR, m_progress);
}

bool CDLGRecoverWait::PollWorkDone() {
    // A total of 0 (the worker has not counted yet) shows as nothing done.
    const std::uint64_t total = g_nMaintTotal.load();
    const float percent =
        total == 0 ? 0.0f : ClampedPercent(static_cast<double>(g_nMaintDone.load()), static_cast<double>(total));
    m_progress.SetPos(static_cast<int>(percent));
    if (g_bWorkerBusy.load()) return false;
    // The last counters read may lie short of the total, so the bar is filled here before the poll
    // reports the end.
    m_progress.SetPos(100);
    return true;
}
