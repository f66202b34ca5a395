/*
 * Keeps a relay's setting and parameter tables on disk as a raw byte image. The image is the
 * setting table's bytes followed immediately by the parameter table's, as laid out in memory.
 * ProjectImage builds it and ReadProjectImage checks and unpacks it. LoadProjectFile and
 * SaveProjectFile add the file handling and compose Chinese error texts that name the path and the
 * reason.
 */
#include "companel/config/project_file.h"

#include "common/support/appdir.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>
#include <memory>

namespace companel {

namespace {

// The error pointer may be null, in which case the text is dropped.
void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

QString ProjectFolder() {
    return support::AppPath(QStringLiteral("项目存档"));
}

QString ProposedProjectPath() {
    return ProjectFolder() + QStringLiteral("/xxxxxx.prj");
}

QByteArray ProjectImage(const SettingTable& settings, const ParameterTable& parameters) {
    // The image is zero-filled first, then both tables are copied whole, padding bytes included.
    // The parameter image starts where the setting image ends.
    QByteArray image(static_cast<qsizetype>(kProjectFileSize), '\0');
    std::memcpy(image.data(), &settings, kSettingImageSize);
    std::memcpy(image.data() + kProjectParameterOffset, &parameters, kParameterImageSize);
    return image;
}

bool ReadProjectImage(const QByteArray& image, SettingTable& settings, ParameterTable& parameters,
                      QString* error) {
    // A short image is refused; bytes beyond kProjectFileSize are never looked at.
    if (static_cast<std::size_t>(image.size()) < kProjectFileSize) {
        SetError(error, QStringLiteral("项目文件只有%1字节，不足%2字节，不是完整的项目文件")
                            .arg(image.size())
                            .arg(kProjectFileSize));
        return false;
    }
    // Built apart first: the tables change only once the whole image has passed.
    auto s = std::make_unique<SettingTable>();
    auto p = std::make_unique<ParameterTable>();
    std::memcpy(s.get(), image.constData(), kSettingImageSize);
    std::memcpy(p.get(), image.constData() + kProjectParameterOffset, kParameterImageSize);
    // The counts are checked because later code loops up to Number and indexes the arrays with it.
    if (s->Number > kTablePoints || p->Number > kTablePoints) {
        SetError(error, QStringLiteral("项目文件中的定值个数%1或参数个数%2超过%3，文件已损坏")
                            .arg(s->Number)
                            .arg(p->Number)
                            .arg(kTablePoints));
        return false;
    }
    // Every one of the 128 option counts is checked, not just those below Number, since code such
    // as EnterSetting reads ValueNmuber for any index.
    for (std::size_t i = 0; i < kTablePoints; ++i) {
        if (s->ValueNmuber[i] > kMaxChoices) {
            SetError(error, QStringLiteral("项目文件中第%1个定值的选项个数%2超过%3，文件已损坏")
                                .arg(i + 1)
                                .arg(s->ValueNmuber[i])
                                .arg(kMaxChoices));
            return false;
        }
    }
    settings = *s;
    parameters = *p;
    return true;
}

bool LoadProjectFile(const QString& path, SettingTable& settings, ParameterTable& parameters,
                     QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("无法打开项目文件：%1（%2）").arg(path, file.errorString()));
        return false;
    }
    // Reads at most kProjectFileSize bytes; a short file gets through here and is refused by
    // ReadProjectImage.
    const QByteArray image = file.read(static_cast<qint64>(kProjectFileSize));
    if (file.error() != QFileDevice::NoError) {
        SetError(error, QStringLiteral("无法读取项目文件：%1（%2）").arg(path, file.errorString()));
        return false;
    }
    QString why;
    if (!ReadProjectImage(image, settings, parameters, &why)) {
        SetError(error, QStringLiteral("无法打开项目文件：%1（%2）").arg(path, why));
        return false;
    }
    return true;
}

bool SaveProjectFile(const QString& path, const SettingTable& settings,
                     const ParameterTable& parameters, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is created before the save file is opened, so a first save into a missing "项目存档"
    // works.
    if (!support::EnsureFolder(folder)) {
        SetError(error,
                 QStringLiteral("无法保存项目文件：%1（无法建立文件夹 %2）").arg(path, folder));
        return false;
    }
    QSaveFile file(path);
    const QByteArray image = ProjectImage(settings, parameters);
    // QSaveFile writes to a temporary file and replaces `path` only on commit. A failed open,
    // short write or failed commit therefore leaves any existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit()) {
        SetError(error, QStringLiteral("无法保存项目文件：%1（%2）").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace companel
