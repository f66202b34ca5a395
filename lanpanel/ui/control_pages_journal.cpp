/*
 * Keeps one Entry per command. Record stamps it with clock_ and sets its first outcome. The
 * engine's WriteAnswered signal reaches Answered, which completes the oldest awaiting entry with
 * that return identifier. A one-second timer runs CheckOverdue, which marks entries waiting
 * kAnswerWaitMs or longer as Unanswered. Each new entry and each outcome change emits Changed with
 * the entry's index.
 */
#include "control_pages_journal.h"

#include "lanpanel/engine/protocol_engine.h"

#include <QTimer>

namespace lanpanel::ui {

CommandJournal::CommandJournal(ProtocolEngine& engine, QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentDateTime(); }),
      overdue_(new QTimer(this)) {
    overdue_->setInterval(1000);
    connect(overdue_, &QTimer::timeout, this, &CommandJournal::CheckOverdue);
    connect(&engine, &ProtocolEngine::WriteAnswered, this, &CommandJournal::Answered);
}

// Returns the engine's direct child journal if one exists; otherwise it creates one with the
// engine as parent, so later calls find the same journal.
CommandJournal& CommandJournal::Of(ProtocolEngine& engine) {
    if (auto* j = engine.findChild<CommandJournal*>(QString(), Qt::FindDirectChildrenOnly))
        return *j;
    return *new CommandJournal(engine, &engine);
}

int CommandJournal::Record(const QString& kind, const QString& what, bool sent,
                           std::optional<std::uint8_t> returnId) {
    Entry e;
    e.number = static_cast<int>(entries_.size()) + 1;
    e.sent = clock_();
    e.kind = kind;
    e.what = what;
    e.returnId = returnId;
    // A command that was not sent is NotSent whatever its identifier; a sent one with a return
    // identifier awaits its answer, and one without is SentNoAnswer.
    e.outcome = !sent ? Outcome::NotSent : returnId ? Outcome::Awaiting : Outcome::SentNoAnswer;
    entries_.push_back(e);
    // The timer runs only while some entry awaits an answer; CheckOverdue stops it again.
    if (e.outcome == Outcome::Awaiting && !overdue_->isActive())
        overdue_->start();
    const int index = static_cast<int>(entries_.size()) - 1;
    emit Changed(index);
    return index;
}

void CommandJournal::Answered(std::uint8_t returnId, bool confirmed) {
    // Scanning from index 0 means two awaiting commands with the same identifier are completed in
    // the order they were sent.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.outcome != Outcome::Awaiting || e.returnId != returnId)
            continue;
        e.outcome = confirmed ? Outcome::Confirmed : Outcome::Refused;
        emit Changed(static_cast<int>(i));
        return;
    }
    // Answers to writes the engine makes itself (zone, settings) are not in the journal.
}

void CommandJournal::CheckOverdue() {
    const QDateTime now = clock_();
    bool waiting = false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.outcome != Outcome::Awaiting)
            continue;
        // A command checked 5.2 s after sending is 5200 ms old and becomes Unanswered; since ticks
        // are a second apart, this happens between 5 and about 6 s after sending.
        if (e.sent.msecsTo(now) >= kAnswerWaitMs) {
            e.outcome = Outcome::Unanswered;
            emit Changed(static_cast<int>(i));
        } else {
            waiting = true;
        }
    }
    if (!waiting)
        overdue_->stop();
}

QString CommandJournal::OutcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::Awaiting:
        return QStringLiteral("已发送，等待装置确认…");
    case Outcome::Confirmed:
        return QStringLiteral("装置确认");
    case Outcome::Refused:
        return QStringLiteral("装置否定，未执行");
    case Outcome::Unanswered:
        return QStringLiteral("未确认（超时）");
    case Outcome::NotSent:
        return QStringLiteral("未发送：装置未连接");
    case Outcome::SentNoAnswer:
        return QStringLiteral("已发送（装置对此命令不回答）");
    }
    return {};
}

QString CommandJournal::Line(const Entry& entry) {
    return entry.what + QStringLiteral(" — ") + OutcomeText(entry.outcome);
}

} // namespace lanpanel::ui
