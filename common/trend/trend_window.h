#pragma once
// "趋势图": a modeless window that plots chosen channels of a TrendStore against time, live from
// the program's values or from a recording file opened for replay.
//
// Value axes: one per unit among the checked channels, the first on the left, the second on the
// right, further ones alternating outward; a channel without a unit gets an axis of its own,
// titled with its name (unitless values share no scale). An axis of one series takes its colour.
// Binary inputs are drawn as steps, each in a lane of its own on one axis at the right that
// names them (low 0, high 1); in a replayed recording, which holds a row per change, every
// channel is. The plot is redrawn from the store at most twice a second, however fast samples
// arrive, and only while the window is shown.

#include "common/trend/recording_reader.h"
#include "common/trend/trend_store.h"

#include <QColor>
#include <QHash>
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

// Series colours: each reads on the plot's white background (contrast of at least 3:1).
const std::vector<QColor>& SeriesColours();
QColor PlotBackground();
// Contrast ratio of two colours by their relative luminance (sRGB), 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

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
    // Writes the plot as a PNG file; false with the reason when it could not be written.
    bool ExportPng(const QString& path, QString* error);

    // Places the window at the right of the screen `owner` is on, level with its top, so the
    // values at the owner's left stay in view.
    void PlaceBeside(const QWidget* owner);

    // Redraws the plot from the shown store now (the timer does it while the window is shown).
    void Refresh();

    // Messages to the user and the file dialogs; replaceable in tests.
    std::function<void(const QString& text, bool warning)> Inform;
    std::function<QString()> AskOpenPath;
    std::function<QString()> AskSavePath;

    QListWidget* ChannelList() const { return channels_; }
    QComboBox* SpanBox() const { return span_; }
    QPushButton* PauseButton() const { return pause_; }
    QPushButton* LiveButton() const { return backToLive_; }
    QScrollBar* History() const { return history_; }
    QChartView* ChartView() const { return view_; }
    QChart* Chart() const { return chart_; }
    QLabel* StatusLine() const { return status_; }
    // The plotted series of a checked channel, or null.
    QLineSeries* SeriesOf(const QString& name) const;
    // The value axis a checked channel is drawn against, or null.
    QAbstractAxis* ValueAxisOf(const QString& name) const;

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
    QHash<QString, QLineSeries*> series_;
    QHash<QString, QAbstractAxis*> axisOf_;
    QHash<QString, int> laneOf_; // binary inputs: the lane each is drawn in
    std::vector<QAbstractAxis*> valueAxes_;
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
    QAbstractAxis* timeAxis_;
    QScrollBar* history_;
    QLabel* status_;
    QTimer* timer_;
};

} // namespace trend
