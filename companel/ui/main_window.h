#pragma once
// The main window of companel: the relay's live values, the status box that receives every
// status line, the link settings and the buttons for every operation. A view over the core,
// which owns the link and the management thread; it is shown modelessly, lives until the
// program ends, and only its close command ends it. Every other window of the program is its
// child, so each takes input while the main window is shown.

#include "common/trend/live_values_view.h"
#include "companel/config/point_table_loader.h"
#include "companel/polling/companel_core.h"
#include "companel/ui/bus_list_window.h"
#include "companel/ui/remote_operations.h"
#include "companel/ui/window_reporter.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QGridLayout;
class QPushButton;
class QScrollArea;

namespace trend {
class TrendStore;
class TrendWindow;
} // namespace trend

namespace companel {

class BusListWindow;
class CommMonitor;
class EventRecordWindow;
class LogBox;
class SettingsManager;

struct MainWindowOptions {
    int fadeMs = 800;
    // Where the bus list is kept and what its scan asks (tests narrow both).
    BusListOptions busList;
};

class MainWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTelemetryRows = 21;
    static constexpr int kSignalRows = 20;

    // `reporter` is the one the core reports through.
    MainWindow(CompanelCore& core, WindowReporter& reporter,
               MainWindowOptions options = MainWindowOptions(), QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's initialisation: the core's start (start lines, management thread, port,
    // first parameter upload) with the title, the port field and the names around it. False
    // when the management thread could not be started (after saying so).
    bool Start();

    // The user's answers; replaceable in tests.
    std::function<void(const QString&)> Inform;
    std::function<bool(const QString&)> AskOkCancel;
    std::function<bool(const QString&)> AskYesNo;
    // The calibration dialog: the channel's reading in, the test set's value out (nothing when
    // cancelled).
    std::function<std::optional<float>(float)> AskCalibrationTarget;
    // Opens the help document after the event-record window (the system's "open").
    std::function<void(const QString&)> OpenHelp;

    QPushButton* Button(const QString& caption) const;
    QLineEdit* AddressField() const { return address_; }
    QLineEdit* PortField() const { return portField_; }
    QCheckBox* NetworkBox() const { return network_; }
    QCheckBox* FineTuneBox() const { return fineTune_; }
    LogBox* StatusBox() const { return statusBox_; }
    QLabel* TelemetryName(int i) const { return telemetryNames_[i]; }
    QLabel* TelemetryCell(int i) const { return telemetryCells_[i]; }
    QLabel* SignalName(int i) const { return signalNames_[i]; }
    QLabel* SignalCell(int i) const { return signalCells_[i]; }
    QLabel* DeviceClock() const { return deviceClock_; }
    QLabel* PcClock() const { return pcClock_; }
    QLabel* Model() const { return model_; }
    QLabel* Version() const { return version_; }
    CommMonitor* Monitor() const { return monitor_; }
    SettingsManager* Settings() const { return settingsManager_; }
    QScrollArea* ScrollArea() const { return scroll_; }
    // The clocks (where a lost link shows), model, version, port and address.
    QWidget* LinkStrip() const { return fields_; }
    RemoteOperations& Operations() { return operations_; }
    CompanelCore& Core() { return core_; }
    EventRecordWindow* EventWindow() const { return eventWindow_; }
    bool Closing() const { return closing_; }
    // Every value the window receives from the core, as it arrives (recording, trends).
    records::SampleTap* sampleTap() { return &core_.Values().Tap(); }
    records::ValueRecorder& Recorder() { return core_.Values().Recorder(); }

    // "开始记录" / "停止记录": records the live values of the relay at the current address into
    // 数据记录 beside the program.
    void ToggleRecording() { liveView_->ToggleRecording(); }
    // "通讯管理".
    void OpenMonitor();
    // "趋势图": the trend window (modeless, created on first use), plotting what the store has
    // kept of the tap's values since the program started.
    void OpenTrends() { liveView_->OpenTrends(); }
    trend::TrendWindow* Trends() const { return liveView_->Trends(); }

    // The windows further buttons open, one place each. Until they arrive each says that it is
    // not in this version.
    // "定值参数": the settings and parameter manager (modeless, created on first use).
    void OpenSettingsManager();
    // "事件查询": the event-record window, then the help document.
    void QueryEvents();
    // "硬件信息": reading and writing the relay's hardware ID.
    void ShowHardwareInfo();
    // Left click on the name of a telemetry point that may be calibrated (0-based index).
    void CalibratePoint(std::size_t point);
    // "总线装置": the relays sharing the line (a tool window beside this one, made at the start
    // so the kept list is polled even while it is not shown).
    void OpenBusList();
    BusListWindow* BusList() const { return busList_; }
    // The relay this window shows and acts on, as the address field takes it.
    void SelectRelay(std::uint8_t address);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildTelemetry();
    QWidget* BuildSignals();
    QWidget* BuildFields();
    QWidget* BuildButtons();
    // The buttons in one row where the window is wide enough, else in two.
    void ArrangeButtons(bool oneRow);
    int OneRowWidth() const;
    // The whole window where the screen has room for it, else as much as fits, scrolling.
    void FitToScreen();
    // Moves another top-level window over the middle of this one, inside the screen.
    void CentreOver(QWidget* window) const;
    void SetNames();
    void AddressChanged(const QString& text);
    void NameWindowsAfterRelay();
    void ReconnectPressed();
    void ShowStatus(const QString& text, const QTime& time);
    void ShowFrame(int direction, const QByteArray& bytes, const QTime& time);
    void ShowSignalCell(int index, const QString& text);
    void Report(const QString& text) { reporter_.ReportStatus(text); }

    CompanelCore& core_;
    CompanelState& state_;
    WindowReporter& reporter_;
    const MainWindowOptions options_;
    RemoteOperations operations_;
    // A top-level child: created on first use, kept (hidden when closed) until the end.
    CommMonitor* monitor_ = nullptr;
    // The event log's upload and its window live for the whole run.
    EventRecordWindow* eventWindow_ = nullptr;
    bool monitorOpen_ = false;
    // Likewise: the settings and parameter manager.
    SettingsManager* settingsManager_ = nullptr;
    BusListWindow* busList_ = nullptr;
    bool closing_ = false;
    bool closed_ = false;
    // 开始记录/停止记录 and 趋势图 over the core's live values.
    std::unique_ptr<trend::LiveValuesView> liveView_;
    // Buttons before the first output: the upper row when the buttons take two.
    int operationButtons_ = 0;

    std::array<QLabel*, kTelemetryCells> telemetryNames_{};
    std::array<QLabel*, kTelemetryCells> telemetryCells_{};
    std::array<QLabel*, kSignalCells> signalNames_{};
    std::array<QLabel*, kSignalCells> signalCells_{};
    QLabel* pcClock_ = nullptr;
    QLabel* deviceClock_ = nullptr;
    QLabel* model_ = nullptr;
    QLabel* version_ = nullptr;
    QLineEdit* portField_ = nullptr;
    QLineEdit* address_ = nullptr;
    QCheckBox* network_ = nullptr;
    QCheckBox* fineTune_ = nullptr;
    QString calibrationChannel_; // named by the calibration dialog
    LogBox* statusBox_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* fields_ = nullptr; // the clocks, model, port and address: never scrolled
    QScrollArea* scroll_ = nullptr;
    QGridLayout* buttonGrid_ = nullptr;
    int buttonRows_ = 0;
    std::vector<QPushButton*> buttons_;
};

// Ends the program's event loop once the window has run its closing steps, whatever other
// window is still open; the core, and with it the port, then goes with the window.
void EndProgramWhenClosed(MainWindow& window);

} // namespace companel
