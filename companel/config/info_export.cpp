/*
 * Exports one relay's setting and parameter tables into a workbook with two sheets, 定值 then 参数.
 * InfoExportPath picks a name that is not taken yet. ExportedSettingText turns each setting into
 * its cell text. WriteSheet writes each sheet and turns any failure into one message naming the
 * path, the sheet and the reason.
 */
#include "companel/config/info_export.h"

#include "common/spreadsheet/spreadsheet.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"

#include <QFileInfo>
#include <algorithm>

namespace companel {

namespace {

const QStringList& Header() {
    static const QStringList names = {QStringLiteral("序号"), QStringLiteral("名称"),
                                      QStringLiteral("设定值")};
    return names;
}

QString Failure(const QString& path, const QString& sheet, const QString& why) {
    return QStringLiteral("信息导出失败：%1（工作表 %2：%3）").arg(path, sheet, why.trimmed());
}

// One sheet, written once at the end. A sheet left from an export in the same minute already
// has the header: it is kept, and the rows with the same numbers are replaced.
bool WriteSheet(const QString& path, const QString& name, const std::array<int, 3>& numeric,
                const std::vector<QStringList>& rows, QString* error) {
    CSpreadSheet sheet(path, name, false, CSpreadSheet::Typing::TypedColumns);
    sheet.StartBatch();
    for (std::size_t c = 0; c < numeric.size(); ++c)
        sheet.NumberColumn[c] = numeric[c];
    // A failed header is tolerated when the sheet already exists; rows are still written into it.
    if (!sheet.PutHeader(Header(), false) && !sheet.Exists()) {
        if (error)
            *error = Failure(path, name, sheet.LastError());
        return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Data starts in row 2, below the header.
        if (!sheet.PutRow(rows[i], static_cast<int>(i) + 2, true)) {
            if (error)
                *error = Failure(path, name, sheet.LastError());
            return false;
        }
    }
    if (!sheet.WriteBack()) {
        if (error)
            *error = Failure(path, name, sheet.LastError());
        return false;
    }
    return true;
}

} // namespace

QString InfoExportFolder() {
    return support::AppPath(QStringLiteral("信息导出"));
}

// Example: model M and address 5 give "M_地址5_" followed by the two-digit year, month, day, hour
// and minute.
QString InfoExportPath(const QDateTime& now, int address, const QString& model) {
    const QDate d = now.date();
    const QTime t = now.time();
    const QString stem = InfoExportFolder() + QLatin1Char('/') +
                         QStringLiteral("%1_地址%2_").arg(model).arg(address) +
                         QString::asprintf("%02d-%02d-%02d %02d.%02d", d.year() - 2000, d.month(),
                                           d.day(), t.hour(), t.minute());
    QString path = stem + QStringLiteral(".xls");
    // A name already in use gets " (2)", then " (3)", and so on, until a free name is found.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral(" (%1).xls").arg(n);
    return path;
}

QString ExportedSettingText(const SettingTable& settings, std::size_t i, bool optionCell) {
    // An index past the table, or a value marked kNoValue, gives an empty cell.
    if (i >= kTablePoints || settings.RawValue[i] == kNoValue)
        return QString();
    const std::uint16_t raw = settings.RawValue[i];
    if (optionCell) {
        // A value with no option text of its own is written as the number.
        if (raw < kMaxChoices && raw < settings.ValueNmuber[i])
            return support::FieldText(settings.ValueDescribe[i][raw], kTextSize);
        return QString::number(raw);
    }
    // A value cell always shows two decimals: a scaled value of 1.5 is written as "1.50".
    return QString::asprintf("%.2f", static_cast<double>(settings.Scaled[i]));
}

bool WriteInfoWorkbook(const QString& path, const SettingTable& settings,
                       const ParameterTable& parameters,
                       const std::function<bool(std::size_t)>& isOptionCell, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!support::EnsureFolder(folder)) {
        if (error)
            *error = QStringLiteral("信息导出失败：%1（无法建立文件夹 %2）").arg(path, folder);
        return false;
    }
    std::vector<QStringList> rows;
    // Counts above kTablePoints are capped, so indexing stays inside the arrays.
    const std::size_t settingCount = std::min<std::size_t>(settings.Number, kTablePoints);
    for (std::size_t i = 0; i < settingCount; ++i)
        rows.push_back({QString::number(i + 1), support::FieldText(settings.Name[i], kTextSize),
                        ExportedSettingText(settings, i, isOptionCell && isOptionCell(i))});
    // Setting values may be option texts, so only 定值's first column is flagged numeric. Parameter
    // values are always QString::number, so 参数 also flags its third column.
    if (!WriteSheet(path, QStringLiteral("定值"), {1, 0, 0}, rows, error))
        return false;

    rows.clear();
    const std::size_t parameterCount = std::min<std::size_t>(parameters.Number, kTablePoints);
    for (std::size_t i = 0; i < parameterCount; ++i)
        rows.push_back({QString::number(i + 1), support::FieldText(parameters.Name[i], kTextSize),
                        QString::number(parameters.RawValue[i])});
    // The 参数 sheet is written only after 定值 has succeeded.
    return WriteSheet(path, QStringLiteral("参数"), {1, 0, 1}, rows, error);
}

} // namespace companel
