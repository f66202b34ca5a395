/*
 * Carries live sample batches and relay changes onto the object's own thread, where the tap
 * delivers them; the trend store listens to the tap from construction. Calls made on that thread
 * publish at once. Calls from other threads go into a locked queue of optional batches, where an
 * empty optional marks a relay change, and a queued DrainPending call empties the queue in order.
 * Recording and watching changes compare ValuesWanted before and after, so ValuesWantedChanged
 * fires only on a real change.
 */
#include "common/trend/live_values.h"

#include "common/support/appdir.h"

#include <QThread>

namespace trend {

QString RecordingFolder() {
    return support::AppPath(QStringLiteral("数据记录"));
}

LiveValues::LiveValues(QObject* parent) : QObject(parent), store_(std::make_unique<TrendStore>()) {
    connect(&tap_, &records::SampleTap::Samples, this,
            [this](const records::SampleBatch& batch) { store_->Add(batch); });
    connect(&recorder_, &records::ValueRecorder::WriteFailed, this,
            [this](const QString& text) { emit Note(text, true); });
    connect(&recorder_, &records::ValueRecorder::WriteResumed, this,
            [this](const QString& text) { emit Note(text, false); });
}

LiveValues::~LiveValues() {
    recorder_.Stop();
}

void LiveValues::Publish(const records::SampleBatch& batch) {
    if (QThread::currentThread() == thread()) {
        tap_.Publish(batch);
        return;
    }
    Enqueue(batch);
}

void LiveValues::PublishRelayChange() {
    if (QThread::currentThread() == thread()) {
        emit RelayChanged();
        return;
    }
    Enqueue(std::nullopt);
}

void LiveValues::Enqueue(std::optional<records::SampleBatch> item) {
    // The batches travel through a locked queue and the posted call only wakes this thread. It
    // is posted while the lock is held, so the thread checker sees the hand-over ordered (Qt's
    // own event-queue lock is invisible to it).
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.push_back(std::move(item));
    // drainPosted_ limits each burst to one posted call; items arriving before it runs join the
    // queue it will drain.
    if (!drainPosted_) {
        drainPosted_ = true;
        QMetaObject::invokeMethod(this, "DrainPending", Qt::QueuedConnection);
    }
}

void LiveValues::DrainPending() {
    std::deque<std::optional<records::SampleBatch>> items;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        // drainPosted_ is cleared under the same lock as the swap, so an item enqueued afterwards
        // posts a fresh call instead of being left behind. Publishing happens after the lock is
        // released, so producers never wait on slots.
        items.swap(pending_);
        drainPosted_ = false;
    }
    for (const std::optional<records::SampleBatch>& item : items) {
        if (item)
            tap_.Publish(*item);
        else
            emit RelayChanged();
    }
}

bool LiveValues::StartRecording(const QString& model, const QString& address, QString* error) {
    const bool before = ValuesWanted();
    if (!recorder_.Start(&tap_, RecordingFolder(), model, address, error))
        return false;
    emit RecordingChanged(true);
    WantedMayHaveChanged(before);
    return true;
}

bool LiveValues::StopRecording() {
    // Not recording counts as success and emits nothing.
    if (!Recording())
        return true;
    const bool before = ValuesWanted();
    const bool ok = recorder_.Stop();
    emit RecordingChanged(false);
    WantedMayHaveChanged(before);
    return ok;
}

void LiveValues::SetWatched(bool watched) {
    const bool before = ValuesWanted();
    watched_ = watched;
    WantedMayHaveChanged(before);
}

void LiveValues::WantedMayHaveChanged(bool before) {
    if (ValuesWanted() != before)
        emit ValuesWantedChanged(ValuesWanted());
}

} // namespace trend
