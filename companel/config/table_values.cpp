#include "companel/config/table_values.h"

#include "common/support/gbk.h"

#include <algorithm>

namespace companel {

namespace {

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
        if (i < nb && i < na && before.RawValue[i] == after.RawValue[i])
            continue;
        out.push_back({ParameterListName(), i,
                       i < na ? ParameterNameOf(after, i) : ParameterNameOf(before, i), b, a});
    }
    return out;
}

} // namespace companel
