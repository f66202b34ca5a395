/*
 * Tests SerialPort against pseudo-terminals reached through links in the ports folder of a
 * temporary program folder. They cover port naming, answers ended by 200 ms of silence, long
 * streams cut at MaxFrame, a device that goes away and comes back, open-failure lines, and the
 * ordering of the port's link thread under the thread checker. PtyPortTest links a fresh PtyPair's
 * slave as COM7, so Open(7) reaches it. Bytes the relay would send are written on the master side,
 * and each test calls WaitFrame before it takes a frame with TakeFrame.
 */
#include "common/support/appdir.h"
#include "companel/link/port_name.h"
#include "companel/link/serial_port.h"
#include "pty_pair.h"
#include "tests/companel/wait_until.h"

#include <QSerialPort>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace companel;
using namespace companel::test;
using namespace std::chrono_literals;

namespace {

// TakeFrame fills a buffer of MaxFrame bytes and returns how many it wrote, which becomes the
// length of the result, so no frame gives an empty array.
QByteArray Take(SerialPort& port) {
    std::uint8_t buf[SerialPort::MaxFrame];
    const int n = port.TakeFrame(buf);
    return QByteArray(reinterpret_cast<const char*>(buf), n);
}

// A port number leading to a fresh pseudo-terminal through the ports folder of a temporary
// program folder.
class PtyPortTest : public ::testing::Test {
protected:
    // The program folder is set before the link is made, because LinkAsComPort places COM7 in the
    // ports folder of the current program folder.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(pty_.Ok());
        support::SetAppDir(dir_.path());
        ASSERT_TRUE(LinkAsComPort(pty_.SlavePath(), 7));
    }
    QTemporaryDir dir_;
    PtyPair pty_;
};

} // namespace

TEST(PortName, FollowsThePlatformNaming) {
    EXPECT_EQ(WindowsPortName(3), QStringLiteral("COM3"));
    EXPECT_EQ(WindowsPortName(9), QStringLiteral("COM9"));
    EXPECT_EQ(WindowsPortName(12), QStringLiteral("\\\\.\\COM12"));
#ifndef Q_OS_WIN
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    EXPECT_TRUE(PortDeviceName(1).startsWith("/dev/tty"));
    QDir().mkpath(PortLinkFolder());
    QFile::link("/dev/null", PortLinkFolder() + "/COM4");
    EXPECT_EQ(PortDeviceName(4), PortLinkFolder() + "/COM4");
#endif
}

// The 150 ms gap is under the 200 ms silence, so both bursts form one five-byte frame. A 250 ms
// gap is longer, so AB is complete before CD arrives.
TEST_F(PtyPortTest, SilenceOf200MsEndsAFrame) {
    SerialPort port;
    ASSERT_TRUE(port.Open(7));
    EXPECT_TRUE(port.IsUsable());
    EXPECT_EQ(port.PortNumber(), 7);

    // Two bursts 150 ms apart are one answer.
    pty_.Write("\x01\x03");
    std::this_thread::sleep_for(150ms);
    pty_.Write(QByteArray("\x02\x00\x05", 3));
    ASSERT_TRUE(port.WaitFrame(2s));
    EXPECT_EQ(Take(port), QByteArray("\x01\x03\x02\x00\x05", 5));
    EXPECT_FALSE(port.HasFrame());

    // 250 ms apart they are two.
    pty_.Write("AB");
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(port.WaitFrame(2s));
    EXPECT_EQ(Take(port), QByteArray("AB"));
    pty_.Write("CD");
    ASSERT_TRUE(port.WaitFrame(2s));
    EXPECT_EQ(Take(port), QByteArray("CD"));
}

// WaitFrame cannot succeed until 200 ms of quiet have passed after the last byte written.
TEST_F(PtyPortTest, NoFrameIsSeenBeforeTheSilence) {
    SerialPort port;
    ASSERT_TRUE(port.Open(7));
    const auto start = std::chrono::steady_clock::now();
    pty_.Write("xyz");
    ASSERT_TRUE(port.WaitFrame(2s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(Take(port), QByteArray("xyz"));
}

TEST_F(PtyPortTest, SendsBytesAndCutsLongStreams) {
    SerialPort port({50, 1000, 5});
    ASSERT_TRUE(port.Open(7));
    const std::uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    ASSERT_TRUE(port.Send(request, sizeof request));
    // The master side sees the request exactly as sent, and a zero-length send is refused.
    EXPECT_EQ(pty_.Read(300), QByteArray(reinterpret_cast<const char*>(request), sizeof request));
    EXPECT_FALSE(port.Send(request, 0));

    // 1500 bytes sent at once come out as two frames, the first MaxFrame bytes and then the rest,
    // so MaxFrame must be below 1500 for the second wait to succeed.
    QByteArray stream(1500, '\0');
    for (int i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<char>(i & 0xFF);
    pty_.Write(stream);
    ASSERT_TRUE(port.WaitFrame(2s));
    EXPECT_EQ(Take(port), stream.left(SerialPort::MaxFrame));
    ASSERT_TRUE(port.WaitFrame(2s));
    EXPECT_EQ(Take(port), stream.mid(SerialPort::MaxFrame));
}

TEST_F(PtyPortTest, DeviceThatGoesAwayMakesThePortUnusable) {
    SerialPort port({50, 1000, 5});
    ASSERT_TRUE(port.Open(7));
    // Closing the master end takes the line away. The loop gives the link thread up to 3 s to
    // notice.
    pty_.CloseMaster();
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (port.IsUsable() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(port.IsUsable());
    // A port that has become unusable reports number 0 and refuses to send.
    EXPECT_EQ(port.PortNumber(), 0);
    const std::uint8_t b = 1;
    EXPECT_FALSE(port.Send(&b, 1));
}

// Under the thread checker: the port's end must be ordered after everything its link thread
// did, the waits on the line and on the wake-up pipe included, in every state it may be in.
TEST_F(PtyPortTest, EndingThePortIsOrderedAfterItsLinkThread) {
    // The loop covers three states before destruction: even i is open and has sent a byte, i % 4
    // == 1 has failed OpenRelay, and i % 4 == 3 was never opened.
    for (int i = 0; i < 20; ++i) {
        auto port = std::make_unique<SerialPort>(SerialTiming{20, 1000, 5});
        if (i % 2 == 0) {
            ASSERT_TRUE(port->Open(7)); // waiting on the line and the wake-up pipe
            const std::uint8_t b = static_cast<std::uint8_t>(i);
            EXPECT_TRUE(port->Send(&b, 1));
        } else if (i % 4 == 1) {
            EXPECT_FALSE(port->OpenRelay(7)); // idle, no relay server
        }
        port.reset();
    }
}

TEST(SerialPort, OpenFailureLeavesThePortClosed) {
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    QDir().mkpath(PortLinkFolder());
    // COM9 is a dangling link to a path that does not exist, so Open fails. Close still returns
    // true on the never-opened port.
    QFile::link(dir.path() + "/missing-device", PortLinkFolder() + "/COM9");
    SerialPort port;
    EXPECT_FALSE(port.Open(9));
    EXPECT_FALSE(port.IsUsable());
    EXPECT_EQ(port.PortNumber(), 0);
    EXPECT_TRUE(port.Close());
}

TEST(OpenFailure, SaysWhichDeviceAndWhy) {
    struct Case {
        int driverError;
        bool exists, accessible;
        const char* reason;
    };
    // A permission error on a device that does not exist is reported as a missing device. An
    // existing but inaccessible one points to dialout, and an accessible one is reported as held
    // by another program. Other errors carry the driver's text.
    const Case cases[] = {
        {QSerialPort::DeviceNotFoundError, false, false, "设备不存在"},
        {QSerialPort::PermissionError, false, false, "设备不存在"}, // a dangling link
        {QSerialPort::PermissionError, true, false, "dialout"},
        {QSerialPort::PermissionError, true, true, "已被其他程序占用"},
        {QSerialPort::OpenError, true, true, "driver text"},
    };
    for (const Case& c : cases) {
        const QString line =
            OpenFailureLine(4, QStringLiteral("/dev/ttyUSB3"),
                            ClassifyOpenFailure(c.driverError, c.exists, c.accessible),
                            QStringLiteral("driver text"));
        EXPECT_TRUE(line.startsWith(QStringLiteral("串口COM4（/dev/ttyUSB3）打开失败：")))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.reason))) << line.toStdString();
    }
}

TEST(OpenFailure, NamesALinkInThePortsFolderFromTheProgramFolder) {
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    EXPECT_EQ(PortShown(2, dir.path() + "/ports/COM2"), QStringLiteral("COM2（ports/COM2）"));
    EXPECT_EQ(PortShown(2, "/dev/ttyUSB1"), QStringLiteral("COM2（/dev/ttyUSB1）"));
    EXPECT_EQ(PortShown(12, "\\\\.\\COM12"), QStringLiteral("COM12"));
}

TEST(SerialPort, FailedOpenSaysWhyAndASuccessfulOneForgetsIt) {
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    QDir().mkpath(PortLinkFolder());
    // Number 99 leads nowhere: no link, no such device.
    SerialPort port;
    // Port 99 has neither a link nor a device, so the stored error names COM99 and ends with the
    // missing-device reason.
    EXPECT_FALSE(port.Open(99));
    EXPECT_TRUE(port.LastOpenError().startsWith(QStringLiteral("串口COM99（")));
    EXPECT_TRUE(
        port.LastOpenError().endsWith(QStringLiteral("）打开失败：设备不存在（未接入或已拔出）")))
        << port.LastOpenError().toStdString();

    // A device another program holds.
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(LinkAsComPort(pty.SlavePath(), 8));
    // holder keeps COM8 open, so the second port's open fails as occupied. Once holder closes, the
    // open succeeds and the stored error is cleared.
    SerialPort holder;
    ASSERT_TRUE(holder.Open(8));
    EXPECT_FALSE(port.Open(8));
    EXPECT_TRUE(port.LastOpenError().contains(QStringLiteral("占用")))
        << port.LastOpenError().toStdString();
    holder.Close();
    EXPECT_TRUE(port.Open(8));
    EXPECT_TRUE(port.LastOpenError().isEmpty());
}

// A port that goes away (adapter unplugged, simulator restarted) is opened again by itself once
// the device is back, and both events are told.
TEST_F(PtyPortTest, LostPortIsOpenedAgainWhenTheDeviceReturns) {
    // Reopen times of 20 to 80 ms let the port retry quickly enough for the waits below.
    SerialTiming timing{50, 1000, 5};
    timing.reopenFirstMs = 20;
    timing.reopenLastMs = 80;
    // Declared before the port: its link thread may still tell of the line's loss while the
    // port is being destroyed.
    std::mutex mutex;
    QStringList notices;
    SerialPort port(timing);
    // The handler runs on the link thread, so the notice list is read and written only under the
    // mutex.
    port.SetNoticeHandler([&](const QString& line) {
        std::lock_guard<std::mutex> lock(mutex);
        notices << line;
    });
    const auto said = [&](const QString& part) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(notices.begin(), notices.end(),
                           [&](const QString& l) { return l.contains(part); });
    };
    ASSERT_TRUE(port.Open(7));
    // Closing the master and removing the link both matter: the retries then find no device at
    // all, so the notice gives the missing-device reason.
    pty_.CloseMaster();
    QFile::remove(PortLinkFolder() + "/COM7");
    ASSERT_TRUE(WaitUntil([&] { return !port.IsUsable(); }));
    ASSERT_TRUE(WaitUntil([&] { return said(QStringLiteral("设备不存在")); }));
    EXPECT_TRUE(said(QStringLiteral("串口COM7（")) && said(QStringLiteral("断开")));

    PtyPair again;
    ASSERT_TRUE(again.Ok());
    // A new pseudo-terminal behind the same COM7 link; the port must find it without another Open
    // call.
    ASSERT_TRUE(LinkAsComPort(again.SlavePath(), 7));
    ASSERT_TRUE(WaitUntil([&] { return port.IsUsable(); }));
    EXPECT_TRUE(said(QStringLiteral("已重新打开，通讯恢复")));
    EXPECT_EQ(port.PortNumber(), 7);
    const std::uint8_t b = 0x5A;
    ASSERT_TRUE(port.Send(&b, 1));
    EXPECT_EQ(again.Read(2000), QByteArray(1, '\x5A'));
    again.Write(QByteArray("\x01\x02", 2));
    ASSERT_TRUE(port.WaitFrame(5s));
    EXPECT_EQ(Take(port), QByteArray("\x01\x02", 2));
}

// The port is never opened. WakeWaiters from another thread makes WaitFrame return false long
// before its 5 s limit.
TEST(SerialPort, WaitFrameReturnsWhenWoken) {
    SerialPort port;
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        port.WakeWaiters();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.WaitFrame(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    waker.join();
}

namespace {

// One piece of a relay's answer: its bytes and the pause before them.
struct Burst {
    QByteArray bytes;
    int gapBeforeMs = 0;
    bool paced = true; // a byte per millisecond, as from a relay on the line
};

// The pause comes first. Paced bytes are written one at a time with 1 ms between them, far under
// the 200 ms silence, so pacing alone never splits a frame.
void WriteBurst(PtyPair& pty, const Burst& b) {
    std::this_thread::sleep_for(std::chrono::milliseconds(b.gapBeforeMs));
    if (!b.paced) {
        pty.Write(b.bytes);
        return;
    }
    for (char c : b.bytes) {
        pty.Write(QByteArray(1, c));
        std::this_thread::sleep_for(1ms);
    }
}

// count consecutive byte values starting at first; Bytes(30, 'A') starts at 'A'.
QByteArray Bytes(int count, char first) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>(first + i));
    return out;
}

} // namespace

// The length a request announces only decides when the link thread looks at the line; where
// an answer ends is still the silence's alone, whatever the relay really sends.
TEST_F(PtyPortTest, AnAnswerOfAnnouncedLengthIsStillEndedBySilenceAlone) {
    // Worked through: 8 bytes, then 300 ms, then 6 bytes gives two frames, because 300 exceeds the
    // silence. A 150 ms pause gives one frame of all 30 bytes. Announcing 400 bytes but getting 6
    // still ends the frame at the silence.
    struct Case {
        const char* name;
        int announced;
        std::vector<Burst> bursts;
        std::vector<QByteArray> frames;
    };
    const QByteArray a = Bytes(30, 'A'), b = Bytes(6, 'a');
    const std::vector<Case> cases = {
        {"as announced", 30, {{a}}, {a}},
        {"shorter, then another answer past the silence",
         30,
         {{a.left(8)}, {b, 300}},
         {a.left(8), b}},
        {"split by a pause under the silence", 30, {{a.left(12)}, {a.mid(12), 150}}, {a}},
        {"longer than announced", 8, {{a}}, {a}},
        {"far shorter than announced", 400, {{b}, {b, 300}}, {b, b}},
        {"all at once", 30, {{a, 0, false}}, {a}},
    };
    SerialPort port;
    ASSERT_TRUE(port.Open(7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0D, 0x84, 0x0F};
        // The third argument is the answer length the request announces.
        ASSERT_TRUE(port.Send(request, sizeof request, c.announced));
        // The request is drained from the master side so it is not mixed into the answers of this
        // or the next case.
        EXPECT_EQ(pty_.Read(50).size(), static_cast<qsizetype>(sizeof request));
        for (const Burst& burst : c.bursts)
            WriteBurst(pty_, burst);
        for (const QByteArray& frame : c.frames) {
            ASSERT_TRUE(port.WaitFrame(2s));
            EXPECT_EQ(Take(port), frame);
        }
        // No frame is left over to leak into the next case.
        EXPECT_FALSE(port.WaitFrame(300ms));
    }
}

// Under the thread checker: a request written while the link thread closes and reopens the
// port never meets a descriptor being closed, and the port still carries bytes afterwards.
TEST_F(PtyPortTest, SendingWhileThePortIsClosedAndOpenedAgain) {
    SerialPort port({20, 1000, 5});
    ASSERT_TRUE(port.Open(7));
    std::atomic<bool> done{false};
    // Send results are ignored here, since a send may fail while the port is closed; only races on
    // the descriptor are being looked for.
    std::thread sender([&] {
        const std::uint8_t b = 0x11;
        while (!done.load()) {
            port.Send(&b, 1, 8);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(port.Close());
        EXPECT_TRUE(port.Open(7));
    }
    done = true;
    sender.join();
    // The bytes the sender got through are drained, so the next read can expect the marker alone.
    pty_.Read(50);
    const std::uint8_t marker = 0x5A;
    ASSERT_TRUE(port.Send(&marker, 1));
    EXPECT_EQ(pty_.Read(500), QByteArray(1, '\x5A'));
}
