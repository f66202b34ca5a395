#include "companel/ui/main_window.h"
#include "companel/ui/main_window_cells.h"
#include "companel/ui/main_window_parts.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/trend/trend_window.h"
#include "common/widgets/desktop_open.h"
#include "common/widgets/window_fade.h"
#include "companel/ui/bus_list_window.h"
#include "companel/ui/calibration_dialog.h"
#include "companel/ui/comm_monitor.h"
#include "companel/ui/event_record_window.h"
#include "companel/ui/hardware_id_dialogs.h"
#include "companel/ui/log_box.h"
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

MainWindow::MainWindow(CompanelCore& core, WindowReporter& reporter, MainWindowOptions options,
                       QWidget* parent)
    : QDialog(parent), core_(core), state_(core.State()), reporter_(reporter), options_(options),
      operations_(core, [this](const QString& q) { return AskOkCancel(core_.AboutRelay(q)); }) {
    InitCompanelResources();
    liveView_ = std::make_unique<trend::LiveValuesView>(core.Values(), this);
    // The relay at the current address: another address is another relay's file.
    liveView_->CurrentRelay = [this] {
        return trend::LiveValuesView::Relay{QStringLiteral("VKD2950"),
                                            QString::number(core_.Address())};
    };
    liveView_->Tell = [this](const QString& text, bool) { Report(text); };
    // Another relay's values begin: the recording goes on in a file of that relay's, and the
    // trend starts over, so no file or trend holds two relays.
    connect(&core.Values(), &trend::LiveValues::RelayChanged, this, [this] {
        liveView_->RelayChanged();
        core_.Values().Store().Clear();
        if (trend::TrendWindow* trends = liveView_->Trends(); trends && trends->isVisible())
            trends->Refresh();
    });
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    Inform = [this](const QString& text) {
        QMessageBox::information(this, QStringLiteral("串口面板"), text);
    };
    AskOkCancel = [this](const QString& text) {
        return QMessageBox::question(this, QStringLiteral("串口面板"), text,
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    AskYesNo = [this](const QString& text) {
        return QMessageBox::question(this, QStringLiteral("串口面板"), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };

    // Values and the status box scroll where the screen is too small for them (a laptop at
    // 125 % scaling). The clocks (where a lost link shows), model, port and address stay in view
    // below them, and the buttons below those.
    content_ = new QWidget;
    auto* grid = new QGridLayout(content_);
    grid->setContentsMargins(8, 8, 8, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(BuildTelemetry(), 0, 0, Qt::AlignTop);
    grid->addWidget(BuildSignals(), 0, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(2, 1);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(content_);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(scroll_, 1);
    fields_ = BuildFields();
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(8, 2, 8, 0);
    strip->addWidget(fields_);
    strip->addStretch(1);
    root->addLayout(strip);
    root->addWidget(BuildButtons());
    setMinimumSize(480, 320);

    connect(&reporter_, &WindowReporter::StatusReported, this, &MainWindow::ShowStatus);
    connect(&reporter_, &WindowReporter::BoxOnlyLine, this,
            [this](const QString& line) { statusBox_->AppendLine(line); });
    connect(&reporter_, &WindowReporter::FrameLogged, this, &MainWindow::ShowFrame);
    connect(&reporter_, &WindowReporter::TelemetryCellSet, this, [this](int i, const QString& t) {
        if (i >= 0 && i < static_cast<int>(kTelemetryCells))
            SetCellText(telemetryCells_[static_cast<std::size_t>(i)], t);
    });
    connect(&reporter_, &WindowReporter::SignalCellSet, this, &MainWindow::ShowSignalCell);
    connect(&reporter_, &WindowReporter::DeviceClockSet, deviceClock_, &QLabel::setText);
    connect(&reporter_, &WindowReporter::ModelSet, model_, &QLabel::setText);
    connect(&reporter_, &WindowReporter::VersionSet, version_, &QLabel::setText);
    connect(&reporter_, &WindowReporter::PcClockSet, pcClock_, &QLabel::setText);
    connect(&reporter_, &WindowReporter::AddressFieldSet, this,
            [this](int a) { address_->setText(QString::number(a)); });

    eventWindow_ = new EventRecordWindow(core_.Events(), this);
    busList_ = new BusListWindow(core_, this, options_.busList);
    busList_->setWindowIcon(ProgramIcon());
    busList_->SelectRelay = [this](std::uint8_t address) { SelectRelay(address); };
    busList_->Tell = [this](const QString& text) { Report(text); };
    AskCalibrationTarget = [this](float current) -> std::optional<float> {
        CalibrationDialog dialog(current, this, options_.fadeMs, calibrationChannel_);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.Target();
    };
    OpenHelp = [window = QPointer<MainWindow>(this)](const QString& path) {
        widgets::OpenWithDesktop(path, QStringLiteral("帮助文件"), widgets::SystemLauncher(),
                                 [window](const QString& message) {
                                     if (window)
                                         window->Report(message);
                                 });
    };
}

MainWindow::~MainWindow() {
    // A recording still running ends while the window can still say how it ended; the trend
    // window goes with the view.
    liveView_->StopRecording();
    liveView_.reset();
    // The event window listens to the core's upload, which the management thread may still
    // feed: the window detaches from it as it goes.
    delete eventWindow_;
}

QPushButton* MainWindow::Button(const QString& caption) const {
    for (QPushButton* b : buttons_)
        if (b->text() == caption)
            return b;
    return nullptr;
}

void MainWindow::OpenSettingsManager() {
    if (!settingsManager_) {
        settingsManager_ = new SettingsManager(core_, this, options_.fadeMs);
        // Complete uploads reload its lists, on this thread, once it exists.
        connect(&reporter_, &WindowReporter::ParametersRefreshed, settingsManager_,
                &SettingsManager::RefreshParameterList);
        connect(&reporter_, &WindowReporter::SettingsRefreshed, settingsManager_,
                &SettingsManager::RefreshSettingList);
        connect(&reporter_, &WindowReporter::ReadBackReported, settingsManager_,
                &SettingsManager::ShowCheckLines);
        connect(&reporter_, &WindowReporter::ReadBackListApplied, settingsManager_,
                &SettingsManager::RefreshList);
    }
    NameWindowsAfterRelay();
    settingsManager_->showNormal();
    CentreOver(settingsManager_);
}

void MainWindow::CentreOver(QWidget* window) const {
    // Centred over the main window, but never pushed off the screen.
    QPoint at = frameGeometry().center() - window->rect().center();
    if (const QScreen* screen = window->screen()) {
        const QRect free = screen->availableGeometry();
        const QSize size = window->frameGeometry().size();
        at.setX(
            std::clamp(at.x(), free.left(), std::max(free.left(), free.right() - size.width())));
        at.setY(
            std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() - size.height())));
    }
    window->move(at);
}

void MainWindow::NameWindowsAfterRelay() {
    // With several relays on the line the windows that read from one say which; with one,
    // their titles stay as they always were.
    const QString relay = core_.OnBus() ? QStringLiteral(" - ") + core_.RelayName() : QString();
    eventWindow_->setWindowTitle(QStringLiteral("事件记录") + relay);
    if (settingsManager_)
        settingsManager_->setWindowTitle(QStringLiteral("定值参数管理") + relay);
}

void MainWindow::QueryEvents() {
    NameWindowsAfterRelay();
    eventWindow_->exec();
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    const QString help = support::AppPath(QStringLiteral("帮助文件/help.pdf"));
    if (!QFileInfo::exists(help)) {
        Report(QStringLiteral("找不到帮助文件：%1").arg(help));
        return;
    }
    if (OpenHelp)
        OpenHelp(help);
}

void MainWindow::OpenBusList() {
    const bool place = !busList_->isVisible();
    busList_->showNormal();
    // Placed once shown, when the size of its frame is known.
    if (place)
        busList_->PlaceBeside(this);
    busList_->raise();
    busList_->activateWindow();
}

void MainWindow::SelectRelay(std::uint8_t address) {
    // Through the field, so a typed address and a chosen row take one way.
    address_->setText(QString::number(address));
}

void MainWindow::ShowHardwareInfo() {
    HardwareIdFlow flow(core_, this);
    flow.Inform = Inform;
    flow.AboutRelay = [this](const QString& q) { return core_.AboutRelay(q); };
    flow.Run();
}

void MainWindow::CalibratePoint(std::size_t point) {
    calibrationChannel_ = telemetryNames_[point]->text();
    if (core_.OnBus())
        calibrationChannel_ += QStringLiteral("，") + core_.RelayName();
    CalibrateByClick(core_, point, AskCalibrationTarget);
}

bool MainWindow::Start() {
    setWindowIcon(ProgramIcon());
    setWindowTitle(QStringLiteral("串口面板V1.64 - VKD2950 - 通讯状态未知"));
    // The line as it was left: the relays polled, and the one shown.
    const companel::BusList kept = ReadBusList(options_.busList.Path());
    if (kept.selected != 0)
        SelectRelay(kept.selected);
    busList_->Restore(kept);
    const StartOutcome outcome = core_.Start();
    if (!outcome.threadStarted) {
        if (Inform)
            Inform(QStringLiteral("创建管理线程失败，请检查内存使用状态!"));
        return false;
    }
    setWindowTitle(QStringLiteral("串口面板 - VKD2950"));
    portField_->setText(QString::number(outcome.portNumber));
    SetNames();

    FitToScreen();
    return true;
}

void MainWindow::SetNames() {
    // Captions of the unused labels follow the window's own numbering.
    for (std::size_t i = 0; i < kTelemetryCells; ++i)
        telemetryNames_[i]->setText(i < 44 ? QStringLiteral("遥测%1").arg(i + 1)
                                           : QStringLiteral("动态创建%1").arg(i + 1));
    // The third input column has name labels for the table's inputs only.
    const std::size_t signalCount = state_.WithTables(
        [](const PointTables& t) { return static_cast<std::size_t>(t.Signals.Number); });
    for (std::size_t i = 0; i < kSignalCells; ++i) {
        signalNames_[i]->setText(i < 40 ? QStringLiteral("遥信%1").arg(i + 1)
                                        : QStringLiteral("动态创建"));
        signalNames_[i]->setVisible(i < 40 || i < signalCount);
    }
    state_.WithTables([this](const PointTables& t) {
        const std::size_t yc = std::min<std::size_t>(t.Telemetry.Number, kTelemetryCells);
        for (std::size_t i = 0; i < yc; ++i) {
            QLabel* name = telemetryNames_[i];
            name->setText(support::FieldText(t.Telemetry.Name[i], kTextSize));
            Colourise(name,
                      ReadableTextColour(ToQColor(t.Telemetry.ColorText[i]), DialogBackground()),
                      DialogBackground());
            const QColor back = ToQColor(t.Telemetry.ColorBack[i]);
            Colourise(telemetryCells_[i],
                      ReadableTextColour(ToQColor(t.Telemetry.ColorText[i]), back), back);
            if (t.Telemetry.bCanBeClick[i]) {
                name->setCursor(Qt::PointingHandCursor);
                name->setMouseTracking(true);
                name->installEventFilter(this);
            }
        }
        const std::size_t yx = std::min<std::size_t>(t.Signals.Number, kSignalCells);
        for (std::size_t i = 0; i < yx; ++i) {
            signalNames_[i]->setText(support::FieldText(t.Signals.Name[i], kTextSize));
            Colourise(signalNames_[i],
                      ReadableTextColour(ToQColor(t.Signals.ColorText[i]), DialogBackground()),
                      DialogBackground());
        }
    });
    // Each value cell is named after its point, for screen readers and for finding it, and
    // labelled by its name label where it has one.
    for (std::size_t i = 0; i < kTelemetryCells; ++i)
        MakeValueCell(telemetryCells_[i], telemetryNames_[i], telemetryNames_[i]->text());
    for (std::size_t i = 0; i < kSignalCells; ++i) {
        const bool named = i < 40 || i < signalCount;
        if (!named)
            signalNames_[i]->setBuddy(nullptr);
        MakeValueCell(signalCells_[i], named ? signalNames_[i] : nullptr,
                      named ? signalNames_[i]->text() : QStringLiteral("遥信%1").arg(i + 1));
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const auto it = std::find(telemetryNames_.begin(), telemetryNames_.end(), watched);
    if (it == telemetryNames_.end())
        return QDialog::eventFilter(watched, event);
    const std::size_t point = static_cast<std::size_t>(it - telemetryNames_.begin());
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove:
        setFocus(Qt::MouseFocusReason);
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            CalibratePoint(point);
            return true;
        }
        break;
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const WheelOutcome step =
            core_.WheelStep(point, static_cast<int>(wheel->position().x()), wheel->angleDelta().y(),
                            wheel->modifiers().testFlag(Qt::ControlModifier));
        // Unarmed, the wheel scrolls as anywhere else. Armed, it is taken here: passed on, it
        // would scroll the values away from under the cursor while a coefficient is stepped.
        if (step == WheelOutcome::NotArmed)
            break;
        return true;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void MainWindow::AddressChanged(const QString& text) {
    core_.SetNetworkMode(network_->isChecked());
    const QString trimmed = text.trimmed();
    // An emptied field is a number being typed, not a wrong one.
    if (trimmed.isEmpty())
        return;
    const AddressOutcome set = core_.SetAddress(trimmed);
    if (!set.Refusal.isEmpty()) {
        Inform(set.Refusal);
        return;
    }
    // Another relay: the core clears what was shown of the one before and says when its
    // values end (RelayChanged), which moves the recording to a file of the new one's.
    if (set.OtherRelay) {
        busList_->ShowSelected(core_.Address());
        NameWindowsAfterRelay();
    }
}

void MainWindow::ReconnectPressed() {
    core_.SetNetworkMode(network_->isChecked());
    const bool opened = core_.Reconnect(portField_->text());
    setWindowTitle(QStringLiteral("串口面板 - VKD2950"));
    if (opened && AskYesNo && AskYesNo(QStringLiteral("打开串口成功，是否启动自动寻址功能？")))
        core_.SearchAddress();
}

void MainWindow::OpenMonitor() {
    const auto centre = [this] { CentreOver(monitor_); };
    if (!monitor_) {
        monitor_ = new CommMonitor(this);
        monitor_->show();
        centre();
        monitorOpen_ = true;
        Report(QStringLiteral("成功打开通讯管理界面!"));
        return;
    }
    monitor_->setAttribute(Qt::WA_ShowWithoutActivating);
    monitor_->show();
    centre();
}

void MainWindow::ShowStatus(const QString& text, const QTime& time) {
    if (monitorOpen_)
        monitor_->AppendLine(text, time);
    statusBox_->AppendLine(StampLine(text, time));
}

void MainWindow::ShowFrame(int direction, const QByteArray& bytes, const QTime& time) {
    if (monitorOpen_)
        monitor_->LogFrame(direction, bytes, time);
}

void MainWindow::ShowSignalCell(int index, const QString& text) {
    if (index < 0 || index >= static_cast<int>(kSignalCells))
        return;
    const std::size_t i = static_cast<std::size_t>(index);
    QLabel* cell = signalCells_[i];
    SetCellText(cell, text);
    const QColor textColour =
        state_.WithTables([i](const PointTables& t) { return ToQColor(t.Signals.ColorText[i]); });
    const QColor background = text == QStringLiteral("合")   ? kStateClosed
                              : text == QStringLiteral("分") ? kStateOpen
                                                             : kStateUnknown;
    Colourise(cell, ReadableTextColour(textColour, background), background);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    event->ignore();
    if (closing_)
        return;
    closing_ = true;
    // Every recorded value reaches its file before the link goes down.
    liveView_->StopRecording();
    // A download still on its way is waited for; the window keeps showing what arrives.
    core_.Close([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    widgets::FadeOutAndHide(
        this,
        [this] {
            closed_ = true;
            // The modeless windows (monitor, settings, trends, events) go with this one. Their
            // own close commands only fade them out, and a window still shown would make the
            // application refuse to quit.
            for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->isWindow())
                    child->hide();
            QDialog::done(QDialog::Accepted);
        },
        options_.fadeMs);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc would end the dialog without its closing steps; only the close command
    // ends this window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void MainWindow::reject() {
    // Reached by Esc and by the platform's "cancel"; the close command goes through closeEvent.
}

void MainWindow::done(int result) {
    if (closed_)
        QDialog::done(result);
}

void EndProgramWhenClosed(MainWindow& window) {
    // exit, not quit: quit asks every window to close and gives up when one declines.
    QObject::connect(&window, &QDialog::finished, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(0); });
}

} // namespace companel
