#pragma once
// The save dialog of companel's text files (monitor logs, event lists).

#include <QString>

class QWidget;

namespace companel {

// Asks where to save a text file, proposing `name` in `folder`; empty when cancelled.
QString AskTextSavePath(QWidget* parent, const QString& title, const QString& folder,
                        const QString& name);

} // namespace companel
