/*
 * Simulates one relay that answers register frames. The point tables decide which registers exist
 * and where each reading, signal bit and setting sits, and Handle answers one request frame with
 * reply bytes or with nothing. The constructor lays out settings, parameters, channels and signals
 * in that order from one seeded generator, so the same seed and tables give the same relay.
 * Registers below AskNumber form the poll block and are rebuilt from the clock, signals and
 * channels on every read; held registers above it keep what was last stored. Handle advances the
 * random signal changes to the request's time before checking CRC, address and length and
 * dispatching to Read, Write, Coil or EventRead.
 */
#include "tools/vkd2950-sim/device.h"

#include "common/support/gbk.h"
#include "companel/config/point_table_loader.h"
#include "companel/link/baud_code.h"
#include "companel/link/crc.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace vkdsim {

// The relay's protocol, shared with the master: one table of its numbers.
using namespace companel;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Registers have 16-bit addresses, so every table of this size covers any address a frame can
// carry.
constexpr std::size_t kRegisterSpace = 0x10000;
constexpr std::size_t kRemoteModeParameter = kRemoteModeIndex;
constexpr std::size_t kHardwareIdBlockRegister = kHardwareInfoRegister;
// The ID block is kHardwareInfoSize bytes at two bytes per register.
constexpr std::size_t kHardwareIdRegisters = kHardwareInfoSize / 2;

const char* const kSideNames[] = {"高压侧", "1#低压侧", "2#低压侧"};

// Data words travel high byte first; PushWord writes them back the same way.
std::uint16_t Word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void PushWord(Bytes& b, std::uint16_t w) {
    b.push_back(static_cast<std::uint8_t>(w >> 8));
    b.push_back(static_cast<std::uint8_t>(w & 0xFF));
}

QString Utf8(const char* s) {
    return QString::fromUtf8(s);
}

// Reproducible noise in [-1, 1] for a channel and a second.
double Jitter(std::uint64_t channel, std::int64_t second) {
    // Mixes the channel and the whole second with fixed multiply and xor-shift steps, so a channel
    // sees the same noise for a whole second and again on another run. The top 53 bits are scaled
    // to [0, 1) and then mapped to [-1, 1).
    std::uint64_t z = channel * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(second);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
}

// Types 1 and 5 give the low word a sign; type 1 also gives the high word a sign (see Decode).
bool SignedLow(std::uint8_t type) {
    return type == 1 || type == 5;
}

struct Words {
    std::uint16_t Low;
    std::uint16_t High;
};

// Splits a reading into the words the master puts back together: a signed low word counts
// negative, so the high word carries the difference.
Words Encode(std::int64_t x, std::uint8_t type, bool hasHigh) {
    // With one word the value is clamped to what that word can hold: −32768…32767 for a signed low
    // word, 0…65535 otherwise.
    if (!hasHigh) {
        x = SignedLow(type) ? std::clamp<std::int64_t>(x, -32768, 32767)
                            : std::clamp<std::int64_t>(x, 0, 65535);
        return {static_cast<std::uint16_t>(x & 0xFFFF), 0};
    }
    if (!SignedLow(type)) {
        x = std::clamp<std::int64_t>(x, 0, 0xFFFFFFFFll);
        return {static_cast<std::uint16_t>(x & 0xFFFF), static_cast<std::uint16_t>(x >> 16)};
    }
    const std::int64_t lowMin = -32768;
    const std::int64_t highMin = type == 1 ? -32768 : 0;
    const std::int64_t highMax = type == 1 ? 32767 : 65535;
    // Clamps to the range the master can rebuild, reads the low word as signed, and carries the
    // remainder up. For type 5, 40000 gives low −25536 (0x9C40) and high (40000 + 25536) / 65536 =
    // 1; Decode turns this back into −25536 + 65536 = 40000.
    x = std::clamp<std::int64_t>(x, highMin * 65536 + lowMin, highMax * 65536 + 32767);
    const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(x & 0xFFFF));
    // x − low is always a multiple of 65536, so the division is exact.
    const std::int64_t high = (x - low) / 65536;
    return {static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(high & 0xFFFF)};
}

double Decode(Words w, std::uint8_t type, bool hasHigh) {
    double v = SignedLow(type) ? static_cast<std::int16_t>(w.Low) : w.Low;
    if (hasHigh)
        v += 65536.0 * (type == 1 ? static_cast<std::int16_t>(w.High) : w.High);
    return v;
}

// Accepts only codes listed in kBaudCodes. Write uses it to refuse any other value for a bit-rate
// parameter.
bool ValidBitRateCode(std::uint16_t code) {
    for (const BaudCodeEntry& e : kBaudCodes)
        if (e.Code == code)
            return true;
    return false;
}

} // namespace

// The layout steps and then the events draw from rng_ in this order, so reordering them changes
// every seeded relay. Channels are laid out after parameters, so a coefficient register inside the
// parameter block ends up with the factory coefficient rather than the parameter default.
Device::Device(const companel::PointTables& tables, const DeviceOptions& options, qint64 nowMs)
    : tables_(tables), options_(options), stored_(kRegisterSpace, 0), held_(kRegisterSpace, 0),
      startMs_(nowMs), rng_(options.Seed) {
    LayOutSettings();
    LayOutParameters();
    LayOutChannels(rng_);
    LayOutSignals();
    events_.Generate(options_.Events, Clock(nowMs), rng_);
    ScheduleSignalChange(nowMs);
}

// ---- layout -------------------------------------------------------------------------------

void Device::Hold(std::uint16_t reg, std::uint16_t value) {
    // held_ flags the register as existing, and the register starts with the given value.
    held_[reg] = 1;
    stored_[reg] = value;
}

std::uint16_t Device::ParameterRegister(std::size_t i) const {
    const auto& p = tables_.Parameters;
    // Post is 1-based, and 0 means the point's own position. With Start 0x200, point 3 with Post 0
    // lands on 0x203 and with Post 10 on 0x209; the sum wraps at 16 bits.
    const std::size_t offset = p.Post[i] ? p.Post[i] - 1u : i;
    return static_cast<std::uint16_t>((p.Start + offset) & 0xFFFF);
}

void Device::LayOutSettings() {
    const auto& s = tables_.Settings;
    // Holds every register of the block at 0 first, including ones no point maps to, and stops at
    // the top of the register space.
    for (std::size_t r = 0; r < s.Number && s.Start + r < kRegisterSpace; ++r)
        Hold(static_cast<std::uint16_t>(s.Start + r), 0);
    for (std::size_t i = 0; i < s.Number && i < companel::kTablePoints; ++i) {
        std::uint16_t v = 0;
        // A list setting starts on its last option, capped at index 31, so 4 options give 3. A
        // range setting starts a third of the way up, so Min 10 and Max 100 give 40. A Max of
        // 0xFFFF, or a Max below Min, leaves 0.
        if (s.ValueNmuber[i] > 0)
            v = static_cast<std::uint16_t>(std::min<int>(s.ValueNmuber[i], 32) - 1);
        else if (s.Max[i] != 0xFFFF && s.Max[i] >= s.Min[i])
            v = static_cast<std::uint16_t>(s.Min[i] + (s.Max[i] - s.Min[i]) / 3);
        const std::size_t offset = s.Post[i] ? s.Post[i] - 1u : i;
        Hold(static_cast<std::uint16_t>((s.Start + offset) & 0xFFFF), v);
    }
}

void Device::LayOutParameters() {
    const auto& p = tables_.Parameters;
    for (std::size_t r = 0; r < p.Number && p.Start + r < kRegisterSpace; ++r)
        Hold(static_cast<std::uint16_t>(p.Start + r), 0);
    for (std::size_t i = 0; i < p.Number && i < companel::kTablePoints; ++i) {
        const QString name = support::FieldText(p.Name[i], companel::kTextSize);
        // A CC2 of zero counts as 1; with cc2 100 the frequency parameter starts at 5000.
        const std::uint16_t cc2 = p.CC2[i] ? p.CC2[i] : 1;
        std::uint16_t v = 0;
        // The tests run in order and the first hit wins. A name that matches none of them starts
        // at 0.
        if (name.contains(Utf8("地址")))
            v = options_.Address;
        else if (name.contains(Utf8("CT变比")))
            v = 60;
        else if (name.contains(Utf8("PT变比")))
            v = 350;
        else if (name.contains(Utf8("频率")))
            v = static_cast<std::uint16_t>(50 * cc2);
        else if (name.contains(Utf8("额定电压")))
            v = static_cast<std::uint16_t>((name.contains(Utf8("高压")) ? 35 : 10) * cc2);
        else if (name.contains(Utf8("容量")))
            v = 10000;
        else if (name.contains(Utf8("校正系数")))
            v = kDefaultCoefficient;
        Hold(ParameterRegister(i), v);
    }
    // Bit-rate and remote-mode registers are set after the name pass and override whatever value
    // it gave them.
    for (std::size_t i : kBaudParameterIndexes)
        if (i < p.Number)
            Hold(ParameterRegister(i), kDefaultBaud.Code);
    if (kRemoteModeParameter < p.Number)
        Hold(ParameterRegister(kRemoteModeParameter), options_.RemoteMode);
    // The ID is written only when the parameter block reaches past the whole ID block. It must
    // come after the remote mode, because it copies that register's value into bytes 0 and 1.
    if (p.Number >= kHardwareIdBlockRegister + kHardwareIdRegisters &&
        p.Start + kHardwareIdBlockRegister + kHardwareIdRegisters <= kRegisterSpace)
        WriteHardwareId(options_.HardwareId);
}

// The ID's first register is also the remote-control mode register, so bytes 0 and 1 are
// whatever that register holds; the CRC covers them as they are.
void Device::WriteHardwareId(const QString& digits) {
    const auto first =
        static_cast<std::uint16_t>(tables_.Parameters.Start + kHardwareIdBlockRegister);
    std::uint8_t id[kHardwareInfoSize];
    id[0] = static_cast<std::uint8_t>(stored_[first] >> 8);
    id[1] = static_cast<std::uint8_t>(stored_[first] & 0xFF);
    // Anything other than exactly 24 ASCII digits counts as unprogrammed, and every ID register
    // after the first then reads 0xFFFF.
    const bool programmed =
        digits.size() == 24 &&
        QRegularExpression(QStringLiteral("^[0-9]{24}$")).match(digits).hasMatch();
    if (!programmed) {
        for (std::size_t r = 1; r < kHardwareIdRegisters; ++r)
            Hold(static_cast<std::uint16_t>(first + r), 0xFFFF);
        return;
    }
    // Byte k takes digits 2k and 2k+1 as a decimal pair (0–99) for k from 2 to 11, so digits 4 to
    // 23 become bytes 2 to 11; bytes 0 and 1 come from the register instead.
    for (int k = 2; k < 12; ++k)
        id[k] = static_cast<std::uint8_t>(digits.mid(2 * k, 2).toInt());
    companel::AppendCrc(id, sizeof id, 12);
    // Register 0 of the block is not touched; each later register r takes bytes 2r and 2r+1, high
    // byte first.
    for (std::size_t r = 1; r < kHardwareIdRegisters; ++r)
        Hold(static_cast<std::uint16_t>(first + r),
             static_cast<std::uint16_t>((id[2 * r] << 8) | id[2 * r + 1]));
}

void Device::LayOutChannels(std::mt19937& rng) {
    const auto& t = tables_.Telemetry;
    // channels_ always has kTablePoints entries, so an index past Number reads a default Channel.
    channels_.assign(companel::kTablePoints, Channel{});
    std::uniform_real_distribution<double> period(20000, 90000);
    std::uniform_real_distribution<double> phase(0, 2 * kPi);
    std::uniform_real_distribution<double> gain(0.96, 1.04);
    const QRegularExpression current(QStringLiteral("I[abc]$"));
    const QRegularExpression voltage(QStringLiteral("U(ab|bc|ca)$"));
    // Period and phase are drawn for every channel, but gain only for channels with a coefficient
    // register. Adding such a register therefore shifts the draws of every later channel.
    for (std::size_t i = 0; i < t.Number && i < companel::kTablePoints; ++i) {
        const QString name = support::FieldText(t.Name[i], companel::kTextSize);
        Channel& c = channels_[i];
        c.PeriodMs = period(rng);
        c.Phase = phase(rng);
        // The first matching test wins. Because 绕组 is tested before 温度, a name containing both
        // gets 58.0.
        if (name.contains(QStringLiteral("cos"))) {
            c.Nominal = 0.95, c.Wobble = 0.01;
        } else if (name.contains(Utf8("频率"))) {
            c.Nominal = 50.0, c.Wobble = 0.0004;
        } else if (name.contains(Utf8("差流"))) {
            c.Nominal = 0.03, c.Wobble = 0.2;
        } else if (name.contains(QStringLiteral("3I0"))) {
            c.Nominal = 0.02, c.Wobble = 0.3;
        } else if (name.contains(QStringLiteral("3U0"))) {
            c.Nominal = 0.35, c.Wobble = 0.2;
        } else if (name.contains(Utf8("电度"))) {
            // Energy channels start at 12000, 15000, 18000 or 21000 depending on i % 4, and they
            // have no wobble.
            c.Nominal = 12000 + 3000.0 * static_cast<double>(i % 4), c.EnergyPerHour = 1500;
        } else if (name.contains(Utf8("油温"))) {
            c.Nominal = 46.5, c.Wobble = 0.01;
        } else if (name.contains(Utf8("绕组"))) {
            c.Nominal = 58.0, c.Wobble = 0.01;
        } else if (name.contains(Utf8("温度"))) {
            c.Nominal = 18.5, c.Wobble = 0.02;
        } else if (current.match(name).hasMatch()) {
            c.Nominal = 2.5 + 0.04 * static_cast<double>(i % 3), c.Wobble = 0.02;
        } else if (voltage.match(name).hasMatch()) {
            c.Nominal = 100.0 + 0.3 * static_cast<double>(i % 3), c.Wobble = 0.005;
        } else if (name.endsWith(QLatin1Char('P'))) {
            c.Nominal = 1250.0, c.Wobble = 0.03;
        } else if (name.endsWith(QLatin1Char('Q'))) {
            c.Nominal = -320.0, c.Wobble = 0.05;
        } else {
            c.Nominal = 10.0, c.Wobble = 0.01;
        }
        // A channel with a coefficient register has a small error of its own, which the
        // factory coefficient corrects; calibrating from the neutral coefficient finds it again.
        const std::uint16_t reg = t.bCheckMemery[i];
        // Only a register above the poll block can hold a coefficient.
        if (reg == companel::kNoValue || reg < t.AskNumber)
            continue;
        c.Gain = gain(rng);
        // A gain of 1.02 gives a factory coefficient of kDefaultCoefficient / 1.02, rounded.
        // RawReading multiplies by Gain × stored / kDefaultCoefficient, which is then about 1, so
        // the reading is right until the coefficient is changed.
        const auto factory = static_cast<std::uint16_t>(std::lround(kDefaultCoefficient / c.Gain));
        if (Stored(reg))
            stored_[reg] = factory;
        else
            Hold(reg, factory);
    }
}

void Device::LayOutSignals() {
    const auto& s = tables_.Signals;
    // Signals past kTablePoints are ignored.
    const std::size_t n = std::min<std::size_t>(s.Number, companel::kTablePoints);
    // signals_ must be sized before SignalNamed runs, because it searches only within that length.
    signals_.assign(n, false);
    accident_ = SignalNamed(Utf8("事故总"));
    // All three breakers start closed and the remote signal starts on.
    for (int side = 0; side < 3; ++side)
        OperateBreaker(side, true);
    if (auto remote = SignalNamed(Utf8("远方")))
        signals_[*remote] = true;
    restless_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const QString name = support::FieldText(s.Name[i], companel::kTextSize);
        // Only signals that have a bit position and are not the accident, breaker, operation or
        // trip signals change on their own.
        if (s.Post[i] == 0 || (accident_ && *accident_ == i) || name.contains(Utf8("断路器")) ||
            name.contains(Utf8("动作")) || name.contains(Utf8("跳闸")))
            continue;
        restless_.push_back(i);
    }
    // The accident signal follows the option from the start.
    SetAccidentHeld(options_.AccidentHeld);
}

std::optional<std::size_t> Device::SignalNamed(const QString& part) const {
    // Returns the first signal whose name contains part, so a part shared by several names always
    // picks the lowest index.
    for (std::size_t i = 0; i < signals_.size(); ++i)
        if (support::FieldText(tables_.Signals.Name[i], companel::kTextSize).contains(part))
            return i;
    return std::nullopt;
}

// ---- life ---------------------------------------------------------------------------------

void Device::ScheduleSignalChange(qint64 fromMs) {
    // A period of zero or less turns random changes off and leaves nextSignalChangeMs_ as it was.
    if (options_.SignalPeriodSeconds <= 0)
        return;
    const double mean = options_.SignalPeriodSeconds * 1000.0;
    // Gaps are uniform around the mean: a 10 s period gives 5000–15000 ms between changes.
    std::uniform_real_distribution<double> gap(mean * 0.5, mean * 1.5);
    nextSignalChangeMs_ = fromMs + static_cast<qint64>(gap(rng_));
}

void Device::Advance(qint64 nowMs) {
    if (options_.SignalPeriodSeconds <= 0 || restless_.empty())
        return;
    // After a long pause only the last few changes matter.
    for (int steps = 0; nowMs >= nextSignalChangeMs_ && steps < 16; ++steps) {
        std::uniform_int_distribution<std::size_t> pick(0, restless_.size() - 1);
        const std::size_t i = restless_[pick(rng_)];
        signals_[i] = !signals_[i];
        ScheduleSignalChange(nextSignalChangeMs_);
    }
    // After that cap, any changes still due are dropped, and the next one is scheduled from now.
    if (nowMs >= nextSignalChangeMs_)
        ScheduleSignalChange(nowMs);
}

bool Device::SetAddress(std::uint8_t address) {
    // An address out of range leaves the current address unchanged.
    if (address < kFirstSlaveAddress || address > kLastSlaveAddress)
        return false;
    options_.Address = address;
    return true;
}

void Device::SetSignal(std::size_t i, bool closed) {
    // An index out of range is ignored.
    if (i < signals_.size())
        signals_[i] = closed;
}

void Device::SetAccidentHeld(bool held) {
    options_.AccidentHeld = held;
    // The option is kept even when there is no accident signal, so ResetSignals can restore it.
    if (accident_)
        signals_[*accident_] = held;
}

void Device::OperateBreaker(int side, bool close) {
    // side must be 0–2, because it indexes kSideNames without a check.
    const QString prefix = Utf8(kSideNames[side]);
    // Closing sets the closed-position signal and clears the open one. A side without these
    // signals changes nothing.
    if (auto on = SignalNamed(prefix + Utf8("断路器合位")))
        signals_[*on] = close;
    if (auto off = SignalNamed(prefix + Utf8("断路器分位")))
        signals_[*off] = !close;
}

void Device::ResetSignals() {
    // Clears every signal whose name contains 动作, 跳闸 or 预告; breaker positions and all other
    // signals keep their state.
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        const QString name = support::FieldText(tables_.Signals.Name[i], companel::kTextSize);
        if (name.contains(Utf8("动作")) || name.contains(Utf8("跳闸")) ||
            name.contains(Utf8("预告")))
            signals_[i] = false;
    }
    // The accident signal goes back to the held option rather than simply off.
    if (accident_)
        signals_[*accident_] = options_.AccidentHeld;
}

QDateTime Device::Clock(qint64 nowMs) const {
    // A time write sets clockOffsetMs_, so the relay's clock runs at real speed from the written
    // time.
    return QDateTime::fromMSecsSinceEpoch(nowMs + clockOffsetMs_);
}

std::uint16_t Device::RemoteMode() const {
    // Without the remote-mode parameter, the option alone holds the mode.
    if (tables_.Parameters.Number <= kRemoteModeParameter)
        return options_.RemoteMode;
    return stored_[ParameterRegister(kRemoteModeParameter)];
}

void Device::SetRemoteMode(std::uint16_t mode) {
    options_.RemoteMode = mode;
    // The option and the register are kept in step whenever the register exists.
    if (tables_.Parameters.Number > kRemoteModeParameter)
        stored_[ParameterRegister(kRemoteModeParameter)] = mode;
}

// ---- telemetry ----------------------------------------------------------------------------

std::optional<std::uint16_t> Device::CoefficientRegister(std::size_t i) const {
    if (i >= companel::kTablePoints)
        return std::nullopt;
    const std::uint16_t reg = tables_.Telemetry.bCheckMemery[i];
    // The same conditions as in LayOutChannels apply, and the register must also still exist.
    if (reg == companel::kNoValue || reg < tables_.Telemetry.AskNumber || !Stored(reg))
        return std::nullopt;
    return reg;
}

double Device::AppliedValue(std::size_t i, qint64 nowMs) const {
    if (i >= channels_.size())
        return 0;
    const Channel& c = channels_[i];
    // t is the number of milliseconds since construction.
    const double t = static_cast<double>(nowMs - startMs_);
    if (!options_.MovingTelemetry)
        return c.Nominal;
    if (c.EnergyPerHour != 0)
        return c.Nominal + c.EnergyPerHour * t / 3.6e6;
    // The sine swings by ±Wobble over PeriodMs, and the jitter adds up to ±0.2 × Wobble, changing
    // once a second. A 100 V channel with Wobble 0.005 stays within 99.4…100.6.
    const double swing = c.Wobble * std::sin(2 * kPi * t / c.PeriodMs + c.Phase);
    const double jitter = 0.2 * c.Wobble * Jitter(i, (nowMs - startMs_) / 1000);
    return c.Nominal * (1 + swing + jitter);
}

std::int64_t Device::RawReading(std::size_t i, qint64 nowMs) const {
    const auto& t = tables_.Telemetry;
    // CC2 scales the value to a raw count, with 0 counting as 1: 2.5 A with CC2 100 gives 250.
    const double divisor = t.CC2[i] ? t.CC2[i] : 1;
    double v = AppliedValue(i, nowMs) * divisor;
    if (auto reg = CoefficientRegister(i))
        v *= channels_[i].Gain * stored_[*reg] / static_cast<double>(kDefaultCoefficient);
    // The clamp keeps the value well inside the range llround can return.
    return std::llround(std::clamp(v, -1e15, 1e15));
}

double Device::ReportedValue(std::size_t i, qint64 nowMs) const {
    if (i >= channels_.size())
        return 0;
    const auto& t = tables_.Telemetry;
    const bool high = t.PostH[i] != 0;
    const double divisor = t.CC2[i] ? t.CC2[i] : 1;
    // Round-trips through Encode and Decode, so the value includes the same clamping and rounding
    // the master sees.
    return Decode(Encode(RawReading(i, nowMs), t.Type[i], high), t.Type[i], high) / divisor;
}

std::vector<std::uint16_t> Device::PollRegisters(qint64 nowMs) const {
    const auto& t = tables_.Telemetry;
    // The poll block has exactly AskNumber registers; put drops any position outside it.
    std::vector<std::uint16_t> regs(t.AskNumber, 0);
    auto put = [&](std::size_t r, std::uint16_t v) {
        if (r < regs.size())
            regs[r] = v;
    };
    const QDateTime now = Clock(nowMs);
    // The year is sent as two digits.
    const std::uint16_t clock[6] = {
        static_cast<std::uint16_t>(now.date().year() % 100),
        static_cast<std::uint16_t>(now.date().month()),
        static_cast<std::uint16_t>(now.date().day()),
        static_cast<std::uint16_t>(now.time().hour()),
        static_cast<std::uint16_t>(now.time().minute()),
        static_cast<std::uint16_t>(now.time().second()),
    };
    for (std::size_t k = 0; k < 6; ++k)
        put(t.TimePost + k, clock[k]);
    put(t.VersionPost, options_.Firmware);
    const auto& s = tables_.Signals;
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        if (s.Post[i] == 0 || !signals_[i])
            continue;
        // A signal's Post is a 1-based bit number, with 16 bits per register starting at YXPost:
        // Post 17 is bit 0 of YXPost + 1. Open signals leave their bits at 0.
        const std::size_t r = t.YXPost + (s.Post[i] - 1u) / 16;
        if (r < regs.size())
            regs[r] = static_cast<std::uint16_t>(regs[r] | (1u << ((s.Post[i] - 1u) % 16)));
    }
    for (std::size_t i = 0; i < t.Number && i < companel::kTablePoints; ++i) {
        if (t.Post[i] == 0)
            continue;
        const bool high = t.PostH[i] != 0;
        const Words w = Encode(RawReading(i, nowMs), t.Type[i], high);
        // Post and PostH are 1-based; a channel with Post 0 is not polled.
        put(t.Post[i] - 1u, w.Low);
        if (high)
            put(t.PostH[i] - 1u, w.High);
    }
    return regs;
}

std::optional<std::uint16_t> Device::ReadRegister(std::uint16_t reg, qint64 nowMs) const {
    // The whole poll block is rebuilt even to read a single register.
    if (reg < tables_.Telemetry.AskNumber)
        return PollRegisters(nowMs)[reg];
    if (Stored(reg))
        return stored_[reg];
    return std::nullopt;
}

bool Device::SetStoredRegister(std::uint16_t reg, std::uint16_t value) {
    if (!Stored(reg))
        return false;
    stored_[reg] = value;
    return true;
}

// ---- frames -------------------------------------------------------------------------------

void Device::Seal(Bytes& frame) {
    // The CRC goes low byte first, unlike the data words.
    const std::uint16_t crc = companel::Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

Bytes Device::Exception(std::uint8_t address, std::uint8_t function, std::uint8_t code) {
    // An exception reply is the function with the flag set, followed by one code byte.
    Bytes b{address, static_cast<std::uint8_t>(function | kExceptionFlag), code};
    Seal(b);
    return b;
}

Bytes Device::Handle(const std::uint8_t* request, std::size_t length, qint64 nowMs) {
    // Advances before any check, so signals keep changing even when requests are noise or meant
    // for other addresses.
    Advance(nowMs);
    // A frame too short to hold an address, a function and a CRC gets no answer.
    if (request == nullptr || length < kAtFunction + 1 + kCrcLength)
        return {};
    // A frame whose CRC fails is line noise: a relay never answers it.
    const std::uint16_t crc = companel::Crc16(request, length - kCrcLength);
    if (request[length - 2] != (crc & 0xFF) || request[length - 1] != (crc >> 8))
        return {};
    const std::uint8_t address = request[kAtAddress];
    const std::uint8_t function = request[kAtFunction];
    // The search address is answered regardless of the relay's own address.
    if (address == kSearchAddress) {
        // The search address answers a read from register 0 and nothing else.
        if (function == kFnReadRegisters && length == kFixedRequestLength &&
            Word(request + kAtStart) == 0)
            return Read(request, kSearchAddress, nowMs);
        return {};
    }
    // Frames for other addresses get no answer.
    if (address != options_.Address)
        return {};
    switch (function) {
    case kFnReadRegisters:
        // A wrong length gets silence, while an unknown function gets an exception reply.
        return length == kFixedRequestLength ? Read(request, address, nowMs) : Bytes{};
    case kFnWriteCoil:
        return length == kFixedRequestLength ? Coil(request, nowMs) : Bytes{};
    case kFnWriteRegisters:
        // The byte count in the frame must match the frame's actual length.
        return length >= kWriteRequestOverhead &&
                       length == kWriteRequestOverhead + request[kAtByteCount]
                   ? Write(request, length, nowMs)
                   : Bytes{};
    case kFnReadEvents:
        return length == kFixedRequestLength ? EventRead(request) : Bytes{};
    default:
        return Exception(address, function, kExIllegalFunction);
    }
}

Bytes Device::Read(const std::uint8_t* r, std::uint8_t address, qint64 nowMs) const {
    const std::size_t start = Word(r + kAtStart);
    const std::size_t count = Word(r + kAtCount);
    // A count of zero or above the limit is an illegal value; a range running past register 0xFFFF
    // is an illegal address.
    if (count == 0 || count > kMaxReadRegisters)
        return Exception(address, kFnReadRegisters, kExIllegalValue);
    if (start + count > kRegisterSpace)
        return Exception(address, kFnReadRegisters, kExIllegalAddress);
    std::vector<std::uint16_t> poll;
    // The poll block is built at most once per read, and only when the read starts inside it.
    if (start < tables_.Telemetry.AskNumber)
        poll = PollRegisters(nowMs);
    Bytes answer{address, kFnReadRegisters, static_cast<std::uint8_t>(2 * count)};
    for (std::size_t reg = start; reg < start + count; ++reg) {
        std::uint16_t v;
        // Register 0 read through the search address reports the relay's own address, which lets a
        // master find a relay whose address it does not know.
        if (reg == 0 && address == kSearchAddress)
            v = options_.Address;
        else if (reg < poll.size())
            v = poll[reg];
        else if (Stored(static_cast<std::uint16_t>(reg)))
            v = stored_[reg];
        else
            return Exception(address, kFnReadRegisters, kExIllegalAddress);
        PushWord(answer, v);
    }
    Seal(answer);
    return answer;
}

Bytes Device::Write(const std::uint8_t* r, std::size_t length, qint64 nowMs) {
    const std::uint8_t a = r[kAtAddress];
    const std::size_t start = Word(r + kAtStart);
    const std::size_t count = Word(r + kAtCount);
    // The count, the byte count and the frame length must all agree.
    if (count == 0 || count > kMaxWriteRegisters || r[kAtByteCount] != 2 * count ||
        length != kWriteRequestOverhead + 2 * count)
        return Exception(a, kFnWriteRegisters, kExIllegalValue);
    if (start + count > kRegisterSpace)
        return Exception(a, kFnWriteRegisters, kExIllegalAddress);
    const std::uint8_t* values = r + kAtValues;
    const auto& t = tables_.Telemetry;
    // Exactly six registers written at TimePost set the clock offset and are not stored. Years
    // 0–99 mean 2000–2099, and an impossible date or time, such as month 13, is an illegal value.
    if (start == t.TimePost && count == 6) {
        const int v[6] = {Word(values),     Word(values + 2), Word(values + 4),
                          Word(values + 6), Word(values + 8), Word(values + 10)};
        const QDate date(2000 + v[0], v[1], v[2]);
        const QTime time(v[3], v[4], v[5]);
        if (v[0] > 99 || !date.isValid() || !time.isValid())
            return Exception(a, kFnWriteRegisters, kExIllegalValue);
        clockOffsetMs_ = QDateTime(date, time).toMSecsSinceEpoch() - nowMs;
    } else {
        // Every other write must stay above the poll block and touch only existing registers;
        // otherwise it is refused before anything is stored.
        for (std::size_t k = 0; k < count; ++k)
            if (start + k < t.AskNumber || !Stored(static_cast<std::uint16_t>(start + k)))
                return Exception(a, kFnWriteRegisters, kExIllegalAddress);
        const auto& p = tables_.Parameters;
        // Bit-rate values are checked before any store, so a bad code leaves every register as it
        // was.
        for (std::size_t i : kBaudParameterIndexes) {
            if (i >= p.Number)
                continue;
            const std::size_t reg = ParameterRegister(i);
            if (reg >= start && reg < start + count &&
                !ValidBitRateCode(Word(values + 2 * (reg - start))))
                return Exception(a, kFnWriteRegisters, kExIllegalValue);
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t reg = start + k;
            std::uint16_t v = Word(values + 2 * k);
            // The armed fault hits its register: KeepOld skips the store, otherwise the fault's
            // value is stored. The reply still confirms the write.
            if (writeFault_.Kind != WriteFaultKind::None && reg == writeFault_.Register) {
                if (writeFault_.Kind == WriteFaultKind::KeepOld)
                    continue;
                v = writeFault_.Value;
            }
            stored_[reg] = v;
        }
        // An event is logged only when the write starts at the start of a block, and the parameter
        // block is checked first. A write starting mid-block logs no event.
        if (p.Number > 0 && start == p.Start)
            events_.Add(kEventParametersChanged, Clock(nowMs));
        else if (tables_.Settings.Number > 0 && start == tables_.Settings.Start)
            events_.Add(kEventSettingsChanged, Clock(nowMs));
    }
    // The reply echoes the request's header up to the register count, then gets a new CRC.
    Bytes answer(r, r + kWriteEchoLength - kCrcLength);
    Seal(answer);
    return answer;
}

Bytes Device::Coil(const std::uint8_t* r, qint64 nowMs) {
    const std::uint8_t a = r[kAtAddress];
    const std::uint16_t coil = Word(r + kAtStart);
    const std::uint16_t value = Word(r + kAtCount);
    // The value is checked before the coil number, so a bad value on a bad coil reports an illegal
    // value.
    if (value != kCoilOn && value != kCoilOff)
        return Exception(a, kFnWriteCoil, kExIllegalValue);
    if (coil >= kCoilCount)
        return Exception(a, kFnWriteCoil, kExIllegalAddress);
    Bytes answer(r, r + kFixedRequestLength - kCrcLength);
    // An OFF value is echoed and does nothing else.
    if (value == kCoilOff) {
        Seal(answer);
        return answer;
    }
    // A breaker command: which side, close or open.
    struct BreakerCoil {
        std::uint16_t Coil;
        int Side;
        bool Close;
    };
    static const BreakerCoil kBreakers[] = {
        {kCoilHighSideClose, 0, true}, {kCoilHighSideOpen, 0, false}, {kCoilLowSide1Close, 1, true},
        {kCoilLowSide1Open, 1, false}, {kCoilLowSide2Close, 2, true}, {kCoilLowSide2Open, 2, false},
    };
    const QDateTime when = Clock(nowMs);
    // Every ON coil other than signal reset logs a remote-control event, even one that matches no
    // breaker.
    if (coil == kCoilSignalReset) {
        ResetSignals();
        events_.Add(kEventSignalReset, when);
    } else {
        events_.Add(kEventRemoteControl, when);
    }
    for (const BreakerCoil& b : kBreakers) {
        if (b.Coil != coil)
            continue;
        OperateBreaker(b.Side, b.Close);
        // In remote-control mode 1 the relay names the breaker by its side (coil 0, 1, 2) and
        // tells close from open by the value.
        if (RemoteMode() == 1) {
            const std::uint16_t side = static_cast<std::uint16_t>(b.Side);
            const std::uint16_t state = b.Close ? kCoilOn : kCoilOff;
            answer[kAtStart] = static_cast<std::uint8_t>(side >> 8);
            answer[kAtStart + 1] = static_cast<std::uint8_t>(side & 0xFF);
            answer[kAtCount] = static_cast<std::uint8_t>(state >> 8);
            answer[kAtCount + 1] = static_cast<std::uint8_t>(state & 0xFF);
        }
    }
    Seal(answer);
    return answer;
}

Bytes Device::EventRead(const std::uint8_t* r) const {
    const std::uint8_t a = r[kAtAddress];
    const std::size_t first = Word(r + kAtStart);
    const std::size_t count = Word(r + kAtCount);
    // The count must be between 1 and kMaxEventsPerRead, and the whole range must fit within
    // kEventCapacity.
    if (count == 0 || count > kMaxEventsPerRead)
        return Exception(a, kFnReadEvents, kExIllegalValue);
    if (first + count > kEventCapacity)
        return Exception(a, kFnReadEvents, kExIllegalAddress);
    // The byte count is count × kEventRecordSize stored in a single byte.
    Bytes answer{a, kFnReadEvents, static_cast<std::uint8_t>(count * kEventRecordSize)};
    for (std::size_t k = first; k < first + count; ++k) {
        const EventRecord& rec = events_.Record(k);
        answer.insert(answer.end(), rec.begin(), rec.end());
    }
    Seal(answer);
    return answer;
}

std::unique_ptr<Device> LoadDevice(const QString& iniPath, const DeviceOptions& options,
                                   qint64 nowMs, QString* error, QStringList* notes) {
    // A missing file would load as empty tables: a relay without registers helps nobody.
    if (!QFileInfo(iniPath).isFile()) {
        if (error)
            *error = QStringLiteral("point table not found: %1").arg(iniPath);
        return nullptr;
    }
    auto tables = std::make_unique<companel::PointTables>();
    // Loader messages go to notes only; they never stop the relay from being built.
    const QStringList loaded = companel::LoadPointTables(*tables, iniPath);
    if (notes)
        *notes = loaded;
    return std::make_unique<Device>(*tables, options, nowMs);
}

} // namespace vkdsim
