#pragma once
// The printed check report: the results filled into a copy of the report template and saved as
// a workbook under 遥测导出, then one page drawn from that workbook for the print preview
// (which prints on paper or to PDF).

#include "check_sheet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

class QPainter;
class QRectF;

namespace lanpanel::ui {

enum class StageVerdict { Untested, Passed, Failed };

// Everything the printed page shows.
struct ReportPage {
    QString model, version, series; // of the identified relay; empty when none
    QDateTime when;
    QString errorClass;   // as the 选择误差 list shows it, e.g. "0.5%"
    QString workbookPath; // where the report workbook was saved
    // Rows 1–15 × columns 1–11 of the report sheet 第1页, as saved.
    std::vector<QStringList> table;
    std::array<StageVerdict, kStages> verdicts{};
    // Readings outside the error class, by stage and channel column (judged stages only).
    std::array<std::array<bool, kChannelColumns>, kStages> outside{};
};

struct ReportOutcome {
    bool saved = false;
    QString workbookPath;
    QString message; // what went wrong, for the engineer
    ReportPage page;
};

// Reads the template from `templatePath`, fills it and saves it under `folder` (created when
// missing) as ReportFileName(page.when). `page` brings the relay and check details; its table
// and workbook path are filled in from what was saved.
ReportOutcome MakeCheckReport(const QString& templatePath, const QString& folder,
                              const CheckResults& results, ReportPage page);

// Draws the report on one page of `area` (painter units).
void PaintCheckReport(QPainter& painter, const QRectF& area, const ReportPage& page);

} // namespace lanpanel::ui
