/*
 * Sets up Qt's own file dialog for saving or opening, and fits the places column of any non-native
 * file dialog. Ask builds the dialog, marks it fitted, fits it, then either hands it to the test
 * answer held by Answer() or runs it modally. FileDialogFitter, installed once on the application,
 * fits any other file dialog on its first Show and skips dialogs that already carry the mark. That
 * mark is a dynamic property, so each dialog is fitted at most once, whichever path reaches it
 * first.
 */
#include "common/widgets/file_dialog_fit.h"

#include "common/support/appdir.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QSplitter>
#include <QUrl>

namespace widgets {

namespace {

// Name of the dynamic property that marks a dialog as fitted.
const char kFitted[] = "relayFileDialogFitted";

// A function-local static, so it exists on first use. It stays empty until SetFileDialogAnswer
// sets it.
std::function<QString(QFileDialog&)>& Answer() {
    static std::function<QString(QFileDialog&)> answer;
    return answer;
}

QString Ask(QWidget* parent, const FileQuestion& q, bool save) {
    const QString folder = q.folder.isEmpty() ? support::AppDir() : q.folder;
    // Creates the folder and any missing parents, so the dialog can open in it.
    QDir().mkpath(folder);
    QFileDialog dialog(parent, q.title, folder, q.filter);
    // Qt's own dialog, which speaks Chinese; a desktop's dialog speaks the desktop's language.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The Qt option is the inverse of the question's flag: askBeforeReplacing true leaves the
        // overwrite question on.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !q.askBeforeReplacing);
        if (!q.suffix.isEmpty())
            dialog.setDefaultSuffix(q.suffix);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (!q.name.isEmpty())
        dialog.selectFile(q.name);
    // Marked before fitting, so the application filter leaves this dialog alone when it shows.
    dialog.setProperty(kFitted, true);
    FitFileDialog(dialog);
    // With a test answer set, the dialog is fully set up but never shown.
    if (Answer())
        return Answer()(dialog);
    // Cancelled, or accepted with nothing selected: empty.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

class FileDialogFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QFileDialog*>(watched);
            // Sets the mark before fitting, so a later Show of the same dialog is not fitted
            // again.
            if (dialog && !dialog->property(kFitted).toBool()) {
                dialog->setProperty(kFitted, true);
                FitFileDialog(*dialog);
            }
        }
        // Falls through to the base class, so the Show event still reaches the dialog.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QString AskSaveFile(QWidget* parent, const FileQuestion& question) {
    return Ask(parent, question, true);
}

QString AskOpenFile(QWidget* parent, const FileQuestion& question) {
    return Ask(parent, question, false);
}

void SetFileDialogAnswer(std::function<QString(QFileDialog& dialog)> answer) {
    Answer() = std::move(answer);
}

void FitFileDialogs(QApplication& app) {
    // Parented to the application, so the filter lives as long as the application does.
    app.installEventFilter(new FileDialogFitter(&app));
}

void FitFileDialog(QFileDialog& dialog) {
    // A native dialog has no Qt sidebar to change.
    if (dialog.testOption(QFileDialog::DontUseNativeDialog) == false)
        return;
    QList<QUrl> places;
    // Skips empty paths, non-folders and repeats after cleanPath. If the dialog opens in AppDir,
    // that folder is listed only once, in first place.
    auto add = [&places](const QString& folder) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return;
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(folder));
        if (!places.contains(url))
            places << url;
    };
    add(dialog.directory().absolutePath());
    add(support::AppDir());
    add(QDir::homePath());
    add(QDir::rootPath());
    dialog.setSidebarUrls(places);

    // Depends on the child names Qt gives its own dialog. When they are missing, only the places
    // are set.
    auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    if (!sidebar || !sidebar->model())
        return;
    const QFontMetrics metrics = sidebar->fontMetrics();
    int widest = 0;
    for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
        const QString name = sidebar->model()->index(row, 0).data(Qt::DisplayRole).toString();
        widest = std::max(widest, metrics.horizontalAdvance(name));
    }
    // icon, the gaps around it and the text, the frame and room for a scroll bar
    const int icon = sidebar->iconSize().isValid() ? sidebar->iconSize().width() : 16;
    // Example: widest name 100, icon 16, spacing 0 and frame 1 give 100 + 16 + 0 + 2 + 32 = 150.
    const int wanted = widest + icon + 4 * sidebar->spacing() + 2 * sidebar->frameWidth() + 32;
    const int limit = dialog.width() * 2 / 5;
    // The cap is two fifths of the dialog's width, but never below 80. A 300-wide dialog caps 150
    // at 120; a 150-wide dialog caps it at 80.
    const int width = std::min(wanted, std::max(limit, 80));
    sidebar->setMinimumWidth(width);
    // The splitter would share out the room by its own measure; the file list takes the rest.
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
        splitter && splitter->count() == 2) {
        const QList<int> sizes = splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        // With panes of 200 and 400 and a width of 150, the sizes become {150, 450}.
        if (total > width)
            splitter->setSizes({width, total - width});
    }
}

} // namespace widgets
