#pragma once
// Qt's file dialog as both programs open it: its places list names the program's folder, the
// folder the dialog opens in, the home folder and the root, each in full. Left alone, Qt shows
// the places it remembered from earlier runs (greyed when they are gone) in a column too narrow
// for a Chinese folder name ("遥…").

class QApplication;
class QFileDialog;

namespace widgets {

// Fits every non-native file dialog the application shows from now on (FitFileDialog on its
// first show).
void FitFileDialogs(QApplication& app);

// Sets the places of `dialog` and widens its places column to the longest name, up to 40 % of
// the dialog's width. Does nothing to a native dialog.
void FitFileDialog(QFileDialog& dialog);

} // namespace widgets
