/*
 * Keeps each channel's trend points within a bounded amount of memory. Add sends each finite
 * sample to its channel, found through the Place cached for its batch position or through the name
 * hash. The sample is then appended to or inserted into the full-resolution deque, or put into an
 * older bucket. Fold moves points beyond the count or span limits into low/high buckets of the
 * series' current width, and Coarsen doubles that width and merges neighbouring buckets when there
 * are too many. NoteArrival watches the spacing between arrival times across all channels to
 * record silences. Points reads buckets and then full points back for a window, adding the
 * neighbours just outside it and thinning to slice extremes.
 */
#include "common/trend/trend_store.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace trend {

namespace {

// Start of the bucket of width `width` that holds `ms` (times before 1970 round down too).
qint64 BucketStart(qint64 ms, qint64 width) {
    // C++ division truncates toward zero, so a negative time with a remainder is stepped down one
    // bucket: ms -1 with width 1000 gives q 0, then -1, so the start is -1000. The width is never
    // below 1: the constructor floors firstBucketMs, and widths only double.
    qint64 q = ms / width;
    if (ms % width != 0 && ms < 0)
        --q;
    return q * width;
}

} // namespace

// The lowest and highest value of a stretch of time. Its start is not stored: any of its two
// times gives it, for the width in use.
struct Bucket {
    qint64 lowMs = 0;
    double low = 0.0;
    qint64 highMs = 0;
    double high = 0.0;

    // Strict comparisons: a value equal to the current extreme keeps the time already held.
    void Take(const TrendPoint& p) {
        if (p.value < low) {
            low = p.value;
            lowMs = p.ms;
        }
        if (p.value > high) {
            high = p.value;
            highMs = p.ms;
        }
    }
    // Feeds b's two extremes through Take, so the result keeps the lower low and the higher high
    // of both buckets.
    void Merge(const Bucket& b) {
        Take({b.lowMs, b.low});
        Take({b.highMs, b.high});
    }
    // Only lowMs is read, because both times lie in one bucket. Starts are multiples of the width
    // counted from the epoch, so a bucket of width w nests inside one of width 2w: starts 1000 and
    // 1500 at width 500 both give 1000 at width 1000.
    qint64 Start(qint64 width) const { return BucketStart(lowMs, width); }
    static Bucket Of(const TrendPoint& p) { return {p.ms, p.value, p.ms, p.value}; }
};

struct TrendStore::Series {
    std::deque<TrendPoint> full; // in time order
    std::vector<Bucket> buckets; // in time order, all of `width`, all older than `full`
    // Replaced by firstBucketMs when IndexFor creates the series; Coarsen doubles it.
    qint64 width = 1000;
};

TrendStore::TrendStore(TrendLimits limits) : limits_(limits) {
    // The floors keep BucketStart from dividing by zero and keep no count limit at zero.
    limits_.firstBucketMs = std::max<qint64>(1, limits_.firstBucketMs);
    limits_.maxBuckets = std::max<std::size_t>(2, limits_.maxBuckets);
    limits_.maxFullPoints = std::max<std::size_t>(1, limits_.maxFullPoints);
}

TrendStore::~TrendStore() = default;

void TrendStore::Clear() {
    channels_.clear();
    byName_.clear();
    // places_ must be emptied too, or its cached indices would point at channels that no longer
    // exist.
    places_.clear();
    series_.clear();
    silences_.clear();
    spacings_.clear();
    lastArrival_ = -1;
    refused_ = 0;
    // The generation moves, so a view comparing it redraws the now empty store.
    ++generation_;
}

const ChannelInfo& TrendStore::Channel(std::size_t index) const {
    // at() throws std::out_of_range for an index past ChannelCount.
    return channels_.at(index);
}

int TrendStore::Find(const QString& name) const {
    return byName_.value(name, -1);
}

void TrendStore::Add(const records::SampleBatch& batch) {
    // places_ only grows; slot i remembers the channel seen at batch position i in earlier
    // batches.
    if (places_.size() < batch.size())
        places_.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
        Add(batch[i], &places_[i]);
}

void TrendStore::Add(const records::Sample& sample) {
    Add(sample, nullptr);
}

int TrendStore::IndexFor(const records::Sample& sample, Place* place) {
    if (place && place->index >= 0) {
        const QString& name = sample.channel;
        // The place holds its name, so the same characters at the same address are that name.
        if ((name.constData() == place->name.constData() && name.size() == place->name.size()) ||
            name == place->name)
            return place->index;
    }
    // The cache missed: a hash look-up, and a new channel only while below maxChannels. The -1
    // returned otherwise is counted as refused by the caller.
    int index = Find(sample.channel);
    if (index < 0) {
        if (channels_.size() >= limits_.maxChannels)
            return -1;
        index = static_cast<int>(channels_.size());
        channels_.push_back({sample.channel, sample.unit, sample.kind});
        auto series = std::make_unique<Series>();
        series->width = limits_.firstBucketMs;
        series_.push_back(std::move(series));
        byName_.insert(sample.channel, index);
    }
    // The place is rewritten with whatever channel this position now holds, so a batch in a new
    // order simply refills the cache.
    if (place)
        *place = {sample.channel, index};
    return index;
}

void TrendStore::Add(const records::Sample& sample, Place* place) {
    // This check comes before IndexFor, so a non-finite value never creates a channel.
    if (!std::isfinite(sample.value)) {
        ++refused_;
        return;
    }
    const int index = IndexFor(sample, place);
    if (index < 0) {
        ++refused_;
        return;
    }
    NoteArrival(sample.pc_ms);
    // A table reloaded with another unit: the list shows what the values are now.
    ChannelInfo& info = channels_[static_cast<std::size_t>(index)];
    if (info.unit != sample.unit)
        info.unit = sample.unit;
    // Unit and kind always follow the latest sample.
    info.kind = sample.kind;
    Series& s = *series_[static_cast<std::size_t>(index)];
    const TrendPoint p{sample.pc_ms, sample.value};

    // There are three cases. An in-order sample (the common one) is appended. One not older than
    // the oldest full point, or any sample while there are no buckets, goes into the deque after
    // points of equal time. An older one goes into the buckets.
    if (s.full.empty() || p.ms >= s.full.back().ms) {
        s.full.push_back(p);
    } else if (p.ms >= s.full.front().ms || s.buckets.empty()) {
        // A late sample (a batch handed over out of order): into its place.
        auto at = std::upper_bound(s.full.begin(), s.full.end(), p.ms,
                                   [](qint64 ms, const TrendPoint& q) { return ms < q.ms; });
        s.full.insert(at, p);
    } else {
        // Older than the full-resolution points: into the bucket that covers its time.
        const qint64 start = BucketStart(p.ms, s.width);
        // Nothing is placed before the first bucket. With width 500 and the first bucket at 10000,
        // a sample at 9400 (start 9000) is refused, while one at 10200 widens that bucket.
        if (start < s.buckets.front().Start(s.width)) {
            ++refused_;
            return;
        }
        const qint64 width = s.width;
        auto at =
            std::lower_bound(s.buckets.begin(), s.buckets.end(), start,
                             [width](const Bucket& b, qint64 st) { return b.Start(width) < st; });
        if (at != s.buckets.end() && at->Start(width) == start)
            at->Take(p);
        else
            s.buckets.insert(at, Bucket::Of(p));
        // The insert can exceed maxBuckets by one until Coarsen merges.
        if (s.buckets.size() > limits_.maxBuckets)
            Coarsen(s);
    }
    // Fold runs after every kept sample, so the full-resolution limits hold whenever Add returns.
    Fold(s);
    ++generation_;
}

void TrendStore::NoteArrival(qint64 ms) {
    // The channels of one batch usually share a time. Only a later time measures a spacing; an
    // equal or earlier one just keeps the maximum.
    if (lastArrival_ < 0 || ms <= lastArrival_) {
        lastArrival_ = std::max(lastArrival_, ms);
        return;
    }
    const qint64 spacing = ms - lastArrival_;
    // Only a steady flow tells what a pause is: a few spacings are needed first.
    constexpr std::size_t kKnown = 4;
    constexpr std::size_t kKept = 32;
    bool silent = false;
    // Example: with a median spacing of 1000 ms and minSilenceMs 5000, a gap of 4500 ms is under
    // the minimum and a gap of 6000 ms is a silence. With a median of 2000 ms, 6000 ms is not a
    // silence, being under 8000.
    if (spacings_.size() >= kKnown && spacing > limits_.minSilenceMs) {
        // nth_element reorders a copy, so spacings_ keeps arrival order for pop_front. For an even
        // count it takes the upper of the two middle values.
        std::vector<qint64> sorted(spacings_.begin(), spacings_.end());
        auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
        std::nth_element(sorted.begin(), middle, sorted.end());
        silent = spacing > 4 * *middle;
    }
    if (silent) {
        // lastArrival_ only grows, so silences are appended in time order, which the binary search
        // in Silences relies on.
        silences_.push_back({lastArrival_, ms});
        if (silences_.size() > limits_.maxSilences)
            silences_.pop_front();
    }
    // A flow that settles at another pace is learnt within half the spacings kept.
    spacings_.push_back(spacing);
    if (spacings_.size() > kKept)
        spacings_.pop_front();
    lastArrival_ = ms;
}

std::vector<Silence> TrendStore::Silences(qint64 from, qint64 to) const {
    std::vector<Silence> out;
    // Both ends increase along the deque. lower_bound skips silences that ended before from, and
    // the loop stops at the first silence starting after to; touching either end counts as
    // overlap.
    auto it = std::lower_bound(silences_.begin(), silences_.end(), from,
                               [](const Silence& s, qint64 t) { return s.to < t; });
    for (; it != silences_.end() && it->from <= to; ++it)
        out.push_back(*it);
    return out;
}

void TrendStore::Fold(Series& s) {
    // Points leave oldest first while there are too many or they span more than fullSpanMs. Each
    // joins the newest bucket when that bucket's start is at or past the point's own, and
    // otherwise opens a new bucket.
    while (!s.full.empty() && (s.full.size() > limits_.maxFullPoints ||
                               s.full.back().ms - s.full.front().ms > limits_.fullSpanMs)) {
        const TrendPoint p = s.full.front();
        s.full.pop_front();
        const qint64 start = BucketStart(p.ms, s.width);
        if (!s.buckets.empty() && s.buckets.back().Start(s.width) >= start) {
            s.buckets.back().Take(p);
        } else {
            // Room for all buckets at once: growing by doubling would leave twice the room.
            if (s.buckets.capacity() == 0)
                s.buckets.reserve(limits_.maxBuckets + 1);
            // The extra reserved slot holds the bucket that overflows just before Coarsen merges.
            s.buckets.push_back(Bucket::Of(p));
            if (s.buckets.size() > limits_.maxBuckets)
                Coarsen(s);
        }
    }
}

void TrendStore::Coarsen(Series& s) {
    while (s.buckets.size() > limits_.maxBuckets) {
        // Compacts in place. Each bucket either merges into the last kept one, when both start at
        // the same boundary of the doubled width, or moves down to the next kept slot; kept never
        // passes i. Example: starts 0, 500, 1000, 2000 at width 500 become 0, 1000, 2000 at width
        // 1000. The loop repeats when one doubling is not enough.
        s.width *= 2;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < s.buckets.size(); ++i) {
            const Bucket b = s.buckets[i];
            if (kept > 0 && s.buckets[kept - 1].Start(s.width) == b.Start(s.width))
                s.buckets[kept - 1].Merge(b);
            else
                s.buckets[kept++] = b;
        }
        s.buckets.resize(kept);
    }
}

bool TrendStore::TimeRange(qint64* first, qint64* last) const {
    bool any = false;
    qint64 lo = 0;
    qint64 hi = 0;
    for (const auto& sp : series_) {
        const Series& s = *sp;
        if (s.full.empty() && s.buckets.empty())
            continue;
        // A bucket keeps only its extremes. So the earliest time held is the earlier of the first
        // bucket's two times. The latest is the newest full point, or else the later of the last
        // bucket's two times.
        const qint64 a = s.buckets.empty()
                             ? s.full.front().ms
                             : std::min(s.buckets.front().lowMs, s.buckets.front().highMs);
        const qint64 b = !s.full.empty()
                             ? s.full.back().ms
                             : std::max(s.buckets.back().lowMs, s.buckets.back().highMs);
        lo = any ? std::min(lo, a) : a;
        hi = any ? std::max(hi, b) : b;
        any = true;
    }
    // When nothing is held, the function returns false and leaves the outputs untouched.
    if (any) {
        if (first)
            *first = lo;
        if (last)
            *last = hi;
    }
    return any;
}

std::vector<TrendPoint> TrendStore::Points(std::size_t index, qint64 from, qint64 to,
                                           std::size_t maxPoints) const {
    std::vector<TrendPoint> inside;
    // An unknown index or an inverted range gives an empty result.
    if (index >= series_.size() || to < from)
        return inside;
    const Series& s = *series_[index];

    std::optional<TrendPoint> before;
    std::optional<TrendPoint> after;
    // Points come in time order; the walk ends at the first one past `to`.
    auto take = [&](const TrendPoint& p) {
        // before is overwritten by each earlier point, so it ends as the last point before from.
        // take returns false once it holds the first point past to.
        if (p.ms < from)
            before = p;
        else if (p.ms <= to)
            inside.push_back(p);
        else
            after = p;
        return !after.has_value();
    };

    // From the bucket before the one that covers `from`, for the point that enters the view.
    auto b =
        std::lower_bound(s.buckets.begin(), s.buckets.end(), from, [&](const Bucket& k, qint64 t) {
            // Finds the first bucket that ends after from; the step back adds the bucket whose
            // point enters the view.
            return k.Start(s.width) + s.width <= t;
        });
    if (b != s.buckets.begin())
        --b;
    bool going = true;
    for (; going && b != s.buckets.end(); ++b) {
        // A bucket emits its extremes in the order they occurred, and only one point when both
        // times are equal.
        if (b->lowMs == b->highMs) {
            going = take({b->lowMs, b->low});
        } else if (b->lowMs < b->highMs) {
            going = take({b->lowMs, b->low}) && take({b->highMs, b->high});
        } else {
            going = take({b->highMs, b->high}) && take({b->lowMs, b->low});
        }
    }
    // Full points are newer than the buckets, so they are read only if the buckets did not already
    // pass to. Again, one point before from is included.
    if (going) {
        auto f = std::lower_bound(s.full.begin(), s.full.end(), from,
                                  [](const TrendPoint& p, qint64 t) { return p.ms < t; });
        if (f != s.full.begin())
            --f;
        for (; f != s.full.end(); ++f)
            if (!take(*f))
                break;
    }

    // At least two points are needed for a single slice.
    if (maxPoints >= 2 && inside.size() > maxPoints) {
        // Lowest and highest of each slice, in the order they occurred.
        const std::size_t slices = maxPoints / 2;
        const double sliceMs = static_cast<double>(to - from + 1) / static_cast<double>(slices);
        std::vector<TrendPoint> thinned;
        thinned.reserve(maxPoints);
        std::size_t i = 0;
        for (std::size_t k = 0; k < slices && i < inside.size(); ++k) {
            // The last slice ends at to + 1, so rounding in sliceMs cannot leave out the newest
            // points. Example: from 0, to 999, maxPoints 4 gives two 500 ms slices ending at 500
            // and 1000.
            const qint64 end =
                k + 1 == slices ? to + 1 : from + static_cast<qint64>(sliceMs * (k + 1));
            // An empty slice gives nothing.
            if (inside[i].ms >= end)
                continue;
            TrendPoint lo = inside[i];
            TrendPoint hi = inside[i];
            for (; i < inside.size() && inside[i].ms < end; ++i) {
                if (inside[i].value < lo.value)
                    lo = inside[i];
                if (inside[i].value > hi.value)
                    hi = inside[i];
            }
            // Equal values keep the first point, so a flat slice gives one point. No slice gives
            // more than two, so the result stays within maxPoints.
            if (lo.ms == hi.ms) {
                thinned.push_back(lo);
            } else if (lo.ms < hi.ms) {
                thinned.push_back(lo);
                thinned.push_back(hi);
            } else {
                thinned.push_back(hi);
                thinned.push_back(lo);
            }
        }
        inside.swap(thinned);
    }

    std::vector<TrendPoint> out;
    out.reserve(inside.size() + 2);
    // The neighbours outside the range are added after thinning, so they never count toward
    // maxPoints.
    if (before)
        out.push_back(*before);
    out.insert(out.end(), inside.begin(), inside.end());
    if (after)
        out.push_back(*after);
    return out;
}

std::size_t TrendStore::FullPointCount() const {
    std::size_t n = 0;
    for (const auto& s : series_)
        n += s->full.size();
    return n;
}

std::size_t TrendStore::BucketCount() const {
    std::size_t n = 0;
    for (const auto& s : series_)
        n += s->buckets.size();
    return n;
}

qint64 TrendStore::BucketWidth(std::size_t index) const {
    // 0 for an unknown index.
    return index < series_.size() ? series_[index]->width : 0;
}

std::size_t TrendStore::ApproxBytes() const {
    std::size_t n = 0;
    // Buckets are counted by capacity, because Fold reserves maxBuckets + 1 slots at once. Strings
    // count two bytes per character (UTF-16).
    for (const auto& s : series_)
        n += sizeof(Series) + s->full.size() * sizeof(TrendPoint) +
             s->buckets.capacity() * sizeof(Bucket);
    for (const ChannelInfo& c : channels_)
        n += sizeof(ChannelInfo) + static_cast<std::size_t>(c.name.size() + c.unit.size()) * 2;
    return n;
}

} // namespace trend
