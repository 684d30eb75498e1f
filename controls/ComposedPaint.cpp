#include "controls/ComposedPaint.h"

namespace {

// A child's client area in its parent's client coordinates.
RECT ClientInParent(HWND child, HWND parent) {
    RECT r{};
    ::GetClientRect(child, &r);
    ::MapWindowPoints(child, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

bool PaintThroughParent(CWnd& child) {
    const HWND parent = ::GetParent(child.m_hWnd);
    if (!parent || !::SendMessageA(parent, WM_COMPOSE_CHILD, kComposeQuery, reinterpret_cast<LPARAM>(child.m_hWnd)))
        return false;
    PAINTSTRUCT ps{};
    ::BeginPaint(child.m_hWnd, &ps);
    ::EndPaint(child.m_hWnd, &ps);
    // A paint left only for the frame: the client is in the last picture.
    if (!::IsRectEmpty(&ps.rcPaint))
        ::SendMessageA(parent, WM_COMPOSE_CHILD, kComposeNow, reinterpret_cast<LPARAM>(child.m_hWnd));
    return true;
}

void ComposeChildren(HWND parent, const std::vector<HWND>& children) {
    RECT bounds{};
    HRGN areas = ::CreateRectRgn(0, 0, 0, 0);
    for (HWND child : children) {
        if (!::IsWindowVisible(child)) continue;
        // The picture holds the child as it stands: a paint it still waits
        // for would only compose the same picture again. What the child asks
        // for while it is drawn below stays asked for.
        ::ValidateRect(child, nullptr);
        const RECT r = ClientInParent(child, parent);
        ::UnionRect(&bounds, &bounds, &r);
        HRGN area = ::CreateRectRgnIndirect(&r);
        ::CombineRgn(areas, areas, area, RGN_OR);
        ::DeleteObject(area);
    }
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    // Not clipped by the children (the parent's own paints are): the copy
    // lands on them.
    HDC screen = width > 0 && height > 0 ? ::GetDCEx(parent, nullptr, DCX_CACHE) : nullptr;
    if (screen) {
        HDC memory = ::CreateCompatibleDC(screen);
        HBITMAP picture = ::CreateCompatibleBitmap(screen, width, height);
        const HGDIOBJ old = ::SelectObject(memory, picture);
        for (HWND child : children) {
            if (!::IsWindowVisible(child)) continue;
            const RECT r = ClientInParent(child, parent);
            const int saved = ::SaveDC(memory);
            ::SetViewportOrgEx(memory, r.left - bounds.left, r.top - bounds.top, nullptr);
            ::IntersectClipRect(memory, 0, 0, r.right - r.left, r.bottom - r.top);
            ::SendMessageA(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
            ::RestoreDC(memory, saved);
        }
        ::SelectClipRgn(screen, areas);
        ::BitBlt(screen, bounds.left, bounds.top, width, height, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteObject(picture);
        ::DeleteDC(memory);
        ::ReleaseDC(parent, screen);
    }
    ::DeleteObject(areas);
}
