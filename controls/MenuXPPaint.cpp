// Painting one owner-drawn menu item.
#include "controls/Draw.h"
#include "controls/MenuXP.h"
#include "controls/MenuXPLayout.h"
#include "controls/MenuXPState.h"
#include "controls/TitleBanner.h"
#include "res/Resource.h"

namespace {

constexpr COLORREF kBarFrame = 0xB1842F;
constexpr COLORREF kCornerLight = 0xF0F2F3;
constexpr COLORREF kCornerTint = 0xF3CCB0;
constexpr COLORREF kHighlightFrame = 0xE7BFB5;

COLORREF BtnFace() { return ::GetSysColor(COLOR_BTNFACE); }
COLORREF Hls(COLORREF c, int l, int s) { return AdjustColorHls(c, l, s); }

void MenuBanner(CDC* dc, const CRect& band, int direction, COLORREF from, COLORREF to) {
    CDC memDc;
    CBitmap picture;
    picture.LoadBitmap(IDB_MENU_BANNER_PICTURE);
    TitleBannerParams p;
    p.pDC = dc;
    p.pMemDC = &memDc;
    p.rcBanner = band;
    p.pPicture = &picture;
    p.crFrom = from;
    p.crTo = to;
    p.nDirection = direction;
    g_TitleBanner.SetLightText(0);
    g_TitleBanner.Draw(p);
}

void FrameWith(CDC* dc, const CRect& r, COLORREF colour) {
    CBrush brush(colour);
    dc->FrameRect(&r, &brush);
}

// Each corner: the corner pixel and its two edge neighbours light, then a
// tinted pixel and a light one inward on the diagonal.
void RoundCorners(CDC* dc, const CRect& r) {
    const int xs[2][3] = {{r.left, r.left + 1, r.left + 2}, {r.right - 1, r.right - 2, r.right - 3}};
    const int ys[2][3] = {{r.top, r.top + 1, r.top + 2}, {r.bottom - 1, r.bottom - 2, r.bottom - 3}};
    for (const auto& x : xs) {
        for (const auto& y : ys) {
            dc->SetPixel(x[0], y[0], kCornerLight);
            dc->SetPixel(x[1], y[0], kCornerLight);
            dc->SetPixel(x[0], y[1], kCornerLight);
            dc->SetPixel(x[1], y[1], kCornerTint);
            dc->SetPixel(x[2], y[2], kCornerLight);
        }
    }
}

BOOL PaintBackground(CDC* dc, const CRect& r, bool selected, bool menuBar, bool highlighted, bool disabled) {
    if (menuBar && selected) {
        CScopedPen pen(*dc, ::GetSysColor(COLOR_3DDKSHADOW));
        CScopedBrush brush(*dc, Hls(BtnFace(), 20, 0));
        g_rcMenuBarItem.SetRect(r.left, r.top, r.right - 4, r.bottom);
        dc->Rectangle(&g_rcMenuBarItem);
        dc->FillSolidRect(r.right - 4, r.top, 4, r.Height(), BtnFace());
        return TRUE;
    }
    if (menuBar && highlighted) {
        CScopedPen pen(*dc, kBarFrame);
        CScopedBrush brush(*dc, disabled ? Hls(BtnFace(), 73, 0) : Hls(kBarFrame, 70, -57));
        dc->Rectangle(r.left, r.top, r.right - 4, r.bottom);
        dc->FillSolidRect(r.right - 4, r.top, 4, r.Height(), BtnFace());
        return FALSE;
    }
    if (menuBar) {
        dc->FillSolidRect(&r, BtnFace());
        return FALSE;
    }
    if (highlighted && !disabled) {
        MenuBanner(dc, CRect(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2), 0, 0xF4D0B5, 0xFEFDFC);
        FrameWith(dc, CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), kCornerLight);
        FrameWith(dc, r, kHighlightFrame);
        RoundCorners(dc, r);
        return FALSE;
    }
    MenuBanner(dc, CRect(r.left, r.top, kMenuBandEnd, r.bottom), 2, 0xEFF0F1, 0xCEBBB4);
    dc->FillSolidRect(CRect(kMenuBandEnd, r.top, r.right, r.bottom), Hls(BtnFace(), 75, 0));
    return FALSE;
}

void PaintCheckMark(CDC* dc, const CMenuItemInfo& item, const CRect& r, COLORREF boxColour, bool disabled) {
    const CRect mark(r.left + 5, r.top, r.left + 20, r.bottom);
    if (item.IsRadioCheck()) {
        const COLORREF dot = disabled ? Hls(BtnFace(), -27, 0) : ::GetSysColor(COLOR_MENUTEXT);
        CScopedPen pen(*dc, dot);
        CScopedBrush brush(*dc, dot);
        const CPoint c = mark.CenterPoint();
        dc->Ellipse(c.x - 4, c.y - 3, c.x + 3, c.y + 4);
        dc->SetPixel(c.x + 1, c.y + 2, boxColour);
        return;
    }
    dc->SetBkColor(boxColour);
    HBITMAP check = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(32760) /* OBM_CHECK */);
    ::DrawStateA(*dc, nullptr, nullptr, reinterpret_cast<LPARAM>(check), 0, r.left + 5, r.top + 3, mark.Width(),
                 mark.Height(), DST_BITMAP);
    ::DeleteObject(check);
}

}  // namespace

BOOL CMenuXP::DrawMenuItem(const CMenuItemInfo& item, CDC* dc, const CRect& r, BOOL selected, BOOL menuBar, BOOL hot,
                           BOOL inactive, BOOL noAccel) {
    const bool disabled = item.IsDisabled();
    const bool highlighted = selected || (hot && !inactive);
    const BOOL result = PaintBackground(dc, r, selected != FALSE, menuBar != FALSE, highlighted, disabled);

    if (item.IsSeparator()) {
        CScopedPen pen(*dc, Hls(BtnFace(), -18, 0));
        const int y = (r.top + r.bottom) / 2;
        dc->MoveTo(r.left + kMenuTextStart, y);
        dc->LineTo(r.right - 1, y);
        return result;
    }
    CString caption;
    if (item.GetCaption(caption) == 0) return result;

    if (inactive) dc->SetTextColor(::GetSysColor(COLOR_BTNSHADOW));
    else if (disabled) dc->SetTextColor(Hls(BtnFace(), -18, 0));
    else dc->SetTextColor(::GetSysColor(COLOR_MENUTEXT));
    dc->SetBkMode(TRANSPARENT);
    BOOL cues = TRUE;
    ::SystemParametersInfoA(SPI_GETKEYBOARDCUES, 0, &cues, 0);
    const UINT prefix = (noAccel && !cues) ? DT_HIDEPREFIX : 0;

    if (menuBar) {
        CRect text(r.left, r.top, r.right - 4, r.bottom);
        dc->DrawText(caption, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | prefix);
        return result;
    }
    {
        CScopedBold bold(*dc, item.IsDefault() ? TRUE : FALSE);
        CRect text(kMenuTextStart, r.top, r.right, r.bottom);
        dc->DrawText(caption, &text, DT_VCENTER | DT_SINGLELINE | prefix);
        CString shortcut;
        if (item.GetShortcut(shortcut) > 0) {
            CRect right(kMenuTextStart, r.top, r.right - 12, r.bottom);
            dc->DrawText(shortcut, &right, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        }
    }
    const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF boxColour =
        disabled ? Hls(BtnFace(), 73, 0) : (selected ? Hls(highlight, 50, -50) : Hls(highlight, 70, -57));
    if (item.IsChecked()) {
        CScopedPen pen(*dc, highlight);
        CScopedBrush brush(*dc, boxColour);
        dc->Rectangle(r.left + 1, r.top + 1, r.left + 20, r.bottom - 1);
    }
    const MenuItemImage& image = item.GetImage();
    if (image.HasImage() && !disabled) {
        const int d = (selected && !item.IsChecked()) ? 2 : 3;
        ImageList_Draw(image.hImageList, image.nIndex, *dc, r.left + d, r.top + d, ILD_TRANSPARENT);
    } else if (item.IsChecked() && !image.HasImage()) {
        PaintCheckMark(dc, item, r, boxColour, disabled);
    }
    return result;
}
