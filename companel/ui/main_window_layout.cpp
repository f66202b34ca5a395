// The main window's layout: the value columns, the fields that stay in view, the buttons, and
// the window's fit on the screen.

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/trend/trend_window.h"
#include "common/widgets/desktop_open.h"
#include "common/widgets/window_fade.h"
#include "companel/ui/calibration_dialog.h"
#include "companel/ui/comm_monitor.h"
#include "companel/ui/event_record_window.h"
#include "companel/ui/hardware_id_dialogs.h"
#include "companel/ui/log_box.h"
#include "companel/ui/main_window.h"
#include "companel/ui/main_window_cells.h"
#include "companel/ui/main_window_parts.h"
#include "companel/ui/monitor_format.h"
#include "companel/ui/settings_manager.h"
#include "companel/ui/window_style.h"
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace companel {

using namespace window_parts;

// Three framed columns of kTelemetryRows name/value pairs; column c, row r fills slot c *
// kTelemetryRows + r, so column 1, row 3 is slot 24 and the slots run down each column before the
// next.
QWidget* MainWindow::BuildTelemetry() {
    auto* area = new QWidget;
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (int column = 0; column < 3; ++column) {
        QFrame* frame = Framed(area);
        auto* grid = new QGridLayout(frame);
        grid->setContentsMargins(6, 4, 6, 4);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(0);
        for (int r = 0; r < kTelemetryRows; ++r) {
            const int i = column * kTelemetryRows + r;
            auto* name = new QLabel(frame);
            name->setFixedSize(118, kTelemetryRowHeight);
            name->setFont(SongFont(11));
            QLabel* cell = ValueCell(frame, 78, kTelemetryRowHeight - 2);
            // The cells start with an empty point name; MakeValueCell may be called again for each
            // cell once the names are known.
            MakeValueCell(cell, name, QString());
            grid->addWidget(name, r, 0);
            grid->addWidget(cell, r, 1);
            telemetryNames_[static_cast<std::size_t>(i)] = name;
            telemetryCells_[static_cast<std::size_t>(i)] = cell;
        }
        row->addWidget(frame);
    }
    return area;
}

// The outer grid puts the first two frames in row 0, columns 0 and 1, and lets the third span rows
// 0 and 1 in column 2; row 1 of columns 0 and 1 holds the status box, and that row takes the
// stretch.
QWidget* MainWindow::BuildSignals() {
    auto* area = new QWidget;
    auto* row = new QGridLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setHorizontalSpacing(4);
    row->setVerticalSpacing(6);
    // Two columns of twenty inputs with their names, then one of 28 more that reaches down
    // beside the status box, which lies below the first two.
    const int rowsOf[] = {kSignalRows, kSignalRows,
                          static_cast<int>(kSignalCells) - 2 * kSignalRows};
    int i = 0;
    int column = 0;
    for (int rows : rowsOf) {
        QFrame* frame = Framed(area);
        auto* grid = new QGridLayout(frame);
        grid->setContentsMargins(6, 6, 6, 4);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(0);
        for (int r = 0; r < rows; ++r, ++i) {
            auto* name = new QLabel(frame);
            name->setFixedSize(kSignalNameWidth, kSignalRowHeight);
            name->setFont(SongFont(11));
            // Inputs past the table's count have no name label; their cells stay in line.
            QSizePolicy keepPlace = name->sizePolicy();
            keepPlace.setRetainSizeWhenHidden(true);
            name->setSizePolicy(keepPlace);
            QLabel* cell = ValueCell(frame, 28, kSignalRowHeight - 2);
            MakeValueCell(cell, name, QString());
            // Every input starts in the unknown-state colour until its first reading arrives.
            Colourise(cell, QColor(0, 0, 0), kStateUnknown);
            grid->addWidget(name, r, 0);
            grid->addWidget(cell, r, 1);
            signalNames_[static_cast<std::size_t>(i)] = name;
            signalCells_[static_cast<std::size_t>(i)] = cell;
        }
        // A stretch row under the last input keeps the rows packed at the top when the frame is
        // taller than its contents.
        grid->setRowStretch(rows, 1);
        row->addWidget(frame, 0, column, column < 2 ? 1 : 2, 1, Qt::AlignTop);
        ++column;
    }
    statusBox_ = new LogBox(area);
    statusBox_->setFont(SongFont(9));
    // It takes the height left beside the third column and below the fields, no more.
    statusBox_->setMinimumHeight(100);
    // With a vertical policy of Ignored the box's own height hint never makes the window taller;
    // it takes whatever row 1 is given, down to the 100-pixel minimum.
    statusBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    statusBox_->setAccessibleName(QStringLiteral("状态记录"));
    row->addWidget(statusBox_, 1, 0, 1, 2);
    row->setRowStretch(1, 1);
    return area;
}

QWidget* MainWindow::BuildFields() {
    // Made without a parent; it is reparented when the caller places it, and it lies outside the
    // scrolled content.
    auto* area = Framed(nullptr);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(10, 4, 10, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    pcClock_ = ClockField(area, QColor(255, 0, 0));
    deviceClock_ = ClockField(area, QColor(0, 0, 255));
    model_ = ClockField(area, QColor(0, 0, 255));
    version_ = ClockField(area, QColor(0, 0, 255));
    portField_ = new QLineEdit(area);
    portField_->setFixedWidth(60);
    address_ = new QLineEdit(QStringLiteral("1"), area);
    address_->setFixedWidth(60);
    network_ = new QCheckBox(QStringLiteral("网络方式"), area);
    // Off at every start: a wheel notch over a telemetry name writes to the relay only once
    // the engineer has armed it.
    fineTune_ = new QCheckBox(QStringLiteral("遥测微调"), area);
    fineTune_->setToolTip(
        QStringLiteral("勾选后，在遥测名称上滚动鼠标滚轮将修改该通道的校正系数并写入装置"));
    portField_->setAccessibleName(QStringLiteral("端口"));
    address_->setAccessibleName(QStringLiteral("地址"));
    pcClock_->setAccessibleName(QStringLiteral("电脑时间"));
    deviceClock_->setAccessibleName(QStringLiteral("装置时间"));
    model_->setAccessibleName(QStringLiteral("装置型号"));
    version_->setAccessibleName(QStringLiteral("装置版号"));

    // Two rows, narrow enough for a laptop at 125 %: the clocks and the model above, the
    // version and the link settings below.
    const auto caption = [area](const QString& text, QWidget* buddy) {
        auto* label = new QLabel(text, area);
        label->setBuddy(buddy);
        return label;
    };
    grid->addWidget(caption(QStringLiteral("电脑时间："), pcClock_), 0, 0);
    grid->addWidget(pcClock_, 0, 1);
    grid->addWidget(caption(QStringLiteral("装置时间："), deviceClock_), 0, 2);
    grid->addWidget(deviceClock_, 0, 3);
    grid->addWidget(caption(QStringLiteral("装置型号："), model_), 0, 4);
    grid->addWidget(model_, 0, 5);
    grid->addWidget(caption(QStringLiteral("装置版号："), version_), 1, 0);
    grid->addWidget(version_, 1, 1);
    grid->addWidget(caption(QStringLiteral("端口及地址："), portField_), 1, 2);
    auto* link = new QHBoxLayout;
    link->addWidget(portField_);
    link->addWidget(address_);
    link->addStretch(1);
    grid->addLayout(link, 1, 3);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(network_);
    boxes->addWidget(fineTune_);
    boxes->addStretch(1);
    grid->addLayout(boxes, 1, 4, 1, 2);

    // Connected only after the address field holds its initial "1", so building the fields calls
    // no AddressChanged.
    connect(address_, &QLineEdit::textChanged, this, &MainWindow::AddressChanged);
    // A toggle from the keyboard or a screen reader counts as much as a click.
    connect(network_, &QCheckBox::toggled, this,
            [this] { core_.SetNetworkMode(network_->isChecked()); });
    // Every toggle passes its new state to the core, which decides what arming the wheel does.
    connect(fineTune_, &QCheckBox::toggled, this, [this](bool on) { core_.ArmWheel(on); });
    return area;
}

QWidget* MainWindow::BuildButtons() {
    // liveView_ is dereferenced below, so it must exist before BuildButtons runs.
    auto* area = new QWidget(this);
    buttonGrid_ = new QGridLayout(area);
    buttonGrid_->setContentsMargins(8, 4, 8, 8);
    buttonGrid_->setHorizontalSpacing(4);
    buttonGrid_->setVerticalSpacing(4);
    auto add = [&](const QString& caption, auto&& action) {
        auto* b = new QPushButton(caption, area);
        // Enter must never press a button that may drive a breaker.
        b->setAutoDefault(false);
        // The style's preferred width (at least 80 pixels) is what made one row too wide for a
        // laptop; the caption with a margin is enough, wider where there is room.
        b->setMinimumWidth(std::max(caption.size() > 3 ? 72 : 56,
                                    b->fontMetrics().horizontalAdvance(caption) + 20));
        // Fixed vertically, so the button strip keeps one height whatever the window's height.
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(b, &QPushButton::clicked, this, action);
        buttons_.push_back(b);
    };
    add(QStringLiteral("重新连接"), [this] { ReconnectPressed(); });
    add(QStringLiteral("事件查询"), [this] { QueryEvents(); });
    add(QStringLiteral("硬件信息"), [this] { ShowHardwareInfo(); });
    add(QStringLiteral("校对时钟"), [this] { operations_.SetClock(); });
    add(QStringLiteral("通讯管理"), [this] { OpenMonitor(); });
    add(QStringLiteral("信号复归"), [this] { operations_.Press(Operation::SignalReset); });
    add(QStringLiteral("定值参数"), [this] { OpenSettingsManager(); });
    // This button's click does nothing here; the button itself is handed to the live view, and the
    // trend button below likewise.
    add(QStringLiteral("开始记录"), [] {});
    liveView_->SetRecordButton(buttons_.back());
    add(QStringLiteral("趋势图"), [] {});
    liveView_->SetTrendButton(buttons_.back());
    add(QStringLiteral("总线装置"), [this] { OpenBusList(); });
    // Ten buttons are added above this line, so operationButtons_ is 10 and ArrangeButtons puts
    // exactly those in the upper row when two rows are used.
    operationButtons_ = static_cast<int>(buttons_.size());
    for (int n = 1; n <= 10; ++n)
        add(QStringLiteral("出口%1").arg(n),
            [this, n] { operations_.Press(RemoteOperations::OutputOperation(n)); });
    // The stretch goes to the first column past the last button, so spare width collects at the
    // right in both arrangements.
    buttonGrid_->setColumnStretch(static_cast<int>(buttons_.size()), 1);
    ArrangeButtons(true);
    return area;
}

// The sum of the minimum widths, the grid margins and one spacing between each pair; e.g. twenty
// buttons of 72 pixels give 16 + 1440 + 19 * 4 = 1532. A caption of three characters or fewer,
// such as "出口1", has a floor of 56 instead of 72.
int MainWindow::OneRowWidth() const {
    const QMargins m = buttonGrid_->contentsMargins();
    int width = m.left() + m.right();
    for (const QPushButton* b : buttons_)
        width += b->minimumWidth();
    return width + buttonGrid_->horizontalSpacing() * static_cast<int>(buttons_.size() - 1);
}

// buttonRows_ starts at 0, so the first call always lays the buttons out; later calls with the
// current arrangement return at once. In two rows, button index 12 ("出口3") goes to row 1, column
// 2.
void MainWindow::ArrangeButtons(bool oneRow) {
    if (buttonRows_ == (oneRow ? 1 : 2))
        return;
    buttonRows_ = oneRow ? 1 : 2;
    // Two rows keep the order: the operations above, the ten outputs below.
    const int kOperations = operationButtons_;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const int n = static_cast<int>(i);
        // Each button is taken out before it is re-added, so a button never sits in two cells of
        // the grid.
        buttonGrid_->removeWidget(buttons_[i]);
        if (oneRow || n < kOperations)
            buttonGrid_->addWidget(buttons_[i], 0, n);
        else
            buttonGrid_->addWidget(buttons_[i], 1, n - kOperations);
    }
}

// The content's size hint is measured after adjustSize so it reflects the current names and fonts.
void MainWindow::FitToScreen() {
    content_->adjustSize();
    const QSize content = content_->sizeHint();
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    // With no screen at all the window is sized to its parts, with no room kept for decorations
    // and no centring.
    if (!where) {
        resize(content.width(),
               content.height() + fields_->sizeHint().height() + buttonGrid_->sizeHint().height());
        return;
    }
    // Room for the title bar and borders the window system adds around the window.
    const QRect available = where->availableGeometry().adjusted(0, 0, -16, -40);
    const bool oneRow = OneRowWidth() <= available.width();
    ArrangeButtons(oneRow);
    // The width never drops below the fields plus 16 nor, in one row, below the buttons' row; the
    // height stacks content, fields, a 2-pixel gap and the button strip.
    QSize wanted(
        std::max({content.width(), fields_->sizeHint().width() + 16, oneRow ? OneRowWidth() : 0}),
        content.height() + fields_->sizeHint().height() + 2 + buttonGrid_->sizeHint().height());
    // Whatever exceeds the available area is cut off here, and the scroll area is left to show the
    // rest.
    const QSize fitted = wanted.boundedTo(available.size());
    resize(fitted);
    const QPoint centred = available.center() - QPoint(fitted.width() / 2, fitted.height() / 2);
    // Centred in the available area, but never above or left of its corner, so the title bar stays
    // reachable.
    move(std::max(centred.x(), available.left()), std::max(centred.y(), available.top()));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Re-decided from the window's own width, so a user shrinking the window below the row width
    // gets two rows and widening it brings one back.
    ArrangeButtons(width() >= OneRowWidth());
}

} // namespace companel
