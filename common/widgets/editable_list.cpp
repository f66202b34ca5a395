#include "common/widgets/editable_list.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>

namespace widgets {

namespace {

quint32 CellKey(int column, int row) {
    return static_cast<quint32>(column) * 65536u + static_cast<quint32>(row);
}

bool IsEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

EditableList::EditableList(int listId, QWidget* parent) : QTableWidget(parent), listId_(listId) {
    // Editing goes through the list's own editors, which report to the owner instead of
    // writing the cell.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    // Tab moves between the dialog's controls, not between cells.
    setTabKeyNavigation(false);
}

EditableList::~EditableList() {
    // An editor closing with the list reports nothing to an owner that may be gone already.
    DiscardEdit();
}

void EditableList::SetOptionCell(int column, int row, bool on) {
    if (on)
        optionCells_.insert(CellKey(column, row));
    else
        optionCells_.remove(CellKey(column, row));
}

bool EditableList::IsOptionCell(int column, int row) const {
    return optionCells_.contains(CellKey(column, row));
}

void EditableList::ClearOptionCells() {
    optionCells_.clear();
}

void EditableList::SetReadOnlyColumn(int column, bool on) {
    if (on)
        readOnlyColumns_.insert(column);
    else
        readOnlyColumns_.remove(column);
}

bool EditableList::IsReadOnlyColumn(int column) const {
    return readOnlyColumns_.contains(column);
}

void EditableList::SetCellText(int row, int column, const QString& text) {
    QTableWidgetItem* cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem(text);
        cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        setItem(row, column, cell);
        return;
    }
    cell->setText(text);
}

QString EditableList::CellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

void EditableList::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click beside the rows is ignored altogether: no deselection either.
    if (!index.isValid())
        return;
    QTableWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
        return;
    EditCell(index.row(), index.column());
}

void EditableList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        const QModelIndex index = currentIndex();
        if (index.isValid())
            EditCell(index.row(), index.column());
        event->accept();
        return;
    }
    // Arrow keys move the focused cell and keep its column (the whole row stays selected).
    const int key = event->key();
    if ((key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) &&
        event->modifiers() == Qt::NoModifier) {
        const QModelIndex index = currentIndex();
        int row = index.isValid() ? index.row() : 0;
        int column = index.isValid() ? index.column() : 0;
        if (index.isValid()) {
            row += key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
            column += key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
        }
        if (row >= 0 && row < rowCount() && column >= 0 && column < columnCount())
            setCurrentIndex(model()->index(row, column));
        event->accept();
        return;
    }
    // Without an editor, Enter and Esc belong to the dialog around the list.
    if (IsEnter(event->key()) || event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void EditableList::scrollContentsBy(int dx, int dy) {
    // The editor sits over one cell: the edit ends before the cells move under it.
    if (Editing())
        FinishEdit();
    QTableWidget::scrollContentsBy(dx, dy);
}

bool EditableList::EditCell(int row, int column) {
    if (Editing())
        FinishEdit();
    if (!labelEditing_ || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return false;
    const QString text = CellText(row, column);
    if (IsOptionCell(column, row)) {
        OpenCombo(row, column, text);
        return combo_ != nullptr;
    }
    if (IsReadOnlyColumn(column))
        return false;
    OpenEdit(row, column, text);
    return edit_ != nullptr;
}

QRect EditableList::EditorRect(int row, int column) {
    const QModelIndex index = model()->index(row, column);
    if (columnWidth(column) < 10 || isColumnHidden(column))
        return QRect();
    // Brings the row into view and the column's edges inside the visible width.
    scrollTo(index);
    QRect r = visualRect(index);
    if (r.isEmpty())
        return QRect();
    const int right = viewport()->width();
    if (r.right() >= right)
        r.setRight(right - 1);
    return r;
}

void EditableList::OpenEdit(int row, int column, const QString& text) {
    const QRect r = EditorRect(row, column);
    if (!r.isValid())
        return;
    auto* edit = new QLineEdit(viewport());
    edit->setFrame(false);
    edit->setFont(font());
    edit->setGeometry(r);
    edit->setText(text);
    edit->selectAll();
    edit->installEventFilter(this);
    editRow_ = row;
    editColumn_ = column;
    cancelled_ = false;
    textBefore_ = text;
    edit_ = edit;
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
}

void EditableList::OpenCombo(int row, int column, const QString& text) {
    QStringList options;
    emit ListNeedOptions(column, row, &options);
    const QRect r = EditorRect(row, column);
    if (!r.isValid())
        return;
    auto* combo = new QComboBox(viewport());
    combo->setEditable(false);
    combo->setFont(font());
    combo->addItems(options);
    // The drop-down shows up to ten texts, with a scroll bar beyond them.
    combo->setMaxVisibleItems(std::min<int>(static_cast<int>(options.size()), 10));
    combo->setCurrentIndex(-1);
    for (int i = 0; i < options.size(); ++i) {
        if (!text.isEmpty() && options[i].startsWith(text)) {
            combo->setCurrentIndex(i);
            break;
        }
    }
    combo->setGeometry(r);
    combo->installEventFilter(this);
    editRow_ = row;
    editColumn_ = column;
    cancelled_ = false;
    textBefore_ = text;
    combo_ = combo;
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo] {
        if (combo_ == combo)
            EndEditByFocus();
    });
    combo->show();
    combo->setFocus(Qt::OtherFocusReason);
}

bool EditableList::eventFilter(QObject* watched, QEvent* event) {
    const bool isEditor = (edit_ && watched == edit_) || (combo_ && watched == combo_);
    if (!isEditor)
        return QTableWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Enter and Esc stay with the editor even where the dialog has default buttons.
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsEnter(key->key()) || key->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsEnter(key->key())) {
            EndEditByFocus();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            cancelled_ = true;
            EndEditByFocus();
            return true;
        }
        if (watched == edit_ && !allowedChars_.isEmpty()) {
            if (key->matches(QKeySequence::Paste)) {
                const QString pasted = QApplication::clipboard()->text();
                for (QChar c : pasted) {
                    if (!allowedChars_.contains(c)) {
                        QApplication::beep();
                        return true;
                    }
                }
                break;
            }
            if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
                key->key() == Qt::Key_Backspace)
                break;
            const QString typed = key->text();
            if (!typed.isEmpty() && typed.at(0).isPrint() && !allowedChars_.contains(typed.at(0))) {
                QApplication::beep();
                return true;
            }
        }
        break;
    }
    case QEvent::FocusOut: {
        // The combo's drop-down is a window of its own: while it is open the focus is away but
        // the edit goes on. Looked at once the focus has settled, so a drop-down that takes
        // the window's activation (where there is no window manager) does not end the edit.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason)
            break;
        QPointer<QWidget> editor = static_cast<QWidget*>(watched);
        QMetaObject::invokeMethod(
            this,
            [this, editor] {
                if (!editor || (editor != edit_ && editor != combo_))
                    return;
                if (editor->hasFocus() || (combo_ && combo_->view()->isVisible()))
                    return;
                FinishEdit();
            },
            Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
    return QTableWidget::eventFilter(watched, event);
}

void EditableList::EndEditByFocus() {
    FinishEdit();
    setFocus(Qt::OtherFocusReason);
}

void EditableList::FinishEdit() {
    if (finishing_ || !Editing())
        return;
    finishing_ = true;
    QString text = textBefore_;
    QWidget* editor = nullptr;
    if (edit_) {
        if (!cancelled_)
            text = edit_->text();
        editor = edit_;
    } else {
        if (!cancelled_ && combo_->currentIndex() >= 0)
            text = combo_->currentText();
        editor = combo_;
    }
    const int row = editRow_;
    const int column = editColumn_;
    edit_ = nullptr;
    combo_ = nullptr;
    editRow_ = editColumn_ = -1;
    editor->removeEventFilter(this);
    // The focus comes back to the list rather than wandering on to the next control.
    if (editor->hasFocus())
        setFocus(Qt::OtherFocusReason);
    editor->hide();
    editor->deleteLater();
    finishing_ = false;
    emit ListEditDone(listId_, row, column, text);
}

void EditableList::DiscardEdit() {
    QWidget* editor = edit_ ? static_cast<QWidget*>(edit_) : static_cast<QWidget*>(combo_);
    if (!editor)
        return;
    edit_ = nullptr;
    combo_ = nullptr;
    editRow_ = editColumn_ = -1;
    editor->removeEventFilter(this);
    editor->hide();
    editor->deleteLater();
}

} // namespace widgets
