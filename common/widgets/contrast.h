#pragma once
// How well a text colour reads on its background, and the nearest colour of the same hue that
// reads well enough: the colours an INI file or a theme chose are kept where they read and only
// made lighter or darker where they do not.

#include <QColor>

namespace widgets {

// Contrast ratio of two colours by their relative luminance (sRGB), from 1 (the same) to 21
// (black on white).
double ContrastRatio(QColor a, QColor b);

// `text` where it reaches `minRatio` against `background`; otherwise the same hue and
// saturation made darker or lighter (towards the side that reads, darker first on a light
// background) just far enough to reach it. Where neither side reaches it, black or white,
// whichever reads better.
QColor ReadableOn(QColor text, QColor background, double minRatio);

} // namespace widgets
