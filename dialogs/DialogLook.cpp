/*
 * Paints the shared parts of the dialogs straight onto the device context or window passed in. The
 * short banner overload only supplies default positions to the long one, which fills a parameter
 * block and lets the global g_TitleBanner draw from it before the icon and lines go on top.
 * Control rectangles come in screen coordinates and are converted to the owner's client area
 * before use.
 */
#include "dialogs/DialogLook.h"

#include "controls/TitleBanner.h"

void PaintDialogBands(CDC* dc, const CRect& client, int lineFromBottom) {
    // With a client 300 high and lineFromBottom 50, the face fills rows 0 to 249, the line is row
    // 250 and the band takes the remaining 49 rows.
    const int line = client.bottom - lineFromBottom;
    dc->FillSolidRect(client.left, client.top, client.Width(), line - client.top, kDialogFace);
    dc->FillSolidRect(client.left, line, client.Width(), 1, kDialogLine);
    dc->FillSolidRect(client.left, line + 1, client.Width(), client.bottom - line - 1, kDialogButtonBand);
}

BOOL CreateDialogFont(CFont& font) {
    return font.CreateFont(15, 0, 0, 0, FW_LIGHT, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
}

bool IsDroppedMoveKey(const MSG* msg) {
    if (msg->message != WM_KEYDOWN) return false;
    switch (msg->wParam) {
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN: return true;
        default: return false;
    }
}

void PaintDialogBanner(CDC& dc, const CRect& client, const char* title, COLORREF from, COLORREF to, UINT icon) {
    PaintDialogBanner(dc, client, title, from, to, icon, 6, 48);
}

void PaintDialogBanner(CDC& dc, const CRect& client, const char* title, COLORREF from, COLORREF to, UINT icon,
                       int iconLeft, int textLeft) {
    const CRect& c = client;
    CDC memDc;
    TitleBannerParams banner;
    banner.pDC = &dc;
    banner.pMemDC = &memDc;
    banner.rcBanner = CRect(c.left, c.top, c.right, c.top + 49);
    banner.rcPicture = CRect(c.left + iconLeft, c.top + 8, c.left + iconLeft + 32, c.top + 40);
    banner.strTitle = title;
    banner.nTextLeft = c.left + textLeft;
    banner.crFrom = from;
    banner.crTo = to;
    banner.nDirection = 3;
    banner.bBold = 1;
    banner.bPicture = 1;
    // The banner object is shared, so the text shade is set before each draw.
    g_TitleBanner.SetLightText(0);
    g_TitleBanner.Draw(banner);
    // Loaded without LR_SHARED, the icon belongs to this function; if loading fails, only the icon
    // is left out.
    if (HICON image = static_cast<HICON>(
            ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(icon), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE))) {
        dc.DrawIcon(c.left + iconLeft, c.top + 8, image);
        ::DestroyIcon(image);
    }
    dc.FillSolidRect(c.left, 50, c.Width(), 1, RGB(160, 160, 164));
    dc.FillSolidRect(c.left, 51, c.Width(), 1, RGB(255, 255, 255));
}

void FrameChildControl(CDC& dc, CWnd& owner, CWnd& control, COLORREF colour) {
    CRect frame;
    control.GetWindowRect(&frame);
    owner.ScreenToClient(&frame);
    // FrameRect draws inside its rectangle, so growing by one pixel keeps the line off the control
    // itself.
    frame.InflateRect(1, 1);
    CBrush brush(colour);
    dc.FrameRect(&frame, &brush);
}

void SetTransparentText(CWnd& owner, CWnd& text, const char* value) {
    if (!text.GetSafeHwnd()) return;
    CString shown;
    text.GetWindowText(shown);
    // Unchanged text returns early, which spares the owner a needless repaint and flicker.
    if (shown == value) return;
    text.SetWindowText(value);
    CRect r;
    text.GetWindowRect(&r);
    owner.ScreenToClient(&r);
    owner.InvalidateRect(&r, TRUE);
    owner.UpdateWindow();
}
