#include "app/DLGAssaistmain.h"

#include "controls/TitleBanner.h"
#include "dialogs/DialogKeys.h"
#include "res/Resource.h"

namespace {

constexpr int kHeaderHeight = 74;
constexpr int kPanelWidth = 195;

}  // namespace

CDLGAssaistmain::CDLGAssaistmain(CWnd* parent) : CDialog(IDD_ASSAIST_MAIN, parent) {}

BEGIN_MESSAGE_MAP(CDLGAssaistmain, CDialog)
    ON_WM_PAINT()
    ON_MESSAGE(WM_MOVE, OnMoveMessage)
    ON_MESSAGE(WM_NCHITTEST, OnNcHitTestMessage)
END_MESSAGE_MAP()

BOOL CDLGAssaistmain::OnInitDialog() {
    CDialog::OnInitDialog();
    m_pPanel = std::make_unique<CDlgAssaist>(this);
    if (!m_pPanel->Create(IDD_ASSAIST_PANEL, this)) {
        m_pPanel.reset();
        return TRUE;
    }
    m_pPanel->ShowWindow(SW_SHOW);
    m_bCreated = 1;
    PlacePanel();
    return TRUE;
}

void CDLGAssaistmain::PlacePanel() {
    if (!m_bCreated) return;
    CRect c;
    GetClientRect(&c);
    CRect inner(0, c.top + kHeaderHeight, kPanelWidth, c.bottom);
    m_pPanel->MoveWindow(&inner);
}

int CDLGAssaistmain::ShowPanelControl(int id, int show) {
    if (m_pPanel) ::ShowWindow(::GetDlgItem(m_pPanel->m_hWnd, id), show);
    return 1;
}

int CDLGAssaistmain::EnablePanel(BYTE enabled) {
    if (m_pPanel) m_pPanel->SetPanelEnabled(enabled);
    m_bEnabled = enabled;
    return 1;
}

LRESULT CDLGAssaistmain::OnMoveMessage(WPARAM, LPARAM) {
    const LRESULT result = Default();
    PlacePanel();
    return result;
}

LRESULT CDLGAssaistmain::OnNcHitTestMessage(WPARAM, LPARAM lp) {
    if (!m_bEnabled) return HTNOWHERE;
    if (HitsClientArea(*this, lp)) return HTCAPTION;
    return Default();
}

void CDLGAssaistmain::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    const int l = c.left, t = c.top, r = c.right;
    g_TitleBanner.SetLightText(1);
    DrawGradientStrip(dc, CRect(l, t, r, t + 16), RGB(122, 165, 210), RGB(122, 158, 206), 1);
    DrawGradientStrip(dc, CRect(l, t + 16, r, t + 72), RGB(80, 136, 195), RGB(53, 114, 177), 3);
    DrawKeyedBitmap(dc, IDB_PANEL_HEADER, l + 2, t + 2, c.Width() - 4, 68);
    DrawGradientStrip(dc, CRect(l, t + 72, r, t + 74), RGB(43, 164, 218), RGB(21, 87, 116), 2);
    FillEdges(dc, l, t, l + 1, t + kHeaderHeight, RGB(64, 64, 64));
    FillEdges(dc, r - 1, t, r, t + kHeaderHeight, RGB(64, 64, 64));
    FillEdges(dc, l + 1, t, l + 2, t + kHeaderHeight, RGB(122, 162, 208));
    FillEdges(dc, r - 2, t, r - 1, t + kHeaderHeight, RGB(176, 201, 227));
    FillEdges(dc, l, t, r, t + 1, RGB(64, 64, 64));
    FillEdges(dc, l + 1, t + 1, r - 1, t + 2, RGB(192, 211, 233));
}

BOOL CDLGAssaistmain::PreTranslateMessage(MSG* msg) {
    if (IsKeyDownOf(msg, {VK_ESCAPE, VK_PRIOR, VK_NEXT, VK_RETURN, VK_UP, VK_DOWN})) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
