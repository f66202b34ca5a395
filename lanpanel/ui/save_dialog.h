#pragma once
// The save-as dialog of lanpanel: Qt's own file dialog, in Chinese through Qt's translations.

#include <QString>

class QWidget;

namespace lanpanel::ui {

// Asks where to save; the chosen path, or empty when the user cancels. An existing file is
// only replaced after a question.
QString AskSavePath(QWidget* parent, const QString& title, const QString& proposedPath,
                    const QString& filter, const QString& defaultSuffix);

} // namespace lanpanel::ui
