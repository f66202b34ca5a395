#pragma once
// 配置类: the relay's protection settings of one zone. The page sends nothing itself: it writes
// the zone to read and the values to download into the template and the engine's flags, and the
// engine does the talking at its next settings poll steps.

#include "lan_page.h"

#include <QString>
#include <functional>

class QLineEdit;

namespace widgets {
class FlatButton;
}

namespace lanpanel {
class ProtocolEngine;
}

namespace lanpanel::ui {

class EditList;
class Prompter;

// The decimal number at the front of `text`, read as the C library's atof reads it (leading
// blanks, sign, digits, decimal point, exponent; 0 when there is none), from at most the first
// 19 characters. The decimal point is always '.', whatever the locale.
double LeadingNumber(const QString& text);

class SettingsPage : public LanPage {
    Q_OBJECT
public:
    using SaveDialogFn = std::function<QString(QWidget* parent, const QString& proposedPath)>;

    SettingsPage(SharedState& shared, ProtocolEngine& engine, Prompter& prompter, QWidget* parent);

    void Reload() override;
    // New values of 定值 and the running zone, unless a 新定值 cell is being edited.
    void Update() override;

    // 上装定值
    void SelectZone();
    // 下载定值
    void Download();
    // 另存为xls文档
    void SaveAsXls();
    // The proposed workbook name for the given local time.
    QString ProposedFileName(const QDateTime& local) const;
    static QString ExportFolder();

    void SetSaveDialog(SaveDialogFn fn) { saveDialog_ = std::move(fn); }
    int ViewZone() const { return viewZone_; }
    EditList* List() const { return list_; }
    QLineEdit* RunningZoneBox() const { return runningBox_; }
    QLineEdit* ViewZoneBox() const { return viewBox_; }
    widgets::FlatButton* SelectButton() const { return selectButton_; }
    widgets::FlatButton* SaveButton() const { return saveButton_; }
    widgets::FlatButton* DownloadButton() const { return downloadButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Checks the 当前查看区号 text; on success takes it as the view zone. On failure the text
    // is shown and the last accepted zone stays.
    bool ValidateViewZone();
    void ViewZoneEdited();

    ProtocolEngine& engine_;
    Prompter& prompter_;
    QWidget* strip_;
    QLineEdit* runningBox_;
    QLineEdit* viewBox_;
    widgets::FlatButton* selectButton_;
    widgets::FlatButton* saveButton_;
    widgets::FlatButton* downloadButton_;
    EditList* list_;
    int viewZone_ = 32;
    SaveDialogFn saveDialog_;
};

} // namespace lanpanel::ui
