/*
 * Asks where to save a companel text file through the shared save dialog, fixing its filter to
 * text files and its default suffix to txt.
 */
#include "companel/ui/text_save_dialog.h"

#include "common/widgets/file_dialog_fit.h"

namespace companel {

QString AskTextSavePath(QWidget* parent, const QString& title, const QString& folder,
                        const QString& name) {
    return widgets::AskSaveFile(
        parent, {title, folder, name, QStringLiteral("文本文件(*.txt)"), QStringLiteral("txt")});
}

} // namespace companel
