#pragma once
// EditableList: a report-style list whose cells are edited in place. A click on an editable cell
// (or F2 on the focused cell) opens a one-line edit box or, on an option cell, a drop-down of
// texts exactly over the cell. The list never stores what was typed: it tells its owner that an
// edit ended (ListEditDone) and asks the owner for the texts of a drop-down (ListNeedOptions);
// the owner checks, stores and sets the cell text itself.
//
// Keys: Enter ends an edit and keeps the text, Esc ends it and reports the text from before the
// edit; neither reaches the dialog around the list while an editor is open. Without an editor
// the list leaves Enter and Esc to the dialog. Arrow keys move the focused cell; F2 edits it.

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTableWidget>


namespace widgets {

class EditableList : public QTableWidget {
    Q_OBJECT
public:
    // `listId` travels with every ListEditDone so one owner can serve several lists.
    explicit EditableList(int listId, QWidget* parent = nullptr);
    ~EditableList() override;

    int ListId() const { return listId_; }

    void SetOptionCell(int column, int row, bool on);
    bool IsOptionCell(int column, int row) const;
    void ClearOptionCells();
    void SetReadOnlyColumn(int column, bool on);
    bool IsReadOnlyColumn(int column) const;
    // Characters the edit box accepts; empty = all.
    void SetAllowedChars(const QString& chars) { allowedChars_ = chars; }
    // Off: no editor opens at all (the list only selects).
    void SetLabelEditing(bool on) { labelEditing_ = on; }

    // Sets a cell's text, making the cell when it does not exist yet.
    void SetCellText(int row, int column, const QString& text);
    QString CellText(int row, int column) const;

    // Opens the editor that fits the cell: false when the cell cannot be edited.
    bool EditCell(int row, int column);
    // The open editor (at most one of them), for tests and the owner.
    QLineEdit* InPlaceEdit() const { return edit_; }
    QComboBox* InPlaceCombo() const { return combo_; }
    bool Editing() const { return edit_ || combo_; }
    // Closes an open editor without reporting (the rows under it are about to be rebuilt).
    void DiscardEdit();

    // Height of the drop-down's window in rows: the cell and the list below it.
    static int DropDownRows(int options) { return options < 10 ? options + 10 : 11; }

signals:
    // Sent (direct connection): the owner appends the option texts of the cell to `options`.
    void ListNeedOptions(int column, int row, QStringList* options);
    // An edit ended with `text` (the text from before the edit when it was cancelled).
    void ListEditDone(int listId, int row, int column, const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect EditorRect(int row, int column);
    void OpenEdit(int row, int column, const QString& text);
    void OpenCombo(int row, int column, const QString& text);
    // Ends the open edit: reports the final text once, then closes the editor.
    void FinishEdit();
    void EndEditByFocus();

    const int listId_;
    QSet<quint32> optionCells_;
    QSet<int> readOnlyColumns_;
    QString allowedChars_;
    bool labelEditing_ = true;

    QPointer<QLineEdit> edit_;
    QPointer<QComboBox> combo_;
    int editRow_ = -1;
    int editColumn_ = -1;
    bool cancelled_ = false;
    bool finishing_ = false;
    QString textBefore_;
};

} // namespace widgets
