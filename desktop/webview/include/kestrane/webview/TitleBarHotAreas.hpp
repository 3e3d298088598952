#pragma once

#include <QPoint>
#include <QRect>

namespace kestrane {

// The places of the page's title bar (36 px high) where the window acts natively, by the window's frame
// geometry and the cursor's global position.
enum class HotArea { None, TitleDrag, Options, Minimise, Maximise, Close };

HotArea hotAreaAt(const QRect& frame, const QPoint& cursor);

// The borders (8 px inside the frame) that resize the frameless window, only in the directions its size
// can change; corners take both edges.
Qt::Edges resizeEdgesAt(const QRect& frame, const QPoint& cursor, bool widthResizable, bool heightResizable);

}  // namespace kestrane
