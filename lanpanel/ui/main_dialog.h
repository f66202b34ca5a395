#pragma once
// lanpanel's main dialog: the service controls at the top, the page buttons at the left and the
// six value pages to their right. It shows what the core reports (link state, identification,
// loss of the relay) and passes on what the engineer asks (start, stop, resume, the address);
// the core runs the service and keeps the relay's address file. The page side is in
// main_dialog_pages.cpp.

#include "common/trend/live_values_view.h"
#include "lan_page.h"
#include "lanpanel/engine/lan_core.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QMargins>
#include <QRect>
#include <QStringList>
#include <array>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace trend {
class TrendStore;
class TrendWindow;
} // namespace trend

namespace widgets {
class FlatButton;
class SoundPlayer;
} // namespace widgets

namespace lanpanel::ui {

class IpAddressEdit;
class MeasurementPage;
class MonitorWindow;
class Prompter;
class OperationsPage;
class PlatesPage;
class ProtectionPage;
class SettingsPage;
class SignalsPage;

struct MainDialogOptions {
    bool splash = true;     // the start picture (tests go without)
    QString templateFolder; // empty: AppDir\模板文件
};

class MainDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPages = 6; // in the order of lanpanel::Page
    // Values on a shown page are repainted at most this often; a lone frame at once.
    static constexpr int kValueRefreshMs = 100;

    MainDialog(LanCore& core, Prompter& prompter, widgets::SoundPlayer* player,
               MainDialogOptions options = {}, QWidget* parent = nullptr);
    ~MainDialog() override;

    // The start-up steps: splash, AppDir, buttons, the core's start (templates, address file),
    // pages. Call once before showing the dialog.
    void Initialise();

    // 启动服务 / 通讯管理
    void StartService();
    // 停止服务 / 重启服务, by what the button offers now
    void StopOrRestartService();
    // 趋势图: the trend window (modeless, created on first use), plotting what the store has kept
    // of the tap's values since the program started.
    void OpenTrends() { liveView_->OpenTrends(); }
    trend::TrendWindow* Trends() const { return liveView_->Trends(); }
    QPushButton* TrendButton() const { return trendButton_; }
    // Page button b (0–5 in the order of lanpanel::Page).
    void ShowPage(int b);
    void OnTemplateSelected();
    void OnDeviceLost();
    // Sizes and places the dialog so that it lies, frame and all, on its screen's free area.
    void FitOnScreen();

    // Read access for the tests and the screenshots.
    LanPage* Page(lanpanel::Page p) const { return pages_[static_cast<std::size_t>(p)]; }
    MeasurementPage* Measurement() const;
    SignalsPage* Signals() const;
    ProtectionPage* Protection() const;
    SettingsPage* Settings() const;
    PlatesPage* Plates() const;
    OperationsPage* Operations() const;
    MonitorWindow* Monitor() const { return monitor_; }
    widgets::FlatButton* StartButton() const { return startButton_; }
    widgets::FlatButton* StopButton() const { return stopButton_; }
    widgets::FlatButton* PageButton(int b) const {
        return pageButtons_[static_cast<std::size_t>(b)];
    }
    QComboBox* ModelList() const { return modelList_; }
    IpAddressEdit* AddressEdit() const { return address_; }
    QLineEdit* SeriesBox() const { return series_; }
    QLineEdit* VersionBox() const { return version_; }
    QLineEdit* RtuBox() const { return rtu_; }
    QLabel* LinkState() const { return linkState_; }
    // Every measurement and signal value the relay's records carry, as they are decoded
    // (recording, trends).
    records::SampleTap* sampleTap() { return &core_.Values().Tap(); }
    records::ValueRecorder& Recorder() { return core_.Values().Recorder(); }
    QPushButton* RecordButton() const { return recordButton_; }
    QLabel* RecordStatus() const { return recordStatus_; }

    // "开始记录" / "停止记录": records the relay's measurements and signals into 数据记录 beside
    // the program, one file per relay and session.
    void ToggleRecording() { liveView_->ToggleRecording(); }
signals:
    // Every sound the dialog or its pages ask for (hover sounds aside).
    void SoundRequested(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override {} // Esc never ends the program; only closing does

private:
    void BuildControls();
    void BuildPageButtons();
    void SetUpButtons();
    void CreatePages();
    // Accessible names of the controls that have none from their own page.
    void NameControls();
    void ConnectCore();
    void PostReload(lanpanel::Page p);
    // 配置类, 压板类 and 操作类: usable from identification until the relay is lost.
    void EnableDevicePages(bool enable);
    void ShowServiceListening();
    void ShowLinkState(const QString& title);
    void QueueUpdate(lanpanel::Page p);
    void MarkFresh(lanpanel::Page p);
    void FlushUpdates();
    void OnRtuChanged(const QString& text);
    void PlaySound(const QString& name);
    void ShowAbout();
    void Inform(const QString& text, const QString& title, MessageIcon icon);
    // A line about recording in the status text beside the button and the monitor.
    void RecordingNote(const QString& text, bool failure);

    LanCore& core_;
    Prompter& prompter_;
    widgets::SoundPlayer* player_;
    MainDialogOptions options_;
    bool stopOffered_ = true; // the stop button reads 停止服务 (else 重启服务)
    // Fitted again once the window manager's frame was known. Before the children: making
    // them already sends events.
    bool framed_ = false;

    QWidget* top_;
    QWidget* left_;
    widgets::FlatButton* startButton_;
    widgets::FlatButton* stopButton_;
    std::array<widgets::FlatButton*, kPages> pageButtons_{};
    QComboBox* modelList_;
    IpAddressEdit* address_;
    QLineEdit* series_;
    QLineEdit* version_;
    QLineEdit* rtu_;
    QLabel* linkState_ = nullptr;
    std::array<LanPage*, kPages> pages_{};
    std::array<bool, kPages> updatePending_{};
    QTimer* updateTimer_;
    QElapsedTimer lastFlush_;
    MonitorWindow* monitor_ = nullptr;
    // 开始记录/停止记录 and 趋势图 over the core's live values.
    std::unique_ptr<trend::LiveValuesView> liveView_;
    QPushButton* recordButton_ = nullptr;
    QLabel* recordStatus_ = nullptr;
    QPushButton* trendButton_ = nullptr;
};

// Where a window's client area goes so that it lies, with `frame` around it, on `free`: no
// bigger than it is (smaller where `free` is too small) and centred, its frame's top-left corner
// never above or left of `free`.
QRect FitClientInFrame(const QRect& free, const QSize& client, const QMargins& frame);
// The frame assumed before the window manager has said: a title bar and thin borders.
inline const QMargins kUsualFrame(6, 32, 6, 6);

} // namespace lanpanel::ui
