#pragma once
// The settings and parameter window ("定值参数管理"): the relay's protection settings on the
// left and its device parameters on the right, edited cell by cell, read from and written to
// the relay through the core's commands. It also opens and saves project files and exports both
// tables to a workbook. Created on first use and hidden, never destroyed, when closed, so edits
// made in it survive until the program ends.
//
// A command given while an earlier one has not gone out yet replaces it whole, and a status
// line says so. Writing is checked: before a download the engineer is asked, with the values
// that change; after it the relay's values are read back, the outcome shown in the area under
// the lists (and as status lines), and the lists show what the relay holds, with the values
// that differ from those written marked until the next upload. The values that differ from
// those last read can be listed before a download, and the lists compared with a project file.

#include "companel/config/table_values.h"
#include "companel/polling/relay_commands.h"
#include "companel/ui/difference_window.h"

#include <QDialog>
#include <QString>
#include <functional>

class QAction;
class QPlainTextEdit;
class QPushButton;

namespace widgets {
class EditableList;
}

namespace companel {

class SettingsManager : public QDialog, public DownloadAsker {
    Q_OBJECT
public:
    static constexpr int kSettingListId = 1011;
    static constexpr int kParameterListId = 1014;
    static constexpr int kMaxMissingParameters = RelayCommands::kMaxMissingParameters;
    // Marks a value whose read-back differed from the value written.
    static QString MismatchText(const QString& held, const QString& meant);

    SettingsManager(RelayCommands& commands, QWidget* parent = nullptr, int fadeMs = 800);

    widgets::EditableList* SettingList() const { return settings_; }
    widgets::EditableList* ParameterList() const { return parameters_; }
    QPushButton* Button(const QString& caption) const;
    QAction* Action(const QString& text) const;

    // Rebuild a list from its table (after an upload, a read-back, a project opened, at
    // start).
    void RefreshSettingList();
    void RefreshParameterList();
    // After a read-back: the list of 0 (settings) or 1 (parameters).
    void RefreshList(int list);

    // The four buttons.
    void UploadSettings();
    void UploadParameters();
    void DownloadSettings();
    void DownloadParameters();
    // Menu commands.
    void OpenProject();
    void SaveProject();
    void ExportInfo();
    void OpenHelp();

    // The values of a list that differ from those last read from the relay (name, last value
    // read, new value). Only shows them: the download buttons still send at once.
    void PreviewSettingChanges();
    void PreviewParameterChanges();
    // Asks for a project file and shows where its values differ from the lists' (list, name,
    // file value, current value); the differences can be saved as a workbook in "信息导出".
    void CompareWithProject();
    // Lines of a read-back check, shown with their time in the area under the lists.
    void ShowCheckLines(const QStringList& lines, const QTime& time);
    QPlainTextEdit* CheckArea() const { return checkArea_; }

    static QString HelpPath();

    bool ConfirmDownload(const DownloadQuestion& question) override;

    // The user's answers and the outside world; replaceable in tests.
    std::function<void(const QString&)> Inform;
    // The question before a download; true to send.
    std::function<bool(const DownloadQuestion&)> AskDownload;
    std::function<bool(const QString&)> AskOkCancel;
    // Title, folder, proposed path -> chosen path (empty = cancelled).
    std::function<QString(const QString&, const QString&, const QString&)> AskOpenPath;
    std::function<QString(const QString&, const QString&, const QString&)> AskSavePath;
    // The system's "open" on a document.
    std::function<void(const QString&)> OpenDocument;
    std::function<void()> ShowCopyright;
    // Shows a list of differences (by default in a DifferenceWindow over this one).
    std::function<void(const DifferenceView&)> ShowDifferences;
    // The clock that names the export.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    void BuildMenus(QWidget* bar);
    void SizeColumns();
    void EditDone(int listId, int row, int column, const QString& text);
    void SettingEdited(int row, const QString& text);
    void ParameterEdited(int row, const QString& text);
    void OptionsFor(int column, int row, QStringList* options);
    // Shows a command's box texts; the upload-first question calls `upload` on OK.
    void Follow(const CommandOutcome& outcome, void (SettingsManager::*upload)());
    void Preview(DownloadList list);
    void MarkMismatches(DownloadList list);
    void SaveComparison(const std::vector<ValueDifference>& rows);
    // "已导出文件：…，是否打开文件？" and the file opened on OK.
    void OfferToOpen(const QString& path);

    RelayCommands& commands_;
    CompanelState& state_;
    const int fadeMs_;
    widgets::EditableList* settings_;
    widgets::EditableList* parameters_;
    QPlainTextEdit* checkArea_;
    std::vector<QPushButton*> buttons_;
    std::vector<QAction*> actions_;
    bool fading_ = false;
};

} // namespace companel
