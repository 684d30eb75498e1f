// What the settings dialogs share: the light face with a grey line and a
// darker band for the buttons at the bottom, their font, and the keys that
// never reach a control.
#pragma once

#include "afx/Afx.h"

inline constexpr COLORREF kDialogFace = RGB(248, 248, 248);
inline constexpr COLORREF kDialogLine = RGB(179, 179, 179);
inline constexpr COLORREF kDialogButtonBand = RGB(220, 220, 220);

// The face down to `lineFromBottom` pixels above the bottom edge, a 1-pixel
// line, and the button band below it.
void PaintDialogBands(CDC* dc, const CRect& client, int lineFromBottom);

// "Arial", 15 pixels high, light.
BOOL CreateDialogFont(CFont& font);

// Page Up, Page Down, Up and Down pressed: the settings dialogs drop only
// these (the wizards and the range dialog where the focus has no use for
// them), and leave Enter to press the default button and Esc to cancel.
bool IsDroppedMoveKey(const MSG* msg);

// The caption banner over the top 49 pixels of `client`: a gradient from
// `from` to `to`, the bold title in dark text from x 48, icon `icon` at
// (6, 8), then a grey and a white line across at y 50 and 51.
void PaintDialogBanner(CDC& dc, const CRect& client, const char* title, COLORREF from, COLORREF to, UINT icon);
// The same with the icon's left edge and the title's x given (both from the
// client's left).
void PaintDialogBanner(CDC& dc, const CRect& client, const char* title, COLORREF from, COLORREF to, UINT icon,
                       int iconLeft, int textLeft);

// A one-pixel line of `colour` just outside `control`, a child of `owner`.
void FrameChildControl(CDC& dc, CWnd& owner, CWnd& control, COLORREF colour);

// Gives a static drawn with a transparent background the text `value` when it
// shows another one, and repaints the part of `owner` behind it (the face
// shows through the text, so the old letters would stay otherwise).
void SetTransparentText(CWnd& owner, CWnd& text, const char* value);
