// What a window does around work that one click or key sets off and that
// changes many items of a control: each change of a visible item repaints it
// at once (under Wine an invalidation, and for the tree view a scroll-bar
// update too, milliseconds apiece), so the control's drawing is held until
// the work is done and then repainted once; and input the user made while
// the work ran is dropped rather than applied afterwards to a window that
// has changed meanwhile.
#pragma once

#include <functional>

#include "afx/Afx.h"

// Holds a control's drawing for the life of the object, then repaints it
// once: what `repaint` invalidates, or the whole window, frame and scroll
// bars included, when there is no `repaint` or it answers false. The
// control's own WM_SETREDRAW stops its painting; the default handling of the
// message also makes the window count as hidden, so that no item change
// invalidates or redraws a scroll bar on its way (the tree view does both
// even with its drawing held, and the list view draws its scroll bars at
// once when its drawing comes back).
// Not nested: an inner pause would let the drawing go early.
class RedrawPause {
public:
    explicit RedrawPause(CWnd& wnd, std::function<bool()> repaint = {});
    ~RedrawPause();
    RedrawPause(const RedrawPause&) = delete;
    RedrawPause& operator=(const RedrawPause&) = delete;

private:
    void Resume(HWND hwnd);

    CWnd& wnd_;
    std::function<bool()> repaint_;
    bool hidden_ = false;
    // What was waiting to be painted when the window was hidden: the
    // default handling validates it.
    HRGN pending_ = nullptr;
};

// Drops the mouse-button presses and key presses waiting in this thread's
// queue: they were made while the window was still busy with an earlier
// click. Releases stay, so a control that waits for its button to come up
// still sees it. Called before the work's result shows (the size text, the
// boxes), so that a press made once it shows is never dropped.
void DropPendingPresses();
