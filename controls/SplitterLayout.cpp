#include "controls/SplitterLayout.h"

#include <algorithm>

std::optional<BoxRect> XSplitterDragClip(const BoxRect& bar, const BoxRect& parentClient,
                                         const std::vector<BoxRect>& leftPanes,
                                         const std::vector<BoxRect>& rightPanes, int minLeft, int minRight,
                                         int pressX)
{
    int low = parentClient.left + minLeft;
    for (const BoxRect& pane : leftPanes) low = std::max(low, pane.left + minLeft);
    int high = parentClient.right - minRight;
    for (const BoxRect& pane : rightPanes) high = std::min(high, pane.right - minRight);
    if (low >= high) return std::nullopt;
    return BoxRect{low + pressX, bar.top, high - (bar.Width() - pressX) + 1, bar.bottom};
}

std::optional<BoxRect> YSplitterDragClip(const BoxRect& bar, const BoxRect& parentClient,
                                         const std::vector<BoxRect>& topPanes,
                                         const std::vector<BoxRect>& bottomPanes, int minTop, int minBottom,
                                         int pressY)
{
    int low = parentClient.top + minTop;
    for (const BoxRect& pane : topPanes) low = std::max(low, pane.top + minTop);
    int high = parentClient.bottom - minBottom;
    for (const BoxRect& pane : bottomPanes) high = std::min(high, pane.bottom - minBottom);
    if (low >= high) return std::nullopt;
    return BoxRect{bar.left, low + pressY, bar.right, high - (bar.Height() - pressY) + 1};
}
