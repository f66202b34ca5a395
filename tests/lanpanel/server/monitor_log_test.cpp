/*
 * Tests the monitor log. Each line gets a timestamp from an injectable clock and is held newest
 * first (Line(0) is newest). LogText and saved files hold the lines oldest first, as GBK with CRLF
 * endings. The tests also cover frame-text formatting, pausing, saving and the proposed file name,
 * the line and byte bounds on memory while the session file keeps every line, and a failing
 * session file that is reported only once. SetClock fixes the time so that expected strings can be
 * exact.
 */
#include "../wait.h"
#include "common/support/gbk.h"
#include "lanpanel/server/monitor_log.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace lanpanel;

TEST(MonitorLog, LinesNewestFirstTextOldestFirst) {
    MonitorLog log;
    log.SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 15, 2)); });
    const std::uint8_t gi[] = {0x07, 0x81, 0x09, 0x05, 0xFE, 0x00, 0x04};
    log.Log(QStringLiteral("服务器开始创建TCP/IP套接口。"));
    // The flag selects the direction: false gives 发 and true gives 收.
    log.Log(MonitorLog::FrameText(false, gi, 7));
    log.Log(MonitorLog::FrameText(true, gi, 7));
    ASSERT_EQ(log.LineCount(), 3);
    EXPECT_EQ(log.Line(0), QStringLiteral("10:15:02 收 (007)：07 81 09 05 FE 00 04 "));
    EXPECT_EQ(log.Line(1), QStringLiteral("10:15:02 发 (007)：07 81 09 05 FE 00 04 "));
    EXPECT_EQ(log.Line(2), QStringLiteral("10:15:02 服务器开始创建TCP/IP套接口。"));
    // WidestLine counts characters, including the timestamp.
    EXPECT_EQ(log.WidestLine(), log.Line(0).size());
    EXPECT_EQ(log.LogText(),
              support::ToGbk(QStringLiteral("10:15:02 服务器开始创建TCP/IP套接口。\r\n"
                                            "10:15:02 发 (007)：07 81 09 05 FE 00 04 \r\n"
                                            "10:15:02 收 (007)：07 81 09 05 FE 00 04 \r\n")));
    const std::uint8_t many[1000] = {};
    EXPECT_TRUE(
        MonitorLog::FrameText(true, many, 1000).startsWith(QStringLiteral("收 (1000)：00 ")));

    // the largest read makes a line longer than a storage block; neighbours stay intact
    std::vector<std::uint8_t> largest(0x5FFF, 0xAB);
    // At three characters per byte, 24 575 bytes give about 73 725 characters.
    const QString longLine = MonitorLog::FrameText(true, largest.data(), 0x5FFF);
    for (int i = 0; i < 3; ++i)
        log.Log(i == 1 ? longLine : QStringLiteral("x%1").arg(i));
    EXPECT_EQ(log.Line(1), QStringLiteral("10:15:02 ") + longLine);
    EXPECT_EQ(log.Line(0), QStringLiteral("10:15:02 x2"));
    EXPECT_EQ(log.Line(2), QStringLiteral("10:15:02 x0"));
    EXPECT_TRUE(
        log.LogText().endsWith(support::ToGbk(QStringLiteral("AB AB \r\n10:15:02 x2\r\n"))));
    // The 9 extra characters are the timestamp prefix.
    EXPECT_EQ(log.WidestLine(), longLine.size() + 9);

    log.TogglePaused();
    log.Log(QStringLiteral("lost"));
    // Pausing drops lines instead of queuing them: the count stays 6, the 3 earlier lines plus x0,
    // the long line and x2.
    EXPECT_EQ(log.LineCount(), 6);
    log.TogglePaused();
    log.Log(QStringLiteral("kept"));
    EXPECT_EQ(log.Line(0), QStringLiteral("10:15:02 kept"));
}

TEST(MonitorLog, SaveAsGbkWithProposedName) {
    MonitorLog log;
    log.SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 41)); });
    // The name comes from the clock, with the date in dots and the hours and minutes as "09.07".
    EXPECT_EQ(log.ProposedFileName(), QStringLiteral("网口面板(2024.03.05 09.07).txt"));
    log.Log(QStringLiteral("程序检测到设备已退出连接。"));
    QTemporaryDir dir;
    const QString first = dir.filePath("a.txt");
    const QString second = dir.filePath("b.txt");
    {
        QFile old(second);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500, 'x')); // an existing, longer file is emptied first
    }
    EXPECT_TRUE(log.Save(first));
    EXPECT_TRUE(log.Save(second));
    // SavedPath records the last path tried, even when saving there failed.
    EXPECT_EQ(log.SavedPath(), second);
    QFile f(second);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              support::ToGbk(QStringLiteral("09:07:41 程序检测到设备已退出连接。\r\n")));
    const QString bad = dir.filePath("missing/folder/c.txt");
    // Parent folders are not created, so the save fails.
    EXPECT_FALSE(log.Save(bad));
    EXPECT_EQ(log.SavedPath(), bad);
}

namespace {
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // Returns empty bytes when the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The expected text for lines from through to-1 at the fixed 10:00:00 clock.
QByteArray Lines(int from, int to) {
    QByteArray text;
    for (int i = from; i < to; ++i)
        text += "10:00:00 line " + QByteArray::number(i) + "\r\n";
    return text;
}
} // namespace

// Memory keeps the newest lines only, while the session file and 保存 have them all, in order.
TEST(MonitorLog, BoundedTailWholeSessionInFile) {
    QTemporaryDir dir;
    const int bound = 1000;
    // The second argument bounds the number of lines held in memory.
    MonitorLog log(nullptr, bound);
    log.SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0)); });
    ASSERT_TRUE(log.StartSessionFile(dir.filePath("报文存档")));
    // The session file name includes the seconds.
    EXPECT_EQ(log.SessionPath(), dir.filePath("报文存档/网口面板记录(2024.03.05 10.00.00).txt"));
    qsizetype heldAtBound = 0;
    const int total = 50 * bound;
    for (int i = 0; i < total; ++i) {
        log.Log(QStringLiteral("line %1").arg(i));
        if (i + 1 == bound)
            heldAtBound = log.MemoryBytes();
        ASSERT_LE(log.LineCount(), bound);
    }
    EXPECT_EQ(log.LinesLogged(), static_cast<std::uint64_t>(total));
    EXPECT_EQ(log.Line(0), QStringLiteral("10:00:00 line %1").arg(total - 1));
    EXPECT_EQ(log.Line(bound - 1), QStringLiteral("10:00:00 line %1").arg(total - bound));
    EXPECT_EQ(log.LogText(), Lines(total - bound, total));
    EXPECT_EQ(log.TextBytes(), log.LogText().size());
    // the text blocks come and go: what is held stays near what it was at the bound
    EXPECT_LT(log.MemoryBytes(), 2 * heldAtBound + 128 * 1024);

    log.Flush();
    // After Flush the session file holds all 50 000 lines.
    EXPECT_EQ(ReadAll(log.SessionPath()), Lines(0, total));
    const QString saved = dir.filePath("saved.txt");
    log.Log(QStringLiteral("line %1").arg(total)); // still pending: 保存 includes it
    ASSERT_TRUE(log.Save(saved));
    EXPECT_EQ(ReadAll(saved), Lines(0, total + 1));
    EXPECT_TRUE(log.Save(log.SessionPath())); // onto itself: left whole
    EXPECT_EQ(ReadAll(log.SessionPath()), Lines(0, total + 1));

    // long lines meet the byte bound first; the newest line stays even when it alone is over
    MonitorLog wide(nullptr, 1000, 4096);
    for (int i = 0; i < 100; ++i)
        wide.Log(QString(300, QLatin1Char('a' + i % 26)));
    EXPECT_LE(wide.TextBytes(), 4096);
    // Each line is 9 + 300 + 2 (CRLF) = 311 bytes, and 4096 / 311 gives 13 lines.
    EXPECT_EQ(wide.LineCount(), 4096 / 311);
    EXPECT_EQ(wide.LogText().size(), wide.TextBytes());
    wide.Log(QString(5000, QLatin1Char('z')));
    // A 5000-character line exceeds the byte bound by itself, but it is kept as the only line.
    EXPECT_EQ(wide.LineCount(), 1);
    EXPECT_TRUE(wide.Line(0).endsWith(QStringLiteral("zzz")));

    // a second run in the same second gets a file of its own
    MonitorLog other;
    other.SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0)); });
    ASSERT_TRUE(other.StartSessionFile(dir.filePath("报文存档")));
    EXPECT_NE(other.SessionPath(), log.SessionPath());
}

// A file that cannot be made or written is said once; the lines stay in memory and 保存 still
// writes them.
TEST(MonitorLog, FailedSessionFileIsReportedOnce) {
    QTemporaryDir dir;
    {
        // A plain file with this name makes the folder path below impossible to create.
        QFile blocker(dir.filePath("plain"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* name;
        std::function<bool(MonitorLog&)> start;
        bool opens;
    } cases[] = {
        {"folder is a file",
         [&](MonitorLog& log) { return log.StartSessionFile(dir.filePath("plain/报文存档")); },
         false},
        // the device that is always full: the file opens, every write fails
        {"disk full",
         [](MonitorLog& log) { return log.StartSessionFileAt(QStringLiteral("/dev/full")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorLog log;
        QStringList said;
        QObject::connect(&log, &MonitorLog::WriteFailed,
                         [&](const QString& message) { said << message; });
        EXPECT_EQ(c.start(log), c.opens);
        for (int i = 0; i < 3; ++i) {
            log.Log(QStringLiteral("line %1").arg(i));
            log.Flush();
        }
        // The report may arrive through the event queue, so the test waits for it.
        ASSERT_TRUE(lanpanel::testing::WaitFor([&] { return !said.isEmpty(); }));
        QCoreApplication::processEvents(); // a second report would be queued by now
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].contains(QStringLiteral("保存")));
        // After a failure SessionPath is empty.
        EXPECT_EQ(log.SessionPath(), QString());
        EXPECT_EQ(log.LineCount(), 3);
        const QString saved = dir.filePath("saved.txt");
        ASSERT_TRUE(log.Save(saved));
        EXPECT_EQ(ReadAll(saved).count('\n'), 3);
    }
}
