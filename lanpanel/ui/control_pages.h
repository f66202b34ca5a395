#pragma once
// The two pages that act on the relay: 压板类 (switch a soft plate in or out, after a question)
// and 操作类 (output drives, signal reset and the clock, sent at once).

#include "lan_page.h"

#include <array>
#include <cstdint>
#include <functional>

class QLabel;

namespace widgets {
class FlatButton;
}

namespace lanpanel {
class ProtocolEngine;
}

namespace lanpanel::ui {

class CommandJournal;
class Prompter;
class ReportList;

class PlatesPage : public LanPage {
    Q_OBJECT
public:
    PlatesPage(SharedState& shared, ProtocolEngine& engine, Prompter& prompter, QWidget* parent);

    void Reload() override;
    // Writes 投入 or 退出 into 状态 and 新状态 of the rows whose state changed since shown.
    void Update() override;
    // A click on a cell: on 新状态, once states have been shown, asks and switches the plate.
    void CellClicked(int row, int column);

    ReportList* List() const { return list_; }
    bool UpdateSeen() const { return updateSeen_; }
    // The line under the list saying what became of the last switch command.
    QLabel* Outcome() const { return outcome_; }

    // Names the relay in the question before a switch; empty: the question names only the plate.
    void SetRelayNaming(std::function<QString()> naming) { relayNaming_ = std::move(naming); }

    // Entry value of a plate switch as the engineer reads it.
    static QString SwitchText(std::uint8_t entry, std::uint8_t value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Switch(std::uint8_t entry, std::uint8_t value);
    void ShowOutcome(int index);

    ProtocolEngine& engine_;
    Prompter& prompter_;
    CommandJournal& journal_;
    ReportList* list_;
    QLabel* outcome_;
    int lastSwitch_ = -1; // journal index of this page's last command
    std::function<QString()> relayNaming_;
    bool updateSeen_ = false;
    // The state last shown in each row; 0x02020202 (no state has it) until the row is shown.
    std::array<std::uint32_t, 512> stateCache_{};
};

class OperationsPage : public LanPage {
    Q_OBJECT
public:
    static constexpr int kOutputButtons = 10;

    OperationsPage(SharedState& shared, ProtocolEngine& engine, QWidget* parent);

    void Reload() override;
    void Update() override {}

    widgets::FlatButton* OutputButton(int n) const { // 1 to 10
        return outputs_[static_cast<std::size_t>(n - 1)];
    }
    widgets::FlatButton* ResetButton() const { return reset_; }
    widgets::FlatButton* FixedClockButton() const { return fixedClock_; }
    widgets::FlatButton* ClockSyncButton() const { return clockSync_; }
    ReportList* Events() const { return events_; }

    // Asked before a command goes out with what it does ("开出传动 2：第2路开出 分"); false
    // keeps it from the relay. Without it commands go out at once.
    void SetConfirm(std::function<bool(const QString& what)> confirm) {
        confirm_ = std::move(confirm);
    }

    // What output-drive button n (1 to 10) does, as the engineer reads it: "第2路开出 分".
    static QString OutputAction(int n);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool Confirmed(const QString& what) const;
    // Writes journal entry `index` into the event list (a new row or its own row again).
    void ShowEntry(int index);

    ProtocolEngine& engine_;
    CommandJournal& journal_;
    int shownFrom_ = 0; // first journal entry this list shows (entries before a reload are not)
    std::function<bool(const QString& what)> confirm_;
    std::array<widgets::FlatButton*, kOutputButtons> outputs_{};
    widgets::FlatButton* reset_;
    widgets::FlatButton* fixedClock_;
    widgets::FlatButton* clockSync_;
    QWidget* outputFrame_;
    QWidget* resetFrame_;
    QWidget* clockFrame_;
    QWidget* eventsLabel_;
    ReportList* events_;
};

} // namespace lanpanel::ui
