#pragma once
// Keeps the live values of one relay in a recording file while the engineer records: a row for
// each channel's first value and then whenever it differs from the last row written for that
// channel (binary inputs on change), in the file format described in sample.h.
//
// The window thread only compares and queues; a writer thread of the recorder formats the rows
// and appends them to the file about once a second (and at stop), opening it for each append,
// so a slow or stalled disk never holds up the window or the polling, and a file another
// program holds open for a while (an office suite on Windows) only delays the rows. Rows that
// could not be written stay held, in order, and go out with the next append that succeeds; a
// write that fails half way is cut back so the file never ends in a partial row.

#include "common/records/sample.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace records {

class SampleTap;

class ValueRecorder : public QObject {
    Q_OBJECT
public:
    struct Options {
        int flushMs = 1000; // longest time a queued row waits for its append
        // Bytes of rows held while the file cannot be written; rows beyond are dropped and
        // counted (a disk that stays unwritable for hours must not eat the laptop's memory).
        qint64 holdLimitBytes = 256LL * 1024 * 1024;
    };

    explicit ValueRecorder(QObject* parent = nullptr);
    ValueRecorder(Options options, QObject* parent = nullptr);
    // Stops a recording still running: everything queued is written first.
    ~ValueRecorder() override;

    // Starts a session listening to `tap`: creates `folder` when missing and names the file
    // after the relay and the moment (RecordingFileName). False with a Chinese message in
    // `error` when the folder or the file cannot be created, or a session already runs.
    bool Start(SampleTap* tap, const QString& folder, const QString& model, const QString& address,
               QString* error);
    // Stops listening and writes everything queued, waiting for the writer. Returns false when
    // rows could not be written (the failure was reported through WriteFailed).
    bool Stop();
    // Waits until every row queued so far was written or found unwritable (tests, status).
    bool Flush();

    bool Recording() const { return tap_ != nullptr; }
    // The file of the running (or last) session.
    QString FilePath() const { return path_; }
    // Rows of the running (or last) session in the file.
    qint64 RowsWritten() const { return rowsWritten_; }
    qint64 RowsDropped() const { return rowsDropped_; }

    // Takes one batch of values (connected to the tap while recording; callable directly).
    void Take(const SampleBatch& batch);

signals:
    // The file could not be written: once for each spell of failures, with path and reason.
    void WriteFailed(const QString& message);
    // Appends succeed again after a failure; held rows were written.
    void WriteResumed(const QString& message);

private:
    void WriterLoop();
    // Appends what is held; false (and why) when the file could not take it.
    bool AppendHeld(bool syncToDisk, QString* reason);
    void HoldRows(const SampleBatch& batch);

    const Options options_;
    SampleTap* tap_ = nullptr;
    QMetaObject::Connection connection_;
    QString path_;
    // The last value text written (or queued) per channel, to write changes only.
    QHash<QString, QString> last_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    SampleBatch queue_;          // under mutex_: taken from the tap, not yet formatted
    std::uint64_t queued_ = 0;   // under mutex_: generation of what was handed to the writer
    std::uint64_t finished_ = 0; // under mutex_: generation the writer has dealt with
    bool stop_ = false;          // under mutex_
    bool flushNow_ = false;      // under mutex_
    bool lastAppendOk_ = true;   // under mutex_: the outcome of the writer's last append
    std::thread writer_;

    // Writer thread only.
    QByteArray held_;
    bool failing_ = false;
    std::atomic<qint64> rowsWritten_{0};
    std::atomic<qint64> rowsDropped_{0};
    qint64 heldRows_ = 0;
};

// "<model>_<address>_<yyyyMMdd_HHmmss>.csv" with characters that may not stand in a file name
// (\ / : * ? " < > | and control characters) replaced by '_'.
QString RecordingFileName(const QString& model, const QString& address, const QDateTime& when);

// The header row of a recording, in file order.
QStringList RecordingHeader();
// A sample's fields in file order.
QStringList RecordingFields(const Sample& sample);
// The value as written: 0 or 1 for a binary input, else the shortest decimal text that reads
// back as the same number ('.' as the decimal point, no exponent).
QString RecordingValueText(const Sample& sample);

} // namespace records
