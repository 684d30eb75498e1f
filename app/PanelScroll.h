// The side panel's scrolling: where a scroll-bar request or a mouse drag takes
// the content. No window code: tested natively.
#pragma once

// The scroll-bar requests the panel answers (the values of SB_LINEUP ...).
enum class PanelScrollCode { LineUp = 0, LineDown = 1, PageUp = 2, PageDown = 3, ThumbPosition = 4, ThumbTrack = 5 };

struct PanelScroll {
    int contentHeight = 0;  // the panel's full height
    int pageHeight = 0;     // its client height

    // How far the content can move: content height - page height (0 when the
    // content fits).
    int Range() const;
    // range / 20 and range / 10, each at least 5 pixels.
    int LineStep() const;
    int PageStep() const;
    // The position a scroll-bar request leads to from `position`; `code` is
    // the request's raw value, `thumb` its thumb position. Requests the panel
    // does not answer leave the position.
    int Target(int code, int position, int thumb) const;
    // The position after the mouse moved from lastY to y while dragging: the
    // content follows the mouse, held to 0 .. range.
    int DragTarget(int position, int lastY, int y) const;
};
