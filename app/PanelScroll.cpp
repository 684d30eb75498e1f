#include "app/PanelScroll.h"

#include <algorithm>

namespace {

constexpr int kLeastStep = 5;

}  // namespace

int PanelScroll::Range() const { return std::max(contentHeight - pageHeight, 0); }

int PanelScroll::LineStep() const { return std::max(Range() / 20, kLeastStep); }

int PanelScroll::PageStep() const { return std::max(Range() / 10, kLeastStep); }

int PanelScroll::Target(int code, int position, int thumb) const {
    const int range = Range();
    auto up = [&](int step) { return position <= 0 ? position : std::max(position - step, 0); };
    auto down = [&](int step) { return position >= range ? position : std::min(position + step, range); };
    switch (static_cast<PanelScrollCode>(code)) {
        case PanelScrollCode::LineUp: return up(LineStep());
        case PanelScrollCode::PageUp: return up(PageStep());
        case PanelScrollCode::LineDown: return down(LineStep());
        case PanelScrollCode::PageDown: return down(PageStep());
        case PanelScrollCode::ThumbPosition:
        case PanelScrollCode::ThumbTrack: return std::clamp(thumb, 0, range);
        default: return position;
    }
}

int PanelScroll::DragTarget(int position, int lastY, int y) const {
    return std::clamp(position + (lastY - y), 0, Range());
}
