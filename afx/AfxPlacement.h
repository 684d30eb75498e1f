// Where a window that belongs to another one stands: centred on that window
// (its owner, usually) and kept inside the work area, as the framework places
// its dialogs; and message boxes placed the same way.
#pragma once

#include <windows.h>

// The desktop less the taskbar and the other bars docked at its edges.
RECT AfxWorkArea();

// Centres `window` on `around` while that shows (visible, not minimised),
// else on the work area, and keeps it inside the work area. A child window
// is left where it is.
void AfxCentreWindowOn(HWND window, HWND around);

// MessageBoxA(owner, text, caption, type), the box centred on `around`
// (centred on the work area when null) instead of where the system puts it.
int AfxMessageBoxOn(HWND owner, HWND around, const char* text, const char* caption, UINT type);
