#include "control_pages.h"

#include "common/support/gbk.h"
#include "common/widgets/flat_button.h"
#include "lan_resources.h"
#include "lanpanel/engine/protocol_engine.h"
#include "prompter.h"
#include "report_list.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <cstring>

namespace lanpanel::ui {

namespace {
constexpr int kNewStateColumn = 3;

QString StateText(std::uint32_t state) {
    return state != 0 ? QStringLiteral("投入") : QStringLiteral("退出");
}

widgets::FlatButton* SendButton(const QString& name, QWidget* parent) {
    auto* b = new widgets::FlatButton(parent);
    b->SetIcon(LanIcon(kIconSend));
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(28, 26);
    // No tooltip on these buttons; the label beside them says what they send.
    b->setAccessibleName(name);
    b->SetColor(widgets::FlatButton::BackIdle, QColor(244, 244, 244));
    b->SetColor(widgets::FlatButton::BackHover, QColor(214, 228, 248));
    return b;
}

QFrame* EtchedFrame(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameStyle(QFrame::Box | QFrame::Sunken);
    return f;
}

QLabel* CaptionFor(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}
} // namespace

// ---- 压板类 -------------------------------------------------------------------------------

PlatesPage::PlatesPage(SharedState& shared, ProtocolEngine& engine, Prompter& prompter,
                       QWidget* parent)
    : LanPage(shared, parent), engine_(engine), prompter_(prompter),
      list_(
          new ReportList({QStringLiteral("点号"), QStringLiteral("名称"), QStringLiteral("状态"),
                          QStringLiteral("新状态"), QStringLiteral("类型"), QStringLiteral("备注")},
                         {9, 3, 5, 7, 8, 8}, this)) {
    list_->setAccessibleName(QStringLiteral("压板"));
    connect(list_, &QTableWidget::cellClicked, this, &PlatesPage::CellClicked);
    Reload();
}

void PlatesPage::resizeEvent(QResizeEvent*) {
    list_->setGeometry(rect());
}

void PlatesPage::Reload() {
    list_->setRowCount(0);
    if (const DeviceTemplate* tpl = Selected()) {
        for (int i = 0; i < tpl->PlateCount; ++i) {
            const int row = list_->AppendRow();
            list_->SetText(row, 0, QString::asprintf("%02d", i + 1));
            list_->SetText(row, 1, support::FieldText(tpl->Plate[i].Name, kTextField));
            list_->SetText(row, 2, StateText(static_cast<std::uint32_t>(tpl->Plate[i].State)));
        }
    }
    std::memset(stateCache_.data(), 0x02, sizeof stateCache_);
}

void PlatesPage::Update() {
    updateSeen_ = true;
    const DeviceTemplate* tpl = Selected();
    if (!tpl)
        return;
    for (int i = 0; i < tpl->PlateCount && i < list_->rowCount(); ++i) {
        const auto state = static_cast<std::uint32_t>(tpl->Plate[i].State);
        if (stateCache_[static_cast<std::size_t>(i)] == state)
            continue;
        stateCache_[static_cast<std::size_t>(i)] = state;
        list_->SetText(i, 2, StateText(state));
        list_->SetText(i, kNewStateColumn, StateText(state));
    }
}

void PlatesPage::CellClicked(int row, int column) {
    if (!updateSeen_ || column != kNewStateColumn || row < 0 || row >= list_->rowCount())
        return;
    const QString n = QString::number(row + 1);
    const auto entry = static_cast<std::uint8_t>(row + 1);
    // A plate whose state is not shown yet is offered to be taken out: that is the question
    // the user reads, and it names the plate.
    if (stateCache_[static_cast<std::size_t>(row)] != 0) {
        if (prompter_.AskOkCancel(
                this, QStringLiteral("该操作将退出压板 ") + n + QStringLiteral("，是否继续？  "),
                kProgramCaption))
            engine_.SendPlateSwitch(entry, kPointOff);
    } else {
        if (prompter_.AskOkCancel(
                this, QStringLiteral("该操作将投入压板 ") + n + QStringLiteral("，是否继续？  "),
                kProgramCaption))
            engine_.SendPlateSwitch(entry, kPointOn);
    }
}

// ---- 操作类 -------------------------------------------------------------------------------

OperationsPage::OperationsPage(SharedState& shared, ProtocolEngine& engine, QWidget* parent)
    : LanPage(shared, parent), engine_(engine), outputFrame_(EtchedFrame(this)),
      resetFrame_(EtchedFrame(this)), clockFrame_(EtchedFrame(this)),
      eventsLabel_(new QLabel(QStringLiteral("事件记录："), this)),
      events_(new ReportList({QStringLiteral("序号"), QStringLiteral("时间"),
                              QStringLiteral("类型"), QStringLiteral("细节")},
                             {7, 6, 7, 1}, this)) {
    auto* outputs = new QGridLayout(outputFrame_);
    outputs->setContentsMargins(8, 8, 8, 8);
    outputs->setVerticalSpacing(6);
    for (int n = 1; n <= kOutputButtons; ++n) {
        const QString name = QStringLiteral("开出传动 %1").arg(n);
        auto* b = SendButton(name, outputFrame_);
        outputs_[static_cast<std::size_t>(n - 1)] = b;
        outputs->addWidget(CaptionFor(name + QStringLiteral("："), b, outputFrame_), n - 1, 0);
        outputs->addWidget(b, n - 1, 1);
        const OutputDrive drive = OutputDriveButton(n);
        connect(b, &QPushButton::clicked, this,
                [this, drive] { engine_.SendRemoteControl(drive.entry, drive.value); });
    }
    outputs_[0]->SetBorder(false);
    outputs->setRowStretch(kOutputButtons, 1);

    reset_ = SendButton(QStringLiteral("信号复归"), resetFrame_);
    auto* resetRow = new QHBoxLayout(resetFrame_);
    resetRow->setContentsMargins(8, 4, 8, 4);
    resetRow->addWidget(CaptionFor(QStringLiteral("信号复归："), reset_, resetFrame_));
    resetRow->addWidget(reset_);
    resetRow->addStretch(1);

    fixedClock_ = SendButton(QStringLiteral("对时到 2008.08.08 08:08:08"), clockFrame_);
    clockSync_ = SendButton(QStringLiteral("对时到当前时刻"), clockFrame_);
    auto* clockRow = new QHBoxLayout(clockFrame_);
    clockRow->setContentsMargins(8, 4, 8, 4);
    clockRow->addWidget(
        CaptionFor(QStringLiteral("2008.08.08 08:08:08："), fixedClock_, clockFrame_));
    clockRow->addWidget(fixedClock_);
    clockRow->addSpacing(24);
    clockRow->addWidget(CaptionFor(QStringLiteral("当前时刻："), clockSync_, clockFrame_));
    clockRow->addWidget(clockSync_);
    clockRow->addStretch(1);

    events_->setAccessibleName(QStringLiteral("事件记录"));
    connect(reset_, &QPushButton::clicked, this, [this] { engine_.SendSignalReset(); });
    connect(fixedClock_, &QPushButton::clicked, this, [this] { engine_.SendFixedClock(); });
    connect(clockSync_, &QPushButton::clicked, this, [this] { engine_.SendClockSync(); });
    Reload();
}

void OperationsPage::Reload() {
    events_->setRowCount(0); // the relay's event records are not read on this page
}

void OperationsPage::resizeEvent(QResizeEvent*) {
    constexpr int kListLeft = 147;
    constexpr int kListTop = 75;
    outputFrame_->setGeometry(0, 0, kListLeft - 7, height());
    resetFrame_->setGeometry(kListLeft, 0, 180, 44);
    clockFrame_->setGeometry(kListLeft + 188, 0, 360, 44);
    eventsLabel_->setGeometry(kListLeft, 50, 200, 22);
    events_->setGeometry(kListLeft, kListTop, std::max(0, width() - kListLeft),
                         std::max(0, height() - kListTop));
}

} // namespace lanpanel::ui
