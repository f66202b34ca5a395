/*
 * Implements the read-only report table of the value pages. SetText writes a cell only when its
 * text differs. Inside a BeginCells/EndCells pair, which CellBatch opens and closes, the model's
 * change signals are held back and the bounds of the written cells are collected, so EndCells
 * repaints just that rectangle. ShownValues lets a page skip formatting a value whose float bits
 * match what the row already shows. Column widths are set once, on the first usable resize.
 */
#include "report_list.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <cstring>

namespace lanpanel::ui {

ReportList::ReportList(const QStringList& headings, std::vector<int> divisors, QWidget* parent)
    : QTableWidget(0, static_cast<int>(headings.size()), parent), divisors_(std::move(divisors)) {
    setHorizontalHeaderLabels(headings);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    // The row height follows the font, with 6 pixels to spare.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
}

QString ReportList::Text(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

bool ReportList::SetText(int row, int column, const QString& text) {
    QTableWidgetItem* it = item(row, column);
    if (it && it->text() == text)
        return false;
    // Inside a batch the model keeps quiet: one repaint at the end costs less than a change
    // signal, an index lookup and an update region per cell.
    const bool quiet = batching_ > 0 && model()->blockSignals(true) == false;
    if (!it)
        setItem(row, column, new QTableWidgetItem(text));
    else
        it->setText(text);
    if (quiet)
        model()->blockSignals(false);
    if (batching_ > 0) {
        // The first change of a batch seeds the range, so the min and max below do not mix in the
        // range left by an earlier batch.
        if (!batchChanged_) {
            batchRows_ = {row, row};
            batchColumns_ = {column, column};
        }
        batchChanged_ = true;
        batchRows_ = {std::min(batchRows_.first, row), std::max(batchRows_.second, row)};
        batchColumns_ = {std::min(batchColumns_.first, column),
                         std::max(batchColumns_.second, column)};
    }
    return true;
}

void ReportList::BeginCells() {
    ++batching_;
}

void ReportList::EndCells() {
    // Nested batches repaint only when the outermost one ends. An EndCells without a matching
    // BeginCells is ignored.
    if (batching_ == 0 || --batching_ > 0)
        return;
    if (batchChanged_) {
        // Only the cells written are repainted: a value column, not the whole list.
        const int top = rowViewportPosition(batchRows_.first);
        const int bottom = rowViewportPosition(batchRows_.second) + rowHeight(batchRows_.second);
        const int left = columnViewportPosition(batchColumns_.first);
        const int right =
            columnViewportPosition(batchColumns_.second) + columnWidth(batchColumns_.second);
        // Columns can be dragged, so the last written column may sit left of the first one. Taking
        // min and max keeps the rectangle the right way round.
        const QRect cells =
            QRect(QPoint(std::min(left, right), top), QPoint(std::max(left, right), bottom))
                .intersected(viewport()->rect());
        // A range scrolled wholly out of view intersects to an empty rectangle, and nothing is
        // repainted.
        if (!cells.isEmpty())
            viewport()->update(cells);
    }
    batchChanged_ = false;
}

bool ShownValues::Changed(int row, float value) {
    // A negative row is never remembered, so it always counts as changed.
    if (row < 0)
        return true;
    if (bits_.size() <= static_cast<std::size_t>(row))
        bits_.resize(static_cast<std::size_t>(row) + 1, ~std::uint64_t{0});
    std::uint32_t b = 0;
    std::memcpy(&b, &value, sizeof b);
    std::uint64_t& shown = bits_[static_cast<std::size_t>(row)];
    // Bits are compared, not values: 0.0 and -0.0 count as different, and the same NaN counts as
    // unchanged.
    if (shown == b)
        return false;
    shown = b;
    return true;
}

int ReportList::AppendRow() {
    const int row = rowCount();
    insertRow(row);
    return row;
}

void ReportList::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    // The widths are set once, from the first real width; after that they are the user's.
    const int w = viewport()->width();
    // A width under 50 pixels is taken to mean the list is not laid out yet. A 700-pixel viewport
    // with divisor 7 gives a 100-pixel column, and columns beyond the divisors keep the default
    // width.
    if (widthsSet_ || w < 50)
        return;
    widthsSet_ = true;
    for (int c = 0; c < columnCount() && c < static_cast<int>(divisors_.size()); ++c)
        setColumnWidth(c, w / divisors_[static_cast<std::size_t>(c)]);
}

} // namespace lanpanel::ui
