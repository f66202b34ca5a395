/*
 * Saves the check results as the sheet kExportSheetName of an .xls workbook, then as a text copy.
 * A throw-away CSpreadSheet backs up any old sheet, DropSheet removes it, and a fresh CSpreadSheet
 * writes the header and rows in one batch before WriteBack. ConvertFormat then makes the .csv.
 * sheetWritten and textWritten record how far it got, and message carries the engineer's text.
 */
#include "check_export.h"

#include "common/spreadsheet/spreadsheet.h"

#include <QDir>
#include <QFileInfo>

namespace lanpanel::ui {

namespace {
// Replaces the last four characters of the path, the ".xls", with ".csv": "a/b.xls" becomes
// "a/b.csv".
QString CsvPathOf(const QString& path) {
    return path.left(path.size() - 4) + QStringLiteral(".csv");
}

QString Reason(const QString& lastError) {
    return lastError.trimmed().isEmpty() ? QStringLiteral("未知原因") : lastError.trimmed();
}

} // namespace

ExportOutcome WriteCheckExport(const QString& path, const CheckResults& results) {
    ExportOutcome outcome;
    const QString shown = QDir::toNativeSeparators(path);
    {
        // Opening with the backup flag copies an existing sheet to "CSpreadSheetBackup".
        CSpreadSheet previous(path, kExportSheetName, true);
    }
    QString error;
    if (!DropSheet(path, kExportSheetName, error)) {
        outcome.message = QStringLiteral("测量检验值未能保存：\n%1\n%2").arg(shown, Reason(error));
        return outcome;
    }

    CSpreadSheet sheet(path, kExportSheetName, true);
    sheet.StartBatch();
    bool ok = sheet.PutHeader(CheckHeader(results.currentFirst), false);
    for (const QStringList& row : ExportRows(results))
        ok = ok && sheet.PutRow(row);
    if (!ok || !sheet.WriteBack()) {
        outcome.message =
            QStringLiteral("测量检验值未能保存：\n%1\n%2").arg(shown, Reason(sheet.LastError()));
        return outcome;
    }
    outcome.sheetWritten = true;

    const QString csv = CsvPathOf(path);
    // Read before ConvertFormat so that a failed conversion can be reported as a kept copy rather
    // than a failed write. A missing file has size 0.
    const bool csvHadContent = QFileInfo(csv).size() > 0;
    if (sheet.ConvertFormat(QStringLiteral(";"))) {
        outcome.textWritten = true;
        return outcome;
    }
    const QString shownCsv = QDir::toNativeSeparators(csv);
    outcome.message =
        csvHadContent ? QStringLiteral("测量检验值已保存到：\n%1\n\n文本副本 %2 已存在，没有覆盖；"
                                       "需要新的文本副本时请先删除或改名该文件。")
                            .arg(shown, shownCsv)
                      : QStringLiteral("测量检验值已保存到：\n%1\n\n文本副本未能保存：\n%2\n%3")
                            .arg(shown, shownCsv, Reason(sheet.LastError()));
    return outcome;
}

} // namespace lanpanel::ui
