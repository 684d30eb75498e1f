// Where the cursor may move while a splitter bar is dragged, in screen
// coordinates: the bar keeps the minimum distances to the parent's edges and to
// the far edges of the panes on both sides.
#pragma once

#include "controls/BoxRect.h"

#include <optional>
#include <vector>

// Vertical bar moved sideways; pressX is the press point in bar coordinates.
// Empty when the panes leave no room to drag.
std::optional<BoxRect> XSplitterDragClip(const BoxRect& bar, const BoxRect& parentClient,
                                         const std::vector<BoxRect>& leftPanes, const std::vector<BoxRect>& rightPanes,
                                         int minLeft, int minRight, int pressX);

// Horizontal bar moved up and down; pressY is the press point in bar coordinates.
std::optional<BoxRect> YSplitterDragClip(const BoxRect& bar, const BoxRect& parentClient,
                                         const std::vector<BoxRect>& topPanes, const std::vector<BoxRect>& bottomPanes,
                                         int minTop, int minBottom, int pressY);
