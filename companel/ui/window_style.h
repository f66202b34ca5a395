#pragma once
// Looks shared by every window of companel: the dialog colours, the fonts and the icons.

#include <QColor>
#include <QFont>
#include <QIcon>

class QWidget;
class QApplication;

namespace companel {

inline QColor DialogBackground() {
    return QColor(210, 222, 252);
}
inline QColor DialogText() {
    return QColor(100, 100, 0);
}

// Background and text colours of every window of the program.
void ApplyProgramColours(QApplication& app);
// "宋体" in `points`, or an installed CJK face where it is missing.
QFont SongFont(int points);
// Makes the program's pictures and icons reachable (they live in a static library).
void InitCompanelResources();

QIcon ProgramIcon();
QIcon MonitorIconA();
QIcon MonitorIconB();

// Sets a widget's text and background colours.
void Colourise(QWidget* widget, const QColor& text, const QColor& background);

// Contrast ratio of two colours by their relative luminance (sRGB), from 1 (the same) to 21
// (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
// Below this ratio text is not drawn in its configured colour as it is.
constexpr double kLeastContrast = 4.5;
// `text` where it reads on `background`; otherwise the same hue made darker or lighter (towards
// whichever of black and white stands out more on the background) just until it reads. A point
// table's colours say which group a name or value belongs to; a name drawn in a pale colour on
// the window's blue, or a value in the colour of its own cell, could not be read.
QColor ReadableTextColour(const QColor& text, const QColor& background);

} // namespace companel
