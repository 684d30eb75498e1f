// What a window does around work that one click or key sets off and that
// changes many items of a control: every change of a visible item repaints
// it at once (under Wine each such repaint costs milliseconds), so the
// control's drawing is held until the work is done and then repainted once;
// and input the user made while the work ran is dropped rather than applied
// afterwards to a window that has changed meanwhile.
#pragma once

#include <functional>

#include "afx/Afx.h"

// Holds a control's drawing for the life of the object, then shows the
// result. The control's own WM_SETREDRAW stops its painting; the default
// handling of the message also makes the window count as hidden, so that
// each item change neither invalidates nor redraws a scroll bar on its way
// (the tree view does both even with its drawing held). Not nested: an inner
// pause would let the drawing go early.
class RedrawPause {
public:
    // `repaint` invalidates what changed once the drawing is back; without
    // it the whole control is repainted, frame and scroll bars included.
    explicit RedrawPause(CWnd& wnd, std::function<void()> repaint = {});
    ~RedrawPause();
    RedrawPause(const RedrawPause&) = delete;
    RedrawPause& operator=(const RedrawPause&) = delete;

private:
    void Resume(HWND hwnd);

    CWnd& wnd_;
    std::function<void()> repaint_;
    bool shown_ = false;
    // What was waiting to be painted when the pause began: the default
    // handling validates it.
    HRGN pending_ = nullptr;
};

// Drops the mouse-button presses and key presses waiting in this thread's
// queue: they were made while the window was still busy with an earlier
// click. Releases stay, so a control that waits for its button to come up
// still sees it.
void DropPendingPresses();
