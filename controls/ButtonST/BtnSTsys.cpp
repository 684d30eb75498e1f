/*
 * PaintBackground forwards to OnDrawBackground, so both share one fill, and releasing the left
 * button queues a repaint before the base class handles it.
 */
#include "controls/ButtonST/BtnSTsys.h"

namespace {
// COLORREF keeps red in the low byte, so 0x4747D9 is RGB(217, 71, 71).
constexpr COLORREF kRedHover = 0x4747D9;
constexpr COLORREF kBlueHover = 0xDD8B43;
constexpr int kUpperBandHeight = 14;
}  // namespace

BEGIN_MESSAGE_MAP(CBtnSTsys, CBtnSTBase)
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

DWORD CBtnSTsys::OnDrawBackground(CDC* dc, CRect* r) {
    (void)m_hFlashIcon;
    if (m_bHover) {
        dc->FillSolidRect(r, m_bRedHover ? kRedHover : kBlueHover);
        return BTNST_OK;
    }
    CRect c;
    GetClientRect(&c);
    DrawBannerBand(dc, CRect(c.left, c.top, c.right, c.top + kUpperBandHeight), 0xCF9F7A, 0xD0A27A);
    DrawBannerBand(dc, CRect(c.left, c.top + kUpperBandHeight, c.right, c.bottom), 0xB97B40, 0xBA7D43);
    return BTNST_OK;
}

void CBtnSTsys::OnLButtonUp(UINT flags, CPoint point) {
    Invalidate();
    CBtnSTBase::OnLButtonUp(flags, point);
}
