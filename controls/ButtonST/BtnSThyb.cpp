/*
 * Fills the hyperlink button with its parent's background when transparent, and with a flat
 * near-white otherwise.
 */
#include "controls/ButtonST/BtnSThyb.h"

void CBtnSThyb::PaintBackground(CDC* dc, CRect& working) {
    if (m_bTransparent) PaintParentBackground(dc);
    else dc->FillSolidRect(&working, 0xFAFAFA);
}

DWORD CBtnSThyb::OnDrawBackground(CDC* dc, CRect* r) {
    dc->FillSolidRect(r, 0xF8EDD1);
    return BTNST_OK;
}
