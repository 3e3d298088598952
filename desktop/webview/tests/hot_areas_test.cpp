// Where a press on the page's title bar acts on the window, and where the frameless window's borders
// resize it.
#include "kestrane/webview/TitleBarHotAreas.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace hot_areas_test {

// A window at (100, 50) of 725 x 700: L = 100, T = 50, R = 824, B = 749.
const QRect kFrame(100, 50, 725, 700);

// The cases sit on both sides of each limit, written as offsets from the frame's left (100) or
// right (824), so a shift by one pixel fails.
TEST(HotAreas, TitleBarPlacesByCursor) {
    struct Case {
        int x;
        int y;
        HotArea area;
    };
    // Column 824 - 58 = 766 ends Minimise and also starts Maximise, and the earlier button keeps
    // it. Column 144 still belongs to Options, as dragging begins strictly beyond it. Row 86 is
    // the last of the bar.
    const Case cases[] = {
        {100 + 44, 60, HotArea::Options},   {100 + 45, 60, HotArea::TitleDrag}, {100 + 20, 60, HotArea::Options},
        {100 + 19, 60, HotArea::None},      {824 - 83, 60, HotArea::TitleDrag}, {824 - 82, 60, HotArea::Minimise},
        {824 - 58, 60, HotArea::Minimise},  {824 - 57, 60, HotArea::Maximise},  {824 - 34, 60, HotArea::Maximise},
        {824 - 33, 60, HotArea::Close},     {824 - 10, 60, HotArea::Close},     {824 - 9, 60, HotArea::None},
        {400, 50, HotArea::TitleDrag},      {400, 50 + 36, HotArea::TitleDrag}, {400, 50 + 37, HotArea::None},
        {400, 49, HotArea::None},           {824 - 20, 50 + 37, HotArea::None},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT line, so the trace tells which position failed.
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(hotAreaAt(kFrame, {c.x, c.y}), c.area);
    }
}

// The right and bottom coordinates lie inside the frame, so a border of 8 covers columns 817 to
// 824 and rows 742 to 749.
TEST(HotAreas, BordersResizeOnlyWhereTheSizeCanChange) {
    struct Case {
        int x;
        int y;
        bool width;
        bool height;
        Qt::Edges edges;
    };
    // A corner gives two edges, one for each direction. The same point (101, 748) gives only the
    // bottom edge with a fixed width and only the left edge with a fixed height.
    const Case cases[] = {
        {100, 400, true, true, Qt::LeftEdge},
        {107, 400, true, true, Qt::LeftEdge},
        {108, 400, true, true, {}},
        {824, 400, true, true, Qt::RightEdge},
        {817, 400, true, true, Qt::RightEdge},
        {816, 400, true, true, {}},
        {400, 749, true, true, Qt::BottomEdge},
        {400, 742, true, true, Qt::BottomEdge},
        {400, 741, true, true, {}},
        {400, 50, true, true, Qt::TopEdge},
        {400, 57, true, true, Qt::TopEdge},
        {400, 58, true, true, {}},
        {101, 748, true, true, Qt::LeftEdge | Qt::BottomEdge},
        {823, 748, true, true, Qt::RightEdge | Qt::BottomEdge},
        {101, 51, true, true, Qt::LeftEdge | Qt::TopEdge},
        {823, 51, true, true, Qt::RightEdge | Qt::TopEdge},
        {101, 748, false, true, Qt::BottomEdge},  // fixed width: no side borders, no corners
        {823, 400, false, true, {}},
        {101, 748, true, false, Qt::LeftEdge},
        {400, 400, true, true, {}},
        {99, 400, true, true, {}},  // outside the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ") width " << c.width << " height " << c.height);
        EXPECT_EQ(resizeEdgesAt(kFrame, {c.x, c.y}, c.width, c.height), c.edges);
    }
}

}  // namespace hot_areas_test
}  // namespace kestrane
