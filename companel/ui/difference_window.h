#pragma once
// A small window listing values that differ: the pre-download view of the settings window
// (name, last value read, new value) and its comparison with a project file (list, name, file
// value, current value). It only shows; the comparison can be saved as a workbook.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QTableWidget;

namespace companel {

struct DifferenceView {
    QString Title;
    QString Note; // one or two sentences above the table
    QStringList Headers;
    std::vector<QStringList> Rows;
    // Saves the rows; no save button when empty.
    std::function<void()> Save;
};

class DifferenceWindow : public QDialog {
    Q_OBJECT
public:
    explicit DifferenceWindow(const DifferenceView& view, QWidget* parent = nullptr);
    QTableWidget* Table() const { return table_; }

private:
    QTableWidget* table_;
};

} // namespace companel
