#include "controls/SplitterLayout.h"

#include <algorithm>

namespace {

struct Span {
    int low;
    int high;
};

// The range along one axis that the bar's near edge may reach: the minimum
// distance past the parent's near edge and every near pane's near edge, and
// before the parent's far edge and every far pane's far edge.
std::optional<Span> DragRange(Span parent, const std::vector<Span>& nearPanes, const std::vector<Span>& farPanes,
                              int minNear, int minFar) {
    int low = parent.low + minNear;
    for (const Span& pane : nearPanes) low = std::max(low, pane.low + minNear);
    int high = parent.high - minFar;
    for (const Span& pane : farPanes) high = std::min(high, pane.high - minFar);
    if (low >= high) return std::nullopt;
    return Span{low, high};
}

std::vector<Span> Horizontal(const std::vector<BoxRect>& panes) {
    std::vector<Span> spans;
    for (const BoxRect& r : panes) spans.push_back({r.left, r.right});
    return spans;
}

std::vector<Span> Vertical(const std::vector<BoxRect>& panes) {
    std::vector<Span> spans;
    for (const BoxRect& r : panes) spans.push_back({r.top, r.bottom});
    return spans;
}

}  // namespace

std::optional<BoxRect> XSplitterDragClip(const BoxRect& bar, const BoxRect& parentClient,
                                         const std::vector<BoxRect>& leftPanes, const std::vector<BoxRect>& rightPanes,
                                         int minLeft, int minRight, int pressX) {
    const auto range = DragRange({parentClient.left, parentClient.right}, Horizontal(leftPanes), Horizontal(rightPanes),
                                 minLeft, minRight);
    if (!range) return std::nullopt;
    return BoxRect{range->low + pressX, bar.top, range->high - (bar.Width() - pressX) + 1, bar.bottom};
}

std::optional<BoxRect> YSplitterDragClip(const BoxRect& bar, const BoxRect& parentClient,
                                         const std::vector<BoxRect>& topPanes, const std::vector<BoxRect>& bottomPanes,
                                         int minTop, int minBottom, int pressY) {
    const auto range = DragRange({parentClient.top, parentClient.bottom}, Vertical(topPanes), Vertical(bottomPanes),
                                 minTop, minBottom);
    if (!range) return std::nullopt;
    return BoxRect{bar.left, range->low + pressY, bar.right, range->high - (bar.Height() - pressY) + 1};
}
