/*
 * Tests ValueRecorder, which takes the sample batches published on a SampleTap and appends a CSV
 * row for each channel whose value changed. Rows are queued and reach the file on a flush period,
 * on Flush, and on Stop or destruction. A failed write holds the rows, is reported once, and the
 * held rows are written in order when the file can be written again. The tests also cover how
 * values and file names are written, a minimum interval that thins measured rows, and a new file
 * for each hour.
 */
#include "common/records/value_recorder.h"

#include "common/records/csv_row.h"
#include "common/records/sample_tap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <memory>

namespace records {
namespace {

// The start time has 120 ms, so the millisecond part of each written time is visible; every later
// time is an offset from it.
const qint64 kT0 = QDateTime(QDate(2026, 12, 12), QTime(9, 30, 5, 120)).toMSecsSinceEpoch();

// A relay time of -1 leaves the relay-time column empty, as in most expected rows; only a sample
// given a relay time fills it.
Sample Measured(const QString& channel, const QString& unit, double value, qint64 pc,
                qint64 relay = -1) {
    Sample s;
    s.pc_ms = pc;
    s.relay_ms = relay;
    s.channel = channel;
    s.unit = unit;
    s.value = value;
    return s;
}

// A binary input has an empty unit and its integer held as the value; its rows carry a different
// kind column from a measured channel.
Sample Binary(const QString& channel, int value, qint64 pc) {
    Sample s = Measured(channel, QString(), value, pc);
    s.kind = SampleKind::kBinary;
    return s;
}

// The file's lines after the BOM, split at CR LF (the last, empty piece dropped).
QStringList Lines(const QString& path, bool* bom = nullptr) {
    QFile file(path);
    // An unreadable file gives a single marker line, so a comparison fails visibly instead of
    // comparing nothing.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    QByteArray bytes = file.readAll();
    if (bom)
        *bom = bytes.startsWith(CsvBom());
    if (bytes.startsWith(CsvBom()))
        bytes.remove(0, CsvBom().size());
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString Header() {
    // CsvRow ends the row with CR LF, which Lines has already split off, so the header is trimmed
    // to match.
    return QString::fromUtf8(CsvRow(RecordingHeader())).trimmed();
}

void Pump() {
    // Lets signals delivered through the event loop reach the QSignalSpy objects before they are
    // counted.
    QCoreApplication::processEvents();
}

TEST(RecordingText, ValuesAndFileNames) {
    const struct {
        Sample sample;
        const char* text;
    } values[] = {
        {Measured("Ia", "A", static_cast<double>(12.34f), 0), "12.34"},
        {Measured("P", "kW", static_cast<double>(-655.36f), 0), "-655.36"},
        {Measured("E", "kWh", 131073.0, 0), "131073"},
        {Measured("F", "Hz", 0.1, 0), "0.1"}, // a double keeps its own shortest digits
        {Measured("Q", "", static_cast<double>(1e-5f), 0), "0.00001"},
        {Binary("KK", 1, 0), "1"},
        {Binary("KK", 0, 0), "0"},
    };
    // Floats widened to double still print their short digits (12.34, not the double's longer
    // expansion), a whole number gets no decimal point, and 1e-5 is written in fixed notation as
    // 0.00001.
    for (const auto& v : values)
        EXPECT_EQ(RecordingValueText(v.sample), QString::fromUtf8(v.text)) << v.text;

    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5));
    // The name is the model, the address and the start time as yyyyMMdd_HHmmss, joined by
    // underscores.
    EXPECT_EQ(RecordingFileName("PQ4821", "127.0.0.1", when),
              QString("PQ4821_127.0.0.1_20260102_030405.csv"));
    EXPECT_EQ(RecordingFileName("A/B:C*?", "1\"<>|\\\n", when),
              QString("A_B_C___1_______20260102_030405.csv"));
}

TEST(ValueRecorder, WritesChangesOnlyAndEverythingOnClose) {
    QTemporaryDir dir;
    SampleTap tap;
    auto recorder = std::make_unique<ValueRecorder>();
    QString error;
    const QString folder = dir.filePath(QStringLiteral("数据记录"));
    // Start creates the recording folder, which does not exist yet, and opens a new file in it.
    ASSERT_TRUE(recorder->Start(&tap, folder, "VKD2950", "1", &error)) << error.toStdString();
    const QString path = recorder->FilePath();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("VKD2950_1_"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());

    // The relay time is 1.5 s before the PC time, so the first Ia row shows 09:30:03.620 beside
    // 09:30:05.120.
    const qint64 relay = kT0 - 1500;
    tap.Publish({Measured("Ia", "A", 1.25, kT0, relay), Binary("断路器合位", 0, kT0),
                 Measured("Ua,Ub", "V", 100, kT0)});
    // Nothing changed: no rows, whatever the times.
    tap.Publish({Measured("Ia", "A", 1.25, kT0 + 250), Binary("断路器合位", 0, kT0 + 250),
                 Measured("Ua,Ub", "V", 100, kT0 + 250)});
    // Only Ia (1.25 to 1.5) and the breaker input (0 to 1) changed, so this batch gives two rows
    // and Ua,Ub gives none.
    tap.Publish({Measured("Ia", "A", 1.5, kT0 + 500), Binary("断路器合位", 1, kT0 + 500),
                 Measured("Ua,Ub", "V", 100, kT0 + 500)});
    // Back to an earlier value is a change again; the same name as a binary input is another
    // channel.
    tap.Publish({Measured("Ia", "A", 1.25, kT0 + 750), Binary("Ia", 1, kT0 + 750)});
    // Closing the program ends the recorder: every queued row reaches the file.
    recorder.reset();

    bool bom = false;
    const QStringList lines = Lines(path, &bom);
    EXPECT_TRUE(bom);
    // The channel Ua,Ub is quoted for its comma, and all rows of one batch share that batch's PC
    // time.
    const QStringList expected = {
        Header(),
        QString::fromUtf8("2026-12-12 09:30:05.120,2026-12-12 09:30:03.620,Ia,A,遥测,1.25"),
        QString::fromUtf8("2026-12-12 09:30:05.120,,断路器合位,,遥信,0"),
        QString::fromUtf8("2026-12-12 09:30:05.120,,\"Ua,Ub\",V,遥测,100"),
        QString::fromUtf8("2026-12-12 09:30:05.620,,Ia,A,遥测,1.5"),
        QString::fromUtf8("2026-12-12 09:30:05.620,,断路器合位,,遥信,1"),
        QString::fromUtf8("2026-12-12 09:30:05.870,,Ia,A,遥测,1.25"),
        QString::fromUtf8("2026-12-12 09:30:05.870,,Ia,,遥信,1"),
    };
    EXPECT_EQ(lines, expected);
}

TEST(ValueRecorder, RowsReachTheFileWithinTheFlushPeriodWhileRecording) {
    QTemporaryDir dir;
    SampleTap tap;
    ValueRecorder::Options options;
    options.flushMs = 50;
    ValueRecorder recorder(options);
    QString error;
    ASSERT_TRUE(recorder.Start(&tap, dir.path(), "M", "1", &error));
    tap.Publish({Measured("Ia", "A", 2, kT0)});
    QStringList lines;
    // Polls every 10 ms, for at most 500 tries, until the header and the one row are in the file,
    // which the 50 ms flush period brings about.
    for (int i = 0; i < 500 && lines.size() < 2; ++i) {
        QThread::msleep(10);
        lines = Lines(recorder.FilePath());
    }
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(recorder.Recording());
    // A second session never writes into the first one's file.
    ValueRecorder second(options);
    // The same model, address and folder within the same second still gives another path.
    ASSERT_TRUE(second.Start(&tap, dir.path(), "M", "1", &error));
    EXPECT_NE(second.FilePath(), recorder.FilePath());
    // A recorder that is already recording refuses a second Start.
    EXPECT_FALSE(recorder.Start(&tap, dir.path(), "M", "1", &error));
}

TEST(ValueRecorder, AFailedWriteIsReportedOnceAndLaterRowsFollowTheHeldOnes) {
    QTemporaryDir dir;
    SampleTap tap;
    ValueRecorder::Options options;
    options.flushMs = 20;
    ValueRecorder recorder(options);
    QSignalSpy failed(&recorder, &ValueRecorder::WriteFailed);
    QSignalSpy resumed(&recorder, &ValueRecorder::WriteResumed);
    QString error;
    ASSERT_TRUE(recorder.Start(&tap, dir.path(), "M", "1", &error));
    const QString path = recorder.FilePath();
    tap.Publish({Measured("Ia", "A", 1, kT0)});
    // Writes the first row now, before the file is moved away.
    ASSERT_TRUE(recorder.Flush());

    // The file goes away and a folder takes its name: appends fail until it is gone.
    ASSERT_TRUE(QFile::rename(path, dir.filePath("first.csv")));
    ASSERT_TRUE(QDir().mkdir(path));
    for (int k = 2; k <= 5; ++k) {
        tap.Publish({Measured("Ia", "A", k, kT0 + 1000 * k)});
        // Each explicit Flush fails while the folder stands in the path.
        EXPECT_FALSE(recorder.Flush());
        QThread::msleep(30); // a few timed appends fail as well
        Pump();
    }
    // Four failed flushes plus several failed timed appends give a single WriteFailed, whose text
    // names the file in native separators.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.value(0).value(0).toString().contains(QDir::toNativeSeparators(path)));
    EXPECT_EQ(resumed.count(), 0);

    ASSERT_TRUE(QDir().rmdir(path));
    tap.Publish({Measured("Ia", "A", 6, kT0 + 6000)});
    // With the folder gone, the held rows for 2 to 5 and the new row for 6 are written, and
    // WriteResumed is emitted once.
    EXPECT_TRUE(recorder.Flush());
    Pump();
    EXPECT_EQ(resumed.count(), 1);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(recorder.Stop());

    EXPECT_EQ(Lines(dir.filePath("first.csv")).mid(1),
              QStringList{QString::fromUtf8("2026-12-12 09:30:05.120,,Ia,A,遥测,1")});
    QStringList later;
    // Row k was published at kT0 + 1000·k ms, so its seconds are 5 + k, zero-padded to two digits:
    // 07 up to 11.
    for (int k = 2; k <= 6; ++k)
        later << QString::fromUtf8("2026-12-12 09:30:%1.120,,Ia,A,遥测,%2")
                     .arg(5 + k, 2, 10, QChar('0'))
                     .arg(k);
    // The file starts again with its header; held rows in order, none twice.
    EXPECT_EQ(Lines(path), QStringList{Header()} + later);
    // One row went to first.csv and five went to the new file.
    EXPECT_EQ(recorder.RowsWritten(), 6);
}

TEST(ValueRecorder, StoppingWhileTheFileCannotBeWrittenSaysWhatIsLost) {
    QTemporaryDir dir;
    SampleTap tap;
    ValueRecorder recorder;
    QSignalSpy failed(&recorder, &ValueRecorder::WriteFailed);
    QString error;
    ASSERT_TRUE(recorder.Start(&tap, dir.path(), "M", "1", &error));
    const QString path = recorder.FilePath();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    // The path is now a folder, so both rows stay held and Stop cannot write them.
    tap.Publish({Measured("Ia", "A", 1, kT0), Measured("Ib", "A", 1, kT0)});
    EXPECT_FALSE(recorder.Stop());
    Pump();
    ASSERT_GE(failed.count(), 1);
    // The last failure message gives the number of rows lost, 2 here.
    EXPECT_TRUE(failed.last().value(0).toString().contains(QStringLiteral("2 行未能保存")));
    // Stopped: values published later are not taken.
    EXPECT_FALSE(recorder.Recording());
}

TEST(ValueRecorder, StartRefusesAFolderThatCannotBeMade) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("数据记录"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SampleTap tap;
    ValueRecorder recorder;
    QString error;
    // The folder given to Start is the path of an existing plain file, so it cannot be created.
    EXPECT_FALSE(recorder.Start(&tap, blocker.fileName(), "M", "1", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("无法创建文件夹")));
    EXPECT_FALSE(recorder.Recording());
}

// With an interval, a measured channel gets at most one row per interval: a change waits and
// the value then current is written once the interval has passed, or at stop; inputs are
// written at every change.
TEST(ValueRecorder, AnIntervalThinsMeasuredRowsButKeepsEveryInputAndTheLastValue) {
    QTemporaryDir dir;
    SampleTap tap;
    ValueRecorder recorder;
    // Measured channels get at most one row per 1000 ms, while binary inputs are never thinned.
    recorder.SetMinIntervalMs(1000);
    QString error;
    ASSERT_TRUE(recorder.Start(&tap, dir.path(), "M", "1", &error));
    const QString path = recorder.FilePath();
    const struct {
        qint64 at;
        double ia;
        int breaker;
    } polls[] = {{0, 1, 0},    {200, 2, 1},  {400, 3, 0},  {1100, 3, 0},
                 {1300, 3, 0}, {1500, 4, 0}, {1700, 3, 0}, {1900, 5, 0}};
    // Ia is written at 0 ms, while 2 at 200 and 3 at 400 wait. At 1100 the interval since the 0 ms
    // row has passed, so the current 3 is written with that poll's time, 06.220. 4, 3 and 5 follow
    // within the next interval, and Stop writes the last one, 5, with its 1900 ms time, 07.020.
    // The breaker rows at 0, 200 and 400 are each written.
    for (const auto& p : polls)
        tap.Publish(
            {Measured("Ia", "A", p.ia, kT0 + p.at), Binary("断路器合位", p.breaker, kT0 + p.at)});
    ASSERT_TRUE(recorder.Stop());
    EXPECT_EQ(Lines(path), (QStringList{
                               Header(),
                               QString::fromUtf8("2026-12-12 09:30:05.120,,Ia,A,遥测,1"),
                               QString::fromUtf8("2026-12-12 09:30:05.120,,断路器合位,,遥信,0"),
                               QString::fromUtf8("2026-12-12 09:30:05.320,,断路器合位,,遥信,1"),
                               QString::fromUtf8("2026-12-12 09:30:05.520,,断路器合位,,遥信,0"),
                               // 3 since 400 ms, written when the interval had passed
                               QString::fromUtf8("2026-12-12 09:30:06.220,,Ia,A,遥测,3"),
                               // 4 came and went; 5 waited and is the last value known
                               QString::fromUtf8("2026-12-12 09:30:07.020,,Ia,A,遥测,5"),
                           }));
}

// A recording goes on in a new file each hour: named after the hour, starting with its
// header and every channel's value; a late value of the past hour stays in the current file.
TEST(ValueRecorder, EachHourGoesIntoAFileOfItsOwn) {
    QTemporaryDir dir;
    SampleTap tap;
    ValueRecorder recorder;
    QString error;
    ASSERT_TRUE(recorder.Start(&tap, dir.path(), "M", "1", &error));
    const QString first = recorder.FilePath();
    const qint64 minute = 60'000;
    tap.Publish({Measured("Ia", "A", 1, kT0), Measured("Ub", "kV", 10, kT0)});
    // At 20 minutes only Ia changes (1 to 2); Ub is unchanged and gives no row.
    tap.Publish(
        {Measured("Ia", "A", 2, kT0 + 20 * minute), Measured("Ub", "kV", 10, kT0 + 20 * minute)});
    // At 35 minutes the time is 10:05:05.120, past the hour. A new file named after 10:00:00
    // starts with its header and both channels' values, though neither changed.
    tap.Publish(
        {Measured("Ia", "A", 2, kT0 + 35 * minute), Measured("Ub", "kV", 10, kT0 + 35 * minute)});
    // This late value, from 29 minutes and so before the hour, goes into the current second file,
    // not the first.
    tap.Publish({Measured("Ia", "A", 3, kT0 + 29 * minute)});
    ASSERT_TRUE(recorder.Stop());

    const QString second = recorder.FilePath();
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("M_1_20261212_100000.csv"));
    EXPECT_EQ(recorder.FilePaths(), (QStringList{first, second}));
    // Three rows in each file.
    EXPECT_EQ(recorder.RowsWritten(), 6);
    EXPECT_EQ(Lines(first), (QStringList{
                                Header(),
                                QString::fromUtf8("2026-12-12 09:30:05.120,,Ia,A,遥测,1"),
                                QString::fromUtf8("2026-12-12 09:30:05.120,,Ub,kV,遥测,10"),
                                QString::fromUtf8("2026-12-12 09:50:05.120,,Ia,A,遥测,2"),
                            }));
    EXPECT_EQ(Lines(second), (QStringList{
                                 Header(),
                                 QString::fromUtf8("2026-12-12 10:05:05.120,,Ia,A,遥测,2"),
                                 QString::fromUtf8("2026-12-12 10:05:05.120,,Ub,kV,遥测,10"),
                                 QString::fromUtf8("2026-12-12 09:59:05.120,,Ia,A,遥测,3"),
                             }));
}

} // namespace
} // namespace records
