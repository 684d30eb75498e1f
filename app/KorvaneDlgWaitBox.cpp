// The main window's wait box.
#include "app/KorvaneDlg.h"

namespace {

constexpr int kHalfWidth = 210;
constexpr int kHalfHeight = 40;

}  // namespace

void CKorvaneDlg::ShowWaitBox() {
    if (!m_pWaitBox || m_pWaitBox->IsWindowVisible()) return;
    CRect c;
    GetClientRect(&c);
    const int x = static_cast<int>(c.Width() / 2.0);
    const int y = static_cast<int>(c.Height() / 2.0);
    CRect box(x - kHalfWidth, y - kHalfHeight, x + kHalfWidth, y + kHalfHeight);
    ClientToScreen(&box);
    m_pWaitBox->MoveWindow(&box);
    m_pWaitBox->ShowWindow(SW_SHOW);
    m_pWaitBox->UpdateWindow();
    m_pWaitBox->UpdateData(TRUE);
    m_pWaitBox->Invalidate();
    DisableSidePanel();
}

void CKorvaneDlg::HideWaitBox() {
    if (m_pWaitBox && m_pWaitBox->IsWindowVisible()) m_pWaitBox->ShowWindow(SW_HIDE);
    if (m_pSidePanel) m_pSidePanel->EnablePanel(1);
}
