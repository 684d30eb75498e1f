/*
 * Paints a window through a memory bitmap: drawing goes into CFlickerFreeDC, whose destructor
 * copies it to the target. The target must therefore outlive it, which PaintInOneCopy ensures by
 * declaring the screen DC first.
 */
#include "controls/FlickerFreeDC.h"

CFlickerFreeDC::CFlickerFreeDC(CDC* target, const CRect& r) : m_pTarget(target), m_rect(r) {
    CreateCompatibleDC(target);
    // Made from the target, since a new memory DC holds a monochrome bitmap and would yield
    // another one.
    m_bitmap.CreateCompatibleBitmap(target, r.Width(), r.Height());
    m_hOldBitmap = SelectObject(&m_bitmap);
}

CFlickerFreeDC::~CFlickerFreeDC() {
    m_pTarget->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
    SelectObject(m_hOldBitmap);
}

void PaintInOneCopy(CWnd& window, HWND header, COLORREF background, const std::function<void(CDC&)>& paint) {
    CPaintDC screen(&window);
    if (header && ::IsWindowVisible(header)) {
        CRect hr;
        ::GetWindowRect(header, &hr);
        window.ScreenToClient(&hr);
        // Clips the screen DC only, so the final copy leaves the header's pixels alone.
        screen.ExcludeClipRect(&hr);
    }
    CRect client;
    window.GetClientRect(&client);
    CFlickerFreeDC dc(&screen, client);
    dc.FillSolidRect(&client, background);
    paint(dc);
}
