#pragma once
// The measurement page (遥测值): the relay's analogue channels with their live values, and the
// staged accuracy check against a test set. Clicking the button of the stage under test saves
// and judges that stage and moves on; clicking another stage's button makes it the stage under
// test. What the engineer has chosen in the three lists counts before a stage is judged.
// The results leave the page as an exported sheet (保存为xls文档) or a printed report (打印).

#include "check_report.h"
#include "lan_page.h"
#include "measurement_check.h"
#include "relay_identity.h"
#include "report_list.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;

namespace widgets {
class FlatButton;
} // namespace widgets

namespace lanpanel::ui {

class Prompter;
class ReportList;

class MeasurementPage : public LanPage {
    Q_OBJECT
public:
    // Asks where to save: (parent, title, proposed path) -> chosen path, empty when cancelled.
    using SavePathFn = std::function<QString(QWidget*, const QString&, const QString&)>;
    // Shows the finished report page (the program: a print preview).
    using PreviewFn = std::function<void(QWidget*, const ReportPage&)>;

    MeasurementPage(SharedState& shared, Prompter& prompter, QWidget* parent);

    // Rebuilds the rows for the selected template. A check of another relay is put aside and a
    // new one begins; the same relay back again keeps its check. Without a template (the relay
    // is gone) the list is empty and a note says why.
    void Reload() override;
    void Update() override;

    // Stage button k (1–7).
    void StageButtonClicked(int k);
    // Select stage k: it becomes the stage under test and shows as not passed.
    void SelectStage(int k);
    // Judges the stage under test; true when every taking part channel is within the class.
    bool SaveStage();
    // 保存为文档: the header and 14 rows to a workbook the engineer names, and a ";" text copy.
    void ExportCheckSheet();
    // 打印文档: the report workbook under 遥测导出 from the report template, then its preview.
    void PrintCheckReport();

    void SetIdentitySource(IdentityFn fn) { identity_ = std::move(fn); }
    void SetSavePathAsker(SavePathFn fn) { askSavePath_ = std::move(fn); }
    void SetPreview(PreviewFn fn) { preview_ = std::move(fn); }
    CheckResults Results() const { return {currentFirst_, reference_, readings_}; }
    // The relay the check belongs to; empty until a stage is judged.
    const RelayIdentity& CheckRelay() const { return owner_; }
    // Whether the note that the relay has gone is shown.
    bool RelayGoneShown() const;

    bool CurrentFirst() const { return currentFirst_; }
    const StageTable& ReferenceTable() const { return reference_; }
    // What each channel is judged against (the line voltages too).
    const StageTable& JudgedTable() const { return judged_; }
    const StageTable& StageReadings() const { return readings_; }
    int StageIndex() const { return stageIndex_; }
    int CurrentIndex() const { return currentIndex_; }
    int ErrorClassIndex() const { return errorClassIndex_; }
    StageVerdict Verdict(int k) const { return verdicts_[static_cast<std::size_t>(k - 1)]; }
    bool StageShownPassed(int k) const { return Verdict(k) == StageVerdict::Passed; }

    ReportList* List() const { return list_; }
    QComboBox* CurrentList() const { return currentList_; }
    QComboBox* VoltageList() const { return voltageList_; }
    QComboBox* ErrorList() const { return errorList_; }
    widgets::FlatButton* StageButton(int k) const {
        return stageButtons_[static_cast<std::size_t>(k - 1)];
    }
    widgets::FlatButton* PrintButton() const { return printButton_; }
    widgets::FlatButton* SaveButton() const { return saveButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();
    void ShowRelayGone(bool gone);
    void ShowIndexes();
    void TakeIndexesFromLists();
    void ShowStageIcon(int k, StageVerdict verdict);
    void StartNewCheck();
    // Empties 参考值 and 误差率: what they said no longer describes the values in view.
    void ClearJudgement();
    ReportPage ReportDetails() const;

    Prompter& prompter_;
    bool currentFirst_ = false;
    StageTable reference_{};
    StageTable judged_{};
    StageTable readings_{};
    int stageIndex_ = 0;
    int currentIndex_ = 0;
    int errorClassIndex_ = kDefaultErrorClass;
    std::array<StageVerdict, kStages> verdicts_{};
    std::array<int, kStages> judgedClass_{}; // error class each stage was last judged with
    RelayIdentity owner_;                    // the relay the judged stages measured
    QDateTime checkBegan_;
    QStringList notJudged_; // channels of the relay the test set cannot judge
    int judgedShown_ = -1;  // the stage whose judgement 参考值 and 误差率 show; -1 = none
    IdentityFn identity_;
    SavePathFn askSavePath_;
    PreviewFn preview_;

    QWidget* strip_;
    ReportList* list_;
    ShownValues shown_; // the value column
    std::array<widgets::FlatButton*, kStages> stageButtons_{};
    QComboBox* currentList_;
    QComboBox* voltageList_;
    QComboBox* errorList_;
    widgets::FlatButton* printButton_;
    widgets::FlatButton* saveButton_;
    QLabel* goneNote_;
};

} // namespace lanpanel::ui
