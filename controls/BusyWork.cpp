#include "controls/BusyWork.h"

#include <utility>

RedrawPause::RedrawPause(CWnd& wnd, std::function<bool()> repaint) : wnd_(wnd), repaint_(std::move(repaint)) {
    const HWND hwnd = wnd_.GetSafeHwnd();
    if (!hwnd) return;
    wnd_.SetRedraw(FALSE);
    // A window that is not shown stays as it is: the default handling would
    // show it again at the end.
    hidden_ = (::GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
    if (!hidden_) return;
    pending_ = ::CreateRectRgn(0, 0, 0, 0);
    if (pending_ && ::GetUpdateRgn(hwnd, pending_, FALSE) <= NULLREGION) {
        ::DeleteObject(pending_);
        pending_ = nullptr;
    }
    ::DefWindowProcA(hwnd, WM_SETREDRAW, FALSE, 0);
}

RedrawPause::~RedrawPause() {
    if (const HWND hwnd = wnd_.GetSafeHwnd()) Resume(hwnd);
    if (pending_) ::DeleteObject(pending_);
}

void RedrawPause::Resume(HWND hwnd) {
    // The control lays its items out again while it still counts as hidden;
    // then one repaint shows the result.
    wnd_.SetRedraw(TRUE);
    if (!hidden_) return;
    ::DefWindowProcA(hwnd, WM_SETREDRAW, TRUE, 0);
    if (pending_) ::InvalidateRgn(hwnd, pending_, TRUE);
    if (repaint_ && repaint_()) return;
    ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

void DropPendingPresses() {
    static constexpr UINT kPresses[] = {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK,
                                        WM_MBUTTONDOWN, WM_MBUTTONDBLCLK, WM_KEYDOWN};
    // Only the queues of input and posted messages are looked at: a message
    // sent meanwhile (another program asking what the window shows) waits,
    // so nothing learns the work is done before the presses are gone.
    constexpr UINT kQueues = PM_QS_INPUT | PM_QS_POSTMESSAGE;
    MSG msg{};
    for (const UINT press : kPresses) {
        while (::PeekMessageA(&msg, nullptr, press, press, PM_REMOVE | PM_NOYIELD | kQueues)) {
        }
    }
}
