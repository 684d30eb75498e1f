/*
 * Replaces the edit control's painting with six pairs of lines read from a table, the first three
 * running from the top left corner and the last three from the bottom right.
 */
#include "controls/EditDiskPicBk.h"

BEGIN_MESSAGE_MAP(CEditDiskPicBk, CEdit)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CEditDiskPicBk::OnPaint() {
    // CPaintDC validates the update region; without it Windows would keep sending WM_PAINT, as the
    // base class is not called.
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    const int l = c.left, t = c.top, r = c.right, b = c.bottom;
    struct Step {
        COLORREF colour;
        int x0, y0, x1, y1, x2, y2;
    };
    // Each step draws two lines from one corner point.
    const Step steps[] = {
        {0xC8D0D4, l, t, r, t, l, b},
        {0x808080, l + 1, t + 1, r - 1, t + 1, l + 1, b - 1},
        {0x404040, l + 2, t + 2, r - 2, t + 2, l + 2, b - 2},
        {0xC8D0D4, r, b, r, t, l, b},
        {0xFFFFFF, r - 1, b - 1, r - 1, t + 1, l + 1, b - 1},
        {0xC8D0D4, r - 2, b - 2, r - 2, t + 2, l + 2, b - 2},
    };
    for (const Step& s : steps) {
        // The pen lives for one pass of the loop, so the old one is selected back before it is
        // destroyed.
        CPen pen(PS_SOLID, 1, s.colour);
        HGDIOBJ old = dc.SelectObject(&pen);
        dc.MoveTo(s.x0, s.y0);
        dc.LineTo(s.x1, s.y1);
        dc.MoveTo(s.x0, s.y0);
        dc.LineTo(s.x2, s.y2);
        dc.SelectObject(old);
    }
}
