/*
 * Draws small buttons that have no window of their own and runs their mouse handling on behalf of
 * the owning window. Draw splits the work into frame and glyph, except for a spin pair, whose
 * halves it draws itself. Track takes over the message loop from the press until release or cancel
 * and returns what was clicked. CheckHover keeps kHot in the style word and needs the owner's
 * mouse moves, including those posted by the hover timer.
 */
#include "controls/GlyphButton.h"

#include "controls/ColorHls.h"

namespace {

// LineTo leaves out the end pixel, so callers pass an end one past the last pixel wanted.
void Line(CDC* dc, int x0, int y0, int x1, int y1) {
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
}

// Stacked horizontal lines: line i runs from x - i to x + i + 1.
void Arrow(CDC* dc, int x, int y, int lines, bool up, COLORREF colour) {
    CPen pen(PS_SOLID, 1, colour);
    HGDIOBJ old = dc->SelectObject(&pen);
    // Line i is 2i + 1 pixels wide, so four lines measure 1, 3, 5 and 7. An up arrow grows
    // downwards from its tip at y, a down arrow upwards.
    for (int i = 0; i < lines; ++i) Line(dc, x - i, up ? y + i : y - i, x + i + 1, up ? y + i : y - i);
    dc->SelectObject(old);
}

// While a flat button is hot: a mouse move for its window whenever the cursor is
// over another one, so that the window notices the mouse has left.
void CALLBACK PostMoveWhenElsewhere(HWND hWnd, UINT, UINT_PTR, DWORD) {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // Over its own window the cursor produces real moves, so none has to be posted.
    if (::WindowFromPoint(cursor) == hWnd) return;
    ::ScreenToClient(hWnd, &cursor);
    ::PostMessageA(hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(cursor.x, cursor.y));
}

}  // namespace

void CGlyphButton::DrawFrame(CDC* dc, CRect r, DWORD flags, bool pressed) const {
    const bool flat = (flags & kFlat) != 0;
    if (!flat) {
        ::DrawFrameControl(*dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        return;
    }
    // A disabled button never looks hot. A flat button that is not hot also ignores `pressed`,
    // because that colour is chosen only further down.
    const bool hot = (flags & kHot) && !(flags & kDisabled);
    if (!hot) {
        if (flags & kNoIdleFrame) return;
        CBrush face(::GetSysColor(COLOR_BTNFACE));
        dc->FillRect(&r, &face);
        CBrush outline(::GetSysColor((flags & kInnerBorder) ? COLOR_BTNSHADOW : COLOR_WINDOW));
        dc->FrameRect(&r, &outline);
        return;
    }
    const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    dc->FillSolidRect(&r, pressed ? AdjustColorHls(highlight, 50, -50) : AdjustColorHls(highlight, 70, -57));
    CBrush outline(highlight);
    dc->FrameRect(&r, &outline);
}

void CGlyphButton::DrawGlyph(CDC* dc, const CRect& r, DWORD flags, int kind, bool pressed) const {
    const bool flat = (flags & kFlat) != 0;
    COLORREF colour = ::GetSysColor((flags & kDisabled) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    if (flat && (flags & kHot) && !(flags & kDisabled)) colour = pressed ? RGB(0xF8, 0xF8, 0xF8) : RGB(0, 0, 0);
    // A raised button's glyph moves one pixel right and down with the pressed frame; a flat one
    // shows the press by colour.
    const int shift = (!flat && pressed) ? 1 : 0;
    const CPoint c(r.CenterPoint().x + shift, r.CenterPoint().y + shift);
    switch (kind) {
        // The offsets put both arrows on the same rows: with the centre at y = 10, up runs from 8
        // to 11 and down from 11 to 8.
        case kUp: Arrow(dc, c.x, c.y - 2, 4, true, colour); break;
        case kDown: Arrow(dc, c.x, c.y + 1, 4, false, colour); break;
        case kEllipsis: {
            CRect text = r;
            text.OffsetRect(shift, shift);
            dc->SetBkMode(TRANSPARENT);
            dc->SetTextColor(colour);
            dc->DrawText("...", &text, DT_SINGLELINE | DT_BOTTOM | DT_CENTER);
            break;
        }
        case kCross: {
            CPen pen(PS_SOLID, 2, colour);
            HGDIOBJ old = dc->SelectObject(&pen);
            // The cross fills the middle third: in a button 15 pixels wide it is inset by 5 on
            // each side.
            const int w = r.Width() / 3, h = r.Height() / 3;
            Line(dc, r.left + w, r.top + h, r.right - w, r.bottom - h);
            Line(dc, r.right - w, r.top + h, r.left + w, r.bottom - h);
            dc->SelectObject(old);
            break;
        }
        default: break;
    }
}

void CGlyphButton::Draw(CDC* dc, DWORD flags) const {
    // Non-zero flags replace the style word entirely, so callers combine them with m_dwStyle, as
    // Track does.
    if (flags == 0) flags = m_dwStyle;
    CRect r = m_rect;
    if ((flags & kInnerBorder) && !(flags & kFlat)) {
        CPen face(PS_SOLID, 1, ::GetSysColor(COLOR_BTNFACE));
        HGDIOBJ old = dc->SelectObject(&face);
        dc->MoveTo(r.right - 1, r.top);
        dc->LineTo(r.left, r.top);
        dc->LineTo(r.left, r.bottom);
        dc->SelectObject(old);
        // Overwrites the first pixel of the line just drawn, so it must come after it.
        dc->SetPixel(r.right - 1, r.top, ::GetSysColor(COLOR_3DDKSHADOW));
        r.left += 1;
        r.top += 1;
    }
    const int kind = static_cast<int>(flags & kKindMask);
    if (kind != kSpin) {
        const bool pressed = (flags & kPressed) != 0;
        DrawFrame(dc, r, flags, pressed);
        DrawGlyph(dc, r, flags, kind, pressed);
        return;
    }
    // A spin pair: the upper half down to the middle, the lower half from it.
    const int middle = r.top + r.Height() / 2;
    const CRect upper(r.left, r.top, r.right, middle);
    // An odd height leaves the middle row to neither half: 21 rows from 0 give 0-9 and 11-20, with
    // row 10 untouched.
    const CRect lower(r.left, middle + (r.Height() % 2), r.right, r.bottom);
    // With a pressed flag set only that half is drawn; without one both are, which also restores a
    // half that was released.
    const bool onlyPressed = (flags & (kPressed | kLowerPressed)) != 0;
    if (!onlyPressed || (flags & kPressed)) {
        DrawFrame(dc, upper, flags, (flags & kPressed) != 0);
        Arrow(dc, upper.CenterPoint().x, upper.CenterPoint().y - 1, 3, true,
              ::GetSysColor((flags & kDisabled) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    }
    if (!onlyPressed || (flags & kLowerPressed)) {
        DrawFrame(dc, lower, flags, (flags & kLowerPressed) != 0);
        Arrow(dc, lower.CenterPoint().x, lower.CenterPoint().y + 1, 3, false,
              ::GetSysColor((flags & kDisabled) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    }
}

void CGlyphButton::Redraw(CWnd* wnd, DWORD flags) const {
    // The style word, not `flags`, picks the context, since it tells whether m_rect counts from
    // the window's corner or the client area's.
    if (m_dwStyle & kNonClient) {
        CWindowDC dc(wnd);
        Draw(&dc, flags);
    } else {
        CClientDC dc(wnd);
        Draw(&dc, flags);
    }
}

// `point` must be in the coordinates of m_rect. Returns 0 at once when the button is disabled or a
// window of this thread already holds the capture.
DWORD CGlyphButton::Track(CWnd* wnd, CPoint point, DWORD repeatCodes) {
    if (::GetCapture() || (m_dwStyle & kDisabled)) return 0;
    wnd->SetCapture();
    DWORD active = kPressed;
    const bool spin = (m_dwStyle & kKindMask) == kSpin;
    // Unlike in drawing, the odd middle row counts as lower here: with 21 rows from 0, y = 9 is
    // upper and y = 10 lower.
    if (spin && point.y >= m_rect.top + m_rect.Height() / 2) active = kLowerPressed;
    CRect part = m_rect;
    if (spin) {
        if (active == kPressed) part.bottom = m_rect.top + m_rect.Height() / 2;
        else part.top = m_rect.top + m_rect.Height() / 2;
    }
    // repeatCodes doubles as the timer's id, which is how the loop recognises its ticks.
    if (spin && repeatCodes) wnd->SetTimer(repeatCodes, 100);
    bool inside = true;
    bool clicked = false;
    Redraw(wnd, m_dwStyle | active);
    MSG msg{};
    // The capture is tested again before each message, so losing it to another window ends the
    // loop without a click.
    while (::GetCapture() == wnd->m_hWnd && ::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_CANCELMODE || msg.message == WM_RBUTTONDOWN) break;
        if (msg.message == WM_KEYDOWN) {
            if (msg.wParam == VK_ESCAPE) break;
            continue;
        }
        if (msg.message == WM_LBUTTONUP) {
            // The last move decides: releasing outside the pressed part is no click.
            clicked = inside;
            break;
        }
        if (msg.message == WM_MOUSEMOVE) {
            CPoint p(msg.lParam);
            // Mouse moves carry client coordinates, while a non-client button's rectangle counts
            // from the window's corner, so the point goes through screen coordinates.
            if (m_dwStyle & kNonClient) {
                CRect w;
                wnd->GetWindowRect(&w);
                wnd->ClientToScreen(&p);
                p.Offset(-w.left, -w.top);
            }
            const bool now = part.PtInRect(p) != FALSE;
            if (now != inside) Redraw(wnd, m_dwStyle | (now ? active : 0));
            inside = now;
            continue;
        }
        if (msg.message == WM_TIMER && msg.wParam == repeatCodes && repeatCodes) {
            // Repeats pause while the pointer is outside and resume when it comes back.
            if (!inside) continue;
            // The low word is the upper half's notification code, the high word the lower half's.
            const WORD code = active == kPressed ? LOWORD(repeatCodes) : HIWORD(repeatCodes);
            if (CWnd* parent = wnd->GetParent()) {
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(wnd->GetDlgCtrlID(), code),
                                    reinterpret_cast<LPARAM>(wnd->m_hWnd));
            }
            continue;
        }
        ::DispatchMessageA(&msg);
    }
    if (::GetCapture() == wnd->m_hWnd) ::ReleaseCapture();
    if (spin && repeatCodes) wnd->KillTimer(repeatCodes);
    Redraw(wnd, m_dwStyle);
    // A click on the lower half of a spin pair gives 5 | 0x2000 = 0x2005.
    return clicked ? ((m_dwStyle & kKindMask) | active) : 0;
}

void CGlyphButton::CheckHover(CWnd* wnd, CPoint point) {
    if (!(m_dwStyle & kFlat)) return;
    const bool over = m_rect.PtInRect(point) != FALSE;
    const bool was = (m_dwStyle & kHot) != 0;
    if (over && !was) {
        wnd->SetTimer(kHoverTimer, 300, &PostMoveWhenElsewhere);
        m_dwStyle |= kHot;
        Redraw(wnd, m_dwStyle);
    } else if (!over && was) {
        wnd->KillTimer(kHoverTimer);
        m_dwStyle &= ~kHot;
        // Invalidates instead of drawing directly, because with kNoIdleFrame the idle button
        // paints no background and could not cover the hot one.
        wnd->InvalidateRect(&m_rect);
    }
}
