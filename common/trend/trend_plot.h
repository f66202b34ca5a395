#pragma once
// The chart side of the trend window: a line (or step) per checked channel, broken where no
// values arrived, one value axis per unit, inputs in lanes of their own.
//
// A redraw is what costs: every range set on an axis makes the chart map and stroke every
// series attached to it again. So a redraw works out all points and scales first, empties the
// series whose axes move, sets each range that changed once, then hands each series its
// points in one call: no more than the plot has pixels (a low and a high per pixel column),
// and only those in view.

#include "common/trend/plot_geometry.h"
#include "common/trend/trend_store.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class QAbstractAxis;
class QChart;
class QLineSeries;

namespace trend {

// Series colours: each reads on the plot's white background (contrast of at least 3:1).
const std::vector<QColor>& SeriesColours();
QColor PlotBackground();
// A channel as lists and legends name it: "Ia（A）", "断路器位置（遥信）".
QString ChannelCaption(const ChannelInfo& c);

class TrendPlot {
public:
    // Draws into `chart`, which the caller owns; sets its time axis up.
    explicit TrendPlot(QChart* chart);

    // A series and an axis for each of `checked` the store holds, in that order.
    void Rebuild(const TrendStore& store, const QStringList& checked);

    struct View {
        TimeRange range;
        // Steps are held up to here (the newest value of any channel).
        qint64 horizon = 0;
        // A recording: every channel is a step (a row per change) and pauses are no gaps.
        bool replay = false;
        int plotWidth = 800; // pixels
    };
    void Draw(const TrendStore& store, const View& view);

    // The first series of a channel (the one the legend names), or null.
    QLineSeries* SeriesOf(const QString& name) const;
    // All series of a channel: one per unbroken run; those past the runs drawn are empty.
    std::vector<QLineSeries*> RunsOf(const QString& name) const;
    QAbstractAxis* ValueAxisOf(const QString& name) const;
    QAbstractAxis* TimeAxis() const { return timeAxis_; }
    // One line per channel drawn: name, newest value in view with unit and time; for a reader
    // that cannot see the plot.
    QString Description() const { return description_; }

private:
    struct Line {
        QString name;
        QString unit;
        bool binary = false;
        int lane = 0;
        QAbstractAxis* axis = nullptr;
        std::vector<QLineSeries*> runs;
    };
    QLineSeries* AddRun(Line& line);
    void SetTimeRange(const TimeRange& range);

    QChart* chart_;
    QAbstractAxis* timeAxis_;
    std::vector<Line> lines_;
    std::vector<QAbstractAxis*> valueAxes_;
    TimeRange shownRange_;
    QString description_;
};

} // namespace trend
