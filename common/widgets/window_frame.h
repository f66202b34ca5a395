#pragma once
// The frame a window manager puts around a top-level window. Until the window has been framed
// (just after it is first shown) Qt cannot tell it; a title bar and thin borders of the usual
// size are assumed then, so a window placed at the top of the screen keeps its title bar on it.

#include <QMargins>

class QWidget;

namespace widgets {

inline const QMargins kUsualFrame(6, 32, 6, 6);

// The frame around `window` as the window manager drew it, or kUsualFrame before it has.
QMargins FrameOf(const QWidget& window);

} // namespace widgets
