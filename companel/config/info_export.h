#pragma once
// Information export: the settings and parameters as the settings window shows them, written
// into a new workbook with the sheets "定值" and "参数" (typed columns, one write per sheet).

#include "companel/config/point_tables.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace companel {

// "信息导出" under AppDir, and a workbook there named after the relay and the minute the export
// starts: "VKD2950_地址1_yy-MM-dd hh.mm.xls". A name already taken (another export in the same
// minute) gets " (2)", " (3)" … before the extension: an export never replaces another.
QString InfoExportFolder();
QString InfoExportPath(const QDateTime& now, int address,
                       const QString& model = QStringLiteral("VKD2950"));

// Value text of setting i in the workbook: two decimals for a number, the option text for an
// option setting, empty when nothing was uploaded.
QString ExportedSettingText(const SettingTable& settings, std::size_t i, bool optionCell);

// Writes both sheets into `path` (the folder is created when missing). `isOptionCell(i)` says
// whether setting i is shown as an option. On failure `error` names the file and the reason.
bool WriteInfoWorkbook(const QString& path, const SettingTable& settings,
                       const ParameterTable& parameters,
                       const std::function<bool(std::size_t)>& isOptionCell, QString* error);

} // namespace companel
