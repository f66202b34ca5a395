#pragma once
// Writing the check's results to the file the engineer chose: the sheet "测量检验值" of an .xls
// workbook, then a text copy with ";" between the cells beside it (same name, ".csv").

#include "check_sheet.h"

#include <QString>

namespace lanpanel::ui {

struct ExportOutcome {
    bool sheetWritten = false;
    bool textWritten = false;
    // What the engineer is told: empty when both files were written.
    QString message;
};

// Writes the header of the layout and the 14 rows. An existing sheet of that name is first
// copied to the workbook's backup sheet and then replaced whole (the engineer has agreed to
// overwrite); the other sheets of the workbook stay. A text copy that already has content is
// not overwritten, and the outcome says so.
ExportOutcome WriteCheckExport(const QString& path, const CheckResults& results);

} // namespace lanpanel::ui
