/*
 * Decides and remembers the folder that every program path is built from. InitAppDir picks it once
 * through ChooseAppDir. That is the program folder, unless the per-user marker file is there; then
 * it is a folder under the user data root, which SeedFolder fills. SetAppDir normalises the
 * result, stores it in the static behind Stored and makes it the current folder, and AppDir and
 * AppPath read it back.
 */
#include "appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace support {
namespace {
QString& Stored() {
    static QString dir;
    return dir;
}

// Sizes are compared before anything is read. A file that cannot be opened also counts as
// different, so the caller replaces it.
bool SameContent(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    return fa.readAll() == fb.readAll();
}

// Copies the shipped files the user's folder lacks. A help document differing from the shipped
// one is replaced: nobody edits it, and an update brings a new one.
void SeedFolder(const QString& programDir, const QString& programName, const QString& userDir) {
    const QDir from(programDir);
    QDirIterator it(programDir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString rel = from.relativeFilePath(source);
        if (rel == programName || rel == QLatin1String(kPerUserMarker))
            continue;
        const QString target = userDir + QLatin1Char('/') + rel;
        if (QFileInfo::exists(target)) {
            // An existing file outside the help folder is kept as the user left it. A help file is
            // kept only while it matches the shipped one byte for byte.
            if (!rel.startsWith(QStringLiteral("帮助文件/")) || SameContent(source, target))
                continue;
            QFile::remove(target);
        }
        QDir().mkpath(QFileInfo(target).absolutePath());
        // The copy gets owner write permission, since QFile::copy keeps the source's permissions
        // and a system install may ship read-only files.
        if (QFile::copy(source, target))
            QFile(target).setPermissions(QFile(target).permissions() | QFileDevice::WriteOwner);
    }
}
} // namespace

QString ChooseAppDir(const QString& programDir, const QString& programName,
                     const QString& userDataRoot) {
    if (!QFileInfo::exists(programDir + QLatin1Char('/') + QLatin1String(kPerUserMarker)) ||
        userDataRoot.isEmpty())
        return programDir;
    const QString userDir = QDir::cleanPath(userDataRoot + QLatin1Char('/') + programName);
    if (!QDir().mkpath(userDir))
        return programDir;
    // Seeding runs on every start, so files an update adds to the program folder reach an existing
    // user folder.
    SeedFolder(programDir, programName, userDir);
    return userDir;
}

void InitAppDir() {
    if (!Stored().isEmpty())
        return;
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/relaytools");
    SetAppDir(ChooseAppDir(QCoreApplication::applicationDirPath(),
                           QFileInfo(QCoreApplication::applicationFilePath()).fileName(), root));
}

void SetAppDir(const QString& dir) {
    // Strips any trailing separator left after cleanPath, stopping at one character so that "/"
    // stays the root.
    QString clean = QDir::cleanPath(dir);
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    Stored() = clean;
    QDir::setCurrent(clean);
}

QString AppDir() {
    return Stored();
}

QString AppPath(const QString& relative) {
    QString rel = relative;
    // Backslashes become '/' and leading separators are dropped, so both spellings in the header's
    // example give the same path, joined to the stored folder by exactly one '/'.
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return Stored() + QLatin1Char('/') + rel;
}

bool EnsureFolder(const QString& folder) {
    return QDir().mkpath(folder);
}

} // namespace support
