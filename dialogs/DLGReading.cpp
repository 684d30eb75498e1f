/*
 * Paints a grey box with one line of text without waiting for the thread's message loop to run.
 * OnInitDialog makes the font and the text that OnPaint reads. The show and position handlers let
 * the default handling finish, then call PaintNow, which has OnPaint run before it returns.
 */
#include "dialogs/DLGReading.h"

#include "dialogs/DialogKeys.h"
#include "res/Resource.h"

namespace {

constexpr UINT_PTR kIdleTimer = 1;
constexpr UINT kIdleMs = 10;
constexpr COLORREF kBoxColour = RGB(238, 238, 238);
constexpr int kTextTopMargin = 15;

}  // namespace

CDLGReading::CDLGReading(CWnd* parent) : CDialog(IDD_READING, parent) {}

BEGIN_MESSAGE_MAP(CDLGReading, CDialog)
    ON_WM_PAINT()
    ON_MESSAGE(WM_SHOWWINDOW, OnShowWindowMessage)
    ON_MESSAGE(WM_WINDOWPOSCHANGED, OnWindowPosChangedMessage)
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CDLGReading::OnInitDialog() {
    CDialog::OnInitDialog();
    m_font.CreateFont(15, 0, 0, 0, FW_LIGHT, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    m_strText = "Waiting for system synchronization,it might take few second.";
    PaintNow();
    SetTimer(kIdleTimer, kIdleMs, nullptr);
    return TRUE;
}

void CDLGReading::PaintNow() {
    // The main window is busy while the box shows: paint without waiting for
    // a paint message.
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CDLGReading::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    dc.FillSolidRect(&c, kBoxColour);
    // Moved only after the fill, which needs the whole box. The text centres in what is left, so
    // it sits lower: in a box 100 high its middle is near 57, not 50.
    c.top += kTextTopMargin;
    HGDIOBJ old = dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(m_strText, &c, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.SelectObject(old);
}

LRESULT CDLGReading::OnShowWindowMessage(WPARAM, LPARAM) {
    const LRESULT result = Default();
    PaintNow();
    return result;
}

LRESULT CDLGReading::OnWindowPosChangedMessage(WPARAM, LPARAM lp) {
    const LRESULT result = Default();
    // WM_SHOWWINDOW comes while the box is still hidden, when nothing can be
    // painted yet; the text goes up here, as the box turns visible.
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
    if (pos->flags & SWP_SHOWWINDOW) PaintNow();
    return result;
}

HBRUSH CDLGReading::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    // Static because Windows goes on using the returned brush after this handler is left.
    static const int kTexts[] = {IDC_READING_TEXT};
    static LabelBrushes texts(kTexts, kBoxColour);
    if (HBRUSH brush = texts.For(dc, wnd)) return brush;
    return CDialog::OnCtlColor(dc, wnd, ctlType);
}

BOOL CDLGReading::PreTranslateMessage(MSG* msg) {
    // Swallowed here, or the dialog's default handling would turn Esc into OnCancel and Enter into
    // OnOK and end the box.
    if (IsKeyDownOf(msg, {VK_ESCAPE, VK_RETURN})) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
