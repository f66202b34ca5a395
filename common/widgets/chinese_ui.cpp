#include "common/widgets/chinese_ui.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace widgets {

bool LoadChineseTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void UseChineseLocale() {
#ifndef Q_OS_WIN
    // On Unix Qt reads the system locale from the environment once, the first time any locale is
    // made, so the environment is set before that and given back afterwards.
    const QByteArray before = qgetenv("LC_ALL");
    const bool had = qEnvironmentVariableIsSet("LC_ALL");
    qputenv("LC_ALL", "zh_CN.UTF-8");
    (void)QLocale::system().name();
    if (had)
        qputenv("LC_ALL", before);
    else
        qunsetenv("LC_ALL");
#endif
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

} // namespace widgets
