#include "common/trend/plot_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trend {
namespace {

std::vector<TrendPoint> Points(std::initializer_list<std::pair<qint64, double>> list) {
    std::vector<TrendPoint> out;
    for (const auto& [ms, v] : list)
        out.push_back({ms, v});
    return out;
}

TEST(Polylines, StepsHoldUntilTheNextValueAndBreakOnlyAcrossASilence) {
    const auto points = Points({{0, 1}, {1000, 2}, {2000, 2}, {60000, 3}, {61000, 4}});
    LineStyle line;
    EXPECT_EQ(Polylines(points, line).size(), 1u) << "no silence: one line";

    line.silences = {{2000, 60000}};
    auto runs = Polylines(points, line);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (QList<QPointF>{{0, 1}, {1000, 2}, {2000, 2}}));
    EXPECT_EQ(runs[1], (QList<QPointF>{{60000, 3}, {61000, 4}}));

    // Steps, in a lane, held to the newest value of any channel...
    line.steps = true;
    line.base = 1.5;
    line.holdUntil = 65000;
    runs = Polylines(points, line);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0],
              (QList<QPointF>{{0, 2.5}, {1000, 2.5}, {1000, 3.5}, {2000, 3.5}, {2000, 3.5}}));
    EXPECT_EQ(runs[1].last(), QPointF(65000, 5.5));
    // ...but not into a silence that follows the last value.
    line.silences.push_back({61000, 90000});
    line.holdUntil = 95000;
    EXPECT_EQ(Polylines(points, line).back().last(), QPointF(61000, 5.5));
    EXPECT_TRUE(Polylines({}, line).empty());
}

TEST(NiceScale, RoundEndsAroundTheValuesWithAMargin) {
    struct Case {
        double lo, hi;
        AxisScale want;
    };
    const Case cases[] = {
        {0, 100, {-20, 120, 8}}, {10.5, 10.5, {9.8, 11.2, 8}}, // all equal: a range around the
                                                               // value all the same
        {0, 1, {-0.2, 1.2, 8}},  {-3, -1, {-3.5, -0.5, 7}},    {1, 0, {0, 1, 6}}, // nothing to show
    };
    for (const Case& c : cases) {
        const AxisScale s = NiceScale(c.lo, c.hi);
        EXPECT_LE(s.lo, c.lo);
        if (c.hi >= c.lo) {
            EXPECT_GE(s.hi, c.hi);
        }
        EXPECT_NEAR(s.lo, c.want.lo, 1e-9) << c.lo << " " << c.hi;
        EXPECT_NEAR(s.hi, c.want.hi, 1e-9) << c.lo << " " << c.hi;
        EXPECT_EQ(s.ticks, c.want.ticks) << c.lo << " " << c.hi;
    }
}

TEST(ChooseTimeRange, FollowsTheClockOrStaysWithinTheStore) {
    qint64 end = 0;
    // Live: the span up to now, the view end following.
    TimeRange r = ChooseTimeRange(true, 60000, true, 0, 500000, 600000, &end);
    EXPECT_EQ(r.from, 540000);
    EXPECT_EQ(r.to, 600000);
    EXPECT_EQ(end, 600000);
    // Held: never past the newest value nor before a span from the first.
    end = 900000;
    r = ChooseTimeRange(false, 60000, true, 0, 500000, 600000, &end);
    EXPECT_EQ(r.to, 500000);
    end = 10;
    r = ChooseTimeRange(false, 60000, true, 0, 500000, 600000, &end);
    EXPECT_EQ(r.from, 0);
    // The whole store.
    r = ChooseTimeRange(false, 0, true, 1000, 1200, 600000, &end);
    EXPECT_EQ(r.from, 1000);
    EXPECT_EQ(r.to, 2000);
}

} // namespace
} // namespace trend
