#pragma once
// Keeps the live values of one relay in a recording file while the engineer records: a row for
// each channel's first value and then whenever it differs from the last row written for that
// channel (binary inputs on change), in the file format described in sample.h.
//
// A fast relay changes its measured values at every poll: a minimum interval per channel keeps
// the file to what a spreadsheet opens (a changed value waits until the interval since the
// channel's last row has passed, and the value then current is written; inputs are written at
// every change). A recording goes on in a new file each hour of PC time, each file starting
// with every channel's value, so no file grows past what a day's work can open.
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

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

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
        // Least time between two rows of a measured channel; 0: a row at every change.
        qint64 minIntervalMs = 0;
        bool hourlyFiles = true; // a new file when a value of the next hour arrives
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
    // The file being written now (the hour's), or the last session's last file.
    QString FilePath() const { return path_; }
    // Every file of the running (or last) session, in the order they were begun.
    QStringList FilePaths() const { return paths_; }
    // Takes effect from the next value; the interval of a running session may change.
    void SetMinIntervalMs(qint64 ms) { options_.minIntervalMs = std::max<qint64>(0, ms); }
    qint64 MinIntervalMs() const { return options_.minIntervalMs; }
    // Rows of the running (or last) session in its files.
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
    // AppendHeld, telling the window when writing fails or works again.
    bool Append(bool stopping);
    void HoldRows(const SampleBatch& batch, std::size_t from, std::size_t to);
    // Queues a row (window thread, under no lock).
    void Queue(const Sample& sample, const QString& key, const QString& text);
    // Queues the values that waited for their interval.
    void QueueWaiting();
    // The next file, for values from `hourStart` on.
    void RollOver(qint64 hourStart);
    QString UniquePath(const QDateTime& when) const;

    struct Channel {
        QString text;         // the value as last queued for the file
        qint64 ms = 0;        // the PC time of that row
        bool waiting = false; // `pending` changed and waits for the interval
        Sample pending;
    };

    Options options_;
    SampleTap* tap_ = nullptr;
    QMetaObject::Connection connection_;
    QString folder_;
    QString model_;
    QString address_;
    QString path_;
    QStringList paths_;
    qint64 hourStart_ = -1; // start of the hour the current file holds (-1: no value yet)
    // Per channel, to write changes only.
    QHash<QString, Channel> last_;
    std::vector<QString> waiting_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    SampleBatch queue_; // under mutex_: taken from the tap, not yet formatted
    // under mutex_: the rows of queue_ from this index on go into that file
    std::vector<std::pair<std::size_t, QString>> rolls_;
    std::uint64_t queued_ = 0;   // under mutex_: generation of what was handed to the writer
    std::uint64_t finished_ = 0; // under mutex_: generation the writer has dealt with
    bool stop_ = false;          // under mutex_
    bool flushNow_ = false;      // under mutex_
    bool lastAppendOk_ = true;   // under mutex_: the outcome of the writer's last append
    std::thread writer_;

    // Writer thread only.
    QString writerPath_;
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
