/*
 * Turns setting and parameter values into the texts the settings window shows, applies typed
 * entries to the tables, and lists the rows in which two tables differ. Setting values are either
 * option indices into ValueDescribe or raw units divided by CC2. Parameters are plain 16-bit
 * numbers. kNoValue marks a value that is not there and always shows as empty text. The difference
 * functions build on SettingValueText and ParameterValueText; cell display and entry use the Cell
 * and Enter functions.
 */
#include "companel/config/table_values.h"

#include "common/support/gbk.h"
#include "common/support/leading_number.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace companel {

namespace {

// Number is clipped to 128 so the difference loops never index past the arrays.
std::size_t Rows(std::uint16_t number) {
    return std::min<std::size_t>(number, kTablePoints);
}

QString Missing() {
    return QStringLiteral("（无此项）");
}

// A value that is not there reads as "无" in a difference, so an empty cell never stands for
// a value.
QString Shown(const QString& text) {
    return text.isEmpty() ? QStringLiteral("无") : text;
}

} // namespace

QString SettingListName() {
    return QStringLiteral("定值");
}

QString ParameterListName() {
    return QStringLiteral("参数");
}

// For an option setting, raw must be below both kMaxChoices and the table's option count to show a
// description; otherwise the number is shown. For example, CC2 = 100 and raw 2950 give "29.50",
// while CC2 = 1000 gives "2.950".
QString SettingValueText(const SettingTable& table, std::size_t i, std::uint16_t raw) {
    if (i >= kTablePoints || raw == kNoValue)
        return QString();
    if (table.ValueNmuber[i] != 0) {
        if (raw < kMaxChoices && raw < table.ValueNmuber[i])
            return support::FieldText(table.ValueDescribe[i][raw], kTextSize);
        return QString::number(raw);
    }
    // Single precision, as the table's scaled values are kept.
    const float scaled = static_cast<float>(raw) / static_cast<float>(table.CC2[i]);
    return QString::asprintf(table.CC2[i] > 999 ? "%.3f" : "%.2f", static_cast<double>(scaled));
}

QString ParameterValueText(std::uint16_t value) {
    return value == kNoValue ? QString() : QString::number(value);
}

QString SettingNameOf(const SettingTable& table, std::size_t i) {
    const QString name =
        i < kTablePoints ? support::FieldText(table.Name[i], kTextSize).trimmed() : QString();
    return name.isEmpty() ? SettingListName() + QString::number(i + 1) : name;
}

QString ParameterNameOf(const ParameterTable& table, std::size_t i) {
    const QString name =
        i < kTablePoints ? support::FieldText(table.Name[i], kTextSize).trimmed() : QString();
    return name.isEmpty() ? ParameterListName() + QString::number(i + 1) : name;
}

std::vector<ValueDifference> SettingDifferences(const SettingTable& before,
                                                const SettingTable& after) {
    std::vector<ValueDifference> out;
    // The loop runs to the larger count; a row beyond one side's count shows "（无此项）" on that side.
    const std::size_t nb = Rows(before.Number), na = Rows(after.Number);
    for (std::size_t i = 0; i < std::max(nb, na); ++i) {
        const QString b =
            i < nb ? Shown(SettingValueText(before, i, before.RawValue[i])) : Missing();
        const QString a = i < na ? Shown(SettingValueText(after, i, after.RawValue[i])) : Missing();
        // Texts can agree where the raw values do not (a value past the shown decimals): such a
        // row still differs.
        const bool same = i < nb && i < na && b == a && before.RawValue[i] == after.RawValue[i] &&
                          before.CC2[i] == after.CC2[i];
        if (!same)
            out.push_back({SettingListName(), i,
                           i < na ? SettingNameOf(after, i) : SettingNameOf(before, i), b, a});
    }
    return out;
}

std::vector<ValueDifference> ParameterDifferences(const ParameterTable& before,
                                                  const ParameterTable& after) {
    std::vector<ValueDifference> out;
    const std::size_t nb = Rows(before.Number), na = Rows(after.Number);
    for (std::size_t i = 0; i < std::max(nb, na); ++i) {
        const QString b = i < nb ? Shown(ParameterValueText(before.RawValue[i])) : Missing();
        const QString a = i < na ? Shown(ParameterValueText(after.RawValue[i])) : Missing();
        // Parameters have no scaling, so equal raw values mean the row is the same.
        if (i < nb && i < na && before.RawValue[i] == after.RawValue[i])
            continue;
        out.push_back({ParameterListName(), i,
                       i < na ? ParameterNameOf(after, i) : ParameterNameOf(before, i), b, a});
    }
    return out;
}

// Whether the cell is an option cell is the caller's choice, not inferred from ValueNmuber. The
// numeric text comes from Scaled, not from RawValue / CC2.
QString SettingCellText(const SettingTable& table, std::size_t i, bool optionCell) {
    if (i >= kTablePoints || table.RawValue[i] == kNoValue)
        return QString();
    const std::uint16_t raw = table.RawValue[i];
    if (optionCell) {
        // A value without an option text of its own is shown as the number it is.
        if (raw < kMaxChoices && raw < table.ValueNmuber[i])
            return support::FieldText(table.ValueDescribe[i][raw], kTextSize);
        return QString::number(raw);
    }
    return QString::asprintf(table.CC2[i] > 999 ? "%.3f" : "%.2f",
                             static_cast<double>(table.Scaled[i]));
}

QString ParameterCellText(const ParameterTable& table, std::size_t i) {
    if (i >= kTablePoints || table.RawValue[i] == kNoValue)
        return QString();
    return QString::number(table.RawValue[i]);
}

QString ParameterNameText(const ParameterTable& table, std::size_t i) {
    if (i >= kTablePoints)
        return QString();
    // A ShowName of 0 hides the name behind a row of dashes.
    return table.ShowName[i] != 0 ? support::FieldText(table.Name[i], kTextSize)
                                  : QStringLiteral("--------------------");
}

double RawFromTyped(double value, std::uint16_t divisor) {
    const double p = value * divisor;
    const double nearest = std::round(p);
    if (std::fabs(p - nearest) <= 1e-9 * std::max(1.0, std::fabs(p)))
        return nearest;
    return std::trunc(p);
}

EntryOutcome EnterSetting(SettingTable& s, std::size_t i, bool optionCell, const QString& text) {
    EntryOutcome out;
    if (i >= kTablePoints)
        return out;
    // The typed text is converted to GBK and compared with each stored description, and the first
    // match is stored. When nothing matches, the table is unchanged and the cell still shows the
    // typed text, with no refusal.
    if (optionCell) {
        const QByteArray chosen = support::ToGbk(text);
        const std::size_t n = std::min<std::size_t>(s.ValueNmuber[i], kMaxChoices);
        for (std::size_t d = 0; d < n; ++d) {
            if (support::FieldBytes(s.ValueDescribe[i][d], kTextSize) == chosen) {
                s.RawValue[i] = static_cast<std::uint16_t>(d);
                s.Scaled[i] = static_cast<float>(d);
                break;
            }
        }
        out.Shown = text;
        return out;
    }
    // The `!(... )` form also refuses a NaN product. For example, with CC2 = 100, Min = 0 and Max
    // = 5000, typing 60 gives 6000 and is refused as "0.000000 ~ 50.000000".
    const double r = RawFromTyped(support::LeadingNumber(text), s.CC2[i]);
    if (!(r >= s.Min[i] && r <= s.Max[i])) {
        out.Refusal =
            QString::asprintf("定值越限，范围：%f ~ %f", static_cast<double>(s.Min[i]) / s.CC2[i],
                              static_cast<double>(s.Max[i]) / s.CC2[i]);
        return out;
    }
    // After the range check r lies within the 16-bit Min..Max, so the cast keeps it whole.
    s.RawValue[i] = static_cast<std::uint16_t>(r);
    s.Scaled[i] = static_cast<float>(r / s.CC2[i]);
    // The cell shows what was stored, so a cut-off entry is seen as what goes to the relay.
    out.Shown = SettingCellText(s, i, false);
    return out;
}

EntryOutcome EnterParameter(ParameterTable& table, std::size_t i, const QString& text) {
    EntryOutcome out;
    if (i >= kTablePoints)
        return out;
    // Leading digits as an integer; text without any reads as 0.
    static const QRegularExpression digits(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = digits.match(text);
    bool ok = true;
    const qlonglong v = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
    // A value beyond 16 bits would reach the relay as some other number: refused instead.
    if (!ok || v < 0 || v > 0xFFFF) {
        out.Refusal = QStringLiteral("参数越限，范围：0 ~ 65535");
        return out;
    }
    table.RawValue[i] = static_cast<std::uint16_t>(v);
    // The shown text is rebuilt from the stored value, so "0012" shows as "12".
    out.Shown = ParameterCellText(table, i);
    return out;
}

} // namespace companel
