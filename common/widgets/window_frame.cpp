/*
 * Takes the frame as the margins between frameGeometry and geometry, and falls back to kUsualFrame
 * while all four are still zero.
 */
#include "window_frame.h"

#include <QWidget>

namespace widgets {

QMargins FrameOf(const QWidget& window) {
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    return frame.isNull() ? kUsualFrame : frame;
}

} // namespace widgets
