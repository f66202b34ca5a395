#pragma once
// The communication monitor (通讯管理): the server's log, newest line on top, with pause, save
// and view. Closing it only hides it; the log goes on.

#include <QAbstractListModel>
#include <QMainWindow>
#include <QSortFilterProxyModel>
#include <functional>

class QAction;
class QComboBox;
class QListView;

namespace lanpanel {
class LanCore;
class MonitorLog;
} // namespace lanpanel

namespace lanpanel::ui {

// The log as a list: rows appear at the top as lines arrive, and the widest line seen so far
// sets the scroll width, measured once per line rather than across the whole log.
class MonitorModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The station index of the relay a line belongs to (-1: the service itself).
    static constexpr int kRelayRole = Qt::UserRole + 1;
    MonitorModel(MonitorLog& log, const QFontMetrics& metrics, QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    int WidestPixels() const { return widest_; }
    // 报告: frame lines said in words instead of bytes.
    void SetReport(bool report);
    bool Report() const { return report_; }

private:
    void OnLineAdded(const QString& line);
    MonitorLog& log_;
    QFontMetrics metrics_;
    int shown_ = 0;
    int widest_ = 0;
    bool report_ = false;
};

// The lines of one relay of the station, or all of them (relay -1).
class RelayLineFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetRelay(int relay);
    int Relay() const { return relay_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int relay_ = -1;
};

class MonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    // Asks for the path to save to (proposed name in the save folder); empty = cancelled.
    using SaveDialogFn = std::function<QString(QWidget* parent, const QString& proposedPath)>;
    // Opens the saved log for reading, or before any save the folder saves go to.
    using ViewFn = std::function<void(const QString& path)>;

    explicit MonitorWindow(MonitorLog& log, QWidget* parent = nullptr);

    void SetSaveDialog(SaveDialogFn fn) { saveDialog_ = std::move(fn); }
    void SetViewer(ViewFn fn) { viewer_ = std::move(fn); }

    void Save();
    void View();
    void Pause();
    void Continue();
    void TogglePause();

    // The station whose relays the window can show one at a time (全部装置 or an IP). The
    // choice appears once the station has more than one relay.
    void SetStation(LanCore* core);
    // Shows only relay i's lines (-1: all).
    void ShowRelay(int relay);
    QComboBox* RelayChoice() const { return relayChoice_; }
    RelayLineFilter* Filter() const { return filter_; }

    QListView* List() const { return list_; }
    MonitorModel* Model() const { return model_; }
    QAction* PauseAction() const { return pauseAction_; }
    QAction* ContinueAction() const { return continueAction_; }
    QAction* FramesAction() const { return framesAction_; }
    QAction* ReportAction() const { return reportAction_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowPauseState();
    void FillRelayChoice();

    MonitorLog& log_;
    QListView* list_;
    MonitorModel* model_;
    RelayLineFilter* filter_;
    LanCore* core_ = nullptr;
    QWidget* relayBar_ = nullptr;
    QComboBox* relayChoice_ = nullptr;
    QAction* pauseAction_;
    QAction* continueAction_;
    QAction* framesAction_;
    QAction* reportAction_;
    SaveDialogFn saveDialog_;
    ViewFn viewer_;
    bool placed_ = false;
};

} // namespace lanpanel::ui
