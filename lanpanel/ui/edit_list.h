#pragma once
// The settings list: a report list whose 新定值 cells open an in-place edit on a second click
// of the selected cell (or F2). While such an edit was opened and no other cell has been
// clicked since, EditStarted holds, and the settings page neither refreshes values nor
// downloads.

#include "report_list.h"

namespace lanpanel::ui {

class EditList : public ReportList {
    Q_OBJECT
public:
    EditList(const QStringList& headings, std::vector<int> divisors, int editColumn,
             QWidget* parent);

    bool EditStarted() const { return editStarted_; }
    // Row and column of the cell last clicked; (-1, -1) when none.
    int SelectedRow() const { return selectedRow_; }
    int SelectedColumn() const { return selectedColumn_; }
    // Clears the rows and the cell selection; EditStarted stays as it is.
    void ClearRows();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    int editColumn_;
    bool editStarted_ = false;
    int selectedRow_ = -1;
    int selectedColumn_ = -1;
};

} // namespace lanpanel::ui
