#include "controls/FlickerFreeDC.h"

CFlickerFreeDC::CFlickerFreeDC(CDC* target, const CRect& r) : m_pTarget(target), m_rect(r) {
    CreateCompatibleDC(target);
    m_bitmap.CreateCompatibleBitmap(target, r.Width(), r.Height());
    m_hOldBitmap = SelectObject(&m_bitmap);
}

CFlickerFreeDC::~CFlickerFreeDC() {
    m_pTarget->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
    SelectObject(m_hOldBitmap);
}
