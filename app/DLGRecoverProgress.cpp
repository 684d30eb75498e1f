#include "app/DLGRecoverProgress.h"

#include <algorithm>

#include "engine/ProgressState.h"
#include "res/Resource.h"

namespace {
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 10;
}  // namespace

const char* OperationName(int code) {
    switch (code) {
    case 1: return "Scanning file system";
    case 2: return "Recovering files";
    case 3: return "Building virtual file system";
    case 4: return "Resetting";
    case 5: return "Releasing all variables";
    default: return "";
    }
}

int ProgressPercent(std::uint64_t counter, std::uint64_t total) {
    if (total == 0) return 0;
    return static_cast<int>(std::min<std::uint64_t>(counter, total) * 100 / total);
}

CDLGRecoverProgress::CDLGRecoverProgress(CWnd* parent) : CDialog(IDD_RECOVER_PROGRESS, parent) {}

BEGIN_MESSAGE_MAP(CDLGRecoverProgress, CDialog)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_PROGRESS_STOP, OnStop)
END_MESSAGE_MAP()

BOOL CDLGRecoverProgress::OnInitDialog() {
    CDialog::OnInitDialog();
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);
    SetTimer(kPollTimer, kPollMs, nullptr);
    return TRUE;
}

void CDLGRecoverProgress::OnTimer(UINT_PTR) {
    if (!g_bWorkerBusy.load()) {
        OnOK();
        return;
    }
    const int percent = ProgressPercent(g_nWorkCounter.load(), g_nProgressTotal.load());
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS_BAR, PBM_SETPOS, percent, 0);
    const CString text = CString(OperationName(g_nOperationCode.load()));
    ::SetDlgItemTextA(m_hWnd, IDC_PROGRESS_TEXT, text);
}

void CDLGRecoverProgress::OnStop() {
    g_bStopRequested = true;
    g_bStepAborted = true;
    OnOK();
}
