// What the settings dialogs share: the light face with a grey line and a
// darker band for the buttons at the bottom, their font, and the keys that
// never reach a control (so Esc and Enter never end a dialog).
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

// Esc, Enter, Page Up, Page Down, Up and Down pressed.
bool IsDroppedDialogKey(const MSG* msg);
// Esc or Enter pressed: all the viewers drop, so that the arrows and pages
// still scroll them.
bool IsDroppedViewerKey(const MSG* msg);
