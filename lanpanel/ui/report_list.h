#pragma once
// The report-style list of the value pages: grid lines, whole rows selected, headings that can
// be dragged, column widths as fractions of the list's width when it first has one.

#include <QStringList>
#include <QTableWidget>
#include <cstdint>
#include <utility>
#include <vector>

namespace lanpanel::ui {

class ReportList : public QTableWidget {
    Q_OBJECT
public:
    // `divisors`: column k is (client width / divisors[k]) pixels wide.
    ReportList(const QStringList& headings, std::vector<int> divisors, QWidget* parent);

    // Text of a cell, empty when the cell was never written.
    QString Text(int row, int column) const;
    // Writes a cell whose text differs; true when it did.
    bool SetText(int row, int column, const QString& text);
    // Between these, written cells are not announced one by one: the view repaints once, at
    // the end, if any cell changed. Pages wrap a frame's worth of values in them.
    void BeginCells();
    void EndCells();
    // Adds a row whose cells are all empty.
    int AppendRow();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<int> divisors_;
    int batching_ = 0;
    bool batchChanged_ = false;
    std::pair<int, int> batchRows_;    // first and last row written in the batch
    std::pair<int, int> batchColumns_; // first and last column
    bool widthsSet_ = false;
};

// The value each row last showed, so that a frame bringing the same value again costs a compare
// instead of formatting and writing the cell.
class ShownValues {
public:
    void Reset() { bits_.clear(); }
    // True (and remembered) when `value` differs from what row `row` shows.
    bool Changed(int row, float value);

private:
    std::vector<std::uint64_t> bits_; // the float's bits; a value no float has until shown
};

// A frame's worth of cell writes to one list.
class CellBatch {
public:
    explicit CellBatch(ReportList* list) : list_(list) { list_->BeginCells(); }
    ~CellBatch() { list_->EndCells(); }
    CellBatch(const CellBatch&) = delete;
    CellBatch& operator=(const CellBatch&) = delete;

private:
    ReportList* list_;
};

} // namespace lanpanel::ui
