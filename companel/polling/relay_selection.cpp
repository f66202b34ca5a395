/*
 * Reads a relay's binary inputs out of a poll answer and resets the shared state and the views
 * when another relay is selected. SignalStateAt finds one input's bit among the answer's
 * registers. DecodeAlarms applies it to each named point of the signal table and sorts the closed
 * accident and trip inputs. ForgetRelay blanks the tables inside WithTables, drops the values read
 * back for downloads, stops the event upload and tells the reporter, then calls RelaySwitched.
 */
#include "companel/polling/relay_selection.h"

#include "common/support/gbk.h"
#include "companel/link/answer.h"
#include "companel/polling/decoders.h"
#include "companel/polling/event_records.h"

#include <algorithm>

namespace companel {

std::optional<std::uint16_t> SignalStateAt(const std::uint8_t* answer, std::size_t length,
                                           std::uint16_t yxPost, int post) {
    // Bit `post` counts from 1 at register YXPost; post 0 reads register YXPost and yields 0.
    const std::size_t reg = std::size_t{yxPost} + (post <= 0 ? 0 : (post - 1) / 16);
    const std::optional<std::uint16_t> word = RegisterAt(answer, length, reg);
    if (!word)
        return std::nullopt;
    if (post <= 0)
        return std::uint16_t{0};
    return static_cast<std::uint16_t>((*word >> ((post - 1) % 16)) & 1u);
}

RelayAlarms DecodeAlarms(const PointTables& tables, const std::uint8_t* answer,
                         std::size_t length) {
    RelayAlarms alarms;
    // Set before any input is looked at, so empty lists mean no input is closed, not that nothing
    // is known.
    alarms.read = true;
    length = UsableAnswerLength(length);
    const SignalTable& yx = tables.Signals;
    // Bounded by kTablePoints as well, so a Number larger than the arrays never reads past them.
    for (std::size_t i = 0; i < yx.Number && i < kTablePoints; ++i) {
        const QString name = support::FieldText(yx.Name[i], kTextSize).trimmed();
        // A name holding both kinds of word counts as an accident only, through the choice made
        // below.
        const bool accident = name.contains(QStringLiteral("事故"));
        const bool trip =
            name.contains(QStringLiteral("跳闸")) || name.contains(QStringLiteral("动作"));
        if (!accident && !trip)
            continue;
        // An absent register (nullopt) and post 0 (always 0) both compare unequal to 1, so such
        // inputs are skipped.
        if (SignalStateAt(answer, length, tables.Telemetry.YXPost, yx.Post[i]) != 1)
            continue;
        (accident ? alarms.accident : alarms.trip) << name;
    }
    return alarms;
}

QString RelayNameOf(std::uint8_t address) {
    return QStringLiteral("%1（地址 %2）").arg(RelayModel()).arg(address);
}

void ForgetRelay(CompanelState& state, CompanelReporter& out, EventUpload* events) {
    state.LinkOk = 0;
    MarkLinkDown(state, out, QStringLiteral("等待应答"));
    out.SetModel(QString());
    out.SetVersion(QString());
    // HardwareInfo and DeviceVersion are reset inside the same callback as the raw values.
    state.WithTables([&state](PointTables& t) {
        std::fill(std::begin(t.Parameters.RawValue), std::end(t.Parameters.RawValue), kNoValue);
        std::fill(std::begin(t.Settings.RawValue), std::end(t.Settings.RawValue), kNoValue);
        std::fill(std::begin(state.HardwareInfo), std::end(state.HardwareInfo), 0xFF);
        state.DeviceVersion = 0;
    });
    state.Downloads.ForgetReadValues();
    // A batch already asked of the relay before is still answered; its page is not taken.
    if (events && events->Clear())
        out.ReportStatus(QStringLiteral("已切换装置，事件记录上装停止。"));
    // Reported after the blanking, so the views reload lists that are already empty.
    out.ParametersUploaded();
    out.SettingsUploaded();
    // The name comes from SlaveAddress, so the caller must store the new address before calling.
    out.ReportStatus(QStringLiteral("已切换到装置 %1，等待其应答。")
                         .arg(RelayNameOf(state.SlaveAddress.load())));
    // RelaySwitched may be unset; it is called only when assigned.
    if (state.RelaySwitched)
        state.RelaySwitched();
}

} // namespace companel
