// What a window thread shows while it works. The screen takes what a thread
// paints when its message loop next waits; a thread busy with work shows
// nothing new meanwhile: not a window it has just shown, not what a window it
// has just closed covered, not the cursor it has just set. These put it on
// the screen at once.
#pragma once

#include <windows.h>

// Shows `window` (activated or not) whole: it and its controls are painted
// before the screen shows any of it. Shown the usual way, a window with
// controls stands for a moment as a black box, or as a frame without its
// controls, while it paints.
void AfxShowPainted(HWND window, bool activate);

// Puts what this thread has painted on the screen now.
void AfxShowPaintedNow();

// The wait cursor, shown now (also over a window that has just appeared
// under it); it stays until the thread next serves the mouse.
void AfxShowWaitCursor();

// Once the work is over: where the wait cursor shows, the pointer gets the
// cursor the window under it asks for, as a move of the pointer would give
// it (the window is sent WM_SETCURSOR), without waiting for that move. Any
// other cursor is left as it is.
void AfxRestoreCursor();
