/*
 * Builds a delivery plan for an answer frame and parses command lines into fault settings.
 * PlanDelivery first counts down an xN limit, then may drop the answer at random. It then delays,
 * splits, damages, readdresses or truncates the bytes according to the kind captured before the
 * countdown. ApplyFaultCommand and ApplyWriteFaultCommand both check the whole line first and
 * assign the result only at the end, so a rejected line leaves the caller's settings as they were.
 * FaultName and Describe print settings with the same kind words the parser accepts.
 */
#include "tools/vkd2950-sim/faults.h"

#include "companel/link/crc.h"
#include "companel/link/protocol.h"

#include <QStringList>
#include <algorithm>

namespace vkdsim {
namespace {

// Computes the CRC over everything but the last two bytes and stores it low byte first. A frame
// shorter than address, function and two CRC bytes is left as it is.
void Reseal(std::vector<std::uint8_t>& frame) {
    if (frame.size() < 4)
        return;
    const std::uint16_t crc = companel::Crc16(frame.data(), frame.size() - 2);
    frame[frame.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[frame.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
}

// Accepts 0..600000 ms. On any failure `*ms` is not written, so the caller keeps its previous
// value.
bool ParseMs(const QString& text, int* ms) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0 || v > 600000)
        return false;
    *ms = v;
    return true;
}

} // namespace

QString FaultName(FaultKind kind) {
    switch (kind) {
    case FaultKind::None:
        return QStringLiteral("off");
    case FaultKind::Silent:
        return QStringLiteral("silent");
    case FaultKind::Late:
        return QStringLiteral("late");
    case FaultKind::Split:
        return QStringLiteral("split");
    case FaultKind::BadCrc:
        return QStringLiteral("crc");
    case FaultKind::WrongAddress:
        return QStringLiteral("address");
    case FaultKind::Short:
        return QStringLiteral("short");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

// With Late 2500, Remaining 3 and the other defaults, this gives "fault late 2500 x3, silence 0,
// pacing on, turnaround 5 ms".
QString Describe(const FaultSettings& f) {
    QString s = QStringLiteral("fault %1").arg(FaultName(f.Kind));
    if (f.Kind == FaultKind::Late)
        s += QStringLiteral(" %1").arg(f.LateMs);
    if (f.Kind == FaultKind::Split)
        s += QStringLiteral(" %1").arg(f.SplitGapMs);
    if (f.Kind != FaultKind::None && f.Remaining > 0)
        s += QStringLiteral(" x%1").arg(f.Remaining);
    s += QStringLiteral(", silence %1, pacing %2, turnaround %3 ms")
             .arg(f.SilenceProbability)
             .arg(f.Pacing ? QStringLiteral("on") : QStringLiteral("off"))
             .arg(f.TurnaroundMs);
    return s;
}

Delivery PlanDelivery(const std::vector<std::uint8_t>& answer, FaultSettings& f,
                      std::mt19937& rng) {
    Delivery d;
    if (answer.empty())
        return d;
    // The kind is captured before the countdown, so the answer that uses up the last count still
    // gets the fault. With Remaining 1, Remaining drops to 0 and Kind is reset to None, but this
    // answer is still planned with the old kind. Remaining 0 means no limit and is never
    // decremented.
    const FaultKind kind = f.Kind;
    if (kind != FaultKind::None && f.Remaining > 0 && --f.Remaining == 0)
        f.Kind = FaultKind::None;
    // Random silence overrides every kind and comes after the countdown, so a swallowed answer
    // still uses up one of xN. The generator is only drawn from when the probability is above
    // zero.
    if (f.SilenceProbability > 0) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(rng) < f.SilenceProbability) {
            d.Note = QStringLiteral("random silence");
            return d;
        }
    }
    std::vector<std::uint8_t> bytes = answer;
    // Late replaces the turnaround delay instead of adding to it.
    int delay = f.TurnaroundMs;
    switch (kind) {
    case FaultKind::None:
        break;
    case FaultKind::Silent:
        d.Note = QStringLiteral("fault silent: no answer");
        return d;
    case FaultKind::Late:
        delay = f.LateMs;
        d.Note = QStringLiteral("fault late: %1 ms").arg(f.LateMs);
        break;
    case FaultKind::Split: {
        // The first part is half the answer rounded down, at least one byte. A 9-byte answer goes
        // out as 4 bytes after the turnaround, then 5 bytes SplitGapMs later. A 1-byte answer
        // gives a single burst. The early return keeps the final single-burst push from running.
        const std::size_t half = std::max<std::size_t>(1, bytes.size() / 2);
        d.Bursts.push_back({delay, std::vector<std::uint8_t>(
                                       bytes.begin(), bytes.begin() + static_cast<long>(half))});
        if (half < bytes.size())
            d.Bursts.push_back(
                {f.SplitGapMs,
                 std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(half), bytes.end())});
        d.Note = QStringLiteral("fault split: %1 + %2 bytes, %3 ms apart")
                     .arg(half)
                     .arg(bytes.size() - half)
                     .arg(f.SplitGapMs);
        return d;
    }
    case FaultKind::BadCrc:
        // Flipping one bit of the low byte cannot produce the swapped order either.
        if (bytes.size() >= 2)
            bytes[bytes.size() - 2] ^= 0x01;
        d.Note = QStringLiteral("fault crc");
        break;
    case FaultKind::WrongAddress:
        // Moves to the next address, wrapping after kLastSlaveAddress back to 1 (5 becomes 6). The
        // CRC is then renewed so that only the address is wrong. The answer is known to be
        // non-empty here, so byte 0 exists.
        bytes[0] = static_cast<std::uint8_t>(bytes[0] % companel::kLastSlaveAddress + 1);
        Reseal(bytes);
        d.Note = QStringLiteral("fault address: %1").arg(bytes[0]);
        break;
    case FaultKind::Short:
        // Keeps half the answer but at least 3 bytes, or the whole answer if it is shorter. 9
        // bytes become 4, 5 become 3, 2 stay 2. The CRC is not renewed.
        bytes.resize(
            std::max<std::size_t>(bytes.size() / 2, std::min<std::size_t>(bytes.size(), 3)));
        d.Note = QStringLiteral("fault short: %1 of %2 bytes").arg(bytes.size()).arg(answer.size());
        break;
    }
    d.Bursts.push_back({delay, std::move(bytes)});
    return d;
}

bool ApplyFaultCommand(const QString& line, FaultSettings& faults, QString* error) {
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (w.isEmpty())
        return fail(QStringLiteral("empty command"));
    // Works on a copy; `faults` is assigned only after the whole line is accepted.
    FaultSettings f = faults;
    const QString verb = w[0].toLower();
    if (verb == QLatin1String("fault")) {
        if (w.size() < 2)
            return fail(
                QStringLiteral("fault needs a kind: off silent late split crc address short"));
        QStringList rest = w.mid(2);
        // Any fault command without xN resets the count, so the new kind lasts until it is
        // changed.
        f.Remaining = 0;
        // A trailing xN word is taken off before the other words are counted. "fault late 3000 x2"
        // leaves rest = ["3000"] and Remaining = 2.
        if (!rest.isEmpty() && rest.last().startsWith(QLatin1Char('x'))) {
            bool ok = false;
            const int n = rest.last().mid(1).toInt(&ok);
            if (!ok || n <= 0)
                return fail(QStringLiteral("bad count %1 (xN, N > 0)").arg(rest.last()));
            f.Remaining = n;
            rest.removeLast();
        }
        const QString kind = w[1].toLower();
        const struct {
            const char* Name;
            FaultKind Kind;
        } kinds[] = {{"off", FaultKind::None},
                     {"none", FaultKind::None},
                     {"silent", FaultKind::Silent},
                     {"late", FaultKind::Late},
                     {"split", FaultKind::Split},
                     {"crc", FaultKind::BadCrc},
                     {"address", FaultKind::WrongAddress},
                     {"short", FaultKind::Short}};
        // "none" is accepted as a second word for off.
        bool known = false;
        for (const auto& k : kinds)
            if (kind == QLatin1String(k.Name))
                f.Kind = k.Kind, known = true;
        if (!known)
            return fail(QStringLiteral("unknown fault %1").arg(w[1]));
        // Late and split take at most one millisecond word; the other kinds take none.
        const bool timed = f.Kind == FaultKind::Late || f.Kind == FaultKind::Split;
        if (rest.size() > (timed ? 1 : 0))
            return fail(QStringLiteral("too many words"));
        // The number goes to LateMs for late and to SplitGapMs for split. Without it, the earlier
        // value stays.
        if (!rest.isEmpty() &&
            !ParseMs(rest[0], f.Kind == FaultKind::Late ? &f.LateMs : &f.SplitGapMs))
            return fail(QStringLiteral("bad milliseconds %1").arg(rest[0]));
    } else if (verb == QLatin1String("silence")) {
        bool ok = false;
        // Needs exactly one word after the verb. Any other count leaves ok false and fails.
        const double p = w.size() == 2 ? w[1].toDouble(&ok) : 0;
        if (!ok || p < 0 || p > 1)
            return fail(QStringLiteral("silence needs a probability from 0 to 1"));
        f.SilenceProbability = p;
    } else if (verb == QLatin1String("pacing")) {
        // The verb is lowercased but the argument is not, so only lowercase on and off are
        // accepted.
        if (w.size() != 2 || (w[1] != QLatin1String("on") && w[1] != QLatin1String("off")))
            return fail(QStringLiteral("pacing on|off"));
        f.Pacing = w[1] == QLatin1String("on");
    } else if (verb == QLatin1String("turnaround")) {
        // Limited to 0..600000 ms by ParseMs.
        if (w.size() != 2 || !ParseMs(w[1], &f.TurnaroundMs))
            return fail(QStringLiteral("turnaround needs milliseconds"));
    } else {
        return fail(QStringLiteral("unknown command %1").arg(w[0]));
    }
    faults = f;
    return true;
}

QString Describe(const WriteFault& fault) {
    switch (fault.Kind) {
    case WriteFaultKind::None:
        break;
    case WriteFaultKind::KeepOld:
        return QStringLiteral("writes keep the old value of register %1").arg(fault.Register);
    case WriteFaultKind::StoreOther:
        return QStringLiteral("writes store %1 in register %2")
            .arg(fault.Value)
            .arg(fault.Register);
    }
    return QStringLiteral("writes store what they carry");
}

bool ApplyWriteFaultCommand(const QString& line, WriteFault& fault, QString* error) {
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (w.isEmpty() || w[0].toLower() != QLatin1String("keep"))
        return fail(QStringLiteral("not a keep command"));
    // Resets to the default fault, whose kind is None.
    if (w.size() == 2 && w[1].toLower() == QLatin1String("off")) {
        fault = WriteFault{};
        return true;
    }
    if (w.size() < 2 || w.size() > 3)
        return fail(QStringLiteral("keep <register> [value] | keep off"));
    auto word = [](const QString& text, std::uint16_t* out) {
        bool ok = false;
        // Base 0 follows the C prefixes, so 50 and 0x32 name the same register. Values above 65535
        // are refused rather than truncated.
        const uint v = text.toUInt(&ok, 0);
        if (!ok || v > 0xFFFF)
            return false;
        *out = static_cast<std::uint16_t>(v);
        return true;
    };
    // Starts from a fresh WriteFault, so a new keep replaces any earlier register. Value stays 0
    // under KeepOld.
    WriteFault f;
    if (!word(w[1], &f.Register))
        return fail(QStringLiteral("bad register %1 (0..65535)").arg(w[1]));
    f.Kind = WriteFaultKind::KeepOld;
    if (w.size() == 3) {
        if (!word(w[2], &f.Value))
            return fail(QStringLiteral("bad value %1 (0..65535)").arg(w[2]));
        f.Kind = WriteFaultKind::StoreOther;
    }
    fault = f;
    return true;
}

} // namespace vkdsim
