#include "afx/AfxPlacement.h"

#include <algorithm>

#include "afx/AfxShowNow.h"

namespace {

// The one message box being opened on this thread and what it centres on.
thread_local HHOOK t_boxHook = nullptr;
thread_local HWND t_boxAround = nullptr;

bool IsDialogBox(HWND window) {
    char name[16] = {};
    ::GetClassNameA(window, name, sizeof name);
    return lstrcmpA(name, "#32770") == 0;
}

// The box is laid out by the time it is first activated: moved then, it
// shows at its place from its first paint.
LRESULT CALLBACK CentreBoxHook(int code, WPARAM wp, LPARAM lp) {
    const HHOOK hook = t_boxHook;
    if (code == HCBT_ACTIVATE && hook && IsDialogBox(reinterpret_cast<HWND>(wp))) {
        t_boxHook = nullptr;
        AfxCentreWindowOn(reinterpret_cast<HWND>(wp), t_boxAround);
        ::UnhookWindowsHookEx(hook);
    }
    return ::CallNextHookEx(hook, code, wp, lp);
}

}  // namespace

RECT AfxWorkArea() {
    RECT area{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

void AfxCentreWindowOn(HWND window, HWND around) {
    if (::GetWindowLongA(window, GWL_STYLE) & WS_CHILD) return;
    RECT self{};
    ::GetWindowRect(window, &self);
    const RECT area = AfxWorkArea();
    RECT centre = area;
    if (around && ::IsWindowVisible(around) && !::IsIconic(around)) ::GetWindowRect(around, &centre);
    const int width = self.right - self.left;
    const int height = self.bottom - self.top;
    int x = centre.left + (centre.right - centre.left - width) / 2;
    int y = centre.top + (centre.bottom - centre.top - height) / 2;
    x = std::max<int>(area.left, std::min<int>(x, area.right - width));
    y = std::max<int>(area.top, std::min<int>(y, area.bottom - height));
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int AfxMessageBoxOn(HWND owner, HWND around, const char* text, const char* caption, UINT type) {
    // A box opened while another is being opened on this thread (from its
    // owner's messages) keeps the system's place.
    const bool placed = !t_boxHook;
    if (placed) {
        t_boxAround = around;
        t_boxHook = ::SetWindowsHookExA(WH_CBT, &CentreBoxHook, nullptr, ::GetCurrentThreadId());
    }
    // A box waits for the user: the wait cursor of the work before it goes.
    AfxRestoreCursor();
    const int answer = ::MessageBoxA(owner, text, caption, type);
    if (placed && t_boxHook) {
        ::UnhookWindowsHookEx(t_boxHook);
        t_boxHook = nullptr;
    }
    return answer;
}
