/*
 * Builds the comparison workbook's path and writes its one sheet through CSpreadSheet: the header
 * in row 1, then one row per difference, then WriteBack. Any step that fails goes through `fail`,
 * which fills `error` and returns false.
 */
#include "companel/config/difference_export.h"

#include "common/spreadsheet/spreadsheet.h"
#include "common/support/appdir.h"
#include "companel/config/info_export.h"

#include <QFileInfo>

namespace companel {

QString ComparisonExportPath(const QDateTime& now) {
    return InfoExportFolder() + QStringLiteral("/工程文件比较 ") +
           now.toString(QStringLiteral("yy-MM-dd hh.mm.ss")) + QStringLiteral(".xls");
}

QStringList ComparisonHeader() {
    return {QStringLiteral("类别"), QStringLiteral("名称"), QStringLiteral("文件值"),
            QStringLiteral("当前值")};
}

bool WriteComparisonWorkbook(const QString& path, const std::vector<ValueDifference>& rows,
                             QString* error) {
    // `error` may be null; the failure is still returned.
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("保存比较结果失败：%1（%2）").arg(path, why.trimmed());
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!support::EnsureFolder(folder))
        return fail(QStringLiteral("无法建立文件夹 %1").arg(folder));
    CSpreadSheet sheet(path, QStringLiteral("比较结果"), false, CSpreadSheet::Typing::TypedColumns);
    sheet.StartBatch();
    // Values stay text: option texts and numbers with their decimals, as the lists show them.
    if (!sheet.PutHeader(ComparisonHeader(), true))
        return fail(sheet.LastError());
    // Differences go into rows 2 onward, in the order given.
    int at = 2;
    for (const ValueDifference& d : rows)
        if (!sheet.PutRow({d.List, d.Name, d.Before, d.After}, at++, true))
            return fail(sheet.LastError());
    // The call succeeds only when WriteBack does.
    if (!sheet.WriteBack())
        return fail(sheet.LastError());
    return true;
}

} // namespace companel
