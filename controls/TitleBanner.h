// CTitleBanner: the painter of caption strips and gradient faces. One instance,
// g_TitleBanner; it keeps only the light-text switch between calls.
#pragma once

#include "afx/Afx.h"

struct TitleBannerParams {
    CDC* pDC = nullptr;
    CDC* pMemDC = nullptr;  // holds no DC; the painter makes and deletes one in it
    CRect rcBanner;
    CRect rcPicture;              // not used by the painter
    CBitmap* pPicture = nullptr;  // not used by the painter
    CString strTitle;
    CString strSubTitle;
    int nTextLeft = 0;
    COLORREF crFrom = 0;
    COLORREF crTo = 0;
    int nDirection = 0;
    BOOL bBold = 0;
    int bPicture = 0;  // not used by the painter
};

constexpr COLORREF kBannerDarkText = 0x484848;
constexpr COLORREF kBannerLightText = 0xF0F0F0;

class CTitleBanner {
public:
    void SetLightText(BOOL light) { m_bLightText = static_cast<BYTE>(light & 0xFF); }
    void Draw(TitleBannerParams params);
    // A w x h device-dependent bitmap of the gradient, owned by the caller; null
    // when it cannot be made (an empty rectangle, say).
    HBITMAP CreateGradientBitmap(HDC dc, COLORREF from, COLORREF to, int w, int h, int direction, int steps);

private:
    void DrawTexts(const TitleBannerParams& p);
    BYTE m_bLightText = 0;
};

extern CTitleBanner g_TitleBanner;

// A plain gradient strip through the banner painter (no title): the window
// headers are built from such strips.
void DrawGradientStrip(CDC& dc, const CRect& r, COLORREF from, COLORREF to, int direction);

// A solid rectangle from its edges.
void FillEdges(CDC& dc, int left, int top, int right, int bottom, COLORREF colour);

// The pixels of bitmap resource `id` that are not kKeyColour, unscaled at
// (x, y) and cut to w x h: the header behind shows through the rest, so the
// picture has no edge of its own.
inline constexpr COLORREF kKeyColour = RGB(255, 0, 255);
void DrawKeyedBitmap(CDC& dc, UINT id, int x, int y, int w, int h);
