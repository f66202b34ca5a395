#include "common/trend/plot_geometry.h"

#include <algorithm>
#include <cmath>

namespace trend {

TimeRange ChooseTimeRange(bool following, qint64 spanMs, bool any, qint64 first, qint64 last,
                          qint64 now, qint64* viewEnd) {
    TimeRange r;
    if (following) {
        r.to = any ? std::max(now, last) : now;
        r.from = spanMs > 0 ? r.to - spanMs : (any ? first : r.to - 60 * 1000);
        *viewEnd = r.to;
    } else if (spanMs == 0) {
        r.from = first;
        r.to = std::max(last, first + 1000);
    } else {
        // Never past the newest value, except that a recording shorter than the span is shown
        // from its start.
        if (any)
            *viewEnd = std::clamp(*viewEnd, std::min(first + spanMs, last),
                                  std::max(last, first + spanMs));
        r.to = *viewEnd;
        r.from = r.to - spanMs;
    }
    return r;
}

std::vector<QList<QPointF>> Polylines(const std::vector<TrendPoint>& points,
                                      const LineStyle& style) {
    std::vector<QList<QPointF>> runs;
    if (points.empty())
        return runs;
    // The first silence that ends after `ms`.
    auto silence = style.silences.begin();
    const auto silenceAfter = [&](qint64 ms) {
        while (silence != style.silences.end() && silence->to <= ms)
            ++silence;
        return silence;
    };
    runs.emplace_back();
    runs.back().reserve(static_cast<qsizetype>(points.size() * (style.steps ? 2 : 1) + 1));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TrendPoint& p = points[i];
        const auto x = static_cast<qreal>(p.ms);
        if (i > 0) {
            const auto s = silenceAfter(points[i - 1].ms);
            if (s != style.silences.end() && s->from >= points[i - 1].ms && s->to <= p.ms)
                runs.emplace_back();
            else if (style.steps)
                runs.back().append(QPointF(x, style.base + points[i - 1].value));
        }
        runs.back().append(QPointF(x, style.base + p.value));
    }
    // A state holds until it changes, but not into a stretch with nothing received.
    const TrendPoint& last = points.back();
    qint64 hold = style.holdUntil;
    const auto s = silenceAfter(last.ms);
    if (s != style.silences.end())
        hold = std::min(hold, std::max(s->from, last.ms));
    if (style.steps && last.ms < hold)
        runs.back().append(QPointF(static_cast<qreal>(hold), style.base + last.value));
    return runs;
}

AxisScale NiceScale(double lo, double hi) {
    AxisScale s;
    if (!(hi >= lo) || !std::isfinite(lo) || !std::isfinite(hi))
        return s;
    const double pad = hi > lo ? (hi - lo) * 0.05 : std::max(std::fabs(lo) * 0.05, 0.5);
    lo -= pad;
    hi += pad;
    // The finest round step (1, 2 or 5 times a power of ten) that needs no more than seven
    // intervals: the values fill most of the axis.
    constexpr int kMostIntervals = 7;
    const double power = std::pow(10.0, std::floor(std::log10((hi - lo) / kMostIntervals)));
    for (double m : {1.0, 2.0, 5.0, 10.0, 20.0}) {
        const double step = m * power;
        s.lo = std::floor(lo / step) * step;
        s.hi = std::ceil(hi / step) * step;
        const long intervals = std::lround((s.hi - s.lo) / step);
        s.ticks = static_cast<int>(intervals) + 1;
        if (intervals <= kMostIntervals)
            break;
    }
    return s;
}

} // namespace trend
