#pragma once
// The arithmetic of a trend plot, apart from any chart: which time range is shown, how a
// channel's points become the lines drawn (steps, gaps), and the scale of a value axis.

#include "common/trend/trend_store.h"

#include <QList>
#include <QPointF>
#include <QtGlobal>

#include <vector>

namespace trend {

struct TimeRange {
    qint64 from = 0;
    qint64 to = 0;
};

// What the plot shows. `following`: live and not paused, the range ends at the clock (or the
// newest value when that is later). Else it ends at `viewEnd` (span 0: the whole store), kept
// between the store's first and last value; the end used is written back to `viewEnd`.
// `any`: the store holds values from `first` to `last`.
TimeRange ChooseTimeRange(bool following, qint64 spanMs, bool any, qint64 first, qint64 last,
                          qint64 now, qint64* viewEnd);

// How a channel's points are drawn.
struct LineStyle {
    bool steps = false; // a value stands until the next one (inputs, recordings)
    double base = 0.0;  // added to every value (the lane of an input)
    // A step's last value is held up to here when that is later than its last point (the
    // newest value of any channel); below the first point: not held.
    qint64 holdUntil = -1;
    // Where nothing arrived (in time order): the line breaks across each, and a step is not
    // held into one.
    std::vector<Silence> silences;
};

// The lines a channel's points make, one list of chart points per unbroken run.
std::vector<QList<QPointF>> Polylines(const std::vector<TrendPoint>& points,
                                      const LineStyle& style);

// A value axis's range and tick count for values from `lo` to `hi`: a margin around them,
// ends on a round step (1, 2 or 5 times a power of ten), at most seven intervals. Values
// that are all equal still get a range; no values (hi < lo) give 0 to 1.
struct AxisScale {
    double lo = 0.0;
    double hi = 1.0;
    int ticks = 6;
    bool operator==(const AxisScale& o) const {
        return lo == o.lo && hi == o.hi && ticks == o.ticks;
    }
    bool operator!=(const AxisScale& o) const { return !(*this == o); }
};
AxisScale NiceScale(double lo, double hi);

} // namespace trend
