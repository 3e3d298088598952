/*
 * Maps a cursor position to the title bar area or the resize borders under it, given the window
 * frame in the same coordinates. Both functions are plain arithmetic on their arguments, and the
 * caller decides which answer wins where the areas overlap.
 */
#include "kestrane/webview/TitleBarHotAreas.hpp"

namespace kestrane {

namespace {

constexpr int kTitleBarHeight = 36;
constexpr int kOptionsLeft = 20;
constexpr int kOptionsRight = 44;
constexpr int kButtonsFromRight = 82;  // the three window buttons begin this far left of the right edge
constexpr int kButtonWidth = 24;
constexpr int kBorder = 8;

}  // namespace

HotArea hotAreaAt(const QRect& frame, const QPoint& cursor) {
    const int left = frame.left();
    const int right = frame.right();
    const int x = cursor.x();
    // Both ends count: a frame with its top at 50 has its bar on rows 50 to 86.
    if (cursor.y() < frame.top() || cursor.y() > frame.top() + kTitleBarHeight)
        return HotArea::None;
    if (x > left + kOptionsRight && x < right - kButtonsFromRight)
        return HotArea::TitleDrag;
    if (x >= left + kOptionsLeft && x <= left + kOptionsRight)
        return HotArea::Options;
    constexpr HotArea buttons[] = {HotArea::Minimise, HotArea::Maximise, HotArea::Close};
    // Neighbouring buttons share a column and the first match wins: with right = 824, Minimise
    // takes 742 to 766 and Maximise 767 to 790.
    for (int index = 0; index < 3; ++index) {
        const int start = right - kButtonsFromRight + kButtonWidth * index;
        if (x >= start && x <= start + kButtonWidth)
            return buttons[index];
    }
    return HotArea::None;
}

Qt::Edges resizeEdgesAt(const QRect& frame, const QPoint& cursor, bool widthResizable, bool heightResizable) {
    Qt::Edges edges;
    if (widthResizable) {
        if (cursor.x() >= frame.left() && cursor.x() < frame.left() + kBorder)
            edges |= Qt::LeftEdge;
        else if (cursor.x() <= frame.right() && cursor.x() > frame.right() - kBorder)
            edges |= Qt::RightEdge;
    }
    if (heightResizable) {
        if (cursor.y() <= frame.bottom() && cursor.y() > frame.bottom() - kBorder)
            edges |= Qt::BottomEdge;
        else if (cursor.y() >= frame.top() && cursor.y() < frame.top() + kBorder)
            edges |= Qt::TopEdge;
    }
    return edges;
}

}  // namespace kestrane
