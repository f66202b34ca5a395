/*
 * Turns device answers into live table values, window updates and samples. DecodePoll reads clock,
 * version, telemetry and binary inputs, updating each point under LiveMutex and calling the
 * reporter only after releasing it, and only for cells whose value differs from the one last
 * shown. The upload decoders refill the parameter or setting table and pass a copy to
 * DownloadCheck as the base for the next change record. MarkLinkDown puts every point into its
 * no-value state, so the next poll redraws each cell. The Shown fields of the tables record what
 * the window currently holds, and that is how changes are found.
 */
#include "companel/polling/decoders.h"

#include "common/support/gbk.h"
#include "companel/config/point_table_loader.h"
#include "companel/link/answer.h"
#include "companel/polling/relay_selection.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <limits>
#include <optional>

namespace companel {
namespace {

constexpr const char* kWaveYx = "IDR_WAVE_YX";
constexpr const char* kWaveHover = "IDR_WAVE_HOVER";

// The word is reinterpreted as two's complement when signed, so 0xFFFF gives -1 when signed and
// 65535 otherwise.
float AsFloat(std::uint16_t word, bool isSigned) {
    return isSigned ? static_cast<float>(static_cast<std::int16_t>(word))
                    : static_cast<float>(word);
}

// IEEE division also where the divisor is 0 (a table may hold CC2=0).
float Divide(float a, float b) {
    if (b != 0.0f)
        return a / b;
    // 0/0 and NaN/0 give NaN, and any other value gives an infinity of its own sign: 5/0 is +inf
    // and -5/0 is -inf.
    if (a == 0.0f || std::isnan(a))
        return std::numeric_limits<float>::quiet_NaN();
    return a > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

QString NameOf(const char (&field)[kTextSize]) {
    return support::FieldText(field, kTextSize);
}

// The relay's clock registers (two-digit year .. second) as milliseconds since the epoch, -1
// when one is missing or they make no valid local time.
qint64 RelayClockMs(const std::optional<std::uint16_t> (&w)[6]) {
    // A single missing register makes the whole time unknown rather than partly filled.
    for (const auto& r : w)
        if (!r)
            return -1;
    // Values below 100 are placed in the 2000s, and larger values are used as the full year.
    const int year = *w[0] < 100 ? 2000 + *w[0] : *w[0];
    const QDate date(year, *w[1], *w[2]);
    const QTime time(*w[3], *w[4], *w[5]);
    if (!date.isValid() || !time.isValid())
        return -1;
    const QDateTime when(date, time);
    return when.isValid() ? when.toMSecsSinceEpoch() : -1;
}

} // namespace

QString TelemetryText(float value, std::uint16_t cc2) {
    const char* format = "%.2f";
    // The divisor picks the decimals: 0 or 1 gives none, up to 10 one, up to 100 two, and so on up
    // to four; above 10000 it falls back to two. For example, 12.345 with cc2 = 1000 shows 12.345,
    // and with cc2 = 10 it shows 12.3.
    if (cc2 <= 1)
        format = "%.f";
    else if (cc2 <= 10)
        format = "%.1f";
    else if (cc2 <= 100)
        format = "%.2f";
    else if (cc2 <= 1000)
        format = "%.3f";
    else if (cc2 <= 10000)
        format = "%.4f";
    return QString::asprintf(format, static_cast<double>(value));
}

QString RelayModel() {
    return QStringLiteral("VKD2950");
}

QString VersionText(std::uint16_t v) {
    // Numbers above 1000 split at thousands and others at hundreds: 1203 gives V1.203, and 215
    // gives V2.15.
    const int div = v > 1000 ? 1000 : 100;
    return QString::asprintf("V%d.%d", v / div, v % div);
}

void DecodePoll(CompanelState& state, CompanelReporter& out, const std::uint8_t* answer,
                std::size_t length) {
    // Every register lookup below uses this trimmed length.
    length = UsableAnswerLength(length);
    const TelemetryTable& yc = state.Tables.Telemetry; // description fields: fixed after loading
    const SignalTable& yx = state.Tables.Signals;

    // Device clock: registers missing from a short answer show as "--" rather than as numbers
    // the device never sent.
    QString clock;
    bool absent = false;
    std::optional<std::uint16_t> clockWords[6];
    for (int k = 0; k < 6; ++k) {
        std::optional<std::uint16_t>& w = clockWords[k];
        // Once one clock register is missing, the later ones are not looked up and stay empty, so
        // they also show as "--".
        if (!absent) {
            w = RegisterAt(answer, length, std::size_t{yc.TimePost} + k);
            absent = !w;
        }
        // The separators form YY-MM-DD hh:mm:ss: a dash before the second and third words, a space
        // before the fourth, and colons after that.
        if (k > 0)
            clock += QLatin1Char(k == 3 ? ' ' : k < 3 ? '-' : ':');
        clock += w ? QString::asprintf("%02d", *w) : QStringLiteral("--");
    }
    out.SetDeviceClock(clock);

    // Every value of this answer also goes out as a sample, stamped with the moment it was
    // decoded and with the relay's clock of the same answer. Channels are named as shown, without
    // the blanks a point table may leave around a name.
    records::SampleBatch samples;
    samples.reserve(std::size_t{yc.Number} + yx.Number);
    records::Sample stamp;
    stamp.pc_ms = QDateTime::currentMSecsSinceEpoch();
    // This is -1 when the clock is incomplete or invalid, while pc_ms is always set.
    stamp.relay_ms = RelayClockMs(clockWords);

    // A short answer without the version register keeps the last known version instead of
    // resetting it to 0.
    std::uint16_t version = 0;
    {
        std::lock_guard<std::mutex> lock(state.LiveMutex);
        if (const auto v = RegisterAt(answer, length, yc.VersionPost))
            state.DeviceVersion = *v;
        version = state.DeviceVersion;
    }
    out.SetModel(RelayModel());
    out.SetVersion(VersionText(version));

    for (std::size_t i = 0; i < yc.Number && i < kTablePoints; ++i) {
        bool update = false;
        bool read = false;
        float value = 0;
        QString text;
        {
            std::lock_guard<std::mutex> lock(state.LiveMutex);
            TelemetryTable& t = state.Tables.Telemetry;
            const float cc2 = static_cast<float>(t.CC2[i]);
            // A missing low register marks the point as unread: RawValue becomes kNoValue and
            // Value becomes kNoReading, which keeps the point out of the samples and blanks its
            // cell.
            if (const auto low = PostRegister(answer, length, t.Post[i])) {
                t.RawValue[i] = *low;
                // Types 1 and 5 make the low word signed, but only type 1 makes the high word
                // signed below.
                const float v = AsFloat(*low, t.Type[i] == 1 || t.Type[i] == 5);
                // A CC2 of 0 means no scaling, so 0 is never used as a divisor here.
                t.Value[i] = t.CC2[i] == 0 ? v : v / cc2;
            } else {
                t.RawValue[i] = kNoValue;
                t.Value[i] = kNoReading;
            }
            // A PostH of 0 means the point has no high word. The high word adds h times 65536,
            // scaled like the low word: low 100, high 2 and CC2 10 give 10 + 13107.2 = 13117.2.
            if (t.PostH[i] != 0) {
                if (const auto high = PostRegister(answer, length, t.PostH[i])) {
                    const float h = AsFloat(*high, t.Type[i] == 1);
                    t.Value[i] += t.CC2[i] == 0 ? h * 65536.0f : h / cc2 * 65536.0f;
                }
            }
            // Only a value that differs from the shown one reaches the window. An unread point
            // that changes gets an empty text, which blanks its cell.
            if (t.Value[i] != t.ShownValue[i]) {
                update = true;
                if (t.RawValue[i] != kNoValue)
                    text = TelemetryText(t.Value[i], t.CC2[i]);
            }
            t.ShownValue[i] = t.Value[i];
            read = t.RawValue[i] != kNoValue;
            value = t.Value[i];
        }
        // Cells exist only for the first kTelemetryCells points, but later points still feed the
        // samples.
        if (update && i < kTelemetryCells)
            out.SetTelemetryCell(i, text);
        if (read) {
            records::Sample s = stamp;
            s.channel = NameOf(yc.Name[i]).trimmed();
            s.value = static_cast<double>(value);
            samples.push_back(std::move(s));
        }
    }

    for (std::size_t i = 0; i < yx.Number && i < kTablePoints; ++i) {
        // A missing input register becomes kNoValue.
        const std::uint16_t newState =
            SignalStateAt(answer, length, yc.YXPost, yx.Post[i]).value_or(kNoValue);
        std::uint16_t shown = 0;
        {
            std::lock_guard<std::mutex> lock(state.LiveMutex);
            SignalTable& t = state.Tables.Signals;
            t.State[i] = newState;
            shown = t.ShownState[i];
            t.ShownState[i] = newState;
        }
        // Only states 0 and 1 become samples; kNoValue and the link-down state are left out.
        if (newState <= 1) {
            records::Sample s = stamp;
            s.channel = NameOf(yx.Name[i]).trimmed();
            s.kind = records::SampleKind::kBinary;
            s.value = newState;
            samples.push_back(std::move(s));
        }
        if (shown == newState)
            continue;
        // A register that went missing is no change of the input: only the cell is blanked.
        if (shown != kNoValue && shown != kStateLinkDown && newState <= 1) {
            // This is reached only for a change from one known 0/1 state to the other.
            out.ReportStatus(NameOf(yx.Name[i]) +
                             QString::fromUtf8(newState == 1 ? "：分 -> 合!" : "：合 -> 分!"));
            out.PlayWave(kWaveYx);
        }
        // Any state other than 0 or 1 leaves the cell empty.
        if (i < kSignalCells)
            out.SetSignalCell(i, newState == 1   ? QString::fromUtf8("合")
                                 : newState == 0 ? QString::fromUtf8("分")
                                                 : QString());
    }
    // The sink gets the batch before the reporter does, and both run after every table write for
    // this answer.
    if (state.ValuesSink)
        state.ValuesSink(samples);
    out.ValuesDecoded(samples);
}

void DecodeParameterUpload(CompanelState& state, CompanelReporter& out, const std::uint8_t* answer,
                           std::size_t length) {
    length = UsableAnswerLength(length);
    ListValues uploaded;
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(state.LiveMutex);
        ParameterTable& t = state.Tables.Parameters;
        // Missing registers become kNoValue.
        for (std::size_t i = 0; i < t.Number && i < kTablePoints; ++i)
            t.RawValue[i] = PostRegister(answer, length, t.Post[i]).value_or(kNoValue);
        // Entries 4 and 6 are converted from baud code to rate; the read-back check converts baud
        // parameters in the same way, so both compare like with like.
        t.RawValue[4] = BaudRateOfCode(t.RawValue[4]);
        t.RawValue[6] = BaudRateOfCode(t.RawValue[6]);
        // Block registers 50..56 (answer bytes 103..116); bytes past the data stay 0xFF, so a
        // short answer reads as "no hardware ID" instead of stale buffer contents. Taken before
        // the report so whoever reacts to it already sees the new bytes.
        for (std::size_t k = 0; k < kHardwareInfoSize; ++k) {
            // Three header bytes come first, then two bytes per register. The condition at <=
            // length - 3 keeps the last two bytes of the answer out of the copy, and length >= 3
            // keeps the subtraction from wrapping.
            const std::size_t at = 3 + 2 * kHardwareInfoRegister + k;
            state.HardwareInfo[k] = (length >= 3 && at <= length - 3) ? answer[at] : 0xFF;
        }
        // The copy is taken under LiveMutex and handed to Downloads after the lock is released, so
        // DownloadCheck's mutex is not taken while LiveMutex is held here.
        std::copy(std::begin(t.RawValue), std::end(t.RawValue), uploaded.begin());
        count = std::min<std::size_t>(t.Number, kTablePoints);
    }
    // What the relay holds now: the base of the next download's change record.
    state.Downloads.Uploaded(DownloadList::Parameters, uploaded.data(), count);
    out.ReportStatus(QString::fromUtf8("上装所有参数成功!"));
    out.ParametersUploaded();
    out.PlayWave(kWaveHover);
}

void DecodeSettingUpload(CompanelState& state, CompanelReporter& out, const std::uint8_t* answer,
                         std::size_t length) {
    length = UsableAnswerLength(length);
    ListValues uploaded;
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(state.LiveMutex);
        SettingTable& t = state.Tables.Settings;
        for (std::size_t i = 0; i < t.Number && i < kTablePoints; ++i) {
            if (const auto w = PostRegister(answer, length, t.Post[i])) {
                t.RawValue[i] = *w;
                // Because Divide is used, a CC2 of 0 gives a defined result: raw 50 gives +inf,
                // and raw 0 gives NaN.
                t.Scaled[i] = Divide(static_cast<float>(*w), static_cast<float>(t.CC2[i]));
            } else {
                t.RawValue[i] = kNoValue;
            }
        }
        std::copy(std::begin(t.RawValue), std::end(t.RawValue), uploaded.begin());
        count = std::min<std::size_t>(t.Number, kTablePoints);
    }
    state.Downloads.Uploaded(DownloadList::Settings, uploaded.data(), count);
    out.ReportStatus(QString::fromUtf8("上装所有定值成功!"));
    out.SettingsUploaded();
    out.PlayWave(kWaveHover);
}

void MarkLinkDown(CompanelState& state, CompanelReporter& out, const QString& text) {
    out.SetDeviceClock(text);
    // Number is read without the lock because description fields do not change after loading.
    const std::size_t telemetry = state.Tables.Telemetry.Number;
    for (std::size_t i = 0; i < telemetry && i < kTablePoints; ++i) {
        bool blank = false;
        {
            std::lock_guard<std::mutex> lock(state.LiveMutex);
            TelemetryTable& t = state.Tables.Telemetry;
            t.Value[i] = kNoReading;
            // Only points not already blank are redrawn, so repeated link-down calls send nothing
            // more.
            blank = t.ShownValue[i] != kNoReading;
            t.ShownValue[i] = kNoReading;
        }
        if (blank && i < kTelemetryCells)
            out.SetTelemetryCell(i, QString());
    }
    const std::size_t inputs = state.Tables.Signals.Number;
    for (std::size_t i = 0; i < inputs && i < kTablePoints; ++i) {
        bool blank = false;
        {
            std::lock_guard<std::mutex> lock(state.LiveMutex);
            SignalTable& t = state.Tables.Signals;
            // The point is set to kStateLinkDown rather than kNoValue, so the first state after
            // the link returns is redrawn but not reported as an input change.
            t.State[i] = kStateLinkDown;
            blank = t.ShownState[i] != kStateLinkDown;
            t.ShownState[i] = kStateLinkDown;
        }
        if (blank && i < kSignalCells)
            out.SetSignalCell(i, QString());
    }
}

ConfirmationContext ConfirmationContextOf(const CompanelState& state) {
    ConfirmationContext c;
    {
        std::lock_guard<std::mutex> lock(state.LiveMutex);
        c.RemoteMode = state.Tables.Parameters.RawValue[kRemoteModeIndex];
        c.ParameterNumber = state.Tables.Parameters.Number;
        c.SettingNumber = state.Tables.Settings.Number;
    }
    // The slot and the flag are read after LiveMutex is released; only the table values need it.
    c.CalibrationPending = state.CalibrationSlot.IsPending();
    c.WheelAdjusted = state.WheelAdjusted.load();
    return c;
}

} // namespace companel
