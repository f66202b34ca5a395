#include "common/widgets/open_text_file.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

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
    // The path as a plain argument, not a file URL: see desktop_open.h.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path}) ||
           QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("open"), path});
#endif
}

} // namespace widgets
