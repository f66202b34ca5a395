#pragma once
// The printed check report: the results filled into a copy of the report template and saved as
// a workbook under 遥测导出, and the page an engineer signs and hands over, written as a PDF
// beside that workbook and shown in the print preview (paper or PDF again).

#include "check_sheet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

class QPainter;
class QRectF;

namespace lanpanel::ui {

enum class StageVerdict { Untested, Passed, Failed };

// One judged channel of one stage.
struct ReportChannel {
    QString name, unit;
    float reference = 0, reading = 0;
    double error = 0; // percent
    bool passed = true;
};

struct ReportStage {
    StageVerdict verdict = StageVerdict::Untested;
    float current = 0, voltage = 0; // what the test set applied, A and V per phase
    QString errorClass;             // the class the stage was judged with, "0.5%"
    std::vector<ReportChannel> channels;
};

// Everything the printed page shows.
struct ReportPage {
    // The relay the check measured, as the main window names it.
    QString model, series, version, ip, station;
    QString relay;     // all of it in one line: "PQ4821（IP 127.0.0.1，站地址 1）"
    QDateTime when;    // when the check began: names the files, so a reprint replaces them
    QDateTime printed; // when the page was made
    std::array<ReportStage, kStages> stages{};
    QStringList notJudged; // channels the test set's values cannot judge
    QString workbookPath;  // where the report workbook was saved
    QString pdfPath;       // and the page as PDF, beside it
};

struct ReportOutcome {
    bool saved = false;
    QString workbookPath;
    QString message; // what went wrong, for the engineer
    ReportPage page;
};

// Reads the template from `templatePath`, fills it and saves it under `folder` (created when
// missing) as ReportFileName(page.model, page.when), then the page beside it as ".pdf". An earlier
// report of the same check is replaced, so one check keeps one workbook however often it is
// printed. `page` brings the relay and check details; the paths are filled in.
ReportOutcome MakeCheckReport(const QString& templatePath, const QString& folder,
                              const CheckResults& results, ReportPage page);

// Draws the report in `area` (painter units), starting a new sheet with `newPage` whenever
// the table runs past the bottom. Returns the number of pages drawn.
int PaintCheckReport(QPainter& painter, const QRectF& area, const ReportPage& page,
                     const std::function<void()>& newPage);

// Writes the report as an A4 PDF; false with the reason when the file cannot be written.
bool WriteReportPdf(const QString& path, const ReportPage& page, QString* error);

} // namespace lanpanel::ui
