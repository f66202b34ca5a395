/*
 * Shows a DifferenceView as a read-only table in a resizable dialog. Each row's cells fill the
 * columns in order, columns are sized to their longest text plus a margin, and a 保存为xls文件 button
 * appears only when the view has a Save function. The window's size follows from the column widths
 * and at most 14 rows, within limits set by the screen.
 */
#include "companel/ui/difference_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace companel {

DifferenceWindow::DifferenceWindow(const DifferenceView& view, QWidget* parent) : QDialog(parent) {
    setWindowTitle(view.Title);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    auto* root = new QVBoxLayout(this);
    auto* note = new QLabel(view.Note, this);
    note->setWordWrap(true);
    root->addWidget(note);

    // Row count from the view's rows, column count from its headers.
    table_ = new QTableWidget(static_cast<int>(view.Rows.size()),
                              static_cast<int>(view.Headers.size()), this);
    table_->setAccessibleName(view.Title);
    table_->setHorizontalHeaderLabels(view.Headers);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    // Row height is the font height plus 6 pixels; the window height below is computed from it.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    for (int r = 0; r < static_cast<int>(view.Rows.size()); ++r) {
        const QStringList& row = view.Rows[static_cast<std::size_t>(r)];
        // Cells beyond the header count are dropped; a short row leaves its last cells empty.
        for (int c = 0; c < row.size() && c < table_->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(row[c]);
            // The tooltip repeats the full text for a cell that is still too narrow.
            item->setToolTip(row[c]);
            table_->setItem(r, c, item);
        }
    }
    table_->resizeColumnsToContents();
    // A little air beside the longest text, so no cell reads as cut off.
    const int pad = table_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 2;
    for (int c = 0; c < table_->columnCount(); ++c)
        table_->setColumnWidth(c, table_->columnWidth(c) + pad);
    table_->horizontalHeader()->setStretchLastSection(true);
    root->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (view.Save) {
        auto* save = new QPushButton(QStringLiteral("保存为xls文件"), this);
        save->setAutoDefault(false);
        // The init-capture copies the view's Save function into the button's handler, so the view
        // need not outlive the window.
        connect(save, &QPushButton::clicked, this, [save = view.Save] { save(); });
        buttons->addWidget(save);
    }
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    root->addLayout(buttons);

    // Wide enough for the columns, never larger than the screen leaves room for.
    int width = 40;
    for (int c = 0; c < table_->columnCount(); ++c)
        width += table_->columnWidth(c);
    // At most 14 rows count, plus one for the header: 20 rows with 22-pixel rows give 15 × 22 +
    // 120 = 450 pixels.
    const int rowsShown = std::min(table_->rowCount(), 14) + 1;
    int height = rowsShown * table_->verticalHeader()->defaultSectionSize() + 120;
    // The parent's screen, else the primary one; with no screen at all the size is not capped.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        width = std::min(width, free.width() * 9 / 10);
        height = std::min(height, free.height() * 8 / 10);
    }
    // Never smaller than 460 × 240, even for a narrow or empty table.
    resize(std::max(width, 460), std::max(height, 240));
}

} // namespace companel
