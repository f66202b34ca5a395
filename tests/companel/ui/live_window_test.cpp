// The window driven by the management thread against a scripted relay on a pseudo-terminal.

#include "tests/companel/polling/device_script.h"
#include "window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <thread>

using namespace companel;
using namespace companel::test;

namespace {

// A relay that answers every read with register r holding its value from `Register`, and
// echoes every write.
QByteArray Relay(const QByteArray& request) {
    // A request shorter than 8 bytes gets no answer.
    if (request.size() < 8)
        return QByteArray();
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(request[i]); };
    // Functions 5 and 16 are answered with the request's first six bytes plus a CRC, the echo
    // Modbus defines for these writes.
    if (byte(1) == 5 || byte(1) == 16)
        return WithCrc(request.left(6));
    // Any function other than read (3) gets no answer.
    if (byte(1) != 3)
        return QByteArray();
    const int start = (byte(2) << 8) | byte(3);
    const int count = (byte(4) << 8) | byte(5);
    QByteArray answer;
    answer.append(static_cast<char>(byte(0)));
    answer.append(char(3));
    // The byte count is twice the register count.
    answer.append(static_cast<char>(2 * count));
    for (int r = start; r < start + count; ++r) {
        // Clock 15-04-02 10:05:09, version 164, every input closed, 12.34 elsewhere.
        static const int clock[] = {15, 4, 2, 10, 5, 9};
        // Only a read from register 0 gets this layout: registers 0–5 hold the clock, 6 holds 164
        // (shown "V1.64"), and 8–10 have every bit set, which is 48 closed inputs up to
        // SignalCell(47). Every other register holds 1234, shown "12.34". A read starting
        // elsewhere returns 1024 in every register.
        const int v = start != 0         ? 1024
                      : r < 6            ? clock[r]
                      : r == 6           ? 164
                      : r >= 8 && r < 11 ? 0xFFFF
                                         : 1234;
        answer.append(static_cast<char>(v >> 8));
        answer.append(static_cast<char>(v & 0xFF));
    }
    return WithCrc(answer);
}

class LiveWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The script answers on the fixture's pseudo-terminal, using Relay for every request.
        script_ = std::make_unique<DeviceScript>(pty_);
        script_->Start(Relay);
    }
    void TearDown() override {
        // The window, with the thread it runs, goes first while the script still answers. Only
        // then is the script stopped.
        window_.reset();
        script_->Stop();
        WindowFixture::TearDown();
    }
    bool StatusSeen(const QString& text) {
        return WaitFor([&] { return statuses_.contains(text); }, 30000);
    }
    std::unique_ptr<DeviceScript> script_;
};

TEST_F(LiveWindow, ShowsLiveValuesAndConfirmsOperationsThroughTheThread) {
    MainWindow& w = MakeWindow();
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(StatusSeen(QStringLiteral("上装所有参数成功!")));
    // Cells of one poll arrive one after the other; the last input is among the last.
    ASSERT_TRUE(WaitFor([&] {
        return w.TelemetryCell(0)->text() == QStringLiteral("12.34") &&
               w.SignalCell(47)->text() == QStringLiteral("合");
    }));
    EXPECT_EQ(w.DeviceClock()->text(), QStringLiteral("15-04-02 10:05:09"));
    EXPECT_EQ(w.Model()->text(), QStringLiteral("VKD2950"));
    EXPECT_EQ(w.Version()->text(), QStringLiteral("V1.64"));
    EXPECT_EQ(w.SignalCell(0)->text(), QStringLiteral("合"));
    // A closed input is painted red.
    EXPECT_EQ(w.SignalCell(0)->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_FALSE(w.PcClock()->text().isEmpty());

    // Every input reads closed, the accident input too: OK on the question resets instead of
    // closing the breaker, and the close never goes out.
    answerOk_ = true;
    w.Button(QStringLiteral("出口1"))->click();
    EXPECT_EQ(questions_.size(), 1);
    ASSERT_TRUE(StatusSeen(QStringLiteral("复归成功!")));
    w.Button(QStringLiteral("出口7"))->click();
    EXPECT_EQ(questions_.size(), 2);
    ASSERT_TRUE(WaitFor([&] { return statuses_.count(QStringLiteral("复归成功!")) == 2; }, 8000));

    // The status box got every line in the order the thread reported it.
    const QString box = w.StatusBox()->Text();
    EXPECT_LT(box.indexOf(QStringLiteral("打开串口成功!")),
              box.indexOf(QStringLiteral("上装所有参数成功!")));
    EXPECT_LT(box.indexOf(QStringLiteral("正在进行复归操作...")),
              box.indexOf(QStringLiteral("复归成功!")));

    w.close();
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    // Every function-5 request to address 1 with a high coil byte of 0 must name coil 11. A
    // different coil would mean an output command had gone out.
    for (const QByteArray& r : script_->Received())
        EXPECT_FALSE(r.startsWith(QByteArray::fromHex("010500")) && r.size() > 3 && r[3] != 11)
            << r.toHex(' ').toStdString();
}

TEST_F(LiveWindow, ASilentRelayLeavesTheWindowResponsive) {
    // The script is stopped before the window starts, so nothing ever replies. A 100 ms answer
    // wait makes the timeout status come quickly.
    script_->Stop();
    CoreOptions options;
    options.timing.answerWaitMs = 100;
    MainWindow& w = MakeWindow(options);
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(StatusSeen(QStringLiteral("轮循回复超时!")));
    EXPECT_EQ(w.DeviceClock()->text(), QStringLiteral("通讯中断"));
    // The window thread keeps working while the thread waits for answers.
    w.AddressField()->setText(QStringLiteral("7"));
    EXPECT_EQ(State().SlaveAddress.load(), 7);
    // The slot is emptied so the reset can be queued; with no relay it ends in 操作失败!.
    State().CommandSlot.Clear();
    w.Button(QStringLiteral("信号复归"))->click();
    EXPECT_TRUE(StatusSeen(QStringLiteral("操作失败!")));
}

// 300 rounds of two calls give 600 lines, which must alternate status and cell. For example, round
// 70 gives "70" and then "7=70", since 70 % 63 = 7.
TEST(WindowReporterTest, CallsFromAnotherThreadArriveInOrder) {
    WindowReporter reporter(nullptr);
    QStringList seen;
    QObject::connect(&reporter, &WindowReporter::StatusReported,
                     [&](const QString& t, const QTime&) { seen << t; });
    QObject::connect(&reporter, &WindowReporter::TelemetryCellSet, [&](int i, const QString& t) {
        seen << QStringLiteral("%1=%2").arg(i).arg(t);
    });
    std::thread producer([&] {
        for (int i = 0; i < 300; ++i) {
            reporter.ReportStatus(QString::number(i));
            reporter.SetTelemetryCell(static_cast<std::size_t>(i % 63), QString::number(i));
        }
    });
    producer.join();
    // The producer has finished. The wait lets any deliveries still pending arrive, and then
    // exactly 600 must be present.
    WaitFor([&] { return seen.size() >= 600; });
    ASSERT_EQ(seen.size(), 600);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(seen[2 * i], QString::number(i));
        EXPECT_EQ(seen[2 * i + 1], QStringLiteral("%1=%2").arg(i % 63).arg(i));
    }
}

TEST(WindowReporterTest, ALogLineThatCannotBeWrittenIsShownOnce) {
    QTemporaryDir dir;
    // A file where the log folder should be: nothing can be created there.
    QFile blocker(dir.path() + QStringLiteral("/运行记录"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RunningLog log(blocker.fileName());
    WindowReporter reporter(&log);
    QStringList status;
    QStringList boxOnly;
    QObject::connect(&reporter, &WindowReporter::StatusReported,
                     [&](const QString& t, const QTime&) { status << t; });
    QObject::connect(&reporter, &WindowReporter::BoxOnlyLine,
                     [&](const QString& line) { boxOnly << line; });
    reporter.ReportStatus(QStringLiteral("a"));
    reporter.ReportStatus(QStringLiteral("b"));
    EXPECT_EQ(status, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Both reports reach StatusReported, but the write failure is shown in the box only once, and
    // that line ends in CR LF.
    ASSERT_EQ(boxOnly.size(), 1);
    EXPECT_TRUE(boxOnly[0].contains(QStringLiteral("运行记录无法写入")));
    EXPECT_TRUE(boxOnly[0].endsWith(QStringLiteral("\r\n")));
}

} // namespace
