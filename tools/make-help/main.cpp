// make-help: turns the user guide, written as Markdown in the repository, into the PDF that both
// programs open from their folder "帮助文件". Runs at build time without a display.
//   make-help <guide.md> <help.pdf> [font family]

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <cstdio>
#include <set>

namespace {
void Fail(const QString& text) {
    std::fprintf(stderr, "make-help: %s\n", text.toLocal8Bit().constData());
}

// The guide is Chinese: without the font the PDF would show boxes, so refuse rather than ship it.
bool HasFamily(const QString& family) {
    const QStringList families = QFontDatabase::families();
    for (const QString& f : families)
        if (f.compare(family, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
// The Markdown reader leaves tables with raised double borders and headings packed tight against
// the text before them; a printed guide reads better with thin ruled tables, shaded header rows,
// room above each heading and every chapter on a new page.
void Polish(QTextDocument& doc) {
    std::set<QTextTable*> tables;
    bool firstChapter = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        if (QTextTable* table = cursor.currentTable())
            tables.insert(table);
        const int level = block.blockFormat().headingLevel();
        if (level == 0)
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.setTopMargin(level == 1 ? 0 : level == 2 ? 16 : 10);
        format.setBottomMargin(6);
        if (level == 2) {
            if (!firstChapter)
                format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            firstChapter = false;
        }
        cursor.setBlockFormat(format);
    }
    for (QTextTable* table : tables) {
        QTextTableFormat format = table->format();
        format.setBorderCollapse(true);
        format.setBorder(1.5);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(QColor(120, 120, 120));
        format.setCellSpacing(0);
        format.setCellPadding(3);
        format.setHeaderRowCount(1);
        // Columns share the width by the length of their longest cell (long cells wrap anyway),
        // so a column of short names does not take half the page.
        QList<double> weight(table->columns(), 1.0);
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                QTextCursor from = cell.firstCursorPosition();
                from.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                const double length = std::min<qsizetype>(from.selectedText().size(), 28) + 2;
                weight[column] = std::max(weight[column], length);
            }
        double total = 0;
        for (double w : weight)
            total += w;
        QList<QTextLength> widths;
        for (double w : weight)
            widths.append(QTextLength(QTextLength::PercentageLength, 100.0 * w / total));
        format.setColumnWidthConstraints(widths);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        table->setFormat(format);
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(0, column);
            QTextCharFormat shade = cell.format();
            shade.setBackground(QColor(225, 230, 240));
            cell.setFormat(shade);
        }
    }
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 4) {
        Fail(QStringLiteral("usage: make-help <guide.md> <help.pdf> [font family]"));
        return 2;
    }
    const QString family = args.size() == 4 ? args[3] : QStringLiteral("WenQuanYi Micro Hei");
    if (!HasFamily(family)) {
        Fail(QStringLiteral("font \"%1\" is not installed (Debian: fonts-wqy-microhei)")
                 .arg(family));
        return 1;
    }

    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("cannot read %1: %2").arg(args[1], in.errorString()));
        return 1;
    }
    const QString markdown = QString::fromUtf8(in.readAll());
    if (markdown.trimmed().isEmpty()) {
        Fail(QStringLiteral("%1 is empty").arg(args[1]));
        return 1;
    }

    QTextDocument doc;
    QFont body(family);
    body.setPointSizeF(10.5);
    doc.setDefaultFont(body);
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    Polish(doc);
    // The first level-one heading names the document in the viewer's title bar.
    QString title = QStringLiteral("用户指南");
    for (const QString& line : markdown.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("# "))) {
            title = line.mid(2).trimmed();
            break;
        }
    doc.setMetaInformation(QTextDocument::DocumentTitle, title);

    QPdfWriter pdf(args[2]);
    pdf.setTitle(title);
    pdf.setCreator(QStringLiteral("make-help"));
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter));
    // print() breaks the document into pages and numbers them at the foot of each page.
    doc.print(&pdf);
    if (!QFile::exists(args[2]) || QFile(args[2]).size() == 0) {
        Fail(QStringLiteral("could not write %1").arg(args[2]));
        return 1;
    }
    return 0;
}
