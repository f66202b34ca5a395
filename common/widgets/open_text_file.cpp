#include "common/widgets/open_text_file.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace widgets {

bool OpenTextFile(const QString& path) {
#ifdef Q_OS_WIN
    QStringList args;
    if (!path.isEmpty())
        args << QDir::toNativeSeparators(path);
    return QProcess::startDetached(QStringLiteral("notepad.exe"), args);
#else
    if (path.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}

} // namespace widgets
