/*
 * Holds the check's fixed tables and the pure functions over them. The page picks a layout with
 * IsCurrentFirst, judges against BuildJudgedTable with JudgeChannel, and the report re-judges the
 * stored readings the same way, so the screen and the report agree.
 */
#include "measurement_check.h"

#include <cfloat>
#include <cmath>

namespace lanpanel::ui {

const std::array<float, kErrorClasses> kErrorClassTable = {1.0f, 2.0f, 3.0f, 4.0f,  5.0f, 6.0f,
                                                           7.0f, 8.0f, 9.0f, 10.0f, 0.2f, 0.5f};
// List position 0 shows index 10 (0.2 %), position 1 index 11 (0.5 %), then 1.0 % up to 10.0 %.
const std::array<int, kErrorClasses> kErrorClassOrder = {10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

namespace {
constexpr std::array<float, kStages> kStageCurrent = {0.3f, 0.8f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
constexpr std::array<float, kStages> kStageVoltage = {3.0f,  8.0f,  15.0f, 25.0f,
                                                      35.0f, 45.0f, 57.7f};
// Both the reading and the limit arrive in single precision: a reading meant to sit exactly on
// the limit lands up to half a unit in the last place off, in either. Twice FLT_EPSILON of the
// error in percent covers both and nothing an instrument could show.
constexpr double kFloatNoisePercent = 2.0 * FLT_EPSILON * 100.0;
} // namespace

QString ErrorClassText(int index) {
    if (index < 0 || index >= kErrorClasses)
        return QString();
    return QString::asprintf("%.1f%%", static_cast<double>(kErrorClassTable[index]));
}

float StageCurrent(int s) {
    return s >= 0 && s < kStages ? kStageCurrent[static_cast<std::size_t>(s)] : 0.0f;
}

float StageVoltage(int s) {
    return s >= 0 && s < kStages ? kStageVoltage[static_cast<std::size_t>(s)] : 0.0f;
}

bool IsCurrentFirst(const QByteArray& firstName) {
    return firstName.contains('i') || firstName.contains('I');
}

StageTable BuildReferenceTable(bool currentFirst) {
    StageTable table{};
    for (int s = 0; s < kStages; ++s) {
        auto& row = table[s];
        // Current first: columns 0–2 get the current and 3–5 the phase voltage; otherwise 0–2 the
        // phase voltage and 6–8 the current. Stage 2, current first: 1.5 ×3, 15 ×3, then zeros.
        for (int c = 0; c < 3; ++c) {
            if (currentFirst) {
                row[c] = kStageCurrent[s];
                row[3 + c] = kStageVoltage[s];
            } else {
                row[c] = kStageVoltage[s];
                row[6 + c] = kStageCurrent[s];
            }
        }
    }
    return table;
}

StageTable BuildJudgedTable(bool currentFirst) {
    StageTable table = BuildReferenceTable(currentFirst);
    // Line voltages follow the phase voltages. Stage 6 gives 57.7 × √3 ≈ 99.94 V.
    const int lineColumn = currentFirst ? 6 : 3;
    for (int s = 0; s < kStages; ++s)
        for (int c = 0; c < 3; ++c)
            table[s][lineColumn + c] =
                static_cast<float>(static_cast<double>(kStageVoltage[s]) * std::sqrt(3.0));
    return table;
}

std::array<QString, kChannelColumns> ChannelHeadings(bool currentFirst) {
    if (currentFirst)
        return {"Ia", "Ib", "Ic", "UA", "UB", "UC", "UAB", "UBC", "UCA", "\\"};
    return {"UA", "UB", "UC", "UAB", "UBC", "UCA", "Ia", "Ib", "Ic", "\\"};
}

QString ChannelUnit(bool currentFirst, int c) {
    if (c < 0 || c >= kCheckedChannels)
        return QString();
    // Columns go in threes; with voltage first, c = 7 is in group 2 and reads A.
    const int currentGroup = currentFirst ? 0 : 2;
    return c / 3 == currentGroup ? QStringLiteral("A") : QStringLiteral("V");
}

ChannelResult JudgeChannel(float reference, float reading, float limit) {
    ChannelResult r;
    r.error = std::fabs(static_cast<double>(reference) - static_cast<double>(reading)) /
              static_cast<double>(reference) * 100.0;
    // A zero reference gives infinity or NaN, which always fails.
    if (!std::isfinite(r.error)) {
        r.text = QString::asprintf("%.2f", r.error) + QLatin1Char('%');
        r.passed = false;
        return r;
    }
    // The margin is about 0.000024 %. Against 0.2 %, an error of 0.2047 % fails, yet rounds to 20
    // hundredths like the limit, so it is shown as 0.2047%.
    r.passed = r.error <= static_cast<double>(limit) + kFloatNoisePercent;
    const bool readsWithin =
        std::round(r.error * 100.0) <= std::round(static_cast<double>(limit) * 100.0);
    r.text =
        QString::asprintf(!r.passed && readsWithin ? "%.4f" : "%.2f", r.error) + QLatin1Char('%');
    return r;
}

} // namespace lanpanel::ui
