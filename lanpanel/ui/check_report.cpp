#include "check_report.h"

#include "common/support/appdir.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QRectF>

namespace lanpanel::ui {

namespace {
constexpr int kTableRows = 1 + 2 * kStages;
constexpr int kTableColumns = 1 + kChannelColumns;

QString CellText(const xls::Sheet& sheet, std::uint32_t row, std::uint16_t column) {
    for (const xls::Cell& c : sheet.cells)
        if (c.row == row && c.column == column)
            return c.kind == xls::CellKind::Text ? c.text : QString::number(c.number);
    return QString();
}

QFont ReportFont(double pixels, bool bold = false) {
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(std::max(1, static_cast<int>(pixels)));
    f.setBold(bold);
    return f;
}

QString VerdictText(StageVerdict v) {
    switch (v) {
    case StageVerdict::Passed:
        return QStringLiteral("合格");
    case StageVerdict::Failed:
        return QStringLiteral("不合格");
    case StageVerdict::Untested:
        break;
    }
    return QStringLiteral("未检验");
}
} // namespace

ReportOutcome MakeCheckReport(const QString& templatePath, const QString& folder,
                              const CheckResults& results, ReportPage page) {
    ReportOutcome out;
    const QString shownTemplate = QDir::toNativeSeparators(templatePath);
    if (!QFileInfo::exists(templatePath)) {
        out.message = QStringLiteral("找不到报表模板：\n%1\n请把模板文件放回该位置后再打印。")
                          .arg(shownTemplate);
        return out;
    }
    xls::Workbook book;
    QString error;
    if (!xls::ReadWorkbook(templatePath, book, error)) {
        out.message =
            QStringLiteral("报表模板无法读取：\n%1\n%2").arg(shownTemplate, error.trimmed());
        return out;
    }
    if (!FillReportBook(book, results, error)) {
        out.message = QStringLiteral("报表模板不能使用：\n%1\n%2").arg(shownTemplate, error);
        return out;
    }
    out.workbookPath = QDir(folder).filePath(ReportFileName(page.when));
    const QString shownReport = QDir::toNativeSeparators(out.workbookPath);
    if (!support::EnsureFolder(folder)) {
        out.message =
            QStringLiteral("无法创建报表文件夹：\n%1").arg(QDir::toNativeSeparators(folder));
        return out;
    }
    if (!xls::WriteWorkbook(out.workbookPath, book, error)) {
        out.message = QStringLiteral("报表未能保存：\n%1\n%2").arg(shownReport, error.trimmed());
        return out;
    }
    out.saved = true;

    const xls::Sheet& sheet =
        book.sheets[static_cast<std::size_t>(xls::FindSheet(book, QStringLiteral("第1页")))];
    page.table.clear();
    for (int r = 0; r < kTableRows; ++r) {
        QStringList row;
        for (int c = 0; c < kTableColumns; ++c)
            row << CellText(sheet, static_cast<std::uint32_t>(r), static_cast<std::uint16_t>(c));
        page.table.push_back(row);
    }
    page.workbookPath = out.workbookPath;
    out.page = std::move(page);
    return out;
}

void PaintCheckReport(QPainter& painter, const QRectF& area, const ReportPage& page) {
    // Drawn on a 1000-unit wide page whatever the printer's resolution.
    painter.save();
    const double unit = area.width() / 1000.0;
    painter.translate(area.topLeft());
    painter.scale(unit, unit);
    const double height = area.height() / unit;
    const QPen thin(Qt::black, 1.2);
    painter.setPen(thin);

    double y = 10;
    painter.setFont(ReportFont(40, true));
    painter.drawText(QRectF(0, y, 1000, 60), Qt::AlignCenter, QStringLiteral("遥测精度检验报告"));
    y += 90;

    painter.setFont(ReportFont(21));
    auto field = [&](double x, double w, const QString& label, const QString& value) {
        painter.drawText(QRectF(x, y, w, 32), Qt::AlignLeft | Qt::AlignVCenter,
                         label + (value.isEmpty() ? QStringLiteral("—") : value));
    };
    field(0, 340, QStringLiteral("装置型号："), page.model);
    field(340, 330, QStringLiteral("软件版本："), page.version);
    field(670, 330, QStringLiteral("系列号："), page.series);
    y += 36;
    field(0, 340, QStringLiteral("检验时间："),
          page.when.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    field(340, 330, QStringLiteral("误差等级："), page.errorClass);
    y += 36;
    painter.setFont(ReportFont(16));
    field(0, 1000, QStringLiteral("报表文件："), QDir::toNativeSeparators(page.workbookPath));
    y += 46;

    // The table: row labels, ten channel columns, the stage's verdict.
    const double labelW = 140, cellW = 76, verdictW = 1000 - labelW - 10 * cellW;
    const double rowH = 44;
    const double top = y;
    auto cellRect = [&](int row, int column) {
        const double x = column == 0 ? 0 : labelW + (column - 1) * cellW;
        const double w = column == 0 ? labelW : column <= kChannelColumns ? cellW : verdictW;
        return QRectF(x, top + row * rowH, w, rowH);
    };
    painter.fillRect(QRectF(0, top, 1000, rowH), QColor(225, 225, 225));
    for (int r = 0; r < kTableRows && r < static_cast<int>(page.table.size()); ++r) {
        const QStringList& cells = page.table[static_cast<std::size_t>(r)];
        for (int c = 0; c < kTableColumns && c < cells.size(); ++c) {
            const QRectF rect = cellRect(r, c);
            const int stage = (r - 1) / 2;
            const bool outside =
                r >= 2 && r % 2 == 0 && c >= 1 && // reading rows: 2, 4, …
                page.outside[static_cast<std::size_t>(stage)][static_cast<std::size_t>(c - 1)];
            painter.setFont(ReportFont(r == 0 ? 20 : c == 0 ? 18 : 17, r == 0 || outside));
            painter.setPen(outside ? QColor(200, 20, 20) : QColor(Qt::black));
            painter.drawText(rect.adjusted(4, 0, -4, 0),
                             (c == 0 ? Qt::AlignLeft : Qt::AlignCenter) | Qt::AlignVCenter,
                             cells[c]);
            painter.setPen(thin);
            painter.drawRect(rect);
        }
    }
    // Verdict column: heading, then one cell over the two rows of each stage.
    {
        const QRectF head = cellRect(0, kTableColumns);
        painter.setFont(ReportFont(20, true));
        painter.drawText(head, Qt::AlignCenter, QStringLiteral("结论"));
        painter.drawRect(head);
        for (int s = 0; s < kStages; ++s) {
            const QRectF a = cellRect(1 + 2 * s, kTableColumns);
            const QRectF rect(a.left(), a.top(), a.width(), 2 * rowH);
            const StageVerdict v = page.verdicts[static_cast<std::size_t>(s)];
            painter.setFont(ReportFont(20, v != StageVerdict::Untested));
            painter.setPen(v == StageVerdict::Failed   ? QColor(200, 20, 20)
                           : v == StageVerdict::Passed ? QColor(20, 110, 40)
                                                       : QColor(90, 90, 90));
            painter.drawText(rect, Qt::AlignCenter, VerdictText(v));
            painter.setPen(thin);
            painter.drawRect(rect);
        }
    }
    y = top + kTableRows * rowH + 24;

    painter.setFont(ReportFont(17));
    painter.drawText(QRectF(0, y, 1000, 60), Qt::AlignLeft | Qt::TextWordWrap,
                     QStringLiteral("说明：误差率 = |参考值 − 测量值| ÷ 参考值 × 100%，"
                                    "不超过误差等级为合格；“\\”表示该通道不参加本阶段检验；"
                                    "超差的测量值以红色粗体标出。"));
    y += 150;

    painter.setFont(ReportFont(22));
    const double signY = std::min(y, height - 60);
    auto sign = [&](double x, const QString& label) {
        painter.drawText(QRectF(x, signY, 330, 40), Qt::AlignLeft | Qt::AlignBottom, label);
        painter.drawLine(QPointF(x + 110, signY + 38), QPointF(x + 300, signY + 38));
    };
    sign(0, QStringLiteral("检验人员："));
    sign(340, QStringLiteral("审核人员："));
    sign(680, QStringLiteral("日期："));
    painter.restore();
}

} // namespace lanpanel::ui
