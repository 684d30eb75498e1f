#include "controls/SkinHeaderCtrl.h"

#include "controls/FlickerFreeDC.h"
#include "res/Resource.h"

namespace {
constexpr int kHeaderHeight = 17;
}  // namespace

BEGIN_MESSAGE_MAP(CSkinHeaderCtrl, CHeaderCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CSkinHeaderCtrl::OnPaint() {
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CFlickerFreeDC dc(&paint, client);
    CDC pieces;
    pieces.CreateCompatibleDC(&paint);
    dc.FillSolidRect(&client, RGB(255, 255, 255));

    CBitmap strip, left, right;
    strip.LoadBitmap(IDB_HEADER_STRIP);
    left.LoadBitmap(IDB_HEADER_LEFT_EDGE);
    right.LoadBitmap(IDB_HEADER_RIGHT_EDGE);
    HGDIOBJ old = pieces.SelectObject(&strip);
    dc.StretchBlt(client.left + 1, 0, client.Width(), kHeaderHeight, &pieces, 0, 0, 1, kHeaderHeight, SRCCOPY);

    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        HDITEMA item{};
        item.mask = HDI_TEXT | HDI_ORDER;
        item.pszText = text;
        item.cchTextMax = sizeof text - 1;
        GetItem(i, &item);
        CRect c;
        GetItemRect(i, &c);
        if (item.iOrder == 0) {
            pieces.SelectObject(&left);
            dc.BitBlt(c.left, c.top, 2, kHeaderHeight, &pieces, 0, 0, SRCCOPY);
        } else {
            // The two pixels before a column continue the strip.
            pieces.SelectObject(&strip);
            dc.StretchBlt(c.left - 1, c.top, 2, kHeaderHeight, &pieces, 0, 0, 1, kHeaderHeight, SRCCOPY);
            dc.BitBlt(c.left + 1, c.top, 1, kHeaderHeight, &pieces, 0, 0, SRCCOPY);
        }
        pieces.SelectObject(&right);
        dc.BitBlt(c.right - 2, 0, 2, kHeaderHeight, &pieces, 0, 0, SRCCOPY);

        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_HEADER;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemID = static_cast<UINT>(i);
        dis.hwndItem = m_hWnd;
        dis.hDC = dc;
        dis.rcItem = c;
        DrawItem(&dis);

        CFont font;
        font.CreateFont(15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        HGDIOBJ oldFont = dc.SelectObject(&font);
        dc.SetBkMode(TRANSPARENT);
        CRect textRect = c;
        textRect.DeflateRect(2, 2);
        dc.DrawText(CString(text), &textRect, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        dc.SelectObject(oldFont);
    }
    pieces.SelectObject(old);
}
