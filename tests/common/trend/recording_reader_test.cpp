/*
 * Builds recorder-style CSV files in a temporary folder, using the header, row encoding and
 * byte-order mark of the records CSV writer, then reads them back through ReadRecording. A
 * callback collects the samples, and each test checks the fields of every sample, the counts of
 * good and damaged rows and the first damaged line numbers. It also checks the skipped-row text
 * and the refusals that carry an error message. Each case writes its own file, so no test depends
 * on another's files.
 */
#include "common/trend/recording_reader.h"

#include "common/records/csv_row.h"
#include "common/support/gbk.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace trend {
namespace {

// Recording splits this header on commas, so no column name may contain one.
const char kHeader[] = "PC时间,装置时间,通道,单位,类型,数值";

// QDateTime::fromString without a zone gives local time, and the reader's times are compared
// against that.
qint64 Local(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss.zzz")
        .toMSecsSinceEpoch();
}

// The path is returned even if the open fails, so a failed write shows up later as a read error.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// The header comes first, then each row through CsvRow, which quotes fields the way the recorder
// does.
QByteArray Recording(const std::vector<QStringList>& rows) {
    QByteArray bytes = records::CsvRow(QString::fromUtf8(kHeader).split(u','));
    for (const QStringList& r : rows)
        bytes += records::CsvRow(r);
    return bytes;
}

// ReadRecording may hand samples over in several batches, and appending each one keeps them in one
// vector in file order.
RecordingReadResult Read(const QString& path, records::SampleBatch* samples) {
    return ReadRecording(path, [&](const records::SampleBatch& b) {
        samples->insert(samples->end(), b.begin(), b.end());
    });
}

// One measured row with both times, one binary input with no relay time (read back as -1), and one
// channel name holding a comma inside quotes.
const std::vector<QStringList> kRows = {
    {"2026-12-12 09:30:05.120", "2026-12-12 09:30:04.998", "Ia", "A", "遥测", "1.25"},
    {"2026-12-12 09:30:05.120", "", "断路器位置", "", "遥信", "1"},
    {"2026-12-12 10:00:00.000", "", "名称,带逗号", "kV", "遥测", "-0.5"},
};

TEST(RecordingReader, ReadsWhatTheRecorderWritesWithOrWithoutBomAndInGbk) {
    QTemporaryDir dir;
    const QByteArray utf8 = Recording(kRows);
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"bom.csv", records::CsvBom() + utf8},
        {"plain.csv", utf8},
        {"gbk.csv", support::ToGbk(QString::fromUtf8(utf8))},
    };
    // The same three rows as UTF-8 with a BOM, UTF-8 without one, and GBK must all give identical
    // samples.
    for (const auto& f : files) {
        records::SampleBatch samples;
        const RecordingReadResult r = Read(Write(dir, f.name, f.bytes), &samples);
        ASSERT_TRUE(r.ok) << f.name << ": " << r.error.toStdString();
        EXPECT_EQ(r.rows, 3) << f.name;
        EXPECT_EQ(r.badRows, 0) << f.name;
        ASSERT_EQ(samples.size(), 3u) << f.name;
        EXPECT_EQ(samples[0].pc_ms, Local("2026-12-12 09:30:05.120"));
        EXPECT_EQ(samples[0].relay_ms, Local("2026-12-12 09:30:04.998"));
        EXPECT_EQ(samples[0].channel, "Ia");
        EXPECT_EQ(samples[0].unit, "A");
        EXPECT_EQ(samples[0].kind, records::SampleKind::kMeasured);
        EXPECT_DOUBLE_EQ(samples[0].value, 1.25);
        EXPECT_EQ(samples[1].relay_ms, -1);
        EXPECT_EQ(samples[1].channel, QStringLiteral("断路器位置"));
        EXPECT_EQ(samples[1].kind, records::SampleKind::kBinary);
        EXPECT_EQ(samples[2].channel, QStringLiteral("名称,带逗号")) << f.name;
        EXPECT_EQ(samples[2].pc_ms, Local("2026-12-12 10:00:00.000"));
        EXPECT_DOUBLE_EQ(samples[2].value, -0.5);
    }
}

TEST(RecordingReader, SkipsAndCountsDamagedRowsAndReadsOnAfterThem) {
    QTemporaryDir dir;
    QByteArray bytes = records::CsvBom() + Recording({kRows[0]});
    bytes += "2026-12-12 09:30:06.000,,Ia,A,遥测\r\n";     // line 3: five fields
    bytes += "2026-13-12 09:30:06.000,,Ia,A,遥测,1\r\n";   // 4: no 13th month
    bytes += "2026-12-12 09:30:06.000,,Ia,A,遥测,abc\r\n"; // 5: not a number
    bytes += "2026-12-12 09:30:06.000,,Ia,A,其他,1\r\n";   // 6: unknown kind
    bytes += "2026-12-12 09:30:06.000,,K1,,遥信,2\r\n";    // 7: an input is 0 or 1
    bytes += "\r\n";                                       // 8: blank, not a row
    bytes += QByteArray(200 * 1024, 'x') + "\r\n";         // 9: far too long
    bytes += records::CsvRow(kRows[1]);                    // 10
    bytes += "2026-12-12 09:30:07.000,,\"Ia,A,遥测,1\r\n"; // 11: quote never closed
    records::SampleBatch samples;
    const RecordingReadResult r = Read(Write(dir, "damaged.csv", bytes), &samples);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // There are seven bad rows: the five listed, the over-long line and the unclosed quote. The
    // blank line is neither a row nor bad.
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.badRows, 7);
    // Only the first five bad line numbers are kept, which is why the text ends with "等".
    EXPECT_EQ(r.firstBadLines, (std::vector<qint64>{3, 4, 5, 6, 7}));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].channel, QStringLiteral("断路器位置"));
    const QString text = SkippedRowsText(r);
    EXPECT_TRUE(text.contains(QStringLiteral("有 7 行无法识别"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第 3、4、5、6、7 行等"))) << text.toStdString();
}

// An empty file, a CSV with another header, binary bytes and one 300 KB line of commas each fail
// with a message and yield no samples.
TEST(RecordingReader, RefusesWhatIsNotARecording) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"empty.csv", QByteArray()},
        {"other.csv", records::CsvBom() + "时间,程序,装置\r\n1,2,3\r\n"},
        {"binary.csv", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"long.csv", QByteArray(300 * 1024, ',')},
    };
    for (const auto& f : files) {
        records::SampleBatch samples;
        const RecordingReadResult r = Read(Write(dir, f.name, f.bytes), &samples);
        EXPECT_FALSE(r.ok) << f.name;
        EXPECT_FALSE(r.error.isEmpty()) << f.name;
        EXPECT_TRUE(samples.empty()) << f.name;
    }
    records::SampleBatch samples;
    // A file that does not exist fails too, with a message that starts with the can't-open text.
    const RecordingReadResult missing = Read(dir.filePath("none.csv"), &samples);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.startsWith(QStringLiteral("无法打开文件")))
        << missing.error.toStdString();
}

} // namespace
} // namespace trend
