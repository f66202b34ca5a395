/*
 * Carries out the immediate operation buttons. Press first asks the command layer whether the
 * operation may go now, then, for anything but signal reset, looks up the first input named with
 * "事故总" and refuses while its state is 1, offering a reset instead; only then does it ask the
 * command layer to operate.
 */
#include "companel/ui/remote_operations.h"

#include "common/support/gbk.h"

#include <algorithm>

namespace companel {

RemoteOperations::RemoteOperations(RelayCommands& commands,
                                   std::function<bool(const QString&)> askOkCancel)
    : commands_(commands), askOkCancel_(std::move(askOkCancel)) {}

QString RemoteOperations::AccidentQuestion() {
    return QStringLiteral("系统检测到事故总信号存在，必须复归后才能进行遥控，是否先进行复归？");
}

QString RemoteOperations::PendingText() {
    return QStringLiteral("已经下发操作命令，请等待本次操作结束后重试!");
}

Operation RemoteOperations::OutputOperation(int n) {
    static const Operation outputs[] = {
        Operation::HighSideClose, Operation::HighSideOpen,  Operation::LowSide1Close,
        Operation::LowSide1Open,  Operation::LowSide2Close, Operation::LowSide2Open,
        Operation::Output7,       Operation::Output8,       Operation::Output9,
        Operation::Output10,
    };
    // An n outside 1..10 is taken as 1, so the table is never indexed out of range.
    return outputs[(n >= 1 && n <= 10 ? n : 1) - 1];
}

std::optional<std::size_t> RemoteOperations::AccidentSignal(const SignalTable& table) {
    // The table's own count, clipped to the array size.
    const std::size_t count = std::min<std::size_t>(table.Number, kTablePoints);
    for (std::size_t i = 0; i < count; ++i) {
        if (support::FieldText(table.Name[i], kTextSize).contains(QStringLiteral("事故总")))
            return i;
    }
    return std::nullopt;
}

bool RemoteOperations::PassesAccidentTest() {
    const CompanelState& state = commands_.State();
    const std::optional<std::size_t> index =
        state.WithTables([](const PointTables& t) { return AccidentSignal(t.Signals); });
    // No such input, or an input not at state 1, lets the operation go on.
    if (!index || state.SignalState(*index) != 1)
        return true;
    // Either way the operation asked for is dropped: a breaker is never driven while the
    // accident signal stands.
    if (askOkCancel_ && askOkCancel_(AccidentQuestion()))
        Press(Operation::SignalReset);
    return false;
}

void RemoteOperations::SetClock() {
    commands_.SetClock(Now());
}

void RemoteOperations::Press(Operation op) {
    // Refused here without a question; the command layer decides when an operation may not be
    // sent.
    if (!commands_.MayOperate(op))
        return;
    if (op != Operation::SignalReset && !PassesAccidentTest())
        return;
    commands_.Operate(op);
}

} // namespace companel
