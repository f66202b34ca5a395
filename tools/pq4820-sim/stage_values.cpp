/*
 * Produces the readings for an accuracy-check stage and parses the typed stage command.
 * StageValues copies the base readings and overwrites the first nine channels with that stage's
 * reference current and voltages, each offset by an alternating plus or minus error.
 * ParseStageCommand turns "stage N", "stage N error E" or "stage off" into a StageFeed.
 */
#include "stage_values.h"

#include <QStringList>
#include <array>
#include <cmath>

namespace pq4820sim {

namespace {
// Both tables are indexed by stage - 1. The line voltage is derived as phase × √3, e.g. stage 7
// gives 57.7 × 1.732 ≈ 99.9.
constexpr std::array<float, kCheckStages> kCurrent = {0.3f, 0.8f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
constexpr std::array<float, kCheckStages> kVoltage = {3.0f,  8.0f,  15.0f, 25.0f,
                                                      35.0f, 45.0f, 57.7f};
constexpr int kComparedChannels = 9;
constexpr float kMaxError = 50.0f;
} // namespace

std::vector<float> StageValues(const std::vector<QString>& names, const std::vector<float>& base,
                               const StageFeed& feed) {
    std::vector<float> values = base;
    // For stage 0, an out-of-range stage or no names, the base readings are returned unchanged.
    if (feed.stage < 1 || feed.stage > kCheckStages || names.empty())
        return values;
    const auto s = static_cast<std::size_t>(feed.stage - 1);
    // The layout is chosen only by whether the first name contains 'i' or 'I'.
    const bool currentFirst = names[0].contains(QLatin1Char('i'), Qt::CaseInsensitive);
    const float current = kCurrent[s], phase = kVoltage[s], line = phase * std::sqrt(3.0f);
    // Column groups of three: currents, phase voltages, line voltages in the current-first
    // layout; phase voltages, line voltages, currents otherwise.
    const std::array<float, 3> groups = currentFirst ? std::array<float, 3>{current, phase, line}
                                                     : std::array<float, 3>{phase, line, current};
    // Even channels are raised and odd channels lowered by the error. For example, at stage 2 with
    // 1 % error in the current-first layout, channel 0 is 0.808, channel 1 is 0.792 and channel 3
    // is 7.92. Fewer than nine values are all overwritten.
    for (std::size_t c = 0; c < kComparedChannels && c < values.size(); ++c) {
        const float off = feed.errorPercent / 100.0f * (c % 2 == 0 ? 1.0f : -1.0f);
        values[c] = groups[c / 3] * (1.0f + off);
    }
    return values;
}

// Accepts exactly two or four words. On failure only reason is set and feed is left as it was;
// e.g. "stage 3 error -2.5" yields stage 3 with -2.5 %.
bool ParseStageCommand(const QString& line, StageFeed* feed, QString* reason) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString usage =
        QStringLiteral("用法：stage N（N 为 1–7）、stage N error E（E 为误差百分数）或 stage off");
    if (words.isEmpty() || words[0] != QLatin1String("stage") ||
        (words.size() != 2 && words.size() != 4)) {
        *reason = usage;
        return false;
    }
    if (words.size() == 2 && words[1] == QLatin1String("off")) {
        *feed = StageFeed{};
        return true;
    }
    bool ok = false;
    const int stage = words[1].toInt(&ok);
    if (!ok || stage < 1 || stage > kCheckStages) {
        *reason = QStringLiteral("阶段号 %1 无效，应为 1–7。").arg(words[1]);
        return false;
    }
    // Without "error E" the stage takes kDefaultStageError.
    float error = kDefaultStageError;
    if (words.size() == 4) {
        bool errorOk = false;
        error = words[3].toFloat(&errorOk);
        if (words[2] != QLatin1String("error") || !errorOk || !std::isfinite(error) ||
            std::fabs(error) > kMaxError) {
            *reason = usage + QStringLiteral("；误差应在 ±%1 之内。").arg(kMaxError);
            return false;
        }
    }
    feed->stage = stage;
    feed->errorPercent = error;
    return true;
}

} // namespace pq4820sim
