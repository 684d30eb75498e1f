#include "dialogs/PolledDialog.h"

#include "afx/AfxShowNow.h"
#include "dialogs/DialogKeys.h"

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 10;

}  // namespace

BEGIN_MESSAGE_MAP(CPolledDialog, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CPolledDialog::PreTranslateMessage(MSG* msg) {
    if (IsKeyDownOf(msg, {VK_ESCAPE, VK_RETURN, VK_UP, VK_DOWN})) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

BOOL CPolledDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    PreparePoll();
    SetTimer(kPollTimer, kPollMs, nullptr);
    // Work that was done before the dialog could show ends it unseen.
    if (PollWorkDone()) OnOK();
    return TRUE;
}

void CPolledDialog::ShowModalWindow() {
    // Painted whole before the screen shows any of it, as every dialog that
    // stands in front of work is.
    AfxShowPainted(m_hWnd, true);
}

void CPolledDialog::OnTimer(UINT_PTR id) {
    if (PollWorkDone()) {
        OnOK();
        return;
    }
    CDialog::OnTimer(id);
}
