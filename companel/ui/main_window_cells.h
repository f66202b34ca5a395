#pragma once
// The value cells of the main window as assistive technology sees them: a cell is named after
// its point, its name label is its label (labelled-by), and its text is the reading it shows,
// announced as it changes. Without this a screen reader says the point's name for the label
// and again for the cell, and never the reading.

#include <QString>

class QLabel;

namespace companel {

// Makes `cell` a value cell named `pointName` and labelled by `name` (which may be null). Safe to
// call again when the names change.
void MakeValueCell(QLabel* cell, QLabel* name, const QString& pointName);
// Shows `text` in the cell and tells assistive technology the reading changed.
void SetCellText(QLabel* cell, const QString& text);

} // namespace companel
