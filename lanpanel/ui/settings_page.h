#pragma once
// 配置类: the relay's protection settings of one zone. The page sends nothing itself: it writes
// the zone to read and the values to download into the template and the engine's flags, and the
// engine does the talking at its next settings poll steps.

#include "lan_page.h"
#include "lanpanel/engine/settings_check.h"
#include "relay_identity.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace widgets {
class FlatButton;
}

namespace lanpanel {
class ProtocolEngine;
}

namespace lanpanel::ui {

class EditList;
class Prompter;
class SettingsDiffWindow;

// The decimal number at the front of `text`, read as the C library's atof reads it (leading
// blanks, sign, digits, decimal point, exponent; 0 when there is none), from at most the first
// 19 characters. The decimal point is always '.', whatever the locale.
double LeadingNumber(const QString& text);

class SettingsPage : public LanPage {
    Q_OBJECT
public:
    using SaveDialogFn = std::function<QString(QWidget* parent, const QString& proposedPath)>;
    using AskZoneFn = std::function<std::optional<int>(QWidget* parent, int proposed)>;
    using OpenDialogFn = std::function<QString(QWidget* parent, const QString& folder)>;

    SettingsPage(SharedState& shared, ProtocolEngine& engine, Prompter& prompter, QWidget* parent);

    void Reload() override;
    // New values of 定值 and the running zone, unless a 新定值 cell is being edited.
    void Update() override;

    // 上装定值
    void SelectZone();
    // 下载定值: asks once, naming the relay, the zone and the changes; nothing is written on
    // 取消.
    void Download();
    // 另存为xls文档
    void SaveAsXls();
    // The proposed workbook name for the given local time.
    QString ProposedFileName(const QDateTime& local) const;
    static QString ExportFolder();

    // 下载前核对: the settings whose 新定值 differs from the value last read from the relay
    // (名称, 当前值, 新定值), in a small window; a change beyond ten times is pointed out.
    // Sends nothing.
    void ShowPendingChanges();
    std::vector<SettingDifference> PendingChanges() const;
    // 定值比较: the zone shown against another zone of the relay, read at the next settings
    // cycle; the window opens when its values arrive.
    void CompareWithZone(int zone);
    // 定值比较: the zone shown against a workbook that 另存为xls文档 wrote.
    void CompareWithWorkbook(const QString& path);
    // The read-back and comparison lines shown under the list, oldest first.
    QStringList CheckLines() const;
    // The comparison or pre-download window last opened (none once it is closed).
    SettingsDiffWindow* DiffWindow() const;

    void SetSaveDialog(SaveDialogFn fn) { saveDialog_ = std::move(fn); }
    void SetAskZone(AskZoneFn fn) { askZone_ = std::move(fn); }
    void SetOpenDialog(OpenDialogFn fn) { openDialog_ = std::move(fn); }
    // Who the relay is, for the question before a download; without it the engine's model
    // and the station address are named.
    void SetIdentitySource(IdentityFn fn) { identity_ = std::move(fn); }
    int ViewZone() const { return viewZone_; }
    EditList* List() const { return list_; }
    QLineEdit* RunningZoneBox() const { return runningBox_; }
    QLineEdit* ViewZoneBox() const { return viewBox_; }
    widgets::FlatButton* SelectButton() const { return selectButton_; }
    widgets::FlatButton* SaveButton() const { return saveButton_; }
    widgets::FlatButton* DownloadButton() const { return downloadButton_; }
    QPushButton* PreviewButton() const { return previewButton_; }
    QPushButton* CompareButton() const { return compareButton_; }
    QPlainTextEdit* CheckBox() const { return checkBox_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Checks the 当前查看区号 text; on success takes it as the view zone. On failure the text
    // is shown and the last accepted zone stays.
    bool ValidateViewZone();
    void ViewZoneEdited();
    void AddCheckLine(const QString& text);
    RelayIdentity Relay() const;
    QString DownloadQuestion(const std::vector<SettingDifference>& changes) const;
    void ZoneArrived(int zone, const ZoneValues& values, const QString& failure);
    // The settings of the zone shown, as the relay last reported them.
    std::vector<SettingSide> ShownSettings() const;
    int ShownZone() const;
    void OpenDiff(const QString& title, const QString& first, const QString& second,
                  const std::vector<SettingDifference>& rows, const QString& summary,
                  const QString& none);
    void LayOut();

    ProtocolEngine& engine_;
    Prompter& prompter_;
    QWidget* strip_;
    QLineEdit* runningBox_;
    QLineEdit* viewBox_;
    widgets::FlatButton* selectButton_;
    widgets::FlatButton* saveButton_;
    widgets::FlatButton* downloadButton_;
    EditList* list_;
    QPushButton* previewButton_;
    QPushButton* compareButton_;
    QPlainTextEdit* checkBox_;
    int viewZone_ = 32;
    int compareZone_ = -1; // a zone asked for a comparison and not read yet
    SaveDialogFn saveDialog_;
    AskZoneFn askZone_;
    OpenDialogFn openDialog_;
    IdentityFn identity_;
    QPointer<SettingsDiffWindow> diffWindow_;
};

} // namespace lanpanel::ui
