#pragma once
// The settings and parameter window ("定值参数管理"): the relay's protection settings on the
// left and its device parameters on the right, edited cell by cell and read from and written to
// the relay through the command slot. It also opens and saves project files and exports both
// tables to a workbook. Created on first use and hidden, never destroyed, when closed, so edits
// made in it survive until the program ends.
//
// A command given while the command slot still holds a frame that the management thread has not
// sent yet replaces that frame whole (the slot is filled under its lock, so nothing goes out
// torn); when the waiting frame was a different request, a status line says it was replaced.
//
// Beside the specified commands the window checks what it writes: every download is read back
// by the management thread and the outcome shown in the area under the lists (and as status
// lines); before a download the values that differ from those last read from the relay can be
// listed; and the lists can be compared with a project file.

#include "companel/config/table_values.h"
#include "companel/polling/companel_reporter.h"
#include "companel/polling/companel_state.h"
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

// Cell texts of the two lists.
QString SettingCellText(const SettingTable& table, std::size_t i, bool optionCell);
QString ParameterCellText(const ParameterTable& table, std::size_t i);
QString ParameterNameText(const ParameterTable& table, std::size_t i);

// The number at the start of `text` ("5.5kV" -> 5.5); 0 when it does not start with one.
double LeadingNumber(const QString& text);

// A typed setting value in raw units: value x divisor, cut toward zero. A product that misses a
// whole number only by the rounding of binary fractions (0.29 x 100 = 28.999999999999996) counts
// as that whole number, so the engineer's decimal entry is stored as typed.
double RawFromTyped(double value, std::uint16_t divisor);

class SettingsManager : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSettingListId = 1011;
    static constexpr int kParameterListId = 1014;
    // More values missing than this and a parameter download asks to upload first.
    static constexpr int kMaxMissingParameters = 20;

    // `reporter` may be null (no status lines, no start sound).
    SettingsManager(CompanelState& state, CompanelReporter* reporter, QWidget* parent = nullptr,
                    int fadeMs = 800);

    widgets::EditableList* SettingList() const { return settings_; }
    widgets::EditableList* ParameterList() const { return parameters_; }
    QPushButton* Button(const QString& caption) const;
    QAction* Action(const QString& text) const;

    // Rebuild a list from its table (after an upload, a project opened, at start).
    void RefreshSettingList();
    void RefreshParameterList();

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

    // The user's answers and the outside world; replaceable in tests.
    std::function<void(const QString&)> Inform;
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
    void Queue(const Frame& frame);
    void Say(const QString& text);
    void Preview(DownloadList list);
    void SaveComparison(const std::vector<ValueDifference>& rows);

    CompanelState& state_;
    CompanelReporter* reporter_;
    const int fadeMs_;
    widgets::EditableList* settings_;
    widgets::EditableList* parameters_;
    QPlainTextEdit* checkArea_;
    std::vector<QPushButton*> buttons_;
    std::vector<QAction*> actions_;
    bool fading_ = false;
};

} // namespace companel
