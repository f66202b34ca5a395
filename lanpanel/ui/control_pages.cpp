/*
 * Two relay pages that send commands through ProtocolEngine and show their fate from the
 * CommandJournal that CommandJournal::Of shares per engine. PlatesPage fills one row per soft
 * plate of the selected template and keeps the last state shown in each row in stateCache_. Once
 * Update has run, it turns a click on 新状态 into a question through Prompter and then a plate
 * switch. The journal's Changed signal refreshes a line under the list, but only for this page's
 * latest switch. OperationsPage builds the output-drive, signal-reset and clock buttons, passes
 * each command through the optional confirm_ callback before sending, and copies journal entries
 * made since its last Reload into an event list, one row per entry, rewritten when the outcome
 * changes.
 */
#include "control_pages.h"

#include "common/support/gbk.h"
#include "common/widgets/flat_button.h"
#include "control_pages_journal.h"
#include "lan_resources.h"
#include "lanpanel/engine/protocol_engine.h"
#include "monitor_window_report.h"
#include "prompter.h"
#include "report_list.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTime>
#include <cstring>

namespace lanpanel::ui {

namespace {
// Index of 新状态 in the plates headings (点号 0, 名称 1, 状态 2, 新状态 3); only clicks here switch a plate,
// and Update writes the current state into it as well.
constexpr int kNewStateColumn = 3;

// Pixels taken from the bottom of the plates page for the outcome line once it is shown;
// resizeEvent gives the rest to the list.
constexpr int kOutcomeHeight = 26;

QString StateText(std::uint32_t state) {
    return state != 0 ? QStringLiteral("投入") : QStringLiteral("退出");
}

// Small send button used for every command; callers that add what the button does replace the
// accessible name set here.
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

// Caption placed beside a send button and tied to it through setBuddy.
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
      journal_(CommandJournal::Of(engine)),
      list_(
          new ReportList({QStringLiteral("点号"), QStringLiteral("名称"), QStringLiteral("状态"),
                          QStringLiteral("新状态"), QStringLiteral("类型"), QStringLiteral("备注")},
                         {9, 3, 5, 7, 8, 8}, this)),
      outcome_(new QLabel(this)) {
    list_->setAccessibleName(QStringLiteral("压板"));
    outcome_->setAccessibleName(QStringLiteral("压板操作结果"));
    outcome_->setStyleSheet(QStringLiteral("QLabel { padding-left: 4px; }"));
    outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until the first switch, so until then resizeEvent gives the list the whole page.
    outcome_->hide();
    connect(list_, &QTableWidget::cellClicked, this, &PlatesPage::CellClicked);
    // Every journal change reaches ShowOutcome, which keeps only the entry of this page's last
    // switch.
    connect(&journal_, &CommandJournal::Changed, this, &PlatesPage::ShowOutcome);
    Reload();
}

// Splits the page between the list and the outcome line: with a height of 400 and the line shown,
// the list is 374 high and the line starts at y 374. ShowOutcome calls this with a null event,
// which is never read.
void PlatesPage::resizeEvent(QResizeEvent*) {
    if (outcome_->isHidden()) {
        list_->setGeometry(rect());
        return;
    }
    list_->setGeometry(rect().adjusted(0, 0, 0, -kOutcomeHeight));
    outcome_->setGeometry(0, height() - kOutcomeHeight, width(), kOutcomeHeight);
}

QString PlatesPage::SwitchText(std::uint8_t entry, std::uint8_t value) {
    return PlateSwitchWords(entry, value);
}

void PlatesPage::Switch(std::uint8_t entry, std::uint8_t value) {
    const bool sent = engine_.SendPlateSwitch(entry, value);
    // Recorded with kReturnIdPlates, so the entry waits for the relay's answer carrying that
    // identifier.
    lastSwitch_ =
        journal_.Record(QStringLiteral("压板"), SwitchText(entry, value), sent, kReturnIdPlates);
    // Record emits Changed while lastSwitch_ still holds the previous index, so the connected
    // ShowOutcome ignores that emission; this direct call shows the new entry.
    ShowOutcome(lastSwitch_);
}

void PlatesPage::ShowOutcome(int index) {
    // Answers or timeouts for earlier switches, and entries from the operations page, leave the
    // line as it is.
    if (index != lastSwitch_ || index < 0)
        return;
    const CommandJournal::Entry& e = journal_.Entries()[static_cast<std::size_t>(index)];
    // Refused, Unanswered, NotSent and SentNoAnswer turn the line red; a confirmed or still
    // awaited switch keeps the plain style.
    const bool bad = e.outcome != CommandJournal::Outcome::Confirmed &&
                     e.outcome != CommandJournal::Outcome::Awaiting;
    outcome_->setText(
        QStringLiteral("最近操作 %1  %2")
            .arg(e.sent.time().toString(QStringLiteral("HH:mm:ss")), CommandJournal::Line(e)));
    // Dark red on the page's grey for what did not happen: 7:1.
    outcome_->setStyleSheet(bad ? QStringLiteral("QLabel { padding-left: 4px; color: #8a1c1c; }")
                                : QStringLiteral("QLabel { padding-left: 4px; }"));
    // On the first outcome the list has to shrink to make room, so the layout is redone at once.
    if (outcome_->isHidden()) {
        outcome_->show();
        resizeEvent(nullptr);
    }
}

// Rebuilds the rows from the selected template, or leaves the list empty when none is selected. 点号
// is the plate number from 1 in two digits (plate index 0 shows "01"), followed by the plate's
// name and its current state; 新状态 stays empty until Update.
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
    // Every byte set to 0x02 makes each cached state 0x02020202, so the next Update rewrites both
    // state columns of every row whose state differs from that value.
    std::memset(stateCache_.data(), 0x02, sizeof stateCache_);
}

void PlatesPage::Update() {
    updateSeen_ = true;
    const DeviceTemplate* tpl = Selected();
    if (!tpl)
        return;
    // Stops at the shorter of the template's plates and the list's rows, so it never writes a row
    // that Reload did not create.
    for (int i = 0; i < tpl->PlateCount && i < list_->rowCount(); ++i) {
        const auto state = static_cast<std::uint32_t>(tpl->Plate[i].State);
        if (stateCache_[static_cast<std::size_t>(i)] == state)
            continue;
        stateCache_[static_cast<std::size_t>(i)] = state;
        list_->SetText(i, 2, StateText(state));
        // 新状态 also shows the current state, so once the relay applies a switch both columns agree.
        list_->SetText(i, kNewStateColumn, StateText(state));
    }
}

void PlatesPage::CellClicked(int row, int column) {
    // Nothing happens before the first Update, outside the 新状态 column, or outside the rows.
    if (!updateSeen_ || column != kNewStateColumn || row < 0 || row >= list_->rowCount())
        return;
    const QString n = QString::number(row + 1);
    // In a station of several relays the question says first which relay the plate is on.
    const QString relay = relayNaming_ ? relayNaming_() : QString();
    // With a relay name, the question starts with that name and "：" on a line of its own;
    // otherwise it starts with the plate text.
    const QString lead = relay.isEmpty() ? QString() : relay + QStringLiteral("：\n");
    // The entry sent is the plate number counted from 1, the same as the row's 点号: row 4 (点号 "05")
    // switches entry 5.
    const auto entry = static_cast<std::uint8_t>(row + 1);
    // A plate whose state is not shown yet is offered to be taken out: that is the question
    // the user reads, and it names the plate.
    if (stateCache_[static_cast<std::size_t>(row)] != 0) {
        // A cached nonzero state reads as 投入, so the offer is to take the plate out with
        // kPointOff; Cancel sends nothing.
        if (prompter_.AskOkCancel(this,
                                  lead + QStringLiteral("该操作将退出压板 ") + n +
                                      QStringLiteral("，是否继续？  "),
                                  kProgramCaption))
            Switch(entry, kPointOff);
    } else {
        // State 0 is 退出, so the offer is to put the plate in with kPointOn.
        if (prompter_.AskOkCancel(this,
                                  lead + QStringLiteral("该操作将投入压板 ") + n +
                                      QStringLiteral("，是否继续？  "),
                                  kProgramCaption))
            Switch(entry, kPointOn);
    }
}

// ---- 操作类 -------------------------------------------------------------------------------

OperationsPage::OperationsPage(SharedState& shared, ProtocolEngine& engine, QWidget* parent)
    : LanPage(shared, parent), engine_(engine), journal_(CommandJournal::Of(engine)),
      outputFrame_(EtchedFrame(this)), resetFrame_(EtchedFrame(this)),
      clockFrame_(EtchedFrame(this)), eventsLabel_(new QLabel(QStringLiteral("事件记录："), this)),
      events_(new ReportList({QStringLiteral("序号"), QStringLiteral("时间"),
                              QStringLiteral("类型"), QStringLiteral("细节")},
                             {7, 6, 7, 1}, this)) {
    // One grid row per output: the caption in column 0 and the send button in column 1.
    auto* outputs = new QGridLayout(outputFrame_);
    outputs->setContentsMargins(8, 8, 8, 8);
    outputs->setVerticalSpacing(6);
    for (int n = 1; n <= kOutputButtons; ++n) {
        const QString name = QStringLiteral("开出传动 %1").arg(n);
        // The action text goes into the caption's second line, the tooltip and the accessible
        // name; the accessible name is what the confirmation and the journal line show.
        const QString action = OutputAction(n);
        auto* b = SendButton(name, outputFrame_);
        // Two buttons drive each output; the caption's second line says which and how.
        b->setToolTip(QStringLiteral("%1：发送遥控，%2").arg(name, action));
        b->setAccessibleName(name + QStringLiteral("：") + action);
        outputs_[static_cast<std::size_t>(n - 1)] = b;
        auto* caption = CaptionFor(name + QStringLiteral("：\n") + action, b, outputFrame_);
        caption->setToolTip(b->toolTip());
        outputs->addWidget(caption, n - 1, 0);
        outputs->addWidget(b, n - 1, 1);
        const OutputDrive drive = OutputDriveButton(n);
        // The drive and the text are captured by value, so each button keeps its own output after
        // the loop moves on.
        connect(b, &QPushButton::clicked, this, [this, drive, what = b->accessibleName()] {
            if (!Confirmed(what))
                return;
            const bool sent = engine_.SendRemoteControl(drive.entry, drive.value);
            // Recorded with kReturnIdRemoteControl, so it waits for the relay's answer.
            journal_.Record(QStringLiteral("开出传动"), what, sent, kReturnIdRemoteControl);
        });
    }
    outputs_[0]->SetBorder(false);
    // A stretching row after the last output keeps the buttons packed at the top of a tall frame.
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
    reset_->setToolTip(QStringLiteral("发送信号复归"));
    fixedClock_->setToolTip(QStringLiteral("把装置时钟设为 2008.08.08 08:08:08"));
    clockSync_->setToolTip(QStringLiteral("把装置时钟设为本机当前时刻"));
    connect(reset_, &QPushButton::clicked, this, [this] {
        if (!Confirmed(QStringLiteral("信号复归")))
            return;
        // The reset is sent while Record's arguments are evaluated, so the journal's time stamp is
        // taken just after sending.
        journal_.Record(QStringLiteral("信号复归"), QStringLiteral("信号复归"),
                        engine_.SendSignalReset(), kReturnIdSignalReset);
    });
    // The relay does not answer a clock setting: the line says it was sent, no more.
    connect(fixedClock_, &QPushButton::clicked, this, [this] {
        if (!Confirmed(QStringLiteral("对时到 2008.08.08 08:08:08")))
            return;
        // With no return identifier, the journal marks the command SentNoAnswer when sent and
        // NotSent otherwise, so it never waits or times out.
        journal_.Record(QStringLiteral("对时"), QStringLiteral("对时到 2008.08.08 08:08:08"),
                        engine_.SendFixedClock(), std::nullopt);
    });
    connect(clockSync_, &QPushButton::clicked, this, [this] {
        if (!Confirmed(QStringLiteral("对时到当前时刻")))
            return;
        journal_.Record(QStringLiteral("对时"), QStringLiteral("对时到当前时刻"),
                        engine_.SendClockSync(), std::nullopt);
    });
    connect(&journal_, &CommandJournal::Changed, this, &OperationsPage::ShowEntry);
    Reload();
}

bool OperationsPage::Confirmed(const QString& what) const {
    return !confirm_ || confirm_(what);
}

// Looks up which drive entry and value button n sends, then turns them into the words shown for
// it.
QString OperationsPage::OutputAction(int n) {
    const OutputDrive d = OutputDriveButton(n);
    return OutputDriveWords(d.entry, d.value);
}

void OperationsPage::Reload() {
    // The list shows the commands given since the relay now shown was chosen.
    events_->setRowCount(0);
    // Entries that exist now get negative rows in ShowEntry and stay out. With 7 entries at
    // reload, entry index 7 becomes row 0 and index 5 is skipped, even when its answer arrives
    // later.
    shownFrom_ = static_cast<int>(journal_.Entries().size());
}

void OperationsPage::ShowEntry(int index) {
    const int row = index - shownFrom_;
    if (row < 0)
        return;
    // Appending rows up to this one gives a new entry a fresh row, while an outcome change
    // rewrites the row the entry already has.
    while (events_->rowCount() <= row)
        events_->AppendRow();
    const CommandJournal::Entry& e = journal_.Entries()[static_cast<std::size_t>(index)];
    // The journal number keeps counting across reloads: the first row after a reload at 7 entries
    // shows 8.
    events_->SetText(row, 0, QString::number(e.number));
    events_->SetText(row, 1, e.sent.time().toString(QStringLiteral("HH:mm:ss")));
    events_->SetText(row, 2, e.kind);
    events_->SetText(row, 3, CommandJournal::Line(e));
    // Only writing the last row scrolls, so an answer to an older command does not move the view.
    if (row == events_->rowCount() - 1)
        events_->scrollToBottom();
}

void OperationsPage::resizeEvent(QResizeEvent*) {
    // Fixed layout: the outputs frame is 140 wide on the left; the reset and clock frames are 44
    // high across the top, starting at x 147 and 335; the event list fills the rest from (147,
    // 75). The max calls hold sizes at zero on a page smaller than that corner.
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
