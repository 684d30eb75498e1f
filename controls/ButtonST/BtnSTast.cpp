/*
 * Paints a button's face as a header band over a body band inside a rounded frame, the header
 * lighter under the mouse. The base class's DrawFace calls PaintBackground, which copies the
 * parent's picture for a transparent button and otherwise draws the bands, unless a flash was
 * requested.
 */
#include "controls/ButtonST/BtnSTast.h"

namespace {
constexpr int kHeaderBandBottom = 25;
}  // namespace

void CBtnSTast::PaintBackground(CDC* dc, CRect& working) {
    if (m_bTransparent) PaintParentBackground(dc);
    else OnDrawBackground(dc, &working);
}

DWORD CBtnSTast::OnDrawBackground(CDC* dc, CRect*) {
    CRect c;
    GetClientRect(&c);
    if (m_bFlashRequest) {
        PlayFlash(dc, c);
        return BTNST_OK;
    }
    const COLORREF headerFrom = m_bHover ? 0xFBF3E6 : 0xF6E8CD;
    // The bands start two pixels in, clear of the frame's two lines. DrawRoundedFrame follows them
    // because its white corner pixels lie on the bands' own corners.
    DrawBannerBand(dc, CRect(c.left + 2, c.top + 2, c.right - 2, c.top + kHeaderBandBottom), headerFrom, 0xFAFAFA);
    DrawBannerBand(dc, CRect(c.left + 2, c.top + kHeaderBandBottom, c.right - 2, c.bottom - 2), 0xF0F0F0, 0xEFD6A6);
    DrawRoundedFrame(dc, c);
    return BTNST_OK;
}

void CBtnSTast::PlayFlash(CDC* dc, const CRect& c) {
    CString text;
    GetWindowText(text);
    const CPoint corner(10, 10);
    for (int round = 0; round < 4; ++round) {
        CPen pen(PS_SOLID, 1, 0xEFD6A6);
        CBrush yellow(RGB(255, 255, 0));
        CBrush green(RGB(0, 255, 0));
        HGDIOBJ oldPen = dc->SelectObject(&pen);
        for (CBrush* brush : {&yellow, &green}) {
            HGDIOBJ oldBrush = dc->SelectObject(brush);
            dc->RoundRect(&c, corner);
            if (m_hFlashIcon) ::DrawIconEx(*dc, c.left + 8, c.top + 12, m_hFlashIcon, 32, 32, 0, nullptr, DI_NORMAL);
            dc->TextOut(c.left + 9, c.top + 57, text);
            dc->SelectObject(oldBrush);
            Invalidate();
        }
        dc->SelectObject(oldPen);
    }
    m_bFlashRequest = 0;
}
