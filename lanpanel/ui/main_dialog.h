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
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <array>
#include <memory>

class QComboBox;
class QGridLayout;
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
class StationPanel;

struct MainDialogOptions {
    bool splash = true;     // the start picture (tests go without)
    QString templateFolder; // empty: AppDir\模板文件
};

class MainDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPages = 6;          // in the order of lanpanel::Page
    static constexpr int kStationWidth = 470; // the station list: seven narrow columns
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
    void OpenTrends() { shown_->live->OpenTrends(); }
    trend::TrendWindow* Trends() const { return shown_->live->Trends(); }
    QPushButton* TrendButton() const { return shown_->trendButton; }
    // Page button b (0–5 in the order of lanpanel::Page).
    void ShowPage(int b);
    void OnTemplateSelected() { OnTemplateSelected(*sets_.front()); }
    void OnDeviceLost() { OnDeviceLost(*sets_.front()); }
    // Sizes and places the dialog so that it lies, frame and all, on its screen's free area.
    void FitOnScreen();

    // 站内装置: the station list beside the pages. It opens by itself when the station has
    // more than one relay; the button beside 趋势图 opens and closes it.
    void SetStationListShown(bool shown);
    bool StationListShown() const;
    StationPanel* Station() const { return station_; }
    QPushButton* StationButton() const { return stationButton_; }
    // Shows relay i of the station: its own pages (made the first time), its values in the
    // boxes at the top; what the pages send goes to it.
    void ShowRelay(int i);
    // The relay whose pages are shown.
    RelayCore& ShownRelay() const { return *shown_->relay; }

    // Read access for the tests and the screenshots: the shown relay's pages.
    LanPage* Page(lanpanel::Page p) const {
        return shown_ ? shown_->pages[static_cast<std::size_t>(p)] : nullptr;
    }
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
    records::SampleTap* sampleTap() { return &ShownRelay().Values().Tap(); }
    records::ValueRecorder& Recorder() { return ShownRelay().Values().Recorder(); }
    QPushButton* RecordButton() const { return shown_->recordButton; }
    QLabel* RecordStatus() const { return recordStatus_; }

    // "开始记录" / "停止记录": records the relay's measurements and signals into 数据记录 beside
    // the program, one file per relay and session.
    void ToggleRecording() { shown_->live->ToggleRecording(); }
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
    // What the window holds of one relay: its pages (bound to its state and engine for their
    // whole life, so a page never shows or sends for another relay), its recording and trend
    // buttons, and which of its pages was shown last.
    struct RelayView {
        RelayCore* relay = nullptr;
        QObject* context = nullptr; // receives the relay's signals; goes with the view
        std::array<LanPage*, kPages> pages{};
        std::array<bool, kPages> updatePending{};
        int shownPage = 0;
        bool identified = false;
        std::unique_ptr<trend::LiveValuesView> live;
        QPushButton* recordButton = nullptr;
        QPushButton* trendButton = nullptr;
        QString note; // the last recording line
        bool noteFailure = false;
    };

    RelayView& MakeView(RelayCore& relay, QPushButton* record, QPushButton* trend);
    RelayView* ViewOf(const RelayCore& relay) const;
    // 开始记录 and 趋势图 for one relay, in their place at the top.
    std::pair<QPushButton*, QPushButton*> AddLiveButtons();
    void CreatePages(RelayView& view);
    void ConnectRelay(RelayView& view);
    void OnTemplateSelected(RelayView& view);
    void OnDeviceLost(RelayView& view);
    void OnShownChanged(int i);
    // The shown relay's values in the boxes at the top.
    void ShowRelayBoxes();
    void OnSignalChanged(RelayCore& relay);
    void OnStationRowsChanged();
    // Before the list removes row i: its pages and recording go while the relay still exists.
    void OnRemovingRelay(int row);
    std::vector<std::unique_ptr<RelayView>>::iterator
    DropView(std::vector<std::unique_ptr<RelayView>>::iterator it, bool relayAlive);
    QString ShownRelayName() const;
    void BuildControls();
    void BuildPageButtons();
    void SetUpButtons();
    // Accessible names of the controls that have none from their own page.
    void NameControls(RelayView& view);
    void ConnectCore();
    void PostReload(lanpanel::Page p);
    void PostReload(RelayView& view, lanpanel::Page p);
    // 配置类, 压板类 and 操作类: usable from identification until the relay is lost.
    void EnableDevicePages(bool enable);
    static bool NeedsDevice(int page);
    void ShowServiceListening();
    void ShowLinkState(const QString& title);
    void QueueUpdate(RelayView& view, lanpanel::Page p);
    void MarkFresh(RelayView& view, lanpanel::Page p);
    void FlushUpdates();
    void OnRtuChanged(const QString& text);
    void PlaySound(const QString& name);
    void ShowAbout();
    void Inform(const QString& text, const QString& title, MessageIcon icon);
    // A line about recording in the status text beside the button and the monitor.
    void RecordingNote(RelayView& view, const QString& text, bool failure);
    void ShowRecordingNote();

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
    QGridLayout* grid_ = nullptr;
    // One per relay shown so far; the first is the first relay's, made with the dialog.
    std::vector<std::unique_ptr<RelayView>> sets_;
    RelayView* shown_ = nullptr;
    StationPanel* station_ = nullptr;
    QPushButton* stationButton_ = nullptr;
    bool stationListOpened_ = false; // opened by itself once the station had a second relay
    int stationTaken_ = 0;           // the width the list takes in the layout now
    int widthBeforeList_ = 0;        // the dialog's width when the list last opened
    QString coreTitle_;
    // The first relay's boxes as typed, kept while another relay is shown.
    std::pair<std::array<std::uint8_t, 4>, QString> typedFirst_;
    QTimer* updateTimer_;
    QElapsedTimer lastFlush_;
    MonitorWindow* monitor_ = nullptr;
    QLabel* recordStatus_ = nullptr;
};

// Where a window's client area goes so that it lies, with `frame` around it, on `free`: no
// bigger than it is (smaller where `free` is too small) and centred, its frame's top-left corner
// never above or left of `free`.
QRect FitClientInFrame(const QRect& free, const QSize& client, const QMargins& frame);

} // namespace lanpanel::ui
