/*
 * Sizes, colours and widget makers shared by the main window's layout and cell updates. ValueCell
 * and ClockField make fixed-size, sunken, centred labels; Framed makes the sunken panels the
 * columns sit in; ToQColor turns a table Colour into a QColor.
 */
#pragma once
// Sizes, colours and small widget makers the main window's layout and its cell updates share.

#include "companel/config/point_tables.h"
#include "companel/ui/window_style.h"

#include <QColor>
#include <QFrame>
#include <QLabel>

namespace companel::window_parts {

inline constexpr int kTelemetryRowHeight = 24;
inline constexpr int kSignalRowHeight = 18;
inline constexpr int kSignalNameWidth = 150;

inline const QColor kClockBackground(224, 224, 224);
inline const QColor kStateClosed(255, 0, 0);
inline const QColor kStateOpen(0, 255, 0);
inline const QColor kStateUnknown(244, 244, 244);

// Only R, G and B are copied; the colour is always fully opaque.
inline QColor ToQColor(const Colour& c) {
    return QColor(c.R, c.G, c.B);
}

inline QFrame* Framed(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// A fixed size, so a long reading never widens its column or shifts the grid.
inline QLabel* ValueCell(QWidget* parent, int width, int height) {
    auto* cell = new QLabel(parent);
    cell->setFixedSize(width, height);
    cell->setFrameShape(QFrame::Panel);
    cell->setFrameShadow(QFrame::Sunken);
    cell->setAlignment(Qt::AlignCenter);
    return cell;
}

inline QLabel* ClockField(QWidget* parent, const QColor& text) {
    auto* field = new QLabel(parent);
    field->setFixedSize(150, 22);
    field->setFrameShape(QFrame::Panel);
    field->setFrameShadow(QFrame::Sunken);
    field->setAlignment(Qt::AlignCenter);
    // The text colour is passed through ReadableTextColour against the grey clock background
    // before it is applied.
    Colourise(field, ReadableTextColour(text, kClockBackground), kClockBackground);
    return field;
}

} // namespace companel::window_parts
