#pragma once
// One relay's live values, for whoever keeps or shows them: the tap a program publishes its
// decoded values to, the trend store that listens from the start (so a trend window opened
// later shows what came before), and the recorder. A program's core owns one; windows reach it
// through the core. No widgets here.

#include "common/records/sample_tap.h"
#include "common/records/value_recorder.h"
#include "common/trend/trend_store.h"

#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace trend {

class LiveValues : public QObject {
    Q_OBJECT
public:
    explicit LiveValues(QObject* parent = nullptr);
    // A recording still running ends here, every queued row written.
    ~LiveValues() override;

    records::SampleTap& Tap() { return tap_; }
    TrendStore& Store() { return *store_; }
    records::ValueRecorder& Recorder() { return recorder_; }

    // Hands a batch to everyone listening. From another thread (a polling thread) the batch
    // goes out on the hub's own thread, in the order given.
    void Publish(const records::SampleBatch& batch);
    // The values published from now on come from another relay: RelayChanged is emitted on
    // the hub's thread after every batch published before this call and before any after it.
    void PublishRelayChange();

    // Starts a recording into 数据记录 beside the program, the file named after the relay:
    // false with a Chinese message when it cannot start.
    bool StartRecording(const QString& model, const QString& address, QString* error);
    // Ends the recording, everything queued written; false when rows could not be.
    bool StopRecording();
    bool Recording() const { return recorder_.Recording(); }

    // A view shows the values live (a trend window open).
    void SetWatched(bool watched);
    // Whether values are wanted beyond what the page shown asks for: while recording or
    // while a view shows them. A core that fetches values only for some pages asks for them
    // on every page while this holds.
    bool ValuesWanted() const { return watched_ || Recording(); }

signals:
    void RecordingChanged(bool recording);
    void RelayChanged();
    void ValuesWantedChanged(bool wanted);
    // Recording could not write, or writes again: a line the user must see.
    void Note(const QString& text, bool failure);

private slots:
    void DrainPending();

private:
    void WantedMayHaveChanged(bool before);
    void Enqueue(std::optional<records::SampleBatch> item);

    // Batches from another thread, in order, until this thread takes them.
    std::mutex pendingMutex_;
    // A batch, or a relay change where the optional is empty.
    std::deque<std::optional<records::SampleBatch>> pending_;
    bool drainPosted_ = false;

    records::SampleTap tap_;
    std::unique_ptr<TrendStore> store_;
    // After the tap: it stops (writing everything) before the tap goes.
    records::ValueRecorder recorder_;
    bool watched_ = false;
};

// The folder recordings go into, beside the program.
QString RecordingFolder();

} // namespace trend
