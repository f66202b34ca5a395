#pragma once
// The save-as dialog of lanpanel, in Chinese: Qt brings no Chinese texts of its own file
// dialog, so its labels, buttons and column headings are set here.

#include <QString>

class QWidget;

namespace lanpanel::ui {

// Asks where to save; the chosen path, or empty when the user cancels. An existing file is
// only replaced after a question.
QString AskSavePath(QWidget* parent, const QString& title, const QString& proposedPath,
                    const QString& filter, const QString& defaultSuffix);

} // namespace lanpanel::ui
