#pragma once
// Qt's file dialog as both programs open it: its places list names the program's folder, the
// folder the dialog opens in, the home folder and the root, each in full. Left alone, Qt shows
// the places it remembered from earlier runs (greyed when they are gone) in a column too narrow
// for a Chinese folder name ("遥…").

#include <QString>

#include <functional>

class QApplication;
class QFileDialog;
class QWidget;

namespace widgets {

// Fits every non-native file dialog the application shows from now on (FitFileDialog on its
// first show).
void FitFileDialogs(QApplication& app);

// Sets the places of `dialog` and widens its places column to the longest name, up to 40 % of
// the dialog's width. Does nothing to a native dialog.
void FitFileDialog(QFileDialog& dialog);

// What a file dialog asks for.
struct FileQuestion {
    QString title;
    // The folder it opens in; empty: the program's folder. Created when missing.
    QString folder;
    // The file name proposed (save) or selected (open); may be empty.
    QString name;
    QString filter; // e.g. "文本文件(*.txt)"
    QString suffix; // added to a name typed without one (save)
    // Save: whether the dialog asks before an existing file is replaced. A caller that asks in
    // its own words (or keeps a backup of the old file) turns it off.
    bool askBeforeReplacing = true;
};

// Where to save: Qt's own dialog (which speaks Chinese with the program), fitted, opening in
// the question's folder with its name proposed; an existing file is only replaced after a
// question. The chosen path, or empty when cancelled.
QString AskSaveFile(QWidget* parent, const FileQuestion& question);
// Which existing file to open, likewise; empty when cancelled.
QString AskOpenFile(QWidget* parent, const FileQuestion& question);

// Tests answer in place of the user: called with the dialog set up, before it would be shown;
// returns the path chosen or empty. Null (the default): the dialog is shown.
void SetFileDialogAnswer(std::function<QString(QFileDialog& dialog)> answer);

} // namespace widgets
