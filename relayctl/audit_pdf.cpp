// The audit's PDF. Kept apart: it is the only part of relayctl that needs QtGui.

#include "audit.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace relayctl {

// Only drawing gets a QGuiApplication, because the painter and fonts need the gui module; other
// commands get a plain QCoreApplication. A QT_QPA_PLATFORM that is already set is left as it is.
// The application must exist before any QPdfWriter or QPainter is made.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool drawing) {
    if (!drawing)
        return std::make_unique<QCoreApplication>(argc, argv);
    // A PDF needs fonts, not a screen: a site laptop's batch job may have no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

// Draws the title, a bold header row, then one row per AuditRow. The only failure reported is a
// painter that cannot begin on the file.
bool WriteAuditPdf(const QString& path, const QString& title, const std::vector<AuditRow>& rows,
                   QString* error) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setResolution(150);
    pdf.setTitle(title);
    QPainter painter;
    if (!painter.begin(&pdf)) {
        *error = T("无法写入 %1", "cannot write %1").arg(path);
        return false;
    }
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPointSizeF(8);
    painter.setFont(font);
    const QStringList header = AuditHeader();
    // Column widths in parts of the page width, by what each column usually holds.
    const std::vector<double> parts = {1.2, 0.6, 1.0, 1.0, 0.8, 0.9, 2.0, 1.0, 1.0, 1.2};
    // The parts add up to 10.7, so the seventh column gets 2.0/10.7 of the usable width and the
    // second gets 0.6/10.7.
    double sum = 0;
    for (double p : parts)
        sum += p;
    const QRect page = painter.viewport();
    const int margin = 40;
    const int width = page.width() - 2 * margin;
    const int line = painter.fontMetrics().height() + 6;
    int y = margin;
    const auto drawRow = [&](const QStringList& cells, bool bold) {
        QFont f = font;
        f.setBold(bold);
        painter.setFont(f);
        double x = margin;
        // Cells past the tenth width are dropped. Each width is cut down to an int, so a row may
        // end a few pixels short of the rule drawn under it.
        for (int c = 0; c < cells.size() && c < static_cast<int>(parts.size()); ++c) {
            const int w = static_cast<int>(width * parts[static_cast<std::size_t>(c)] / sum);
            painter.drawText(QRect(static_cast<int>(x) + 2, y, w - 4, line),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(cells[c], Qt::ElideRight, w - 4));
            x += w;
        }
        painter.drawLine(margin, y + line, margin + width, y + line);
        y += line;
    };
    QFont big = font;
    big.setPointSizeF(12);
    painter.setFont(big);
    painter.drawText(QRect(margin, y, width, line * 2), Qt::AlignLeft | Qt::AlignVCenter, title);
    y += line * 2;
    drawRow(header, true);
    for (const AuditRow& r : rows) {
        // A row that would cross the bottom margin starts a new page, and the header is drawn
        // again at its top.
        if (y + line > page.height() - margin) {
            pdf.newPage();
            y = margin;
            drawRow(header, true);
        }
        drawRow(AuditCells(r), false);
    }
    painter.end();
    return true;
}

} // namespace relayctl
