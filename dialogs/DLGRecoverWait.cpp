#include "dialogs/DLGRecoverWait.h"

#include "dialogs/DialogProgressState.h"
#include "dialogs/ProgressText.h"
#include "engine/common/ProgressState.h"
#include "res/Resource.h"

CDLGRecoverWait::CDLGRecoverWait(CWnd* parent) : CPolledDialog(IDD_RECOVER_WAIT, parent) {}

BEGIN_MESSAGE_MAP(CDLGRecoverWait, CPolledDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

void CDLGRecoverWait::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_WAIT_BAR, m_progress);
}

BOOL CDLGRecoverWait::OnInitDialog() {
    CDialog::OnInitDialog();
    m_progress.SetRange32(0, 100);
    StartPolling();
    return TRUE;
}

void CDLGRecoverWait::OnTimer(UINT_PTR id) {
    // A total of 0 (the worker has not counted yet) shows as nothing done.
    const std::uint64_t total = g_nMaintTotal.load();
    const float percent =
        total == 0 ? 0.0f : ClampedPercent(static_cast<double>(g_nMaintDone.load()), static_cast<double>(total));
    m_progress.SetPos(static_cast<int>(percent));
    if (!g_bWorkerBusy.load()) {
        m_progress.SetPos(100);
        OnOK();
        return;
    }
    CDialog::OnTimer(id);
}
