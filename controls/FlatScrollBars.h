// The common controls' flat scroll bars, looked up at run time: not every
// import library of the common controls carries them.
#pragma once

#include <windows.h>

BOOL InitFlatScrollBars(HWND wnd);
BOOL EnableFlatScrollBars(HWND wnd, int bar, UINT arrows);
