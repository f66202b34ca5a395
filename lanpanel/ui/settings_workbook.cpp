/*
 * Reads a workbook written by 另存为xls文档 back into a list of SettingSide entries placed by their 序号.
 * The file goes through xls::ReadWorkbook, then the 保护定值 sheet is looked up and the cells of its
 * first three columns are gathered by row and column. Row 0 must hold the header 序号, 名称, 数值, and
 * every later row becomes one setting at index 序号−1. Reading stops at the first bad row, with a
 * Chinese reason naming the file and the 1-based row in *error, and the result is false.
 */
#include "settings_workbook.h"

#include "common/spreadsheet/xls_workbook.h"

#include <QFileInfo>
#include <map>

namespace lanpanel::ui {

namespace {
const QString kSheet = QStringLiteral("保护定值");

QString CellText(const xls::Cell& c) {
    // Text cells are trimmed, and numeric cells are printed with up to 15 significant digits, so a
    // 序号 stored as the number 3 becomes "3" and still passes toInt.
    return c.kind == xls::CellKind::Text ? c.text.trimmed() : QString::number(c.number, 'g', 15);
}
} // namespace

bool ReadSettingsWorkbook(const QString& path, std::vector<SettingSide>* settings, QString* error) {
    const QString file = QFileInfo(path).fileName();
    xls::Workbook book;
    QString reason;
    if (!xls::ReadWorkbook(path, book, reason)) {
        *error = QStringLiteral("无法读取定值文件“%1”：%2").arg(file, reason);
        return false;
    }
    const int index = xls::FindSheet(book, kSheet);
    if (index < 0) {
        *error = QStringLiteral("“%1”中没有“%2”表，不是导出的定值文件。").arg(file, kSheet);
        return false;
    }
    const xls::Sheet& sheet = book.sheets[static_cast<std::size_t>(index)];
    // Ordered maps visit rows in ascending row order, and a cell the sheet lacks is simply absent;
    // the 量纲 column and any column from index 3 on are never looked at.
    std::map<std::uint32_t, std::map<int, const xls::Cell*>> rows;
    for (const xls::Cell& c : sheet.cells)
        if (c.column < 3)
            rows[c.row][c.column] = &c;
    const QStringList header = {QStringLiteral("序号"), QStringLiteral("名称"),
                                QStringLiteral("数值")};
    for (int col = 0; col < 3; ++col) {
        // rows[0] inserts an empty row 0 when the sheet has none, so such a sheet fails the header
        // check as not a settings file; the loop below skips row 0.
        const auto& first = rows[0];
        auto it = first.find(col);
        if (it == first.end() || CellText(*it->second) != header[col]) {
            *error = QStringLiteral("“%1”的“%2”表没有“序号、名称、数值”表头，不是导出的定值文件。")
                         .arg(file, kSheet);
            return false;
        }
    }
    settings->clear();
    for (const auto& [row, cells] : rows) {
        if (row == 0)
            continue;
        auto at = [&cells](int col) -> const xls::Cell* {
            auto it = cells.find(col);
            return it == cells.end() ? nullptr : it->second;
        };
        bool ok = false;
        const int number = at(0) ? CellText(*at(0)).toInt(&ok) : 0;
        // A missing, non-integer or out-of-range 序号 (below 1 or above kListSize) rejects the whole
        // file.
        if (!ok || number < 1 || number > kListSize) {
            *error = QStringLiteral("“%1”第 %2 行的序号无效。").arg(file).arg(row + 1);
            return false;
        }
        SettingSide s;
        s.name = at(1) ? CellText(*at(1)) : QString();
        if (const xls::Cell* v = at(2)) {
            bool isNumber = v->kind == xls::CellKind::Number;
            double value = v->number;
            // A value stored as text is accepted if it parses as a number, so " 1.5 " gives 1.5
            // while "abc" is refused.
            if (!isNumber)
                value = v->text.trimmed().toDouble(&isNumber);
            if (!isNumber) {
                *error = QStringLiteral("“%1”第 %2 行的数值“%3”不是数字。")
                             .arg(file)
                             .arg(row + 1)
                             .arg(CellText(*v));
                return false;
            }
            s.value = static_cast<float>(value);
        }
        // The vector grows to the largest 序号 seen: rows with 序号 2 and 5 give five entries, with 1,
        // 3 and 4 left default-constructed. A later row with the same 序号 replaces the earlier one.
        if (static_cast<int>(settings->size()) < number)
            settings->resize(static_cast<std::size_t>(number));
        (*settings)[static_cast<std::size_t>(number - 1)] = s;
    }
    return true;
}

} // namespace lanpanel::ui
