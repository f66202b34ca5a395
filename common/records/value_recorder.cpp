/*
 * Records sample batches into CSV files, one per hour when hourlyFiles is set. On the recorder's
 * thread, Take filters each batch per channel, skipping values whose text matches the last one
 * queued and holding back measured changes that come early, then queues samples and roll-over
 * markers under the mutex. A writer thread started by Start wakes every flushMs, or at once for
 * Flush or Stop, swaps out queue and markers, formats rows into a held buffer and appends them,
 * switching files at each marker. Flush blocks until a writer pass covers its request; Stop queues
 * pending values, ends the thread and reports unsaved rows.
 */
#include "common/records/value_recorder.h"

#include "common/records/csv_row.h"
#include "common/records/sample_tap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <charconv>
#include <chrono>
#include <cmath>

namespace records {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

QString TimeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(kTimeFormat);
}

// Start of the local hour that holds `ms`.
qint64 HourStart(qint64 ms) {
    QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    t.setTime(QTime(t.time().hour(), 0));
    return t.toMSecsSinceEpoch();
}

template <typename T> QString ShortestText(T value) {
    char text[400];
    // Fixed format without a precision gives the fewest digits that read back to the same value,
    // so 12.34f gives "12.34"; on failure 17 significant digits are written instead.
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (r.ec != std::errc())
        return QString::number(static_cast<double>(value), 'g', 17);
    return QString::fromLatin1(text, static_cast<qsizetype>(r.ptr - text));
}

} // namespace

QString RecordingFileName(const QString& model, const QString& address, const QDateTime& when) {
    return SafeFileName(QStringLiteral("%1_%2_%3.csv")
                            .arg(model, address, when.toString(QStringLiteral("yyyyMMdd_HHmmss"))));
}

QStringList RecordingHeader() {
    return {QStringLiteral("PC时间"), QStringLiteral("装置时间"), QStringLiteral("通道"),
            QStringLiteral("单位"),   QStringLiteral("类型"),     QStringLiteral("数值")};
}

QString RecordingValueText(const Sample& sample) {
    if (sample.kind == SampleKind::kBinary)
        return sample.value != 0.0 ? QStringLiteral("1") : QStringLiteral("0");
    const double v = sample.value;
    // Values decoded from single-precision readings are written with the digits that reading
    // has, not the binary tail of its double (12.34, not 12.340000152587891).
    if (std::isfinite(v) && std::fabs(v) <= 3.4e38 &&
        static_cast<double>(static_cast<float>(v)) == v)
        return ShortestText(static_cast<float>(v));
    // A value with no exact float form, such as the double 0.1, gets its own shortest digits,
    // "0.1".
    return ShortestText(v);
}

QStringList RecordingFields(const Sample& sample) {
    return {TimeText(sample.pc_ms),
            sample.relay_ms >= 0 ? TimeText(sample.relay_ms) : QString(),
            sample.channel,
            sample.unit,
            sample.kind == SampleKind::kBinary ? QStringLiteral("遥信") : QStringLiteral("遥测"),
            RecordingValueText(sample)};
}

ValueRecorder::ValueRecorder(QObject* parent) : ValueRecorder(Options(), parent) {}

ValueRecorder::ValueRecorder(Options options, QObject* parent)
    : QObject(parent), options_(options) {}

ValueRecorder::~ValueRecorder() {
    Stop();
}

bool ValueRecorder::Start(SampleTap* tap, const QString& folder, const QString& model,
                          const QString& address, QString* error) {
    if (Recording() || !tap) {
        if (error)
            *error = QStringLiteral("数据记录已在进行中。");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("无法创建文件夹“%1”，数据记录未开始。")
                         .arg(QDir::toNativeSeparators(folder));
        return false;
    }
    folder_ = folder;
    model_ = model;
    address_ = address;
    const QDateTime now = QDateTime::currentDateTime();
    const QString path = UniquePath(now);
    QFile file(path);
    QByteArray head = CsvBom() + CsvRow(RecordingHeader());
    // NewOnly makes the open fail if a file of that name appeared after UniquePath checked for it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(head) != head.size() ||
        !file.flush()) {
        if (error)
            *error = QStringLiteral("无法创建数据记录文件“%1”：%2，数据记录未开始。")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        file.remove();
        return false;
    }
    file.close();

    path_ = path;
    paths_ = QStringList{path};
    writerPath_ = path;
    hourStart_ = -1; // the hour of the first value
    last_.clear();
    waiting_.clear();
    held_.clear();
    heldRows_ = 0;
    failing_ = false;
    rowsWritten_ = 0;
    rowsDropped_ = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
        rolls_.clear();
        stop_ = false;
        flushNow_ = false;
        lastAppendOk_ = true;
        queued_ = finished_ = 0;
    }
    writer_ = std::thread([this] { WriterLoop(); });
    tap_ = tap;
    connection_ = connect(tap, &SampleTap::Samples, this, &ValueRecorder::Take);
    // A tap destroyed while recording ends the session (its program is going away).
    connect(tap, &QObject::destroyed, this, [this] { Stop(); });
    return true;
}

QString ValueRecorder::UniquePath(const QDateTime& when) const {
    // One file per session and hour: a second start within the same second gets a number.
    const QString name = RecordingFileName(model_, address_, when);
    QString path = QDir(folder_).filePath(name);
    // paths_ also holds names handed to later hours, whose files the writer creates only at its
    // first append; e.g. with a.csv taken the next names are a_2.csv, then a_3.csv.
    for (int n = 2; QFileInfo::exists(path) || paths_.contains(path); ++n)
        path = QDir(folder_).filePath(QStringLiteral("%1_%2.csv").arg(name.chopped(4)).arg(n));
    return path;
}

void ValueRecorder::Queue(const Sample& sample, const QString& key, const QString& text) {
    // last_ is used only by Take, RollOver and Stop, never by the writer, so only the queue push
    // takes the lock.
    Channel& c = last_[key];
    c.text = text;
    c.ms = sample.pc_ms;
    c.waiting = false;
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(sample);
}

void ValueRecorder::QueueWaiting() {
    for (const QString& key : waiting_) {
        auto it = last_.find(key);
        // Keys whose wait ended, by a direct queue or a return to the written value, are skipped;
        // a waiting channel writes only its latest pending sample.
        if (it != last_.end() && it->waiting)
            Queue(it->pending, key, RecordingValueText(it->pending));
    }
    waiting_.clear();
}

void ValueRecorder::RollOver(qint64 hourStart) {
    // What waited belongs to the hour that ends; the new file starts with every value again.
    QueueWaiting();
    last_.clear();
    hourStart_ = hourStart;
    path_ = UniquePath(QDateTime::fromMSecsSinceEpoch(hourStart));
    paths_ << path_;
    std::lock_guard<std::mutex> lock(mutex_);
    // The marker's index counts the queued samples that still belong to the old file; the writer
    // switches to path_ at that index.
    rolls_.emplace_back(queue_.size(), path_);
}

void ValueRecorder::Take(const SampleBatch& batch) {
    if (!Recording())
        return;
    std::size_t before = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = queue_.size();
    }
    for (const Sample& s : batch) {
        // The first sample only fixes the hour, as Start already opened the session's file; a
        // sample past the current hour rolls straight to its own hour, so a gap of several hours
        // gives one new file.
        if (hourStart_ < 0)
            hourStart_ = HourStart(s.pc_ms);
        else if (options_.hourlyFiles && s.pc_ms >= hourStart_ + 3600 * 1000)
            RollOver(HourStart(s.pc_ms));
        const QChar kind = s.kind == SampleKind::kBinary ? u'B' : u'M';
        // The tab keeps channel and unit apart: "Ia" with unit "A" and "IaA" with no unit give
        // different keys.
        const QString key = kind + s.channel + u'\t' + s.unit;
        const QString text = RecordingValueText(s);
        auto it = last_.find(key);
        if (it != last_.end() && it->text == text) {
            // Back where the file has it: nothing waits any more.
            it->waiting = false;
            continue;
        }
        // Binary inputs and a channel's first value in the file are never held back. If
        // minIntervalMs were 1000 and "5" was queued at 0 ms, "6" at 300 ms waits, "5" at 600 ms
        // ends the wait with nothing written, and "7" at 1200 ms is queued.
        const bool early = it != last_.end() && s.kind == SampleKind::kMeasured &&
                           s.pc_ms - it->ms < options_.minIntervalMs;
        if (early) {
            if (!it->waiting)
                waiting_.push_back(key);
            it->waiting = true;
            it->pending = s;
            continue;
        }
        Queue(s, key, text);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // queued_ advances for each batch that queued rows and for each Flush and Stop; the writer
    // copies it at the swap and publishes it as finished_ after the pass.
    if (queue_.size() != before)
        ++queued_;
}

bool ValueRecorder::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!writer_.joinable())
        return lastAppendOk_;
    // A pass already under way publishes an older generation, so the wait goes on; flushNow_ then
    // starts the next pass without waiting out the period.
    const std::uint64_t target = ++queued_;
    flushNow_ = true;
    wake_.notify_all();
    done_.wait(lock, [&] { return finished_ >= target; });
    return lastAppendOk_;
}

bool ValueRecorder::Stop() {
    if (tap_) {
        // A changed value that waited for its interval is the channel's last known value.
        QueueWaiting();
        disconnect(connection_);
        disconnect(tap_, &QObject::destroyed, this, nullptr);
        tap_ = nullptr;
    }
    if (!writer_.joinable())
        return true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The writer makes one more pass, which takes everything queued so far, including what
        // QueueWaiting just added, and whose append also syncs to disk.
        stop_ = true;
        ++queued_;
    }
    wake_.notify_all();
    writer_.join();
    // The writer is gone: what it still holds can no longer reach the file.
    if (heldRows_ > 0) {
        emit WriteFailed(QStringLiteral("停止记录时仍无法写入数据记录文件“%1”，%2 行未能保存。")
                             .arg(QDir::toNativeSeparators(writerPath_))
                             .arg(heldRows_));
        held_.clear();
        heldRows_ = 0;
        return false;
    }
    return true;
}

void ValueRecorder::HoldRows(const SampleBatch& batch, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const Sample& s = batch[i];
        // The limit is checked before each row, so held_ can pass holdLimitBytes by one row; later
        // rows only add to rowsDropped_.
        if (held_.size() >= options_.holdLimitBytes) {
            ++rowsDropped_;
            continue;
        }
        held_ += CsvRow(RecordingFields(s));
        ++heldRows_;
    }
}

bool ValueRecorder::AppendHeld(bool syncToDisk, QString* reason) {
    QFile file(writerPath_);
    // Unbuffered: a write that fails must not linger in a buffer that close() would retry.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *reason = file.errorString();
        return false;
    }
    const qint64 oldSize = file.size();
    // A file removed or emptied meanwhile starts again with its header.
    if (oldSize == 0)
        held_.prepend(CsvBom() + CsvRow(RecordingHeader()));
    // Ordinary passes flush to the system only; the last pass of Stop also syncs to disk.
    const bool written =
        file.write(held_) == held_.size() && (syncToDisk ? SyncToDisk(file) : file.flush());
    // The header comes off again even after a failure, so held_ keeps only rows and a retry adds
    // it afresh if the file is still empty.
    if (oldSize == 0)
        held_.remove(0, CsvBom().size() + CsvRow(RecordingHeader()).size());
    if (!written) {
        *reason = file.errorString();
        // Cut a half-written tail away so the next append starts on a fresh line.
        file.resize(oldSize);
        return false;
    }
    file.close();
    rowsWritten_ += heldRows_;
    held_.clear();
    heldRows_ = 0;
    return true;
}

bool ValueRecorder::Append(bool stopping) {
    QString reason;
    const bool ok = AppendHeld(stopping, &reason);
    const QString where = QDir::toNativeSeparators(writerPath_);
    // A failure of the last append is told by Stop, with the rows it loses.
    if (!ok && !failing_ && !stopping) {
        failing_ = true;
        const QString text =
            QStringLiteral("写数据记录文件“%1”失败：%2。记录继续，数据暂存，稍后再写。")
                .arg(where, reason);
        QMetaObject::invokeMethod(
            this, [this, text] { emit WriteFailed(text); }, Qt::QueuedConnection);
    } else if (ok && failing_) {
        failing_ = false;
        // rowsDropped_ is not reset here, so the count covers every row dropped since Start.
        const qint64 dropped = rowsDropped_;
        QString text = QStringLiteral("数据记录文件“%1”恢复写入，暂存的数据已写入").arg(where);
        text += dropped > 0 ? QStringLiteral("（暂存已满，丢弃 %1 行）。").arg(dropped)
                            : QStringLiteral("。");
        QMetaObject::invokeMethod(
            this, [this, text] { emit WriteResumed(text); }, Qt::QueuedConnection);
    }
    return ok;
}

void ValueRecorder::WriterLoop() {
    const auto period = std::chrono::milliseconds(std::max(1, options_.flushMs));
    for (;;) {
        SampleBatch batch;
        std::vector<std::pair<std::size_t, QString>> rolls;
        std::uint64_t generation = 0;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, period, [this] { return stop_ || flushNow_; });
            // Queue and markers are swapped together, so each marker's index counts into this
            // batch.
            batch.swap(queue_);
            rolls.swap(rolls_);
            generation = queued_;
            flushNow_ = false;
            stopping = stop_;
        }
        bool ok = true;
        std::size_t from = 0;
        // Each file gets its rows before the next one begins; rows a file could not take go
        // into the next one rather than be lost.
        for (std::size_t r = 0; r <= rolls.size(); ++r) {
            // E.g. a batch of 10 with one marker at 4 sends samples 0 to 3 to the current file and
            // samples 4 to 9 to the marker's file.
            const std::size_t to = r < rolls.size() ? rolls[r].first : batch.size();
            HoldRows(batch, from, to);
            from = to;
            if (!held_.isEmpty())
                ok = Append(stopping);
            if (r < rolls.size())
                writerPath_ = rolls[r].second;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = generation;
            lastAppendOk_ = ok;
        }
        done_.notify_all();
        if (stopping)
            return;
    }
}

} // namespace records
