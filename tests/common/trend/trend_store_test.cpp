#include "common/trend/trend_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace trend {
namespace {

records::Sample Measured(const QString& channel, qint64 ms, double value) {
    records::Sample s;
    s.pc_ms = ms;
    s.channel = channel;
    s.unit = QStringLiteral("A");
    s.value = value;
    return s;
}

std::vector<qint64> Times(const std::vector<TrendPoint>& points) {
    std::vector<qint64> t;
    for (const TrendPoint& p : points)
        t.push_back(p.ms);
    return t;
}

TEST(TrendStore, ADayAtTheFullRateStaysWithinTheBoundAndLosesNoTime) {
    // Two channels at 10 values a second for 24 hours, in one-second batches as a poll gives them.
    TrendStore store;
    const TrendLimits& limits = store.Limits();
    const qint64 start = 1'765'000'000'000;
    const qint64 day = 24LL * 3600 * 1000;
    std::size_t bytesAtHalfDay = 0;
    for (qint64 second = 0; second < day / 1000; ++second) {
        records::SampleBatch batch;
        for (int k = 0; k < 10; ++k) {
            const qint64 t = start + second * 1000 + k * 100;
            batch.push_back(Measured("Ia", t, std::sin(static_cast<double>(t) / 60000.0)));
            batch.push_back(Measured("Ua", t, 10.0));
        }
        store.Add(batch);
        if (second == day / 2000)
            bytesAtHalfDay = store.ApproxBytes();
    }
    EXPECT_LE(store.FullPointCount(), 2 * limits.maxFullPoints);
    EXPECT_LE(store.BucketCount(), 2 * limits.maxBuckets);
    // Flat: the second half of the day took no more room than the first.
    EXPECT_LE(store.ApproxBytes(), bytesAtHalfDay);
    EXPECT_LT(store.ApproxBytes(), 2u * 1024 * 1024);
    EXPECT_EQ(store.Refused(), 0u);

    qint64 first = 0;
    qint64 last = 0;
    ASSERT_TRUE(store.TimeRange(&first, &last));
    EXPECT_EQ(first, start);
    EXPECT_EQ(last, start + day - 100);
    // The whole day asked for in 1000 points comes in no more than that (plus the edges).
    EXPECT_LE(store.Points(0, first, last, 1000).size(), 1002u);
}

TEST(TrendStore, DecimationKeepsSpikesAndDipsWhereverTheyLie) {
    TrendLimits limits;
    limits.fullSpanMs = 10'000;
    limits.maxFullPoints = 100;
    limits.firstBucketMs = 100;
    limits.maxBuckets = 16;
    TrendStore store(limits);
    const qint64 spike = 600'050;
    const qint64 dip = 1'200'300;
    const qint64 recentSpike = 3'595'000;
    for (qint64 t = 0; t < 3'600'000; t += 50) {
        double v = 5.0;
        if (t == spike || t == recentSpike)
            v = 100.0;
        if (t == dip)
            v = -50.0;
        store.Add(Measured("Ia", t, v));
    }
    // An hour into 16 buckets: they were merged again and again.
    EXPECT_GE(store.BucketWidth(0), 3'600'000 / 16);
    EXPECT_LE(store.BucketCount(), 16u);

    struct Case {
        qint64 from, to;
        std::size_t maxPoints;
        qint64 extremeAt;
        double extreme;
    } cases[] = {
        {0, 3'600'000, 0, spike, 100.0},     {0, 3'600'000, 0, dip, -50.0},
        {0, 3'600'000, 8, dip, -50.0},       {0, 3'600'000, 8, recentSpike, 100.0},
        {590'000, 610'000, 0, spike, 100.0}, {3'590'000, 3'600'000, 4, recentSpike, 100.0},
    };
    for (const Case& c : cases) {
        const auto points = store.Points(0, c.from, c.to, c.maxPoints);
        const bool found = std::any_of(points.begin(), points.end(), [&](const TrendPoint& p) {
            return p.ms == c.extremeAt && p.value == c.extreme;
        });
        EXPECT_TRUE(found) << c.from << ".." << c.to << " max " << c.maxPoints << " at "
                           << c.extremeAt;
        EXPECT_TRUE(
            std::is_sorted(points.begin(), points.end(),
                           [](const TrendPoint& a, const TrendPoint& b) { return a.ms < b.ms; }));
    }
}

TEST(TrendStore, RangesCarryTheirNeighboursAndLateSamplesTakeTheirPlace) {
    TrendStore store;
    for (qint64 t : {0, 1000, 2000, 4000, 5000, 6000})
        store.Add(Measured("Ia", t, static_cast<double>(t)));
    store.Add(Measured("Ia", 3000, 3000.0)); // handed over late
    EXPECT_EQ(Times(store.Points(0, 2500, 4500)), (std::vector<qint64>{2000, 3000, 4000, 5000}));
    EXPECT_EQ(Times(store.Points(0, -10, 500)), (std::vector<qint64>{0, 1000}));
    EXPECT_EQ(Times(store.Points(0, 7000, 9000)), (std::vector<qint64>{6000}));
    EXPECT_TRUE(store.Points(1, 0, 9000).empty());
}

TEST(TrendStore, ChannelsKeepKindAndUnitAndWhatCannotBeKeptIsCounted) {
    TrendLimits limits;
    limits.maxChannels = 2;
    TrendStore store(limits);
    records::Sample breaker;
    breaker.channel = QStringLiteral("断路器位置");
    breaker.kind = records::SampleKind::kBinary;
    breaker.value = 1;
    store.Add({Measured("Ia", 0, 1.0), breaker, Measured("Ib", 0, 2.0),
               Measured("Ia", 10, std::nan(""))});
    ASSERT_EQ(store.ChannelCount(), 2u);
    EXPECT_EQ(store.Channel(0).unit, "A");
    EXPECT_EQ(store.Channel(1).kind, records::SampleKind::kBinary);
    EXPECT_EQ(store.Find(QStringLiteral("断路器位置")), 1);
    EXPECT_EQ(store.Find("Ib"), -1);
    EXPECT_EQ(store.Refused(), 2u);
}

// Batches usually repeat their channels in order, and the store remembers each place's channel;
// a batch in another order, with new names or a name changed in place, still lands every value
// in its own channel.
TEST(TrendStore, EveryValueLandsInItsChannelWhateverTheOrderOfTheBatch) {
    TrendStore store;
    const QString ia = QStringLiteral("Ia"), ib = QStringLiteral("Ib");
    store.Add({Measured(ia, 0, 1.0), Measured(ib, 0, 2.0)});
    store.Add({Measured(ia, 10, 1.1), Measured(ib, 10, 2.1)}); // same strings, same places
    store.Add({Measured(ib, 20, 2.2), Measured(ia, 20, 1.2)}); // swapped
    QString changed = ia;
    changed[1] = u'c'; // "Ic", detached from ia
    store.Add({Measured(changed, 30, 3.0), Measured("Ia", 30, 1.3), Measured("Ub", 30, 5.0)});
    ASSERT_EQ(store.ChannelCount(), 4u);
    const auto values = [&](const char* name) {
        std::vector<double> v;
        for (const TrendPoint& p : store.Points(static_cast<std::size_t>(store.Find(name)), 0, 100))
            v.push_back(p.value);
        return v;
    };
    EXPECT_EQ(values("Ia"), (std::vector<double>{1.0, 1.1, 1.2, 1.3}));
    EXPECT_EQ(values("Ib"), (std::vector<double>{2.0, 2.1, 2.2}));
    EXPECT_EQ(values("Ic"), (std::vector<double>{3.0}));
    EXPECT_EQ(values("Ub"), (std::vector<double>{5.0}));
}

// Values arriving every two seconds, then nothing for a minute: a silence, found whatever
// the single channels do (an input sent only on change is no silence of its own). A pause
// before the flow is known is none, nor, once learnt, a slower but steady flow.
TEST(TrendStore, APauseInASteadyFlowIsASilence) {
    TrendStore store;
    qint64 t = 1'000'000;
    store.Add(Measured("Ia", t, 1));
    store.Add(Measured("Ia", t += 30'000, 1)); // before any spacing is known
    for (int i = 0; i < 10; ++i)
        store.Add(Measured("Ia", t += 2000, 1));
    const qint64 lastBefore = t;
    store.Add(Measured("Ub", t += 60'000, 1));
    for (int i = 0; i < 10; ++i)
        store.Add(Measured("Ia", t += 2000, 1));
    std::vector<Silence> found = store.Silences(0, t);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].from, lastBefore);
    EXPECT_EQ(found[0].to, lastBefore + 60'000);
    EXPECT_TRUE(store.Silences(lastBefore + 61'000, t).empty());
    EXPECT_EQ(store.Silences(lastBefore + 1000, lastBefore + 2000).size(), 1u);
    // A poll every 10 s is no silence, once that is the usual spacing.
    for (int i = 0; i < 20; ++i)
        store.Add(Measured("Ia", t += 10'000, 1));
    const qint64 settled = t;
    for (int i = 0; i < 20; ++i)
        store.Add(Measured("Ia", t += 10'000, 1));
    EXPECT_TRUE(store.Silences(settled + 1, t).empty());
    store.Clear();
    EXPECT_TRUE(store.Silences(0, t).empty());
}

} // namespace
} // namespace trend
