// CGlyphButton: a small push button drawn by its owner inside another
// window's client or non-client area: arrows, a spin pair, an ellipsis or a cross.
#pragma once

#include "afx/Afx.h"

class CGlyphButton {
public:
    // Kinds (bits 0-7 of the style word).
    static constexpr DWORD kUp = 1, kDown = 2, kSpin = 5, kEllipsis = 7, kCross = 8, kKindMask = 0xFF;
    // Flags of the style word.
    static constexpr DWORD kDisabled = 0x100, kInnerBorder = 0x200, kNonClient = 0x400, kFlat = 0x800;
    static constexpr DWORD kPressed = 0x1000, kLowerPressed = 0x2000, kHot = 0x4000, kNoIdleFrame = 0x8000;
    static constexpr UINT_PTR kHoverTimer = 54321;

    CGlyphButton(DWORD style, const CRect& rect) : m_dwStyle(style), m_rect(rect) {}
    virtual ~CGlyphButton() = default;
    // flags 0: the style word.
    virtual void Draw(CDC* dc, DWORD flags = 0) const;
    // The click loop: kind | active part after a click, else 0.
    DWORD Track(CWnd* wnd, CPoint point, DWORD repeatCodes = 0);
    void CheckHover(CWnd* wnd, CPoint point);

    DWORD m_dwStyle;
    CRect m_rect;

private:
    void DrawFrame(CDC* dc, CRect r, DWORD flags, bool pressed) const;
    void DrawGlyph(CDC* dc, const CRect& r, DWORD flags, int kind, bool pressed) const;
    void Redraw(CWnd* wnd, DWORD flags) const;
};
