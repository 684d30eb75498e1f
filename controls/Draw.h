// Drawing helpers of the owner-drawn controls: an off-screen device context
// that reaches the screen in one copy, scope objects that select a pen, brush
// or font and put the previous one back when they go out of scope, and the
// keyboard's focus frame.
#pragma once

#include "afx/Afx.h"
#include "controls/ColorHls.h"

// A copy of that part of the screen, owned by the caller; null when the screen
// or the bitmap is not available.
HBITMAP CaptureScreenRect(const RECT& screenRect);

// The focus frame as Windows draws it, a dotted one, black on white, along
// the inside of `r` (nothing where `r` is empty).
void DrawFocusMark(CDC& dc, const CRect& r);

class COffscreenDC : public CDC {
public:
    // An empty area buffers the target's whole clip box.
    COffscreenDC(HDC target, const RECT& area);
    ~COffscreenDC() override;

private:
    HDC m_hTarget;
    CBitmap m_bitmap;
    CRect m_area;
    HGDIOBJ m_hOldBitmap = nullptr;
};

class CScopedPen : public CPen {
public:
    CScopedPen(HDC dc, COLORREF colour);
    ~CScopedPen() override;
    void SetColor(COLORREF colour);
    COLORREF GetColor() const;

private:
    HDC m_hDC;
    HGDIOBJ m_hOldPen = nullptr;
};

class CScopedBrush : public CBrush {
public:
    // CLR_NONE selects the stock null brush.
    CScopedBrush(HDC dc, COLORREF colour);
    ~CScopedBrush() override;
    void SetColor(COLORREF colour);
    COLORREF GetColor() const { return m_colour; }

private:
    void Select(COLORREF colour);
    HDC m_hDC;
    HGDIOBJ m_hOldBrush = nullptr;
    COLORREF m_colour = CLR_NONE;
};

class CScopedFont {
public:
    CScopedFont(HDC dc, const char* faceName, COLORREF textColour = CLR_DEFAULT);
    CScopedFont(HDC dc, int stockFont, COLORREF textColour = CLR_DEFAULT);
    CScopedFont(HDC dc, HFONT font, COLORREF textColour = CLR_DEFAULT);
    CScopedFont(const CScopedFont&) = delete;
    CScopedFont& operator=(const CScopedFont&) = delete;
    ~CScopedFont();

    CScopedFont& operator=(const char* faceName);
    CScopedFont& operator=(int stockFont);
    CScopedFont& operator=(HFONT font);
    void SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    CString GetFaceName() const;

private:
    void Undo();
    void SelectFace(const char* faceName);
    void SelectBorrowed(HFONT font);
    HDC m_hDC;
    HFONT m_hOwnFont = nullptr;   // made by this object, deleted by it
    HFONT m_hSelected = nullptr;  // what this object selected
    HGDIOBJ m_hOldFont = nullptr;
    COLORREF m_crOldText = CLR_NONE;
};

class CScopedBold : public CFont {
public:
    CScopedBold(HDC dc, BOOL bold = TRUE);
    ~CScopedBold() override;

private:
    HDC m_hDC;
    HGDIOBJ m_hOldFont = nullptr;
};
