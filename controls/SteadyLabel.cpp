/*
 * Draws a static text in one piece. A new text is stored and merely invalidates the window; the
 * later paint goes through the parent or into a memory DC. OnPaint's own path and WM_PRINTCLIENT
 * both end in Draw, which covers the whole client area, and that is why the erase handler can
 * claim the work is done.
 */
#include "controls/SteadyLabel.h"

#include <string>

#include "controls/ComposedPaint.h"
#include "controls/FlickerFreeDC.h"

namespace {

// How the static's own style lays out its text.
UINT TextFormat(LONG_PTR style) {
    UINT format = DT_EXPANDTABS;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP: format |= DT_LEFT; break;
    default: format |= DT_LEFT | DT_WORDBREAK; break;
    }
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    // DT_VCENTER works only together with DT_SINGLELINE, so word breaking is dropped: SS_CENTER
    // with SS_CENTERIMAGE ends as DT_EXPANDTABS, DT_CENTER, DT_VCENTER and DT_SINGLELINE.
    if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_VCENTER | DT_SINGLELINE;
    return format;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSteadyLabel, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_SETTEXT, OnSetText)
    ON_MESSAGE(WM_PRINTCLIENT, OnPrintClient)
END_MESSAGE_MAP()

LRESULT CSteadyLabel::OnSetText(WPARAM wParam, LPARAM lParam) {
    // The text is kept as every window keeps its text; the static itself
    // would erase and draw it on the screen at once, in two strokes.
    const LRESULT kept = ::DefWindowProcA(m_hWnd, WM_SETTEXT, wParam, lParam);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return kept;
}

BOOL CSteadyLabel::OnEraseBkgnd(CDC*) { return TRUE; }

void CSteadyLabel::OnPaint() {
    if (PaintThroughParent(*this)) return;
    CPaintDC screen(this);
    CRect client;
    GetClientRect(&client);
    if (client.Width() <= 0 || client.Height() <= 0) return;
    CFlickerFreeDC dc(&screen, client);
    Draw(dc);
}

LRESULT CSteadyLabel::OnPrintClient(WPARAM wParam, LPARAM) {
    Draw(reinterpret_cast<HDC>(wParam));
    return 0;
}

void CSteadyLabel::Draw(HDC dc) {
    CRect client;
    GetClientRect(&client);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    // Asked after the default colours are set, so that colours the parent puts on the DC win over
    // them. The brush remains the parent's and is not deleted.
    auto brush = reinterpret_cast<HBRUSH>(::SendMessageA(
        ::GetParent(m_hWnd), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(m_hWnd)));
    if (!brush) brush = ::GetSysColorBrush(COLOR_BTNFACE);
    // A label that is switched off reads grey, whatever its parent asks.
    if (!IsWindowEnabled()) ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
    ::FillRect(dc, &client, brush);
    const auto font = reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0));
    // The DC belongs to the caller, so its former font is put back at the end; without a font of
    // its own the label uses the one already selected.
    const HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
    const int length = ::GetWindowTextLengthA(m_hWnd);
    // One extra byte holds the terminating null that GetWindowTextA writes: "45%" has length 3 and
    // needs 4 bytes, and the resize then cuts the null off.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowTextA(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    ::DrawTextA(dc, text.c_str(), length, &client, TextFormat(::GetWindowLongPtrA(m_hWnd, GWL_STYLE)));
    if (oldFont) ::SelectObject(dc, oldFont);
}
