#include <gtest/gtest.h>

#include "app/PanelScroll.h"

TEST(PanelScroll, StepsAreATwentiethAndATenthOfTheRangeAtLeastFivePixels) {
    const struct {
        int content, page, range, line, pageStep;
    } cases[] = {
        {1000, 300, 700, 35, 70},
        {400, 300, 100, 5, 10},
        {300, 300, 0, 5, 5},
        {200, 300, 0, 5, 5},  // content shorter than the page: nothing to scroll
    };
    for (const auto& c : cases) {
        const PanelScroll s{c.content, c.page};
        EXPECT_EQ(s.Range(), c.range);
        EXPECT_EQ(s.LineStep(), c.line);
        EXPECT_EQ(s.PageStep(), c.pageStep);
    }
}

TEST(PanelScroll, RequestsStayWithinZeroAndTheRange) {
    const PanelScroll s{1000, 300};  // range 700, line 35, page 70
    const struct {
        int code, position, thumb, target;
    } cases[] = {
        {0, 0, 0, 0},                        // line up at the top
        {0, 20, 0, 0},                       // line up stops at 0
        {0, 100, 0, 65},  {1, 690, 0, 700},  // line down stops at the range
        {1, 700, 0, 700}, {2, 100, 0, 30},  {3, 0, 0, 70}, {3, 650, 0, 700}, {4, 0, 300, 300},  // thumb position
        {5, 0, 900, 700},  // thumb track past the range
        {6, 400, 0, 400},  // top: not answered
        {7, 400, 0, 400},  // bottom: not answered
        {8, 400, 0, 400},  // end of scroll
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.Target(c.code, c.position, c.thumb), c.target) << c.code << " from " << c.position;
}

TEST(PanelScroll, DraggingMovesTheContentWithTheMouse) {
    const PanelScroll s{1000, 300};
    EXPECT_EQ(s.DragTarget(100, 50, 40), 110);  // mouse up 10: content follows
    EXPECT_EQ(s.DragTarget(100, 40, 50), 90);
    EXPECT_EQ(s.DragTarget(5, 40, 60), 0);
    EXPECT_EQ(s.DragTarget(695, 60, 40), 700);
}
