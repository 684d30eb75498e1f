/*
 * Paints gradient strips with an optional title and subtitle, and offers small helpers for keyed
 * pictures and solid rectangles. Draw turns computed pixels into a bitmap, copies it to the target
 * through the caller's empty CDC and then writes the texts over it, so the order matters.
 * DrawGradientStrip goes the same way with both strings empty, which leaves only the gradient.
 */
#include "controls/TitleBanner.h"

#include <commctrl.h>

#include <algorithm>

#include "controls/GradientRamp.h"

#include <new>

CTitleBanner g_TitleBanner;

namespace {
constexpr int kTitleHeight = 18;
constexpr int kSubTitleHeight = 16;
constexpr int kTitleOffset = 16;
constexpr int kSubTitleOffset = 36;

void CreateArial(CFont& font, int height, int weight) {
    font.CreateFont(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
}
}  // namespace

HBITMAP CTitleBanner::CreateGradientBitmap(HDC dc, COLORREF from, COLORREF to, int w, int h, int direction, int steps) {
    std::vector<uint32_t> pixels;
    // Running out of memory for the pixels is answered with null like an empty rectangle; Draw
    // then leaves out the gradient and still writes the texts.
    try {
        pixels = BuildGradientPixels(from, to, w, h, direction, steps);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (pixels.empty()) return nullptr;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    // A positive height means the rows run bottom-up: the first row in pixels is the lowest one on
    // screen.
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    // A 32-bit BI_RGB bitmap has no colour table, so the bare header can stand in for a
    // BITMAPINFO.
    return ::CreateDIBitmap(dc, &header, CBM_INIT, pixels.data(), reinterpret_cast<const BITMAPINFO*>(&header),
                            DIB_RGB_COLORS);
}

void CTitleBanner::Draw(TitleBannerParams p) {
    CDC& target = *p.pDC;
    const CRect& r = p.rcBanner;
    HBITMAP gradient =
        CreateGradientBitmap(target, p.crFrom, p.crTo, r.Width(), r.Height(), p.nDirection, kMaxGradientSteps);
    if (gradient) {
        p.pMemDC->CreateCompatibleDC(&target);
        HGDIOBJ old = p.pMemDC->SelectObject(gradient);
        target.BitBlt(r.left, r.top, r.Width(), r.Height(), p.pMemDC, 0, 0, SRCCOPY);
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        p.pMemDC->SelectObject(old);
        ::DeleteObject(gradient);
        p.pMemDC->DeleteDC();
    }
    DrawTexts(p);
}

void CTitleBanner::DrawTexts(const TitleBannerParams& p) {
    CDC& target = *p.pDC;
    CFont title;
    CFont subTitle;
    // Only the low byte counts, and only the value 1 gives bold; 2 or 0x100 gives the light
    // weight.
    CreateArial(title, kTitleHeight, (p.bBold & 0xFF) == 1 ? FW_BOLD : FW_LIGHT);
    CreateArial(subTitle, kSubTitleHeight, FW_LIGHT);

    HGDIOBJ oldFont = target.SelectObject(&title);
    const COLORREF oldColour = target.SetTextColor(m_bLightText ? kBannerLightText : kBannerDarkText);
    target.SetBkMode(TRANSPARENT);
    if (!p.strTitle.IsEmpty()) target.TextOut(p.nTextLeft, p.rcBanner.top + kTitleOffset, p.strTitle);
    target.SelectObject(oldFont);
    target.SelectObject(&subTitle);
    if (!p.strSubTitle.IsEmpty()) target.TextOut(p.nTextLeft, p.rcBanner.top + kSubTitleOffset, p.strSubTitle);
    target.SetTextColor(oldColour);
    // Both fonts are locals deleted on return, so neither may still be selected in the target by
    // then.
    target.SelectObject(oldFont);
}

void DrawGradientStrip(CDC& dc, const CRect& r, COLORREF from, COLORREF to, int direction) {
    TitleBannerParams p;
    CDC mem;
    p.pDC = &dc;
    p.pMemDC = &mem;
    p.rcBanner = r;
    p.crFrom = from;
    p.crTo = to;
    p.nDirection = direction;
    p.bBold = 1;
    p.nTextLeft = r.left;
    g_TitleBanner.Draw(p);
}

void DrawKeyedBitmap(CDC& dc, UINT id, int x, int y, int w, int h) {
    const HBITMAP picture = ::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
    if (!picture) return;
    BITMAP size{};
    ::GetObjectA(picture, sizeof size, &size);
    const HIMAGELIST list = ImageList_Create(size.bmWidth, size.bmHeight, ILC_COLOR24 | ILC_MASK, 1, 0);
    if (list) {
        // Pixels of the key colour become the transparent part of the image's mask.
        ImageList_AddMasked(list, picture, kKeyColour);
        IMAGELISTDRAWPARAMS p{};
        p.cbSize = sizeof p;
        p.himl = list;
        p.i = 0;
        p.hdcDst = dc;
        p.x = x;
        p.y = y;
        // The smaller size wins: a 32-pixel picture in a width of 20 is cut to 20, while in a
        // width of 50 it stays 32.
        p.cx = std::min<int>(w, size.bmWidth);
        p.cy = std::min<int>(h, size.bmHeight);
        p.rgbBk = CLR_NONE;
        p.fStyle = ILD_TRANSPARENT;
        ImageList_DrawIndirect(&p);
        ImageList_Destroy(list);
    }
    ::DeleteObject(picture);
}

void FillEdges(CDC& dc, int left, int top, int right, int bottom, COLORREF colour) {
    CRect rect(left, top, right, bottom);
    dc.FillSolidRect(&rect, colour);
}
