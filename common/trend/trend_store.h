#pragma once
// The values a trend plot draws from, per channel, with memory bounded however long a program
// records.
//
// Each channel keeps its newest points at full resolution (the last `fullSpanMs`, at most
// `maxFullPoints` of them). Older points are folded into time buckets that keep the lowest and
// the highest value with their times, so a spike stays visible however far back it lies; when a
// channel holds more than `maxBuckets` buckets, neighbouring buckets merge and the bucket width
// doubles. Nothing is thrown away: far history only gets coarser. Per channel memory is thus at
// most maxFullPoints points plus maxBuckets buckets, whatever the duration.
//
// Not thread-safe: it lives in the window thread, fed by the sample tap.

#include "common/records/sample.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace trend {

struct TrendPoint {
    qint64 ms = 0; // PC time, milliseconds since the epoch
    double value = 0.0;
};

// A stretch in which no value of any channel arrived although values had been coming in
// steadily before: the link was down or the polling stopped. A plot breaks its lines there.
struct Silence {
    qint64 from = 0; // the last arrival before it
    qint64 to = 0;   // the first arrival after it
};

struct TrendLimits {
    qint64 fullSpanMs = 15 * 60 * 1000;
    std::size_t maxFullPoints = 15 * 60 * 20; // 20 values a second for the whole full span
    // 2048 half-second buckets fill 17 minutes past the full span; from then on memory stays
    // where it is and the buckets only widen (about a minute each after a day).
    qint64 firstBucketMs = 500;
    std::size_t maxBuckets = 2048;
    std::size_t maxChannels = 1024;
    // A pause in arrivals counts as a silence when it is longer than this and longer than
    // four of the usual spacings between arrivals.
    qint64 minSilenceMs = 5000;
    std::size_t maxSilences = 4096; // the oldest are forgotten beyond
};

struct ChannelInfo {
    QString name;
    QString unit;
    records::SampleKind kind = records::SampleKind::kMeasured;
};

class TrendStore {
public:
    explicit TrendStore(TrendLimits limits = TrendLimits());
    ~TrendStore();
    TrendStore(const TrendStore&) = delete;
    TrendStore& operator=(const TrendStore&) = delete;

    void Add(const records::SampleBatch& batch);
    void Add(const records::Sample& sample);
    void Clear();

    // Channels in the order their first sample arrived.
    std::size_t ChannelCount() const { return channels_.size(); }
    const ChannelInfo& Channel(std::size_t index) const;
    // Index of the channel named `name`, or -1.
    int Find(const QString& name) const;

    // Earliest and latest time held over all channels; false when nothing is held.
    bool TimeRange(qint64* first, qint64* last) const;

    // The points of channel `index` from `from` to `to`, in time order, with the last point before
    // `from` and the first after `to` where they exist (a line or a step enters and leaves the
    // view). Buckets give their low and high in the order they occurred. Where more than
    // `maxPoints` points lie in the range (0: no limit), the range is cut into maxPoints / 2 equal
    // slices and each slice gives its lowest and highest point, so the extremes survive.
    std::vector<TrendPoint> Points(std::size_t index, qint64 from, qint64 to,
                                   std::size_t maxPoints = 0) const;

    // The silences that overlap `from` to `to`, in time order.
    std::vector<Silence> Silences(qint64 from, qint64 to) const;

    // Changes whenever a sample was taken: a view redraws only when it moved.
    quint64 Generation() const { return generation_; }
    // Samples that were not kept: of a channel beyond maxChannels, not a number, or older than
    // all the channel's history.
    quint64 Refused() const { return refused_; }

    // What the store holds, for the memory bound.
    std::size_t FullPointCount() const;
    std::size_t BucketCount() const;
    qint64 BucketWidth(std::size_t index) const;
    std::size_t ApproxBytes() const;

    const TrendLimits& Limits() const { return limits_; }

private:
    struct Series;
    // A channel as found for one place in a batch: a program publishes the same channels in the
    // same order batch after batch, so the place remembers its channel and the name look-up is
    // skipped while the name is the same string.
    struct Place {
        QString name;
        int index = -1;
    };
    void Add(const records::Sample& sample, Place* place);
    int IndexFor(const records::Sample& sample, Place* place);
    void Fold(Series& s);
    void Coarsen(Series& s);
    void NoteArrival(qint64 ms);

    TrendLimits limits_;
    std::vector<ChannelInfo> channels_;
    QHash<QString, int> byName_;
    std::vector<Place> places_;
    std::vector<std::unique_ptr<Series>> series_;
    std::deque<Silence> silences_;
    std::deque<qint64> spacings_; // the latest spacings between arrivals
    qint64 lastArrival_ = -1;
    quint64 generation_ = 0;
    quint64 refused_ = 0;
};

} // namespace trend
