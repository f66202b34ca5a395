#include "common/trend/trend_plot.h"

#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>

namespace trend {

namespace {

// Input k is drawn at k * kLaneHeight + its state, in a band kLaneMargin wider each side.
constexpr double kLaneHeight = 1.5;
constexpr double kLaneMargin = 0.25;
// Runs a channel is drawn in at most; beyond, the last run takes the rest, gaps and all.
constexpr std::size_t kMaxRuns = 64;

double LanesTop(const QCategoryAxis* lanes) {
    return (lanes->count() - 1) * kLaneHeight + 1.0 + kLaneMargin;
}

QString ValueText(double value, const QString& unit, bool binary) {
    if (binary)
        return value != 0.0 ? QStringLiteral("1（合）") : QStringLiteral("0（分）");
    const QString number = QString::number(value, 'g', 6);
    return unit.isEmpty() ? number : QStringLiteral("%1 %2").arg(number, unit);
}

} // namespace

QString ChannelCaption(const ChannelInfo& c) {
    if (c.kind == records::SampleKind::kBinary)
        return QStringLiteral("%1（遥信）").arg(c.name);
    if (c.unit.isEmpty())
        return c.name;
    return QStringLiteral("%1（%2）").arg(c.name, c.unit);
}

const std::vector<QColor>& SeriesColours() {
    static const std::vector<QColor> colours = {
        QColor(31, 78, 156), QColor(192, 57, 43), QColor(30, 123, 52), QColor(142, 68, 173),
        QColor(179, 89, 0),  QColor(0, 112, 122), QColor(109, 76, 65), QColor(194, 24, 91),
        QColor(55, 71, 79),  QColor(122, 122, 0),
    };
    return colours;
}

QColor PlotBackground() {
    return QColor(255, 255, 255);
}

TrendPlot::TrendPlot(QChart* chart) : chart_(chart) {
    auto* time = new QDateTimeAxis;
    time->setFormat(QStringLiteral("HH:mm:ss"));
    time->setTickCount(7);
    time->setTitleText(QStringLiteral("时间"));
    chart_->addAxis(time, Qt::AlignBottom);
    timeAxis_ = time;
}

QLineSeries* TrendPlot::AddRun(Line& line) {
    auto* series = new QLineSeries;
    const QLineSeries* first = line.runs.empty() ? nullptr : line.runs.front();
    if (first) {
        series->setName(first->name());
        series->setPen(first->pen());
    }
    chart_->addSeries(series);
    series->attachAxis(timeAxis_);
    series->attachAxis(line.axis);
    // The legend names a channel once, by its first run.
    if (first)
        for (QLegendMarker* marker : chart_->legend()->markers(series))
            marker->setVisible(false);
    line.runs.push_back(series);
    return series;
}

void TrendPlot::Rebuild(const TrendStore& store, const QStringList& checked) {
    chart_->removeAllSeries();
    lines_.clear();
    for (QAbstractAxis* axis : valueAxes_) {
        chart_->removeAxis(axis);
        delete axis;
    }
    valueAxes_.clear();
    description_.clear();

    QHash<QString, QAbstractAxis*> byUnit;
    int units = 0;
    std::size_t colour = 0;
    for (const QString& name : checked) {
        const int index = store.Find(name);
        if (index < 0)
            continue;
        const ChannelInfo& c = store.Channel(static_cast<std::size_t>(index));
        Line line;
        line.name = name;
        line.unit = c.unit;
        line.binary = c.kind == records::SampleKind::kBinary;
        // Values without a unit have nothing in common with each other: an axis each.
        const QString key = line.binary        ? QStringLiteral("\x01")
                            : c.unit.isEmpty() ? QStringLiteral("\x02") + c.name
                                               : c.unit;
        line.axis = byUnit.value(key, nullptr);
        if (!line.axis) {
            if (line.binary) {
                // One lane an input, named on the axis: lines of inputs in the same state
                // would otherwise lie on top of each other.
                auto* lanes = new QCategoryAxis;
                lanes->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
                lanes->setStartValue(-kLaneMargin);
                lanes->setTitleText(QStringLiteral("遥信（低 0 分，高 1 合）"));
                line.axis = lanes;
                chart_->addAxis(lanes, Qt::AlignRight);
            } else {
                auto* values = new QValueAxis;
                values->setLabelFormat(QStringLiteral("%g"));
                values->setTitleText(c.unit.isEmpty() ? c.name : c.unit);
                line.axis = values;
                chart_->addAxis(values, units % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
                ++units;
            }
            byUnit.insert(key, line.axis);
            valueAxes_.push_back(line.axis);
        }
        if (line.binary) {
            auto* lanes = static_cast<QCategoryAxis*>(line.axis);
            line.lane = lanes->count();
            lanes->append(c.name, line.lane * kLaneHeight + 1.0 + kLaneMargin);
        }
        auto* series = new QLineSeries;
        series->setName(ChannelCaption(c));
        QPen pen(SeriesColours()[colour++ % SeriesColours().size()]);
        pen.setWidthF(2.0);
        series->setPen(pen);
        chart_->addSeries(series);
        series->attachAxis(timeAxis_);
        series->attachAxis(line.axis);
        line.runs.push_back(series);
        lines_.push_back(std::move(line));
    }
    for (QAbstractAxis* axis : valueAxes_) {
        // Attaching a series lets the chart fit the range to its points: the lanes stay.
        if (auto* lanes = qobject_cast<QCategoryAxis*>(axis))
            lanes->setRange(-kLaneMargin, LanesTop(lanes));
        // An axis of one series takes its colour, so the eye finds which scale a line is
        // read on.
        const auto on = std::count_if(lines_.begin(), lines_.end(),
                                      [axis](const Line& l) { return l.axis == axis; });
        if (on == 1) {
            const auto line = std::find_if(lines_.begin(), lines_.end(),
                                           [axis](const Line& l) { return l.axis == axis; });
            const QColor colour = line->runs.front()->pen().color();
            axis->setLabelsColor(colour);
            axis->setTitleBrush(colour);
            axis->setLinePenColor(colour);
        }
    }
    shownRange_ = {};
}

void TrendPlot::SetTimeRange(const TimeRange& range) {
    auto* time = static_cast<QDateTimeAxis*>(timeAxis_);
    // Ticks a round interval apart: 10 s over a minute, 1 min over five, 3 over 15, 10 over 60.
    const qint64 shown = range.to - range.from;
    const int ticks = shown == 5 * 60000 || shown == 15 * 60000 ? 6 : 7;
    if (time->tickCount() != ticks)
        time->setTickCount(ticks);
    const QString format =
        shown > 24LL * 3600 * 1000 ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm:ss");
    if (time->format() != format)
        time->setFormat(format);
    time->setRange(QDateTime::fromMSecsSinceEpoch(range.from),
                   QDateTime::fromMSecsSinceEpoch(range.to));
    // The date goes with the plot, for a picture handed on.
    const QDate firstDay = QDateTime::fromMSecsSinceEpoch(range.from).date();
    const QDate lastDay = QDateTime::fromMSecsSinceEpoch(range.to).date();
    const QString title =
        firstDay == lastDay
            ? QStringLiteral("时间（%1）").arg(firstDay.toString("yyyy-MM-dd"))
            : QStringLiteral("时间（%1 至 %2）")
                  .arg(firstDay.toString("yyyy-MM-dd"), lastDay.toString("yyyy-MM-dd"));
    if (time->titleText() != title)
        time->setTitleText(title);
    shownRange_ = range;
}

void TrendPlot::Draw(const TrendStore& store, const View& view) {
    const qint64 from = view.range.from;
    const qint64 to = view.range.to;
    // A low and a high every three pixel columns: a line 2 pixels wide shows no more, and
    // every point costs the chart its share of stroking the line, twice (shape and paint).
    const auto maxPoints = static_cast<std::size_t>(std::max(200, view.plotWidth * 2 / 3));
    LineStyle common;
    common.holdUntil = std::min(view.horizon, to);
    if (!view.replay)
        common.silences = store.Silences(from, to);

    std::vector<std::vector<QList<QPointF>>> drawn(lines_.size());
    QHash<QAbstractAxis*, std::pair<double, double>> ranges;
    QStringList description;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        const int index = store.Find(line.name);
        if (index < 0)
            continue;
        const std::vector<TrendPoint> points =
            store.Points(static_cast<std::size_t>(index), from, to, maxPoints);
        LineStyle style = common;
        // Steps for inputs, and for every channel of a recording: it holds a row per change,
        // so a value stood until the next row.
        style.steps = line.binary || view.replay;
        style.base = line.binary ? line.lane * kLaneHeight : 0.0;
        drawn[i] = Polylines(points, style);
        if (points.empty())
            continue;
        const auto [lo, hi] = std::minmax_element(
            points.begin(), points.end(),
            [](const TrendPoint& a, const TrendPoint& b) { return a.value < b.value; });
        auto it = ranges.find(line.axis);
        if (it == ranges.end())
            ranges.insert(line.axis, {lo->value, hi->value});
        else
            *it = {std::min(it->first, lo->value), std::max(it->second, hi->value)};
        // The newest value in view (the points may reach one past its end).
        auto newest = std::find_if(points.rbegin(), points.rend(),
                                   [to](const TrendPoint& p) { return p.ms <= to; });
        if (newest != points.rend())
            description << QStringLiteral("%1：%2（%3）")
                               .arg(line.name, ValueText(newest->value, line.unit, line.binary),
                                    QDateTime::fromMSecsSinceEpoch(newest->ms)
                                        .toString(QStringLiteral("HH:mm:ss")));
        else
            description << QStringLiteral("%1：此时段无数据").arg(line.name);
    }
    description_ = description.join(QStringLiteral("；"));

    // Every range that moves, worked out before anything is set.
    std::vector<std::pair<QValueAxis*, AxisScale>> scales;
    QList<QAbstractAxis*> moving;
    for (QAbstractAxis* axis : valueAxes_) {
        // Lanes (a category axis is a value axis too) keep their range.
        auto* values = qobject_cast<QValueAxis*>(axis);
        if (!values || qobject_cast<QCategoryAxis*>(axis))
            continue;
        auto it = ranges.find(axis);
        const AxisScale scale =
            it == ranges.end() ? NiceScale(0.0, -1.0) : NiceScale(it->first, it->second);
        if (scale != AxisScale{values->min(), values->max(), values->tickCount()}) {
            scales.emplace_back(values, scale);
            moving << axis;
        }
    }
    const bool timeMoves = view.range.from != shownRange_.from || view.range.to != shownRange_.to;
    // Emptied first, a series costs nothing when its axes move under it.
    for (const Line& line : lines_)
        if (timeMoves || moving.contains(line.axis))
            for (QLineSeries* run : line.runs)
                if (run->count() > 0)
                    run->clear();
    for (QAbstractAxis* axis : valueAxes_)
        if (auto* lanes = qobject_cast<QCategoryAxis*>(axis);
            lanes && (lanes->min() != -kLaneMargin || lanes->max() != LanesTop(lanes)))
            lanes->setRange(-kLaneMargin, LanesTop(lanes));
    for (const auto& [axis, scale] : scales) {
        if (axis->tickCount() != scale.ticks)
            axis->setTickCount(scale.ticks);
        axis->setRange(scale.lo, scale.hi);
    }
    if (timeMoves)
        SetTimeRange(view.range);

    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        std::vector<QList<QPointF>>& runs = drawn[i];
        while (runs.size() > kMaxRuns) {
            runs[runs.size() - 2].append(runs.back());
            runs.pop_back();
        }
        while (line.runs.size() < runs.size())
            AddRun(line);
        for (std::size_t k = 0; k < line.runs.size(); ++k) {
            QLineSeries* series = line.runs[k];
            if (k < runs.size()) {
                if (series->count() != runs[k].size() || series->points() != runs[k])
                    series->replace(runs[k]);
            } else if (series->count() > 0) {
                series->clear();
            }
        }
    }
}

QLineSeries* TrendPlot::SeriesOf(const QString& name) const {
    for (const Line& line : lines_)
        if (line.name == name)
            return line.runs.front();
    return nullptr;
}

std::vector<QLineSeries*> TrendPlot::RunsOf(const QString& name) const {
    for (const Line& line : lines_)
        if (line.name == name)
            return line.runs;
    return {};
}

QAbstractAxis* TrendPlot::ValueAxisOf(const QString& name) const {
    for (const Line& line : lines_)
        if (line.name == name)
            return line.axis;
    return nullptr;
}

} // namespace trend
