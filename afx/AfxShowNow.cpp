#include "afx/AfxShowNow.h"

namespace {

// The system's wait cursor, a shared one that lives as long as the process.
// Loaded once: the modal loops ask for it after every message, and each load
// asks the window station and the registry (under Wine, round trips to its
// server).
HCURSOR WaitCursor() {
    static const HCURSOR wait = ::LoadCursorA(nullptr, IDC_WAIT);
    return wait;
}

}  // namespace

void AfxShowPainted(HWND window, bool activate) {
    // A layered window is kept off the screen until it is given its
    // opacity: it is shown and painted whole first, then let onto the
    // screen at full opacity.
    const LONG_PTR exStyle = ::GetWindowLongPtrA(window, GWL_EXSTYLE);
    ::SetWindowLongPtrA(window, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    const UINT activation = activate ? 0 : SWP_NOACTIVATE;
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | activation);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ::SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
    // Wine gives the window a new surface with its opacity and asks for the
    // whole window again: painted now, before anything reaches the screen.
    // Left to the message loop, the first copy could carry a surface whose
    // controls were not painted yet (a blank list beside painted bars).
    ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Once on the screen the window is given all it holds in one copy, not
    // piece by piece as the screen asks for it.
    if (HDC dc = ::GetDCEx(window, nullptr, DCX_WINDOW | DCX_CACHE)) {
        RECT r{};
        ::GetWindowRect(window, &r);
        ::BitBlt(dc, 0, 0, r.right - r.left, r.bottom - r.top, dc, 0, 0, SRCCOPY);
        ::ReleaseDC(window, dc);
    }
    AfxShowPaintedNow();
}

void AfxShowPaintedNow() {
    // A look into the queue that finds nothing lets the system put what was
    // painted on the screen, as when the loop waits; nothing is taken.
    MSG msg{};
    ::PeekMessageA(&msg, reinterpret_cast<HWND>(-1), WM_APP + 0x3FFE, WM_APP + 0x3FFE, PM_NOREMOVE | PM_NOYIELD);
}

void AfxShowWaitCursor() {
    ::SetCursor(WaitCursor());
    AfxShowPaintedNow();
}

void AfxRestoreCursor() {
    if (::GetCursor() != WaitCursor()) return;
    // The arrow unless the window asks for another: one that leaves the
    // cursor to its class may have none. The window is asked even while one
    // holds the mouse captured (a click's button still down): the cursor is
    // then the one the pointer gets once the button is up.
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
    POINT at{};
    if (!::GetCursorPos(&at)) return;
    const HWND under = ::WindowFromPoint(at);
    if (!under || ::GetWindowThreadProcessId(under, nullptr) != ::GetCurrentThreadId()) return;
    // What the system asks a window as the pointer moves over it; a window
    // that a modal dialog switched off is asked as one the pointer cannot
    // use.
    LRESULT hit = ::SendMessageA(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
    if (!::IsWindowEnabled(under)) hit = HTERROR;
    ::SendMessageA(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
}
