/*
 * Turns a proposed path into the folder and file name that the shared save dialog asks for.
 */
#include "save_dialog.h"

#include "common/widgets/file_dialog_fit.h"

#include <QFileInfo>

namespace lanpanel::ui {

QString AskSavePath(QWidget* parent, const QString& title, const QString& proposedPath,
                    const QString& filter, const QString& defaultSuffix) {
    const QFileInfo proposed(proposedPath);
    // A bare name is proposed in the program's folder.
    const QString folder = proposedPath.contains(u'/') || proposedPath.contains(u'\\')
                               ? proposed.absolutePath()
                               : QString();
    return widgets::AskSaveFile(parent,
                                {title, folder, proposed.fileName(), filter, defaultSuffix});
}

} // namespace lanpanel::ui
