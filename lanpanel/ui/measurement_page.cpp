/*
 * Runs the staged accuracy check on the measurement page. A strip holds the seven stage buttons,
 * the reference and class lists and the print and save buttons. Below it are an optional
 * disconnection note and a list of the template's analogue points. Reload rebuilds the rows and
 * the reference tables, and Update refreshes the readings. A stage button either judges the stage
 * under test with JudgeChannel or selects another stage. Per-stage readings, verdicts and classes,
 * and the relay the check belongs to, are kept for the export and the printed report until a
 * different relay appears.
 */
#include "measurement_page.h"

#include "check_export.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/widgets/file_dialog_fit.h"
#include "common/widgets/flat_button.h"
#include "lan_resources.h"
#include "prompter.h"
#include "report_list.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace lanpanel::ui {

namespace {
const QColor kIdleBackground(244, 244, 244);
// Fixed height of the top strip; LayOut places the note and the list below it.
constexpr int kStripHeight = 80;

QString Field(const char* field) {
    return support::FieldText(field, kTextField);
}

// What the stage buttons do, said plainly under the button's own words.
const QString kStageTip = QStringLiteral(
    "点击保存本阶段值并测试下一阶段\n"
    "正在测试的阶段（列表中的参考电压）：按列表中选定的参考值和误差检验并保存本阶段测得值，"
    "合格后转到下一阶段；\n"
    "其他阶段：改为测试该阶段。\n"
    "灰灯 = 未检验，绿灯 = 合格，红灯 = 不合格（超差的通道在列表中标红）。");

// Mark columns 3 and 4 of a channel outside its class.
const QColor kOutsideBackground(255, 214, 214);
const QColor kOutsideText(190, 0, 0);

// The save-as dialog of the export: Qt's own, in Chinese through Qt's translations (a desktop's
// dialog would speak the desktop's language). The question before replacing a file is asked by
// the page.
QString AskSavePathWithDialog(QWidget* parent, const QString& title, const QString& proposed) {
    widgets::FileQuestion q;
    q.title = title;
    // The proposed path is split so the dialog opens in the export folder with the proposed name
    // filled in.
    q.folder = QFileInfo(proposed).absolutePath();
    q.name = QFileInfo(proposed).fileName();
    q.filter = QStringLiteral("xls文件(*.xls)");
    q.suffix = QStringLiteral("xls");
    q.askBeforeReplacing = false;
    return widgets::AskSaveFile(parent, q);
}

// The real print preview of the report: one A4 page, printable on paper or to PDF.
void ShowReportPreview(QWidget* parent, const ReportPage& page) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter);
    printer.setDocName(QFileInfo(page.pdfPath).fileName());
    // Printing to a file again offers the report's own PDF, beside its workbook, instead of
    // the folder the program happened to start in.
    printer.setOutputFileName(page.pdfPath);
    printer.setCreator(QStringLiteral("运维终端"));
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印预览 - 遥测精度检验报告"));
    // Qt's translation names the toolbar's buttons; the print button also says it makes PDFs.
    const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    // Matched against Qt's own translation of "Print", so the right action is renamed in whatever
    // language Qt shows.
    for (QAction* action : dialog.findChildren<QAction*>()) {
        if (action->text() == print) {
            action->setText(QStringLiteral("打印（也可打印为 PDF）"));
            action->setToolTip(action->text());
        }
    }
    // The painter's area starts at the printable corner, inside the margins. The report asks for
    // further pages through the callback. page is captured by reference, which holds because
    // exec() returns before this function does.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, [&page](QPrinter* p) {
        QPainter painter(p);
        const QRectF area(QPointF(0, 0), p->pageLayout().paintRectPixels(p->resolution()).size());
        PaintCheckReport(painter, area, page, [p] { p->newPage(); });
    });
    // A whole page where there is room; never more than the screen holds (768 pixels at 125 %).
    QSize size(900, 700);
    // On a 1366×728 work area the bound is 1350×688, so the dialog opens at 900×688.
    if (const QScreen* screen = dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 40));
    dialog.resize(size);
    dialog.exec();
}

widgets::FlatButton* IconButton(const QString& icon, const QString& tip, QWidget* parent) {
    auto* b = new widgets::FlatButton(parent);
    b->SetIcon(LanIcon(icon));
    b->setIconSize(QSize(28, 28));
    b->setFixedSize(36, 36);
    b->SetTooltipText(tip);
    b->SetColor(widgets::FlatButton::BackIdle, kIdleBackground);
    b->SetColor(widgets::FlatButton::BackHover, QColor(214, 228, 248));
    return b;
}
} // namespace

// Columns: 0 number, 1 name, 2 reading, 3 reference, 4 error, 5 scale, 6 type; the SetText calls
// below use these indexes.
MeasurementPage::MeasurementPage(SharedState& shared, Prompter& prompter, QWidget* parent)
    : LanPage(shared, parent), prompter_(prompter), strip_(new QWidget(this)),
      list_(
          new ReportList({QStringLiteral("点号"), QStringLiteral("名称"), QStringLiteral("测得值"),
                          QStringLiteral("参考值"), QStringLiteral("误差率"),
                          QStringLiteral("系数(CC2)"), QStringLiteral("类型")},
                         {9, 6, 6, 6, 6, 6, 6}, this)),
      currentList_(new QComboBox(strip_)), voltageList_(new QComboBox(strip_)),
      errorList_(new QComboBox(strip_)), goneNote_(new QLabel(this)) {
    auto* row = new QHBoxLayout(strip_);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(14);

    // 阶段控制： the seven stage buttons under their numbers
    auto* stages = new QGridLayout;
    stages->setHorizontalSpacing(2);
    stages->setVerticalSpacing(0);
    stages->addWidget(new QLabel(QStringLiteral("阶段控制："), strip_), 1, 0);
    for (int k = 1; k <= kStages; ++k) {
        auto* number = new QLabel(QString::number(k), strip_);
        number->setAlignment(Qt::AlignCenter);
        stages->addWidget(number, 0, k);
        // Stage buttons are 1-based; k − 1 indexes stageButtons_ and the per-stage arrays.
        auto* b = IconButton(kIconStageOpen, kStageTip, strip_);
        stageButtons_[static_cast<std::size_t>(k - 1)] = b;
        stages->addWidget(b, 1, k);
        connect(b, &QPushButton::clicked, this, [this, k] { StageButtonClicked(k); });
    }
    row->addLayout(stages);

    auto* lists = new QGridLayout;
    lists->setVerticalSpacing(2);
    lists->addWidget(new QLabel(QStringLiteral("参考电流："), strip_), 0, 0);
    lists->addWidget(currentList_, 0, 1);
    lists->addWidget(new QLabel(QStringLiteral("参考电压："), strip_), 1, 0);
    lists->addWidget(voltageList_, 1, 1);
    lists->addWidget(new QLabel(QStringLiteral("选择误差："), strip_), 2, 0);
    lists->addWidget(errorList_, 2, 1);
    row->addLayout(lists);

    auto* output = new QGridLayout;
    output->setVerticalSpacing(2);
    printButton_ = IconButton(kIconPrint, QStringLiteral("打印文档"), strip_);
    saveButton_ = IconButton(kIconSaveXls, QStringLiteral("保存为文档"), strip_);
    output->addWidget(new QLabel(QStringLiteral("确认各阶段测试完成后，请点击打印："), strip_), 0,
                      0);
    output->addWidget(printButton_, 0, 1);
    output->addWidget(new QLabel(QStringLiteral("或点此保存为xls文档："), strip_), 1, 0,
                      Qt::AlignRight);
    output->addWidget(saveButton_, 1, 1);
    row->addLayout(output);
    row->addStretch(1);
    connect(printButton_, &QPushButton::clicked, this, &MeasurementPage::PrintCheckReport);
    connect(saveButton_, &QPushButton::clicked, this, &MeasurementPage::ExportCheckSheet);
    goneNote_->setText(QStringLiteral("装置连接已断开：遥测值在装置重新连接后显示；"
                                      "已检验的阶段（指示灯）保留。"));
    goneNote_->setStyleSheet(QStringLiteral("QLabel { color: #8a1c1c; padding-left: 4px; }"));
    goneNote_->hide();
    // Export and print reach their dialogs only through these two members.
    askSavePath_ = AskSavePathWithDialog;
    preview_ = ShowReportPreview;

    Reload();
    currentList_->addItems({"0.3", "0.8", "1.5", "2.5", "3.5", "4.5", "5.5"});
    for (int s = 0; s < kStages; ++s)
        voltageList_->addItem(QString::number(static_cast<double>(StageVoltage(s))));
    // Finest class first; each entry carries the index the check keeps.
    for (int cls : kErrorClassOrder)
        errorList_->addItem(ErrorClassText(cls), cls);
    // 0.5 %, found at list position 1.
    errorClassIndex_ = kDefaultErrorClass;
    ShowIndexes();
}

void MeasurementPage::resizeEvent(QResizeEvent*) {
    LayOut();
}

void MeasurementPage::LayOut() {
    strip_->setGeometry(0, 0, width(), kStripHeight);
    // The note takes room only while visible; the list gets the rest, never below zero height.
    const int note = goneNote_->isHidden() ? 0 : goneNote_->sizeHint().height() + 6;
    goneNote_->setGeometry(0, kStripHeight, width(), note);
    list_->setGeometry(0, kStripHeight + note, width(),
                       std::max(0, height() - kStripHeight - note));
}

void MeasurementPage::ShowRelayGone(bool gone) {
    // Returns early when the note already matches, so there is no relayout on every reload.
    if (gone == !goneNote_->isHidden())
        return;
    goneNote_->setVisible(gone);
    LayOut();
}

bool MeasurementPage::RelayGoneShown() const {
    return !goneNote_->isHidden();
}

void MeasurementPage::Reload() {
    const DeviceTemplate* tpl = Selected();
    // An empty list says nothing by itself: after a relay was shown, say that it left.
    ShowRelayGone(!tpl && (list_->rowCount() > 0 || RelayGoneShown()));
    list_->setRowCount(0);
    // After a reset, the first Update writes every reading.
    shown_.Reset();
    // The cleared rows no longer show any judgement.
    judgedShown_ = -1;
    if (!tpl) // the check keeps its layout, so its readings stay in their columns
        return;
    // A check already owned by another relay starts over, so one relay's readings never reach
    // another relay's report.
    if (identity_ && !owner_.model.isEmpty() && !SameRelay(identity_(), owner_))
        StartNewCheck();
    currentFirst_ = false;
    {
        for (int i = 0; i < tpl->AnalogueCount; ++i) {
            const AnaloguePoint& a = tpl->Analogue[i];
            // The layout follows the first point's name only; with no points it stays
            // voltage-first.
            if (IsCurrentFirst(support::FieldBytes(tpl->Analogue[0].Name, kTextField)))
                currentFirst_ = true;
            const int row = list_->AppendRow();
            list_->SetText(row, 0, QString::asprintf("%02d", i + 1));
            list_->SetText(row, 1, Field(a.Name));
            list_->SetText(row, 6, Field(a.Type));
            list_->SetText(row, 5, QString::asprintf("%.6f", static_cast<double>(a.Scale)));
        }
    }
    // Both tables must follow the layout just chosen, because SaveStage and Update index them by
    // list row.
    reference_ = BuildReferenceTable(currentFirst_);
    judged_ = BuildJudgedTable(currentFirst_);
    // Re-shows the kept lamps on the fresh buttons; ShowStageIcon writes back the same verdicts.
    for (int k = 1; k <= kStages; ++k)
        ShowStageIcon(k, verdicts_[static_cast<std::size_t>(k - 1)]);
}

// Clears everything the export and the report draw on and sends the lists back to stage 1. The
// list cells are left to the caller.
void MeasurementPage::StartNewCheck() {
    readings_ = {};
    verdicts_ = {};
    judgedClass_ = {};
    owner_ = {};
    checkBegan_ = {};
    notJudged_.clear();
    stageIndex_ = currentIndex_ = 0;
    ShowIndexes();
}

void MeasurementPage::ClearJudgement() {
    if (judgedShown_ < 0)
        return;
    judgedShown_ = -1;
    // Blanks columns 3 and 4 and removes the colours and tooltips SaveStage set, including on
    // unjudged rows.
    CellBatch batch(list_);
    for (int r = 0; r < list_->rowCount(); ++r)
        for (int c : {3, 4}) {
            list_->SetText(r, c, QString());
            if (QTableWidgetItem* it = list_->item(r, c)) {
                it->setBackground(QBrush());
                it->setForeground(QBrush());
                it->setToolTip(QString());
            }
        }
}

void MeasurementPage::Update() {
    const DeviceTemplate* tpl = Selected();
    if (!tpl)
        return;
    {
        CellBatch batch(list_);
        for (int i = 0; i < tpl->AnalogueCount && i < list_->rowCount(); ++i) {
            const float v = tpl->Analogue[i].Value;
            // Only cells that shown_ reports as changed are rewritten, at four decimals.
            if (shown_.Changed(i, v))
                list_->SetText(i, 2, QString::asprintf("%.4f", static_cast<double>(v)));
        }
    }
    // A judgement stays beside the live values only while they still are the stage's: once the
    // test set moves on (or is switched off) a channel leaves its saved reading by more than
    // the class allows, and the stage's 参考值 and 误差率 leave the screen. The lamps, the
    // export and the report keep them.
    if (judgedShown_ < 0)
        return;
    const auto s = static_cast<std::size_t>(judgedShown_);
    // The tolerance is reference × class ÷ 100, measured from the saved reading. With a 15 V
    // reference at 0.5 % that is 0.075 V, so a saved 15.01 V now reading 15.10 V clears the
    // judgement. Columns with a zero reference are ignored.
    const double limit = kErrorClassTable[static_cast<std::size_t>(judgedClass_[s])];
    for (int r = 0; r < kCheckedChannels && r < tpl->AnalogueCount; ++r) {
        const double ref = judged_[s][static_cast<std::size_t>(r)];
        const double saved = readings_[s][static_cast<std::size_t>(r)];
        if (ref != 0.0 &&
            std::fabs(static_cast<double>(tpl->Analogue[r].Value) - saved) > ref * limit / 100.0) {
            ClearJudgement();
            return;
        }
    }
}

void MeasurementPage::StageButtonClicked(int k) {
    // The lists are read first, so a stage or class picked there counts. The stage under test is
    // the one selected in 参考电压.
    TakeIndexesFromLists();
    if (k - 1 == stageIndex_)
        SaveStage();
    else
        SelectStage(k);
}

void MeasurementPage::SelectStage(int k) {
    if (k < 1 || k > kStages)
        return;
    // Both reference lists follow the stage, and its lamp and verdict go back to untested.
    currentIndex_ = stageIndex_ = k - 1;
    ShowStageIcon(k, StageVerdict::Untested);
    ShowIndexes();
}

bool MeasurementPage::SaveStage() {
    const int s = stageIndex_;
    bool passed = true;
    if (const DeviceTemplate* tpl = Selected()) {
        // The first saved stage fixes the owner and the start time, which the report and the relay
        // check in Reload use.
        if (owner_.model.isEmpty() && identity_) {
            owner_ = identity_();
            checkBegan_ = QDateTime::currentDateTime();
        }
        // The class in force now is the one applied, and it is stored per stage below.
        const float limit = kErrorClassTable[static_cast<std::size_t>(errorClassIndex_)];
        ClearJudgement();
        judgedShown_ = s;
        for (int r = 0; r < kCheckedChannels; ++r) {
            const float reading = tpl->Analogue[r].Value;
            // Readings of unjudged columns are stored too; the report skips them by their zero
            // reference.
            readings_[static_cast<std::size_t>(s)][static_cast<std::size_t>(r)] = reading;
            const float ref = judged_[static_cast<std::size_t>(s)][static_cast<std::size_t>(r)];
            const bool shown = r < list_->rowCount();
            if (ref == 0.0f) {
                if (shown)
                    list_->SetText(r, 3, QStringLiteral("\\"));
                continue;
            }
            // For example, a 1.5 A reference read as 1.506 A is a 0.4 % error and passes 0.5 %.
            const ChannelResult result = JudgeChannel(ref, reading, limit);
            if (shown) {
                list_->SetText(r, 3, QString::asprintf("%.4f", static_cast<double>(ref)));
                list_->SetText(r, 4, result.text);
            }
            if (shown) // a channel outside the class is marked until it is judged again
                for (int c : {3, 4}) {
                    QTableWidgetItem* it = list_->item(r, c);
                    it->setBackground(result.passed ? QBrush() : QBrush(kOutsideBackground));
                    it->setForeground(result.passed ? QBrush() : QBrush(kOutsideText));
                }
            // A single failing channel fails the whole stage.
            passed = passed && result.passed;
        }
        // The test set gives amplitudes only: no phase angle, no frequency, no residual. What
        // follows the nine channels is said to be unjudged rather than left looking passed.
        notJudged_.clear();
        // Rows after the nine channels are marked as not judged. Their names go to the export and
        // the report through notJudged_.
        for (int r = kCheckedChannels; r < list_->rowCount(); ++r) {
            notJudged_ << list_->Text(r, 1);
            list_->SetText(r, 3, QStringLiteral("—"));
            list_->SetText(r, 4, QStringLiteral("不判定"));
            list_->item(r, 4)->setToolTip(
                QStringLiteral("试验装置只给出电流、电压的幅值，没有相角和频率，本通道不判定"));
        }
    }
    judgedClass_[static_cast<std::size_t>(s)] = errorClassIndex_;
    if (passed) {
        ShowStageIcon(s + 1, StageVerdict::Passed);
        // A pass moves on to the next stage, except after stage 7, which stays selected.
        if (s < kStages - 1)
            stageIndex_ = currentIndex_ = s + 1;
        ShowIndexes();
    } else {
        // The stage stays under test; its lamp says it failed.
        ShowStageIcon(s + 1, StageVerdict::Failed);
    }
    return passed;
}

void MeasurementPage::ExportCheckSheet() {
    const QString folder = support::AppPath(kExportFolder);
    // If the folder cannot be made, the engineer is told, and the dialog still opens so another
    // folder can be chosen.
    if (!support::EnsureFolder(folder))
        prompter_.Inform(
            this, QStringLiteral("无法创建文件夹：\n%1").arg(QDir::toNativeSeparators(folder)),
            kProgramCaption, MessageIcon::Exclamation);
    const QByteArray model = identity_ ? identity_().model : QByteArray();
    const QString proposed =
        QDir(folder).filePath(ExportFileName(model, QDateTime::currentDateTime()));
    QString path = askSavePath_(this, QStringLiteral("保存测量检验值"), proposed);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // The suffix test ignores case, so "a.XLS" is kept as it is.
    if (!path.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive))
        path += QStringLiteral(".xls");
    if (QFileInfo::exists(path) &&
        !prompter_.AskOkCancel(
            this, QStringLiteral("%1 已存在。\n要替换它吗？").arg(QDir::toNativeSeparators(path)),
            QStringLiteral("保存测量检验值")))
        return;
    // The message icon follows whether the sheet itself was written.
    const ExportOutcome outcome = WriteCheckExport(path, Results());
    if (!outcome.message.isEmpty())
        prompter_.Inform(this, outcome.message, kProgramCaption,
                         outcome.sheetWritten ? MessageIcon::Information
                                              : MessageIcon::Exclamation);
}

ReportPage MeasurementPage::ReportDetails() const {
    ReportPage page;
    // The relay the check measured, not whichever is connected now; before any stage was
    // judged, the one connected.
    const RelayIdentity id = owner_.model.isEmpty() && identity_ ? identity_() : owner_;
    page.model = id.shownModel.isEmpty() ? support::FromGbk(id.model).trimmed() : id.shownModel;
    page.version = support::FromGbk(id.version).trimmed();
    if (!id.model.isEmpty())
        page.series = QString::number(id.series, 16);
    page.ip = id.ip;
    if (id.station >= 0)
        page.station = QString::number(id.station);
    page.relay = DescribeRelay(id);
    page.printed = QDateTime::currentDateTime();
    // Dated from the first saved stage, else from the moment of printing.
    page.when = checkBegan_.isValid() ? checkBegan_ : page.printed;
    const auto headings = ChannelHeadings(currentFirst_);
    for (int s = 0; s < kStages; ++s) {
        const auto si = static_cast<std::size_t>(s);
        ReportStage& stage = page.stages[si];
        stage.verdict = verdicts_[si];
        stage.current = StageCurrent(s);
        stage.voltage = StageVoltage(s);
        // Untested stages keep their current and voltage but list no channels.
        if (stage.verdict == StageVerdict::Untested)
            continue;
        const int cls = judgedClass_[si];
        stage.errorClass = ErrorClassText(cls);
        for (int c = 0; c < kCheckedChannels; ++c) {
            const auto ci = static_cast<std::size_t>(c);
            const float ref = judged_[si][ci];
            if (ref == 0.0f)
                continue;
            // Re-judged with the class stored for that stage, so the report matches the lamps even
            // if the class was changed later.
            const ChannelResult r = JudgeChannel(ref, readings_[si][ci],
                                                 kErrorClassTable[static_cast<std::size_t>(cls)]);
            stage.channels.push_back({headings[ci], ChannelUnit(currentFirst_, c), ref,
                                      readings_[si][ci], r.error, r.passed});
        }
    }
    page.notJudged = notJudged_;
    return page;
}

void MeasurementPage::PrintCheckReport() {
    const ReportOutcome outcome = MakeCheckReport(
        support::AppPath(kReportTemplateFolder + QLatin1Char('/') + kReportTemplateFile),
        support::AppPath(kExportFolder), Results(), ReportDetails());
    // The preview opens only for a report that was saved; otherwise the reason is shown.
    if (!outcome.saved) {
        prompter_.Inform(this, outcome.message, kProgramCaption, MessageIcon::Exclamation);
        return;
    }
    preview_(this, outcome.page);
}

void MeasurementPage::ShowIndexes() {
    currentList_->setCurrentIndex(currentIndex_);
    voltageList_->setCurrentIndex(stageIndex_);
    // Converts the class index to its list position, for example 11 to position 1.
    errorList_->setCurrentIndex(errorList_->findData(errorClassIndex_));
}

void MeasurementPage::TakeIndexesFromLists() {
    // An empty list reports −1, which leaves the kept index unchanged.
    if (currentList_->currentIndex() >= 0)
        currentIndex_ = currentList_->currentIndex();
    if (voltageList_->currentIndex() >= 0)
        stageIndex_ = voltageList_->currentIndex();
    if (errorList_->currentIndex() >= 0)
        errorClassIndex_ = errorList_->currentData().toInt();
}

void MeasurementPage::ShowStageIcon(int k, StageVerdict verdict) {
    // Keeps verdicts_ in step with the icon, which the report and Reload rely on.
    verdicts_[static_cast<std::size_t>(k - 1)] = verdict;
    StageButton(k)->SetIcon(LanIcon(verdict == StageVerdict::Passed   ? kIconStagePassed
                                    : verdict == StageVerdict::Failed ? kIconStageFailed
                                                                      : kIconStageOpen));
}

} // namespace lanpanel::ui
