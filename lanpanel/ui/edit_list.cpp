/*
 * Tracks the cell last clicked. A left click on the already selected cell of editColumn_ opens its
 * editor, while a click on another cell only selects it and clears editStarted_. Otherwise editing
 * opens only on the edit key; edit refuses every column but editColumn_ and sets editStarted_ when
 * an editor opens.
 */
#include "edit_list.h"

#include <QMouseEvent>

namespace lanpanel::ui {

EditList::EditList(const QStringList& headings, std::vector<int> divisors, int editColumn,
                   QWidget* parent)
    : ReportList(headings, std::move(divisors), parent), editColumn_(editColumn) {
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
}

void EditList::ClearRows() {
    setRowCount(0);
    selectedRow_ = selectedColumn_ = -1;
}

void EditList::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton) {
        ReportList::mousePressEvent(event);
        return;
    }
    if (!index.isValid()) {
        // A click on empty space clears the selection unless an editor is open; the remembered
        // cell stays.
        if (state() != QAbstractItemView::EditingState)
            clearSelection();
        return;
    }
    if (index.row() == selectedRow_ && index.column() == selectedColumn_) {
        if (index.column() == editColumn_)
            QAbstractItemView::edit(index);
        return;
    }
    selectedRow_ = index.row();
    selectedColumn_ = index.column();
    editStarted_ = false;
    ReportList::mousePressEvent(event);
}

bool EditList::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (index.column() != editColumn_)
        return false;
    if (!ReportList::edit(index, trigger, event))
        return false;
    // An edit opened from the keyboard counts as a click on the cell.
    selectedRow_ = index.row();
    selectedColumn_ = index.column();
    editStarted_ = true;
    return true;
}

} // namespace lanpanel::ui
