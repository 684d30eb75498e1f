// The hook part of the owner-drawn menus: subclasses the system's menu windows
// of a window with the look so that they get a flat border.
#include "controls/Draw.h"
#include "controls/MenuXP.h"
#include "controls/MenuXPState.h"

HHOOK g_hMenuHook = nullptr;
int g_nMenuHookRefs = 0;

namespace {

constexpr UINT kMenuHookMessage = 0x1E2;

void PaintMenuBorder(HWND wnd, HDC dc) {
    CRect r;
    ::GetWindowRect(wnd, &r);
    r.OffsetRect(-r.left, -r.top);
    CDC target;
    target.Attach(dc);
    CScopedBrush hollow(dc, CLR_NONE);
    {
        CScopedPen outer(dc, ::GetSysColor(COLOR_3DDKSHADOW));
        target.Rectangle(&r);
    }
    CScopedPen inner(dc, AdjustColorHls(::GetSysColor(COLOR_BTNFACE), 75, 0));
    for (int i = 1; i <= 2; ++i) target.Rectangle(r.left + i, r.top + i, r.right - i, r.bottom - i);
    target.Detach();
}

LRESULT CALLBACK MenuWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    const auto old = reinterpret_cast<WNDPROC>(::GetPropA(wnd, kMenuOldProcProperty));
    if (!old) return ::DefWindowProcA(wnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrA(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        ::RemovePropA(wnd, kMenuOldProcProperty);
        return ::CallWindowProcA(old, wnd, msg, wp, lp);
    }
    if (msg == WM_NCPAINT) {
        HDC dc = ::GetWindowDC(wnd);
        PaintMenuBorder(wnd, dc);
        ::ReleaseDC(wnd, dc);
        return 0;
    }
    const LRESULT result = ::CallWindowProcA(old, wnd, msg, wp, lp);
    if (msg == WM_PRINT) PaintMenuBorder(wnd, reinterpret_cast<HDC>(wp));
    return result;
}

void SubclassMenuWindow(HWND wnd) {
    char cls[10] = {};
    ::GetClassNameA(wnd, cls, sizeof cls);
    if (lstrcmpA(cls, "#32768") != 0 || ::GetPropA(wnd, kMenuOldProcProperty)) return;
    const LONG_PTR old = ::GetWindowLongPtrA(wnd, GWLP_WNDPROC);
    ::SetPropA(wnd, kMenuOldProcProperty, reinterpret_cast<HANDLE>(old));
    if (!::SetWindowLongPtrA(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MenuWindowProc))) {
        ::RemovePropA(wnd, kMenuOldProcProperty);
    }
}

LRESULT CALLBACK MenuHookProc(int code, WPARAM wp, LPARAM lp) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && (cwp->message == WM_CREATE || cwp->message == kMenuHookMessage) &&
        ::GetPropA(::GetForegroundWindow(), kMenuXPProperty)) {
        SubclassMenuWindow(cwp->hwnd);
    }
    return ::CallNextHookEx(g_hMenuHook, code, wp, lp);
}

}  // namespace

void CMenuXP::InstallHook() {
    ++g_nMenuHookRefs;
    if (!g_hMenuHook)
        g_hMenuHook =
            ::SetWindowsHookExA(WH_CALLWNDPROC, &MenuHookProc, AfxGetInstanceHandle(), ::GetCurrentThreadId());
}

void CMenuXP::UninstallHook() {
    if (g_nMenuHookRefs == 0) return;
    if (--g_nMenuHookRefs > 0) return;
    if (g_hMenuHook) ::UnhookWindowsHookEx(g_hMenuHook);
    g_hMenuHook = nullptr;
}
