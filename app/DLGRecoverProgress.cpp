#include "app/DLGRecoverProgress.h"

#include <cstdio>
#include <string>

#include "app/DialogKeys.h"
#include "engine/ProgressState.h"
#include "res/Resource.h"

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 10;
constexpr UINT_PTR kTextTimer = 2;
constexpr UINT kTextMs = 1000;
constexpr int kReset = 4;
constexpr int kRelease = 5;

void SetTextIfChanged(HWND dialog, int id, const std::string& text) {
    char current[512] = {};
    ::GetDlgItemTextA(dialog, id, current, sizeof current);
    if (text != current) ::SetDlgItemTextA(dialog, id, text.c_str());
}

}  // namespace

CDLGRecoverProgress::CDLGRecoverProgress(CWnd* parent) : CDialog(IDD_RECOVER_PROGRESS, parent) {
    g_bStepAborted = false;
}

BEGIN_MESSAGE_MAP(CDLGRecoverProgress, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CDLGRecoverProgress::OnInitDialog() {
    CDialog::OnInitDialog();
    g_strElapsedTime.set("");
    g_strTimeRemaining.set("");
    ::SetDlgItemTextA(m_hWnd, IDC_PROGRESS_ELAPSED, "");
    ::SetDlgItemTextA(m_hWnd, IDC_PROGRESS_REMAINING, "");
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);
    const int code = g_nOperationCode.load();
    if (code == kReset || code == kRelease) ::ShowWindow(::GetDlgItem(m_hWnd, IDCANCEL), SW_HIDE);
    m_bActive = 1;
    m_bLayoutPending = 1;
    SetTimer(kPollTimer, kPollMs, nullptr);
    SetTimer(kTextTimer, kTextMs, nullptr);
    return TRUE;
}

void CDLGRecoverProgress::LayOut() {
    CPoint origin(0, 0);
    ClientToScreen(&origin);
    SetWindowPos(nullptr, origin.x, origin.y, 500, 150, SWP_NOZORDER | SWP_NOACTIVATE);
    CRect c;
    GetClientRect(&c);
    auto place = [this](int id, int l, int t, int r, int b) { ::MoveWindow(::GetDlgItem(m_hWnd, id), l, t, r - l, b - t, TRUE); };
    place(IDC_PROGRESS_BAR, c.left, c.top + 53, c.right, c.top + 73);
    place(IDC_PROGRESS_ELAPSED, c.left, c.top + 76, c.right, c.top + 96);
    place(IDC_PROGRESS_REMAINING, c.left, c.top + 96, c.Width() / 2, c.top + 116);
    place(IDCANCEL, c.right - 70, c.top + 98, c.right - 10, c.top + 118);
}

void CDLGRecoverProgress::ShowProgress() {
    const std::uint64_t counter = g_nWorkCounter.load();
    const std::uint64_t total = g_nProgressTotal.load();
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(ProgressPercent(counter, total)), 0);
    SetTextIfChanged(m_hWnd, IDC_PROGRESS_ELAPSED, g_strElapsedTime.get());
    if (!m_bActive) return;
    SetWindowText(ProgressCaption(g_nOperationCode.load(), counter, total).c_str());
}

void CDLGRecoverProgress::OnTimer(UINT_PTR id) {
    if (m_bLayoutPending) {
        m_bLayoutPending = 0;
        LayOut();
    }
    if (id == kPollTimer) {
        if (!g_bWorkerBusy.load()) {
            OnOK();
            return;
        }
        ShowProgress();
    } else if (id == kTextTimer) {
        SetTextIfChanged(m_hWnd, IDC_PROGRESS_REMAINING, g_strTimeRemaining.get());
    }
    CDialog::OnTimer(id);
}

void CDLGRecoverProgress::OnCancel() {
    g_bStopRequested = true;
    g_bStepAborted = true;
    CDialog::OnCancel();
}

BOOL CDLGRecoverProgress::PreTranslateMessage(MSG* msg) {
    // No key ends the dialog; only the worker or Stop does.
    if (IsKeyDownOf(msg, {VK_ESCAPE, VK_RETURN, VK_PRIOR, VK_NEXT, VK_UP, VK_DOWN})) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
