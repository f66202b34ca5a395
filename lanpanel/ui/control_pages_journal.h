#pragma once
// What became of each command the engineer gave on the plates and operations pages: one entry
// per command, written when it is sent and completed when the relay answers, refuses or stays
// silent. The pages show the entries as lines; the monitor only shows the bytes.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace lanpanel {
class ProtocolEngine;
}

namespace lanpanel::ui {

class CommandJournal : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Awaiting,     // sent, answer still possible
        Confirmed,    // the relay accepted it
        Refused,      // the relay answered with a refusal
        Unanswered,   // no answer in kAnswerWait
        NotSent,      // no relay connected
        SentNoAnswer, // sent; the relay does not answer this kind of command
    };
    struct Entry {
        int number = 0; // from 1
        QDateTime sent;
        QString kind; // 开出传动, 信号复归, 对时, 压板
        QString what; // "开出传动3：第2路开出 合"
        std::optional<std::uint8_t> returnId;
        Outcome outcome = Outcome::Awaiting;
    };

    // A relay answers a write at once; past this the command counts as unanswered.
    static constexpr int kAnswerWaitMs = 5000;

    explicit CommandJournal(ProtocolEngine& engine, QObject* parent = nullptr);

    // The journal of the commands sent through `engine`, made on first use and owned by it, so
    // every page that sends through one engine writes into the same journal.
    static CommandJournal& Of(ProtocolEngine& engine);

    void SetClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    // Records a command. `sent`: whether the engine could send it. `returnId`: the identifier the
    // relay's answer carries, none for a command the relay does not answer. Returns its index.
    int Record(const QString& kind, const QString& what, bool sent,
               std::optional<std::uint8_t> returnId);
    // An answer completes the oldest command still awaiting one with that identifier.
    void Answered(std::uint8_t returnId, bool confirmed);
    // Marks commands that waited longer than kAnswerWaitMs as unanswered.
    void CheckOverdue();

    const std::vector<Entry>& Entries() const { return entries_; }
    static QString OutcomeText(Outcome outcome);
    // "开出传动3：第2路开出 合 — 装置确认"
    static QString Line(const Entry& entry);

signals:
    // Entry `index` was added or its outcome changed.
    void Changed(int index);

private:
    std::vector<Entry> entries_;
    std::function<QDateTime()> clock_;
    QTimer* overdue_;
};

} // namespace lanpanel::ui
