/*
 * Builds the comparison dialog in one pass. The summary label shows `summary` or `none`. The table
 * gets one read-only row per difference, and a fourth column appears only when some difference
 * carries a note. After the rows are filled, the value columns are widened to a minimum width and
 * the name column stretches over the rest. The window sizes itself against the screen it opens on.
 */
#include "settings_diff_window.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace lanpanel::ui {

SettingsDiffWindow::SettingsDiffWindow(const QString& title, const QString& firstSource,
                                       const QString& secondSource,
                                       const std::vector<SettingDifference>& rows,
                                       const QString& summary, const QString& none, QWidget* parent)
    : QDialog(parent), summary_(new QLabel(this)), table_(new QTableWidget(this)) {
    setWindowTitle(title);
    // The dialog deletes itself when closed, so nothing may keep its raw pointer past a close.
    setAttribute(Qt::WA_DeleteOnClose);
    summary_->setWordWrap(true);
    summary_->setText(rows.empty() ? none : summary);
    summary_->setAccessibleName(QStringLiteral("比较结果"));

    // A fourth column only when some row has something to look at again.
    const bool notes = std::any_of(rows.begin(), rows.end(),
                                   [](const SettingDifference& d) { return !d.note.isEmpty(); });
    const int columns = notes ? 4 : 3;
    table_->setColumnCount(columns);
    QStringList heads{QStringLiteral("名称"), firstSource, secondSource};
    if (notes)
        heads << QStringLiteral("请核对");
    table_->setHorizontalHeaderLabels(heads);
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const SettingDifference& d = rows[static_cast<std::size_t>(r)];
        // The note is always in the array, but with three columns the loop never reads it.
        const QString cells[] = {d.name, d.first, d.second, d.note};
        for (int c = 0; c < columns; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setToolTip(cells[c]);
            // When a row has a note, its second value and the note are drawn in red.
            if (!d.note.isEmpty() && (c == 2 || c == 3))
                item->setForeground(QColor(176, 0, 0)); // the note says it in words too
            table_->setItem(r, c, item);
        }
    }
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    // The values get room for their own width and their heading's, at least a comfortable
    // minimum; the name takes the rest.
    table_->resizeColumnsToContents();
    // The smallest value-column width is the advance of an 11-character sample, measured in the
    // table's font. Contents or headings wider than that keep their own width.
    const int least = table_->fontMetrics().horizontalAdvance(QStringLiteral("0000000.000"));
    for (int c = 1; c < columns; ++c)
        table_->setColumnWidth(c, std::max(table_->columnWidth(c), least));
    // Column 0 stretches and takes whatever width the value columns leave.
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->setAccessibleName(QStringLiteral("不同的定值"));
    // With no rows the table is hidden, so only the `none` text and the button are shown.
    table_->setVisible(!rows.empty());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(QStringLiteral("关闭"));
    // Close emits rejected, which closes the dialog and so deletes it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(table_, 1);
    layout->addWidget(buttons);

    // Small beside the main window, but never taller than the screen leaves room for.
    const QRect screen =
        (parent ? parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // A screen with 768 usable pixels gives a height of 420, and one with 480 gives 400. With no
    // rows only the summary and the button are shown, so 120 pixels is enough.
    const int height = rows.empty() ? 120 : std::min(420, screen.height() - 80);
    resize(std::min(560, screen.width() - 40), height);
}

} // namespace lanpanel::ui
