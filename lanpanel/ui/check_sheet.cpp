/*
 * Turns the check's results into cell text, sheet rows and file names, and edits workbooks held as
 * xls structures. CheckHeader and ExportRows feed the exported sheet. ReportTemplateBook builds a
 * report template in memory. FillReportBook writes the same header and values into a template read
 * from disk and renames its page sheets. xls::Cell positions count from 0, while the report's rows
 * and columns, as in ReportRowLabel and put, count from 1.
 */
#include "check_sheet.h"

#include "common/support/gbk.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <utility>

namespace lanpanel::ui {

namespace {
constexpr int kReportRows = 1 + 2 * kStages; // heading row and two rows per stage

xls::Cell TextCell(std::uint32_t row, std::uint16_t column, const QString& text) {
    xls::Cell c;
    c.row = row;
    c.column = column;
    c.kind = xls::CellKind::Text;
    c.text = text;
    return c;
}

// Replaces every character a Windows file name rejects, and every control character, with '_',
// then trims: "A/B " gives "A_B".
QString SafeFileText(QString text) {
    static const QString kForbidden = QStringLiteral("\\/:*?\"<>|");
    for (QChar& c : text)
        if (kForbidden.contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('_');
    return text.trimmed();
}

// Month, day, hour and minute, each zero-padded to two digits, in brackets with ".xls" appended.
// The year is not included.
QString Stamp(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("(%02d.%02d.%02d.%02d).xls", d.month(), d.day(), t.hour(), t.minute());
}
} // namespace

// An exact zero is written as a backslash. Any other value gets four decimals, so 1.5 becomes
// "1.5000".
QString CheckCellText(float value) {
    if (value == 0.0f)
        return QStringLiteral("\\");
    return QString::asprintf("%.4f", static_cast<double>(value));
}

QStringList CheckHeader(bool currentFirst) {
    QStringList header{QStringLiteral("通道名")};
    for (const QString& h : ChannelHeadings(currentFirst))
        header << h;
    return header;
}

// For each stage in order, a 实际值 row and then a 测量值 row, each holding a label plus kChannelColumns
// cells, giving 2 × kStages rows.
std::vector<QStringList> ExportRows(const CheckResults& results) {
    std::vector<QStringList> rows;
    for (int s = 0; s < kStages; ++s) {
        QStringList reference{QStringLiteral("实际值")};
        QStringList reading{QStringLiteral("测量值")};
        for (int c = 0; c < kChannelColumns; ++c) {
            reference << CheckCellText(
                results.reference[static_cast<std::size_t>(s)][static_cast<std::size_t>(c)]);
            reading << CheckCellText(
                results.readings[static_cast<std::size_t>(s)][static_cast<std::size_t>(c)]);
        }
        rows.push_back(reference);
        rows.push_back(reading);
    }
    return rows;
}

QString ExportFileName(const QByteArray& modelText, const QDateTime& when) {
    return ReportFileName(support::FromGbk(modelText), when);
}

QString ReportFileName(const QString& model, const QDateTime& when) {
    return SafeFileText(model) + QStringLiteral("测量值") + Stamp(when);
}

// Returns true without changing anything when the file is absent, cannot be read, or lacks the
// sheet. If the sheet was the only one, the whole file is deleted instead of being rewritten with
// no sheets.
bool DropSheet(const QString& path, const QString& sheetName, QString& error) {
    xls::Workbook book;
    if (!QFileInfo::exists(path) || !xls::ReadWorkbook(path, book, error))
        return true;
    const int old = xls::FindSheet(book, sheetName);
    if (old < 0)
        return true;
    book.sheets.erase(book.sheets.begin() + old);
    if (book.sheets.empty()) {
        if (QFile::remove(path))
            return true;
        error = QStringLiteral("无法删除旧文件");
        return false;
    }
    return xls::WriteWorkbook(path, book, error);
}

// row is a 1-based sheet row. Row 2 gives 第1阶段实际值, row 3 gives 第1阶段测量值, and row 4 gives 第2阶段实际值.
QString ReportRowLabel(int row) {
    const int stage = (row - 2) / 2 + 1;
    return QStringLiteral("第%1阶段").arg(stage) +
           (row % 2 == 0 ? QStringLiteral("实际值") : QStringLiteral("测量值"));
}

// The labels go in column 0 of 0-based rows 1 to 2 × kStages, leaving row 0 for the header that
// FillReportBook writes.
xls::Workbook ReportTemplateBook() {
    xls::Workbook book;
    book.isTemplate = true;
    xls::Sheet first;
    first.name = kReportTemplateSheet;
    first.rowCount = kReportRows;
    first.columnCount = 1;
    for (int row = 2; row <= kReportRows; ++row)
        first.cells.push_back(
            TextCell(static_cast<std::uint32_t>(row - 1), 0, ReportRowLabel(row)));
    book.sheets.push_back(std::move(first));
    for (const char* name : {"Sheet2", "Sheet3"}) {
        xls::Sheet empty;
        empty.name = QString::fromLatin1(name);
        book.sheets.push_back(std::move(empty));
    }
    return book;
}

bool FillReportBook(xls::Workbook& book, const CheckResults& results, QString& error) {
    const int first = xls::FindSheet(book, kReportTemplateSheet);
    if (first < 0) {
        error = QStringLiteral("报表模板中没有工作表“%1”。").arg(kReportTemplateSheet);
        return false;
    }
    const auto count = static_cast<int>(book.sheets.size());
    // Every name is checked before any sheet is renamed, so a clash leaves the book untouched.
    // Sheets from the template sheet onward become 第1页, 第2页 and so on, and an earlier sheet with
    // one of those names (any case) stops the fill.
    for (int i = first; i < count; ++i) {
        const QString name = QStringLiteral("第%1页").arg(i - first + 1);
        for (int j = 0; j < first; ++j)
            if (book.sheets[static_cast<std::size_t>(j)].name.compare(name, Qt::CaseInsensitive) ==
                0) {
                error = QStringLiteral("报表模板中已有工作表“%1”，无法给页命名。").arg(name);
                return false;
            }
    }
    for (int i = first; i < count; ++i)
        book.sheets[static_cast<std::size_t>(i)].name = QStringLiteral("第%1页").arg(i - first + 1);
    book.isTemplate = false;

    xls::Sheet& sheet = book.sheets[static_cast<std::size_t>(first)];
    // Keyed by row and column, so new values replace template cells at the same place and the
    // rebuilt list comes out sorted by row, then column.
    std::map<std::pair<std::uint32_t, std::uint16_t>, xls::Cell> cells;
    for (xls::Cell& c : sheet.cells)
        cells[{c.row, c.column}] = std::move(c);
    auto put = [&cells](int row, int column, const QString& text) {
        const auto r = static_cast<std::uint32_t>(row - 1);
        const auto c = static_cast<std::uint16_t>(column - 1);
        cells[{r, c}] = TextCell(r, c, text);
    };
    const QStringList header = CheckHeader(results.currentFirst);
    for (int c = 0; c < header.size(); ++c)
        put(1, c + 1, header[c]);
    for (int s = 0; s < kStages; ++s)
        for (int c = 0; c < kChannelColumns; ++c) {
            const auto si = static_cast<std::size_t>(s);
            const auto ci = static_cast<std::size_t>(c);
            // Stage s goes in 1-based rows 2s+2 (reference) and 2s+3 (reading), from column 2,
            // beside the labels of column 1.
            put(2 * s + 2, c + 2, CheckCellText(results.reference[si][ci]));
            put(2 * s + 3, c + 2, CheckCellText(results.readings[si][ci]));
        }
    sheet.cells.clear();
    for (auto& entry : cells)
        sheet.cells.push_back(std::move(entry.second));
    // The dimensions only grow, so they cover the header, the stage rows and any larger template
    // content.
    sheet.rowCount = std::max<std::uint32_t>(sheet.rowCount, kReportRows);
    sheet.columnCount = std::max<std::uint16_t>(sheet.columnCount, 1 + kChannelColumns);
    return true;
}

} // namespace lanpanel::ui
