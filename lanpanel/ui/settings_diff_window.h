#pragma once
// A small window listing settings that differ between two sources: the name and the two
// values, each column headed by where its values came from. With no difference it says so.

#include "lanpanel/engine/settings_check.h"

#include <QDialog>

class QLabel;
class QTableWidget;

namespace lanpanel::ui {

class SettingsDiffWindow : public QDialog {
    Q_OBJECT
public:
    // `summary` heads the list; `none` replaces it when there is no difference.
    SettingsDiffWindow(const QString& title, const QString& firstSource,
                       const QString& secondSource, const std::vector<SettingDifference>& rows,
                       const QString& summary, const QString& none, QWidget* parent);

    QLabel* Summary() const { return summary_; }
    QTableWidget* Table() const { return table_; }

private:
    QLabel* summary_;
    QTableWidget* table_;
};

} // namespace lanpanel::ui
