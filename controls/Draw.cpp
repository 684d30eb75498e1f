/*
 * Copies screen pixels, buffers painting in memory and swaps GDI objects in and out of a device
 * context for the length of a scope. The scope objects keep what SelectObject returned and select
 * it back in their destructors. Several on one context must therefore end in reverse order of
 * creation, as locals do, and the context must outlive them. COffscreenDC shows nothing until its
 * destructor runs, so its target must still be valid then.
 */
#include "controls/Draw.h"

HBITMAP CaptureScreenRect(const RECT& r) {
    HDC screen = ::GetDC(nullptr);
    if (!screen) return nullptr;
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, r.right - r.left, r.bottom - r.top);
    if (mem && bitmap) {
        // The bitmap is deselected again after the copy, since GDI lets a bitmap be selected into
        // only one context at a time and the caller gets the handle.
        HGDIOBJ old = ::SelectObject(mem, bitmap);
        ::BitBlt(mem, 0, 0, r.right - r.left, r.bottom - r.top, screen, r.left, r.top, SRCCOPY);
        ::SelectObject(mem, old);
    }
    if (mem) ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

void DrawFocusMark(CDC& dc, const CRect& r) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    const int saved = dc.SaveDC();
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetBkColor(RGB(255, 255, 255));
    ::DrawFocusRect(dc, &r);
    dc.RestoreDC(saved);
}

COffscreenDC::COffscreenDC(HDC target, const RECT& area) : m_hTarget(target), m_area(area) {
    if (m_area.IsRectEmpty()) ::GetClipBox(target, &m_area);
    m_hDC = ::CreateCompatibleDC(target);
    m_bOwned = true;
    if (!m_hDC) return;
    // The bitmap spans (0, 0) to the area's far corner so that coordinates match the target's.
    m_bitmap.Attach(::CreateCompatibleBitmap(target, m_area.right, m_area.bottom));
    if (!m_bitmap.GetSafeHandle()) return;
    m_hOldBitmap = SelectObject(&m_bitmap);
    // Keeps drawing off the unused strips above and left of the area. For (10, 20)-(110, 70) the
    // bitmap is 110 x 70, and (0, 0)-(110, 20) and (0, 20)-(10, 70) are excluded.
    if (m_area.top > 0) ::ExcludeClipRect(m_hDC, 0, 0, m_area.right, m_area.top);
    if (m_area.left > 0) ::ExcludeClipRect(m_hDC, 0, m_area.top, m_area.left, m_area.bottom);
}

COffscreenDC::~COffscreenDC() {
    // m_hOldBitmap is null when no bitmap was made, and then nothing is copied. Otherwise the old
    // bitmap goes back before m_bitmap is destroyed, because GDI does not delete a selected
    // bitmap.
    if (m_hDC && m_hOldBitmap) {
        ::BitBlt(m_hTarget, m_area.left, m_area.top, m_area.Width(), m_area.Height(), m_hDC, m_area.left, m_area.top,
                 SRCCOPY);
        SelectObject(m_hOldBitmap);
    }
}

CScopedPen::CScopedPen(HDC dc, COLORREF colour) : m_hDC(dc) {
    if (CreatePen(PS_SOLID, 1, colour)) m_hOldPen = ::SelectObject(dc, *this);
}

CScopedPen::~CScopedPen() {
    if (m_hOldPen) ::SelectObject(m_hDC, m_hOldPen);
}

void CScopedPen::SetColor(COLORREF colour) {
    // The original pen goes back first, so that the next SelectObject returns it and not this
    // object's own pen.
    if (m_hOldPen) ::SelectObject(m_hDC, m_hOldPen);
    m_hOldPen = nullptr;
    if (CreatePen(PS_SOLID, 1, colour)) m_hOldPen = ::SelectObject(m_hDC, *this);
}

COLORREF CScopedPen::GetColor() const {
    LOGPEN lp{};
    GetObject(sizeof lp, &lp);
    return lp.lopnColor;
}

CScopedBrush::CScopedBrush(HDC dc, COLORREF colour) : m_hDC(dc) { Select(colour); }

CScopedBrush::~CScopedBrush() {
    if (m_hOldBrush) ::SelectObject(m_hDC, m_hOldBrush);
}

// Overwrites m_hOldBrush, so the context's original brush must be selected on entry; SetColor sees
// to that. m_colour keeps the requested colour even when no brush could be made.
void CScopedBrush::Select(COLORREF colour) {
    m_colour = colour;
    if (colour == CLR_NONE) {
        DeleteObject();
        m_hOldBrush = ::SelectObject(m_hDC, ::GetStockObject(NULL_BRUSH));
        return;
    }
    if (CreateSolidBrush(colour)) m_hOldBrush = ::SelectObject(m_hDC, *this);
}

void CScopedBrush::SetColor(COLORREF colour) {
    if (m_hOldBrush) ::SelectObject(m_hDC, m_hOldBrush);
    m_hOldBrush = nullptr;
    Select(colour);
}

CScopedFont::CScopedFont(HDC dc, const char* faceName, COLORREF textColour) : m_hDC(dc) {
    SelectFace(faceName);
    SetTextColor(textColour);
}

CScopedFont::CScopedFont(HDC dc, int stockFont, COLORREF textColour) : m_hDC(dc) {
    SelectBorrowed(static_cast<HFONT>(::GetStockObject(stockFont)));
    SetTextColor(textColour);
}

CScopedFont::CScopedFont(HDC dc, HFONT font, COLORREF textColour) : m_hDC(dc) {
    SelectBorrowed(font);
    SetTextColor(textColour);
}

CScopedFont::~CScopedFont() {
    Undo();
    if (m_crOldText != CLR_NONE) ::SetTextColor(m_hDC, m_crOldText);
}

// Deselects before deleting, and clears the handles so that a second call does nothing.
void CScopedFont::Undo() {
    if (m_hSelected) ::SelectObject(m_hDC, m_hOldFont);
    if (m_hOwnFont) ::DeleteObject(m_hOwnFont);
    m_hSelected = m_hOwnFont = nullptr;
    m_hOldFont = nullptr;
}

// Clones the context's current font with only the face changed, so height and weight carry over.
// The assignment operator calls Undo first, which makes the original font the model and not an
// earlier replacement.
void CScopedFont::SelectFace(const char* faceName) {
    LOGFONTA lf{};
    ::GetObjectA(::GetCurrentObject(m_hDC, OBJ_FONT), sizeof lf, &lf);
    if (lstrcmpiA(lf.lfFaceName, faceName) == 0) return;
    lstrcpynA(lf.lfFaceName, faceName, LF_FACESIZE);
    m_hOwnFont = ::CreateFontIndirectA(&lf);
    if (m_hOwnFont) SelectBorrowed(m_hOwnFont);
}

// Also selects the font made by SelectFace; m_hOwnFont alone decides what is deleted. A null font
// leaves the context as it was.
void CScopedFont::SelectBorrowed(HFONT font) {
    if (!font) return;
    m_hOldFont = ::SelectObject(m_hDC, font);
    m_hSelected = font;
}

CScopedFont& CScopedFont::operator=(const char* faceName) {
    Undo();
    SelectFace(faceName);
    return *this;
}
CScopedFont& CScopedFont::operator=(int stockFont) {
    Undo();
    SelectBorrowed(static_cast<HFONT>(::GetStockObject(stockFont)));
    return *this;
}
CScopedFont& CScopedFont::operator=(HFONT font) {
    Undo();
    SelectBorrowed(font);
    return *this;
}

void CScopedFont::SetTextColor(COLORREF colour) {
    if (colour == CLR_DEFAULT) return;
    const COLORREF old = ::SetTextColor(m_hDC, colour);
    // Only the first change is remembered, so the destructor brings back the colour from before
    // this object.
    if (m_crOldText == CLR_NONE) m_crOldText = old;
}

CString CScopedFont::GetFaceName() const {
    LOGFONTA lf{};
    ::GetObjectA(::GetCurrentObject(m_hDC, OBJ_FONT), sizeof lf, &lf);
    return CString(lf.lfFaceName);
}

CScopedBold::CScopedBold(HDC dc, BOOL bold) : m_hDC(dc) {
    LOGFONTA lf{};
    ::GetObjectA(::GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf);
    // Only a weight of exactly 700 counts as bold: a 600 font becomes 700 when bold is wanted and
    // stays at 600 when it is not.
    const bool isBold = lf.lfWeight == FW_BOLD;
    if ((bold != FALSE) == isBold) return;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    if (CreateFontIndirect(&lf)) m_hOldFont = ::SelectObject(dc, *this);
}

CScopedBold::~CScopedBold() {
    if (m_hOldFont) ::SelectObject(m_hDC, m_hOldFont);
}
