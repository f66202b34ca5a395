#include "save_dialog.h"

#include <QFileDialog>

namespace lanpanel::ui {

QString AskSavePath(QWidget* parent, const QString& title, const QString& proposedPath,
                    const QString& filter, const QString& defaultSuffix) {
    QFileDialog dialog(parent, title, proposedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // Qt's own dialog, which speaks Chinese; a desktop's dialog speaks the desktop's language.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.selectFile(proposedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace lanpanel::ui
