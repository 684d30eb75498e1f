/*
 * Looks up the flat scroll bar functions in comctl32.dll on each call and forwards to them, giving
 * FALSE when the library or the function is absent.
 */
#include "controls/FlatScrollBars.h"

namespace {
FARPROC CommonControlsProc(const char* name) {
    HMODULE module = ::GetModuleHandleA("comctl32.dll");
    // A library loaded here is not freed, so the returned address stays valid.
    if (!module) module = ::LoadLibraryA("comctl32.dll");
    return module ? ::GetProcAddress(module, name) : nullptr;
}
}  // namespace

BOOL InitFlatScrollBars(HWND wnd) {
    using Fn = BOOL(WINAPI*)(HWND);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(CommonControlsProc("InitializeFlatSB")));
    return fn ? fn(wnd) : FALSE;
}

BOOL EnableFlatScrollBars(HWND wnd, int bar, UINT arrows) {
    using Fn = BOOL(WINAPI*)(HWND, int, UINT);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(CommonControlsProc("FlatSB_EnableScrollBar")));
    return fn ? fn(wnd, bar, arrows) : FALSE;
}
