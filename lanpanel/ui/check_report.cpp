/*
 * Draws the printed check report and saves its two files. MakeCheckReport fills a copy of the
 * template workbook and saves it, then calls WriteReportPdf, which opens an A4 PDF and hands its
 * painter to PaintCheckReport. PaintCheckReport runs Layout twice through a ReportWriter: first
 * without a painter, only to count pages, then with it, so each footer can say "page n of N". Both
 * runs must turn pages at the same rows. ReportWriter holds the page number and the vertical
 * position shared by every drawing step.
 */
#include "check_report.h"

#include "common/support/appdir.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>

namespace lanpanel::ui {

namespace {
// The page is drawn on a grid 1000 units wide, whatever the device's resolution.
constexpr double kWidth = 1000;
constexpr double kRowHeight = 30;
constexpr double kFooterHeight = 40;
// Column edges of the table: 通道, 单位, 参考值, 测得值, 误差, 允许误差, 结论.
constexpr std::array<double, 8> kEdges = {0, 150, 250, 420, 590, 735, 880, 1000};
const QColor kFailedText(190, 20, 20);
const QColor kPassedText(20, 100, 40);
const QColor kHeadShade(228, 228, 228);
const QColor kStageShade(242, 242, 242);

// The size is in grid units because drawing happens under the painter's scale. It is truncated and
// kept at 1 or more.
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

QString Number(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

// The heading of one stage, numbered from 1: the applied current and voltage with one decimal
// each. It ends with 未检验 for an untested stage, otherwise with the error class and verdict.
QString StageLine(int s, const ReportStage& stage) {
    QString text = QStringLiteral("第%1阶段　施加：相电流 %2 A，相电压 %3 V")
                       .arg(s + 1)
                       .arg(Number(stage.current, 1))
                       .arg(Number(stage.voltage, 1));
    if (stage.verdict == StageVerdict::Untested)
        return text + QStringLiteral("　　未检验");
    return text + QStringLiteral("　　允许误差 %1　　结论：%2")
                      .arg(stage.errorClass, VerdictText(stage.verdict));
}

// Draws (or, without a painter, only measures) the report one row at a time, turning the
// page when a row would run into the footer.
class ReportWriter {
public:
    // bottom_ is the lowest y a row may reach before the footer band. pageCount is read only by
    // Footer, so the measuring run can pass 0.
    ReportWriter(QPainter* painter, double pageHeight, int pageCount, QString footer,
                 std::function<void()> newPage)
        : p_(painter), bottom_(pageHeight - kFooterHeight), height_(pageHeight),
          pageCount_(pageCount), footer_(std::move(footer)), newPage_(std::move(newPage)) {}

    int Pages() const { return page_; }
    double Y() const { return y_; }
    void Skip(double h) { y_ += h; }

    // Makes room for `h` units, on a new page when needed; true when a page was turned.
    bool Room(double h) {
        // Example: with a page 1534 units tall, bottom_ is 1494, so a 30-unit row at y 1470 does
        // not fit (1500 > 1494) and turns the page. The footer of the page being left is drawn
        // first. In the measuring run only page_ and y_ change, which is all the drawing run needs
        // to match.
        if (y_ + h <= bottom_)
            return false;
        Footer();
        if (p_ && newPage_)
            newPage_();
        ++page_;
        y_ = 0;
        return true;
    }

    // Text, Box and Line draw nothing without a painter, so Layout runs unchanged as the measuring
    // pass.
    void Text(const QRectF& r, const QString& text, const QFont& font,
              int flags = Qt::AlignLeft | Qt::AlignVCenter, const QColor& colour = Qt::black) {
        if (!p_)
            return;
        p_->setFont(font);
        p_->setPen(colour);
        p_->drawText(r, flags, text);
    }
    void Box(const QRectF& r, const QColor& fill = QColor()) {
        if (!p_)
            return;
        if (fill.isValid())
            p_->fillRect(r, fill);
        p_->setPen(QPen(Qt::black, 1.2));
        p_->drawRect(r);
    }
    void Line(QPointF a, QPointF b) {
        if (!p_)
            return;
        p_->setPen(QPen(Qt::black, 1.2));
        p_->drawLine(a, b);
    }
    // Height a wrapped text takes in `width`.
    double Wrapped(const QString& text, const QFont& font, double width) const {
        // Measured from the font alone, not through the painter, so both runs get the same height
        // and turn pages at the same rows.
        return QFontMetricsF(font)
            .boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, text)
            .height();
    }
    // Drawn in the band below bottom_ using page_ before Room increments it, so it numbers the
    // page being finished.
    void Footer() {
        Text(QRectF(0, height_ - kFooterHeight + 8, kWidth, kFooterHeight - 8),
             QStringLiteral("%1　第 %2 页 / 共 %3 页").arg(footer_).arg(page_).arg(pageCount_),
             ReportFont(15), Qt::AlignCenter);
    }

private:
    QPainter* p_;
    double bottom_, height_;
    int pageCount_;
    QString footer_;
    std::function<void()> newPage_;
    int page_ = 1;
    double y_ = 0;
};

// Draws the seven shaded column headings at the current y and moves down one row. It does not
// check for room itself.
void TableHead(ReportWriter& w) {
    static const QStringList heads = {QStringLiteral("通道"),     QStringLiteral("单位"),
                                      QStringLiteral("参考值"),   QStringLiteral("测得值"),
                                      QStringLiteral("误差 (%)"), QStringLiteral("允许误差 (%)"),
                                      QStringLiteral("结论")};
    for (int c = 0; c < heads.size(); ++c) {
        const QRectF r(kEdges[c], w.Y(), kEdges[c + 1] - kEdges[c], kRowHeight);
        w.Box(r, kHeadShade);
        w.Text(r, heads[c], ReportFont(17, true), Qt::AlignCenter);
    }
    w.Skip(kRowHeight);
}

// Starts a row, turning the page (and repeating the heading) when it does not fit.
void RowRoom(ReportWriter& w) {
    // Without this, a table continued on a new page would start without its column headings.
    if (w.Room(kRowHeight))
        TableHead(w);
}

void Layout(ReportWriter& w, const ReportPage& page) {
    w.Text(QRectF(0, 0, kWidth, 60), QStringLiteral("遥测精度检验报告"), ReportFont(40, true),
           Qt::AlignCenter);
    w.Skip(80);

    const QFont field = ReportFont(19);
    // Each fields call lays out one line of labelled details that share the width equally (three
    // labels get about 333 units each). An empty value prints as a dash.
    auto value = [](const QString& v) { return v.isEmpty() ? QStringLiteral("—") : v; };
    auto fields = [&](const QStringList& labels, const QStringList& values) {
        const double width = kWidth / labels.size();
        for (int i = 0; i < labels.size(); ++i)
            w.Text(QRectF(i * width, w.Y(), width, 32), labels[i] + value(values[i]), field);
        w.Skip(34);
    };
    fields({QStringLiteral("装置型号："), QStringLiteral("系列号："), QStringLiteral("软件版本：")},
           {page.model, page.series, page.version});
    fields({QStringLiteral("IP地址："), QStringLiteral("站地址："), QStringLiteral("检验日期：")},
           {page.ip, page.station, page.printed.toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
    // The test set is the engineer's to name: a line to write on.
    w.Text(QRectF(0, w.Y(), 400, 32), QStringLiteral("试验装置（型号、编号）："), field);
    w.Line(QPointF(225, w.Y() + 28), QPointF(980, w.Y() + 28));
    w.Skip(34);
    const QString reference =
        QStringLiteral("参考：试验装置输出三相对称的电流和电压，各阶段的相电流、相电压见下表；"
                       "线电压的参考值取相电压的 √3 倍。");
    // The wrapped height is measured first so the text box, and the step after it, fit however
    // many lines the text takes.
    const double referenceHeight = w.Wrapped(reference, field, kWidth);
    w.Text(QRectF(0, w.Y(), kWidth, referenceHeight), reference, field,
           Qt::AlignLeft | Qt::TextWordWrap);
    w.Skip(referenceHeight + 2);
    // For ".../遥测导出/X测量值(MM.dd.hh.mm).xls" this prints "遥测导出/X测量值(MM.dd.hh.mm)". completeBaseName
    // drops only the last suffix, so the dots of the stamp stay.
    if (!page.workbookPath.isEmpty()) {
        // Where the files are, inside the program's folder: the path above it says nothing to
        // the customer.
        const QString files = QFileInfo(page.workbookPath).dir().dirName() + QLatin1Char('/') +
                              QFileInfo(page.workbookPath).completeBaseName();
        w.Text(QRectF(0, w.Y(), kWidth, 28),
               QStringLiteral("报表文件：%1（.xls 与 .pdf）").arg(files), ReportFont(16));
        w.Skip(30);
    }
    w.Skip(10);

    TableHead(w);
    const QFont cell = ReportFont(17);
    for (int s = 0; s < kStages; ++s) {
        const ReportStage& stage = page.stages[static_cast<std::size_t>(s)];
        RowRoom(w);
        const QRectF head(0, w.Y(), kWidth, kRowHeight);
        w.Box(head, kStageShade);
        w.Text(head.adjusted(8, 0, -8, 0), StageLine(s, stage), ReportFont(17, true),
               Qt::AlignLeft | Qt::AlignVCenter,
               stage.verdict == StageVerdict::Failed ? kFailedText : QColor(Qt::black));
        w.Skip(kRowHeight);
        // An untested stage prints only its heading line, with no channel rows.
        if (stage.verdict == StageVerdict::Untested)
            continue;
        for (const ReportChannel& ch : stage.channels) {
            RowRoom(w);
            // The allowed-error cell repeats the stage's class without its % sign, because the
            // heading already says (%): "0.5%" becomes "0.5".
            const QStringList texts = {
                ch.name,
                ch.unit,
                Number(ch.reference, 4),
                Number(ch.reading, 4),
                Number(ch.error, 3),
                stage.errorClass.chopped(stage.errorClass.endsWith(QLatin1Char('%')) ? 1 : 0),
                ch.passed ? QStringLiteral("合格") : QStringLiteral("不合格")};
            for (int c = 0; c < texts.size(); ++c) {
                const QRectF r(kEdges[c], w.Y(), kEdges[c + 1] - kEdges[c], kRowHeight);
                w.Box(r);
                const bool verdict = c == texts.size() - 1;
                // For a failed channel, the reading, the error and the verdict (columns 3, 4 and
                // the last) are red and bold. A passed channel's verdict is green, and everything
                // else is black.
                const bool outside = !ch.passed && (c == 3 || c == 4 || verdict);
                w.Text(r, texts[c], ReportFont(17, outside), Qt::AlignCenter,
                       outside   ? kFailedText
                       : verdict ? kPassedText
                                 : QColor(Qt::black));
            }
            w.Skip(kRowHeight);
        }
    }
    w.Skip(16);

    QStringList notes = {QStringLiteral("说明：误差 = |测得值 − 参考值| ÷ 参考值 × 100%，不超过"
                                        "允许误差为合格；不合格的值以红色粗体标出。")};
    if (!page.notJudged.isEmpty())
        notes << QStringLiteral("未判定的通道：%1。试验装置只给出各阶段电流、电压的幅值，"
                                "没有相角和频率，这些通道无法据此判定。")
                     .arg(page.notJudged.join(QStringLiteral("、")));
    for (const QString& note : notes) {
        const double h = w.Wrapped(note, cell, kWidth);
        // Notes may turn the page, but they are not table rows, so no column headings are
        // repeated.
        w.Room(h);
        w.Text(QRectF(0, w.Y(), kWidth, h), note, cell, Qt::AlignLeft | Qt::TextWordWrap);
        w.Skip(h + 6);
    }

    w.Skip(30);
    // Keeps the 50-unit signature row together on one page.
    w.Room(50);
    const QFont sign = ReportFont(20);
    const double y = w.Y();
    const std::array<QString, 3> labels = {QStringLiteral("检验人员："),
                                           QStringLiteral("审核人员："), QStringLiteral("日期：")};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Three signature blocks sit 340 units apart, each 330 wide. The underline starts after
        // its label, 70 units in for the short 日期 label and 110 for the others, and ends 300 in.
        const double x = static_cast<double>(i) * 340;
        w.Text(QRectF(x, y, 330, 40), labels[i], sign, Qt::AlignLeft | Qt::AlignBottom);
        w.Line(QPointF(x + (i == 2 ? 70 : 110), y + 38), QPointF(x + 300, y + 38));
    }
    w.Skip(50);
    // The last page's footer. Earlier footers are drawn by Room as each page is left.
    w.Footer();
}
} // namespace

// Each step returns at the first failure with a message for the engineer. saved and page are set
// only when both the workbook and the PDF were written. page comes by value so its paths can be
// filled in and moved into the outcome.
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
    // workbookPath is set before the folder and write steps, so a later failure still carries the
    // intended path.
    out.workbookPath = QDir(folder).filePath(ReportFileName(page.model, page.when));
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
    page.workbookPath = out.workbookPath;
    // chopped(4) removes the ".xls" that ReportFileName ends with, so the PDF shares the
    // workbook's base name.
    page.pdfPath = out.workbookPath.chopped(4) + QStringLiteral(".pdf");
    if (!WriteReportPdf(page.pdfPath, page, &error)) {
        out.message = QStringLiteral("报表已保存为：\n%1\n但PDF未能保存：\n%2\n%3")
                          .arg(shownReport, QDir::toNativeSeparators(page.pdfPath), error);
        return out;
    }
    out.saved = true;
    out.page = std::move(page);
    return out;
}

int PaintCheckReport(QPainter& painter, const QRectF& area, const ReportPage& page,
                     const std::function<void()>& newPage) {
    // unit is device units per grid unit, and height is the page height in grid units. An A4 paint
    // rect of 174 by 267 mm gives 267 ÷ 174 × 1000 ≈ 1534.
    const double unit = area.width() / kWidth;
    const double height = area.height() / unit;
    // Every sheet names the relay, so a page that comes loose still says whose it is.
    const QString footer =
        QStringLiteral("遥测精度检验报告　%1　%2")
            .arg(page.relay, page.printed.toString(QStringLiteral("yyyy-MM-dd")));
    // The measuring run has no painter and no new-page callback, so only page_ and y_ advance. Its
    // final page_ is the count that every footer of the drawing run prints.
    ReportWriter measure(nullptr, height, 0, footer, {});
    Layout(measure, page);
    const int pages = measure.Pages();

    painter.save();
    painter.translate(area.topLeft());
    painter.scale(unit, unit);
    ReportWriter draw(&painter, height, pages, footer, newPage);
    Layout(draw, page);
    painter.restore();
    return pages;
}

bool WriteReportPdf(const QString& path, const ReportPage& page, QString* error) {
    QPdfWriter pdf(path);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter));
    pdf.setResolution(600);
    pdf.setTitle(QStringLiteral("遥测精度检验报告 %1").arg(page.model));
    pdf.setCreator(QStringLiteral("运维终端"));
    QPainter painter;
    if (!painter.begin(&pdf)) {
        *error = QStringLiteral("文件无法写入（可能正被其他程序打开）。");
        return false;
    }
    // The paint rect leaves out the 18 and 15 mm margins and is measured in device pixels at 600
    // dpi. PaintCheckReport scales it down to the 1000-unit grid.
    const QRectF area(QPointF(0, 0), pdf.pageLayout().paintRectPixels(pdf.resolution()).size());
    PaintCheckReport(painter, area, page, [&pdf] { pdf.newPage(); });
    painter.end();
    // Success is judged by the file having content once end() has finished it.
    return QFileInfo(path).size() > 0;
}

} // namespace lanpanel::ui
