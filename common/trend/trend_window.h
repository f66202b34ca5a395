#pragma once
// "趋势图": a modeless window that plots chosen channels of a TrendStore against time, live from
// the program's values or from a recording file opened for replay.
//
// Value axes: one per unit among the checked channels, the first on the left, the second on the
// right, further ones alternating outward; a channel without a unit gets an axis of its own,
// titled with its name (unitless values share no scale). An axis of one series takes its colour.
// Binary inputs are drawn as steps, each in a lane of its own on one axis at the right that
// names them (low 0, high 1); in a replayed recording, which holds a row per change, every
// channel is. Live lines break where no values arrived (the link was down). The plot is
// redrawn from the store at most twice a second, however fast samples arrive, and only while
// the window is shown. A screen reader finds the plot's newest values in its description.

#include "common/trend/recording_reader.h"
#include "common/trend/trend_plot.h"
#include "common/trend/trend_store.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAbstractAxis;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollBar;
class QTimer;

namespace trend {

class TrendWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 500;
    // The spans offered, in minutes; 0 is the whole of what the store holds.
    static const std::vector<int>& SpanMinutes();

    // `live`: the program's store, fed by its sample tap; null for a window that only replays.
    explicit TrendWindow(TrendStore* live, QWidget* parent = nullptr);
    ~TrendWindow() override;

    // Checks or unchecks a channel by name; false when the shown store has no such channel.
    bool SetChannelChecked(const QString& name, bool checked);
    QStringList CheckedChannels() const { return checked_; }
    void SetSpanMinutes(int minutes);
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    bool Replaying() const { return replay_ != nullptr; }
    // End of the shown time range while paused or replaying (ms since the epoch).
    qint64 ViewEnd() const { return viewEnd_; }

    // Loads a recording and shows it; false (after saying why) when it is not one or holds no
    // readable row.
    bool OpenRecording(const QString& path);
    // Back to the program's live values.
    void ShowLive();
    // Writes the plot as a PNG file, titled with the relay and the time range shown; false
    // with the reason when it could not be written.
    bool ExportPng(const QString& path, QString* error);
    // The title an exported picture carries.
    QString PictureTitle() const;

    // Places the window at the right of the screen `owner` is on, level with its top, so the
    // values at the owner's left stay in view.
    void PlaceBeside(const QWidget* owner);

    // Redraws the plot from the shown store now (the timer does it while the window is shown).
    void Refresh();

    // Messages to the user and the file dialogs; replaceable in tests.
    std::function<void(const QString& text, bool warning)> Inform;
    std::function<QString()> AskOpenPath;
    std::function<QString()> AskSavePath;
    // The relay whose live values are shown ("PQ4821 127.0.0.1"), for titles.
    std::function<QString()> RelayName;

    QListWidget* ChannelList() const { return channels_; }
    QComboBox* SpanBox() const { return span_; }
    QPushButton* PauseButton() const { return pause_; }
    QPushButton* LiveButton() const { return backToLive_; }
    QScrollBar* History() const { return history_; }
    QChartView* ChartView() const { return view_; }
    QChart* Chart() const { return chart_; }
    QLabel* StatusLine() const { return status_; }
    // The plotted series of a checked channel (its first run), or null.
    QLineSeries* SeriesOf(const QString& name) const { return plot_->SeriesOf(name); }
    // Every series of a checked channel, one per unbroken run.
    std::vector<QLineSeries*> RunsOf(const QString& name) const { return plot_->RunsOf(name); }
    // The value axis a checked channel is drawn against, or null.
    QAbstractAxis* ValueAxisOf(const QString& name) const { return plot_->ValueAxisOf(name); }

signals:
    // Shown or hidden: whoever feeds the store may fetch more while the window shows it.
    void VisibleChanged(bool visible);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TrendStore& Shown() const { return replay_ ? *replay_ : *live_; }
    void Tick();
    void SyncChannelList();
    void ItemChanged(QListWidgetItem* item);
    void RebuildSeries();
    void UpdateHistoryBar(qint64 first, qint64 last);
    void HistoryMoved(int value);
    void ApplyFilter(const QString& text);
    void UpdateTitle();
    void UpdateStatus();
    void OpenPressed();
    void ExportPressed();
    qint64 SpanMs() const;

    TrendStore* live_;
    std::unique_ptr<TrendStore> replay_;
    QString replayPath_;
    RecordingReadResult replayRead_;

    QStringList checked_;
    QStringList drawnChannels_; // the channels the plot was built for
    TimeRange shown_;
    bool paused_ = false;
    qint64 viewEnd_ = 0;
    qint64 historyFirst_ = 0;
    quint64 drawnGeneration_ = ~quint64(0);
    bool syncing_ = false;

    QListWidget* channels_;
    QLineEdit* filter_;
    QComboBox* span_;
    QPushButton* pause_;
    QPushButton* open_;
    QPushButton* backToLive_;
    QPushButton* export_;
    QChart* chart_;
    QChartView* view_;
    std::unique_ptr<TrendPlot> plot_;
    QScrollBar* history_;
    QLabel* status_;
    QTimer* timer_;
};

} // namespace trend
