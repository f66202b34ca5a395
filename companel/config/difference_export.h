#pragma once
// The differences between the lists and a project file, saved as a workbook in "信息导出"
// beside the information export.

#include "companel/config/table_values.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace companel {

// "信息导出/工程文件比较 yy-MM-dd hh.mm.ss.xls" under AppDir.
QString ComparisonExportPath(const QDateTime& now);

// Columns of the comparison, in sheet order: 类别, 名称, 文件值, 当前值.
QStringList ComparisonHeader();

// Writes the sheet "比较结果" (header and one row per difference; every column text) into
// `path`, the folder made when missing. On failure `error` names the file and the reason.
bool WriteComparisonWorkbook(const QString& path, const std::vector<ValueDifference>& rows,
                             QString* error);

} // namespace companel
