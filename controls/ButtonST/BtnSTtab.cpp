/*
 * Paints the tab over its parent's background: one colour set is picked, two bands are drawn with
 * it and the frame goes on last. OnDrawBackground instead fills flat from the colour slots, where
 * hover or press wins over focus.
 */
#include "controls/ButtonST/BtnSTtab.h"

namespace {
struct BandColours {
    COLORREF upperFrom, upperTo, lowerFrom, lowerTo;
};
constexpr BandColours kHoverLook{0xFBF3E6, 0xFAFAFA, 0xF0F0F0, 0xEFD6A6};
constexpr BandColours kSelectedLook{0xF6E8CD, 0xFAFAFA, 0xF0F0F0, 0xEFD6A6};
constexpr BandColours kNormalLook{0xF0F0F0, 0xFFFCF8, 0xF7F1F0, 0xE5E1E1};
}  // namespace

void CBtnSTtab::PaintBackground(CDC* dc, CRect&) {
    CRect c;
    GetClientRect(&c);
    // The rounded frame leaves the corners to what lies behind the button:
    // the parent paints that there, so no stray pixel shows.
    PaintParentUnder(dc);
    // With a client height of 31, `half` is 15: the bands run from 2 to 15 and from 15 to 29,
    // sharing an edge.
    const int half = c.Height() / 2;
    // Hover hides the selected look.
    const BandColours& look = m_bHover ? kHoverLook : (m_bSelected ? kSelectedLook : kNormalLook);
    DrawBannerBand(dc, CRect(c.left + 2, c.top + 2, c.right - 2, half), look.upperFrom, look.upperTo);
    DrawBannerBand(dc, CRect(c.left + 2, half, c.right - 2, c.bottom - 2), look.lowerFrom, look.lowerTo);
    DrawRoundedFrame(dc, c);
}

DWORD CBtnSTtab::OnDrawBackground(CDC* dc, CRect* r) {
    COLORREF colour = m_colors[BTNST_COLOR_BK_OUT];
    if (m_bHover || m_bPressed) colour = m_colors[BTNST_COLOR_BK_IN];
    else if (m_bFocused) colour = m_colors[BTNST_COLOR_BK_FOCUS];
    CBrush brush(colour);
    dc->FillRect(r, &brush);
    return BTNST_OK;
}
