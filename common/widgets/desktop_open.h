#pragma once
// Hands a file or a folder to the desktop's "open" action: the help document and the folder the
// programs write their files to. Both programs open them the same way and say so in Chinese when
// nothing could open them.
//
// The path goes to the opener as a plain argument, never as a file URL: a URL carries the Chinese
// folder names percent-encoded, which openers running under a non-UTF-8 locale turn into names
// that do not exist. A plain argument reaches the opener as the very bytes of the name on disk.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QPushButton;
class QWidget;

namespace widgets {

enum class LaunchResult {
    Opened,     // the opener ran and did not report a failure
    NotStarted, // there is no such program
    Failed,     // the opener ran and reported that it could not open the path
};

// Runs `program` with `arguments` and reports once, later or at once, how it went. A program that
// keeps running counts as having opened the path.
using Launcher = std::function<void(const QString& program, const QStringList& arguments,
                                    std::function<void(LaunchResult)> done)>;

// Starts the program as a child process of the application.
Launcher SystemLauncher();

// Receives a sentence for the engineer when the path could not be opened.
using TellFn = std::function<void(const QString& message)>;

// Opens `path` (a file or a folder) with the first opener the system has. `what` names the thing
// in the message ("帮助文件", "数据文件夹"). A path that does not exist is not handed on.
void OpenWithDesktop(const QString& path, const QString& what, const Launcher& launch,
                     const TellFn& tell);

// The help document beside the program: AppDir + "帮助文件/help.pdf".
QString HelpDocumentPath();

// Opens the help document; a message box on `parent` says why when it cannot.
void OpenHelpDocument(QWidget* parent, const Launcher& launch = SystemLauncher());
// Opens the program folder, where every file of the program goes (for an installed copy a
// folder under the user's hidden data folder); a message box on `parent` names the folder when
// it cannot be shown.
void OpenDataFolder(QWidget* parent, const Launcher& launch = SystemLauncher());

// The buttons 帮助 and 打开数据文件夹, wired to the two functions above; the folder's tooltip
// names it. `narrow` puts the folder's caption on two lines, for a column of page buttons.
std::vector<QPushButton*> HelpButtons(QWidget* parent, bool narrow);

} // namespace widgets
