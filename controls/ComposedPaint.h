// Children whose pictures reach the screen only together. A window that
// composes its children answers WM_COMPOSE_CHILD: a child of it never draws
// itself on the screen, it asks the parent, which draws every such child in
// memory as it stands and copies them all onto the screen in one piece. The
// screen takes a window's picture whenever its thread has drawn for a while
// or waits, between any two strokes: children that each drew their own new
// state would be seen, now and then, one new beside another old.
#pragma once

#include <vector>

#include "afx/Afx.h"

// wParam: kComposeQuery (does the parent compose? it answers 1) or
// kComposeNow (the child is validated; compose). lParam: the child.
inline constexpr UINT WM_COMPOSE_CHILD = 3010;
inline constexpr WPARAM kComposeQuery = 0;
inline constexpr WPARAM kComposeNow = 1;

// For a child's WM_PAINT: where the parent composes, validates the child
// (its frame drawn, nothing erased) and asks for the composed picture unless
// only its frame needed painting; true then, and the child draws nothing. False where the parent does not compose:
// the child paints itself.
bool PaintThroughParent(CWnd& child);

// Draws the client areas of `children` (the visible ones) into memory as they
// stand and copies them onto `parent`'s window in one piece, over those areas
// only. Their client areas are validated first: a child asked to paint before
// the compose is not composed again for it.
void ComposeChildren(HWND parent, const std::vector<HWND>& children);
