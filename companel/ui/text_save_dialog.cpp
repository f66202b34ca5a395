#include "companel/ui/text_save_dialog.h"

#include <QFileDialog>

namespace companel {

QString AskTextSavePath(QWidget* parent, const QString& title, const QString& folder,
                        const QString& name) {
    QFileDialog dialog(parent, title, folder + QLatin1Char('/') + name,
                       QStringLiteral("文本文件(*.txt)"));
    // Qt's own dialog, which speaks Chinese; a desktop's dialog speaks the desktop's language.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace companel
