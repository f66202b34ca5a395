#pragma once
// The accuracy check's results as cells: the exported sheet (header and 14 rows), the report
// workbook filled from its template, and the report template itself. No windows here, so the
// layouts can be checked cell by cell and the template tool can build the template.

#include "common/spreadsheet/xls_workbook.h"
#include "measurement_check.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace lanpanel::ui {

// What the check has gathered: the layout, the references and the saved readings.
struct CheckResults {
    bool currentFirst = false;
    StageTable reference{};
    StageTable readings{};
};

// Names and places of the files.
inline const QString kExportFolder = QStringLiteral("遥测导出");
inline const QString kReportTemplateFolder = QStringLiteral("遥测模板");
inline const QString kReportTemplateFile = QStringLiteral("模拟量模板.xlt");
inline const QString kExportSheetName = QStringLiteral("测量检验值");
inline const QString kReportTemplateSheet = QStringLiteral("Sheet1");

// A number of the check as the sheet shows it: "%.4f", or "\" for a channel that takes no part
// (exactly 0).
QString CheckCellText(float value);

// "通道名" and the ten channel headings of the layout.
QStringList CheckHeader(bool currentFirst);

// The 14 data rows of the export: for each stage "实际值" with the references, then "测量值"
// with the saved readings.
std::vector<QStringList> ExportRows(const CheckResults& results);

// Proposed name of the export: the model, then "测量值(MM.dd.HH.mm).xls". Characters a file
// name cannot hold are replaced so a strange model text cannot point elsewhere.
QString ExportFileName(const QByteArray& modelText, const QDateTime& when);
// Name of the report workbook: the model as the main window shows it, then
// "测量值(MM.dd.HH.mm).xls", made safe in the same way.
QString ReportFileName(const QString& model, const QDateTime& when);

// Removes the sheet `sheetName` from the workbook at `path` (the whole file when it was the
// only sheet), so that writing it again replaces it instead of adding to it. True when there
// was nothing to remove; an unreadable file is left for the write to refuse.
bool DropSheet(const QString& path, const QString& sheetName, QString& error);

// Row label of report row `row` (2–15) as the template holds it.
QString ReportRowLabel(int row);

// The report template: sheet "Sheet1" with the row labels of rows 2–15 in column 1, and two
// empty sheets, written as a template workbook.
xls::Workbook ReportTemplateBook();

// Turns a workbook read from the template into the report: the sheet "Sheet1" becomes "第1页"
// and the sheets after it "第2页", "第3页" … in order; row 1 and columns 2–11 of rows 2–15 of
// 第1页 get the results as texts; column 1 of rows 2–15 and every other cell stay as the
// template has them. False with a reason when the template has no "Sheet1" or a new name is
// taken by a sheet before it.
bool FillReportBook(xls::Workbook& book, const CheckResults& results, QString& error);

} // namespace lanpanel::ui
