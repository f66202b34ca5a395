/*
 * Opens a file or folder with the desktop. On Windows this goes through QDesktopServices with a
 * local-file URL; elsewhere it tries openers in turn (xdg-open, then `gio open`) through a
 * Launcher whose callback decides whether to move on to the next one. SystemLauncher runs each
 * opener as a QProcess owned by the application and reports once, from whichever of errorOccurred
 * or finished arrives first. Failures are worded in Chinese and handed to a TellFn. For the
 * buttons, that TellFn shows a message box on a window held by a QPointer.
 */
#include "common/widgets/desktop_open.h"

#include "common/support/appdir.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <memory>

namespace widgets {

namespace {
// One opener: a program plus the arguments that go before the path; gio's "open" gives the command
// line `gio open <path>`.
struct Opener {
    const char* program;
    QStringList leading; // arguments before the path
};

// xdg-open follows the desktop's choice; gio (present wherever GLib's tools are) is the fallback
// on a system without xdg-utils.
const std::vector<Opener>& Openers() {
    static const std::vector<Opener> openers{{"xdg-open", {}}, {"gio", {QStringLiteral("open")}}};
    return openers;
}

// Only NotStarted moves on, by recursing with i + 1; with two openers, the call with i == 2
// reports that neither exists. Failed stops the chain, since an opener ran and could not handle
// the path.
void TryOpener(std::size_t i, const QString& path, const QString& what, const Launcher& launch,
               const TellFn& tell) {
    const auto& openers = Openers();
    if (i >= openers.size()) {
        tell(QStringLiteral("无法打开%1：系统中没有打开文件的程序（xdg-open 或 gio）。\n%1位于：%2")
                 .arg(what, QDir::toNativeSeparators(path)));
        return;
    }
    const Opener& o = openers[i];
    launch(QString::fromLatin1(o.program), o.leading + QStringList{path},
           [i, path, what, launch, tell](LaunchResult result) {
               switch (result) {
               case LaunchResult::Opened:
                   return;
               case LaunchResult::NotStarted:
                   TryOpener(i + 1, path, what, launch, tell);
                   return;
               case LaunchResult::Failed:
                   tell(QStringLiteral("无法打开%1：系统没有可以打开它的程序。\n%1位于：%2")
                            .arg(what, QDir::toNativeSeparators(path)));
                   return;
               }
           });
}

// The opener answers later; the window that asked may be gone by then.
TellFn TellOn(QWidget* parent) {
    return [window = QPointer<QWidget>(parent)](const QString& message) {
        QMessageBox::information(window, QStringLiteral("提示"), message);
    };
}
} // namespace

Launcher SystemLauncher() {
    return [](const QString& program, const QStringList& arguments,
              std::function<void(LaunchResult)> done) {
        // Parented to the application, not the asking window, so the process survives that window
        // closing; it is deleted later once it has answered.
        auto* process = new QProcess(QCoreApplication::instance());
        // Whichever of the two signals comes first answers; the other is not reported again.
        auto answered = std::make_shared<bool>(false);
        auto answer = [process, answered, done](LaunchResult r) {
            if (*answered)
                return;
            *answered = true;
            process->deleteLater();
            if (done)
                done(r);
        };
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [answer](QProcess::ProcessError e) {
                             // FailedToStart means the program is absent, so the next opener is
                             // tried; a crash or other error counts as Failed.
                             answer(e == QProcess::FailedToStart ? LaunchResult::NotStarted
                                                                 : LaunchResult::Failed);
                         });
        QObject::connect(
            process, &QProcess::finished, process, [answer](int code, QProcess::ExitStatus status) {
                // Only a normal exit with code 0 is Opened; any other exit code, say 2, gives
                // Failed.
                answer(status == QProcess::NormalExit && code == 0 ? LaunchResult::Opened
                                                                   : LaunchResult::Failed);
            });
        // The opener's output goes straight to this program's own stdout and stderr instead of
        // collecting unread in the process.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program, arguments);
    };
}

void OpenWithDesktop(const QString& path, const QString& what, const Launcher& launch,
                     const TellFn& tell) {
    // An empty or missing path is reported at once and no opener is started.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        tell(QStringLiteral("找不到%1：%2").arg(what, QDir::toNativeSeparators(path)));
        return;
    }
#ifdef Q_OS_WIN
    Q_UNUSED(launch);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        tell(QStringLiteral("无法打开%1：%2").arg(what, QDir::toNativeSeparators(path)));
#else
    TryOpener(0, QFileInfo(path).absoluteFilePath(), what, launch, tell);
#endif
}

QString HelpDocumentPath() {
    return support::AppPath(QStringLiteral("帮助文件/help.pdf"));
}

void OpenHelpDocument(QWidget* parent, const Launcher& launch) {
    OpenWithDesktop(HelpDocumentPath(), QStringLiteral("帮助文件"), launch, TellOn(parent));
}

void OpenDataFolder(QWidget* parent, const Launcher& launch) {
    OpenWithDesktop(support::AppDir(), QStringLiteral("数据文件夹"), launch, TellOn(parent));
}

std::vector<QPushButton*> HelpButtons(QWidget* parent, bool narrow) {
    auto* help = new QPushButton(QStringLiteral("帮助"), parent);
    help->setToolTip(QStringLiteral("打开帮助文件：") +
                     QDir::toNativeSeparators(HelpDocumentPath()));
    help->setAccessibleName(QStringLiteral("帮助"));
    const QString folderCaption = QStringLiteral("打开数据文件夹");
    auto* folder =
        new QPushButton(narrow ? QStringLiteral("打开数据\n文件夹") : folderCaption, parent);
    folder->setToolTip(QStringLiteral("程序的配置、存档和导出文件都在：") +
                       QDir::toNativeSeparators(support::AppDir()));
    folder->setAccessibleName(folderCaption);
    folder->setAccessibleDescription(folder->toolTip());
    // No auto-default, so Enter in a dialog does not press them; TabFocus, so a click on them does
    // not take the focus.
    for (QPushButton* b : {help, folder}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
    }
    // The window is looked up at click time, so the message box sits on whatever window holds the
    // button then; the default SystemLauncher is used.
    QObject::connect(help, &QPushButton::clicked, help,
                     [help] { OpenHelpDocument(help->window()); });
    QObject::connect(folder, &QPushButton::clicked, folder,
                     [folder] { OpenDataFolder(folder->window()); });
    return {help, folder};
}

} // namespace widgets
