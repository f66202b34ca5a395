#include "common/trend/recording_reader.h"

#include "common/records/csv_row.h"
#include "common/support/gbk.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cmath>

namespace trend {

namespace {

// A row longer than this is no row of ours (a binary file, a quote never closed): it is skipped
// rather than read on into memory.
constexpr qsizetype kMaxRowBytes = 64 * 1024;
constexpr std::size_t kBatch = 4096;
constexpr std::size_t kBadLinesKept = 5;

enum class Encoding { kUtf8, kGbk };

QString Decode(const QByteArray& bytes, Encoding encoding) {
    return encoding == Encoding::kUtf8 ? QString::fromUtf8(bytes) : support::FromGbk(bytes);
}

bool ValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

// Digits at [at, at + n) of `s` as a number; -1 when any is not a digit.
int Digits(const QString& s, int at, int n) {
    int v = 0;
    for (int i = at; i < at + n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// "yyyy-MM-dd HH:mm:ss.zzz" (or without ".zzz") in local time, as milliseconds since the epoch.
// The start of each hour is converted once and kept: a day-long file has a million rows.
bool ParseLocalTime(const QString& text, qint64* ms) {
    static thread_local QString cachedHour;
    static thread_local qint64 cachedHourMs = 0;
    const int n = static_cast<int>(text.size());
    if (n != 19 && n != 23)
        return false;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' ||
        text[16] != u':' || (n == 23 && text[19] != u'.'))
        return false;
    const int year = Digits(text, 0, 4);
    const int month = Digits(text, 5, 2);
    const int day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2);
    const int minute = Digits(text, 14, 2);
    const int second = Digits(text, 17, 2);
    const int milli = n == 23 ? Digits(text, 20, 3) : 0;
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || milli < 0 ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    const QString hourKey = text.left(13);
    if (hourKey != cachedHour) {
        const QDate date(year, month, day);
        if (!date.isValid())
            return false;
        const QDateTime at(date, QTime(hour, 0));
        if (!at.isValid())
            return false;
        cachedHour = hourKey;
        cachedHourMs = at.toMSecsSinceEpoch();
    }
    *ms = cachedHourMs + (minute * 60 + second) * 1000LL + milli;
    return true;
}

bool SameHeader(const QStringList& fields) {
    const QStringList header = RecordingHeader();
    if (fields.size() != header.size())
        return false;
    for (int i = 0; i < header.size(); ++i)
        if (fields[i].trimmed() != header[i])
            return false;
    return true;
}

// Bytes of a row without its line end.
QByteArray Chomp(QByteArray row) {
    if (row.endsWith('\n'))
        row.chop(1);
    if (row.endsWith('\r'))
        row.chop(1);
    return row;
}

class RowReader {
public:
    explicit RowReader(QFile& file) : file_(file) {}

    // The next whole row (a quoted field may hold line ends), without its line end. False at
    // the end of the file. `tooLong` is set for a row that was skipped for its length.
    bool Next(QByteArray* row, bool* tooLong) {
        *tooLong = false;
        row->clear();
        bool quoted = false;
        for (;;) {
            if (file_.atEnd())
                return !row->isEmpty() || *tooLong;
            // At most kMaxRowBytes + 1 bytes: a longer line shows itself by its length.
            QByteArray piece = file_.readLine(kMaxRowBytes + 2);
            ++line_;
            if (row->size() + piece.size() > kMaxRowBytes) {
                // Skip to the end of this physical line and give up on the row.
                while (!piece.endsWith('\n') && !file_.atEnd())
                    piece = file_.readLine(kMaxRowBytes + 2);
                row->clear();
                *tooLong = true;
                return true;
            }
            for (char c : piece)
                if (c == '"')
                    quoted = !quoted;
            row->append(piece);
            if (!quoted || file_.atEnd()) {
                *row = Chomp(*row);
                return true;
            }
        }
    }
    // Line number where the last row returned ended.
    qint64 Line() const { return line_; }

private:
    QFile& file_;
    qint64 line_ = 0;
};

} // namespace

QStringList RecordingHeader() {
    return {QStringLiteral("PC时间"), QStringLiteral("装置时间"), QStringLiteral("通道"),
            QStringLiteral("单位"),   QStringLiteral("类型"),     QStringLiteral("数值")};
}

bool ParseRecordingRow(const QStringList& fields, records::Sample* sample) {
    if (fields.size() != 6)
        return false;
    records::Sample s;
    if (!ParseLocalTime(fields[0].trimmed(), &s.pc_ms))
        return false;
    const QString relay = fields[1].trimmed();
    if (relay.isEmpty())
        s.relay_ms = -1;
    else if (!ParseLocalTime(relay, &s.relay_ms))
        return false;
    s.channel = fields[2];
    if (s.channel.trimmed().isEmpty())
        return false;
    s.unit = fields[3];
    const QString kind = fields[4].trimmed();
    bool number = false;
    s.value = fields[5].trimmed().toDouble(&number);
    if (!number || !std::isfinite(s.value))
        return false;
    if (kind == QStringLiteral("遥测")) {
        s.kind = records::SampleKind::kMeasured;
    } else if (kind == QStringLiteral("遥信")) {
        s.kind = records::SampleKind::kBinary;
        if (s.value != 0.0 && s.value != 1.0)
            return false;
    } else {
        return false;
    }
    *sample = s;
    return true;
}

RecordingReadResult ReadRecording(const QString& path,
                                  const std::function<void(const records::SampleBatch&)>& sink) {
    RecordingReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("无法打开文件：%1").arg(file.errorString());
        return result;
    }
    RowReader reader(file);
    QByteArray row;
    bool tooLong = false;
    if (!reader.Next(&row, &tooLong) || tooLong) {
        result.error = file.size() == 0 ? QStringLiteral("文件是空的。")
                                        : QStringLiteral("第一行不是数据记录的标题行。");
        return result;
    }
    const QByteArray bom = records::CsvBom();
    if (row.startsWith(bom))
        row.remove(0, bom.size());
    // UTF-8 as written; GBK where an office suite saved the file again on a Chinese system.
    Encoding encoding = Encoding::kUtf8;
    if (!ValidUtf8(row) || !SameHeader(records::SplitCsvLine(Decode(row, encoding)))) {
        encoding = Encoding::kGbk;
        if (!SameHeader(records::SplitCsvLine(Decode(row, encoding)))) {
            result.error = QStringLiteral("第一行不是数据记录的标题行（应为“%1”）。")
                               .arg(RecordingHeader().join(u','));
            return result;
        }
    }
    result.ok = true;

    records::SampleBatch batch;
    batch.reserve(kBatch);
    while (reader.Next(&row, &tooLong)) {
        records::Sample sample;
        if (row.isEmpty() && !tooLong)
            continue; // a blank line (the end of a file edited by hand) is no row
        if (!tooLong && ParseRecordingRow(records::SplitCsvLine(Decode(row, encoding)), &sample)) {
            ++result.rows;
            batch.push_back(std::move(sample));
            if (batch.size() >= kBatch) {
                sink(batch);
                batch.clear();
            }
        } else {
            ++result.badRows;
            if (result.firstBadLines.size() < kBadLinesKept)
                result.firstBadLines.push_back(reader.Line());
        }
    }
    if (!batch.empty())
        sink(batch);
    if (file.error() != QFileDevice::NoError) {
        result.ok = false;
        result.error = QStringLiteral("读取文件出错：%1").arg(file.errorString());
    }
    return result;
}

QString SkippedRowsText(const RecordingReadResult& result) {
    if (result.badRows == 0)
        return QString();
    QStringList lines;
    for (qint64 n : result.firstBadLines)
        lines << QString::number(n);
    const QString more = result.badRows > static_cast<qint64>(result.firstBadLines.size())
                             ? QStringLiteral("等")
                             : QString();
    return QStringLiteral("已载入 %1 行数据；有 %2 行无法识别，已跳过（第 %3 行%4）。")
        .arg(result.rows)
        .arg(result.badRows)
        .arg(lines.join(QStringLiteral("、")), more);
}

} // namespace trend
