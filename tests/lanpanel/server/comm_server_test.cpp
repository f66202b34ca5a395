/*
 * Tests the TCP/UDP server that lets one relay per device address connect, covering the last-octet
 * address filter, accepting, reading, sending and disconnecting, read-size limits, refusal of a
 * second caller, replacement of a dead connection, stop and resume, and beacon logging. The
 * fixture binds a UDP sink on a free loopback port and aims the beacon at it, and lets the server
 * choose its own TCP port. Title, loss and frame signals are collected into fixture members that
 * each test inspects. Monitor lines are compared with their 9-character "hh:mm:ss " prefix
 * removed, and Line(0) is always the newest line.
 */
#include "../wait.h"
#include "lanpanel/server/comm_server.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <functional>
#include <gtest/gtest.h>

using namespace lanpanel;
using lanpanel::testing::WaitFor;

TEST(AddressFilter, LastOctetOnly) {
    struct Case {
        std::array<std::uint8_t, 4> deviceIp;
        quint32 peer;
        bool taken;
    } cases[] = {
        {{192, 168, 1, 100}, QHostAddress("10.0.0.100").toIPv4Address(), true},
        {{192, 168, 1, 100}, QHostAddress("192.168.1.101").toIPv4Address(), false},
        {{192, 168, 1, 255}, QHostAddress("172.16.4.9").toIPv4Address(), true},
        {{127, 0, 0, 1}, QHostAddress("127.0.0.1").toIPv4Address(), true},
        {{0, 0, 0, 0}, QHostAddress("127.0.0.1").toIPv4Address(), false},
    };
    // The streamed peer address names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(PassesAddressFilter(c.peer, c.deviceIp), c.taken)
            << QHostAddress(c.peer).toString().toStdString();
}

namespace {
// Each test gets a fresh server that SetUp has already started, with every signal it emits
// recorded in the members below.
class ServerTest : public ::testing::Test {
protected:
    // Tests change DeviceIp after Start and the running server filters by the new value. It is
    // declared before server so that it is destroyed after it.
    SharedState shared;
    std::unique_ptr<CommServer> server;
    QStringList titles;
    int lost = 0;
    std::vector<QByteArray> frames;
    // Receives the beacons; its port becomes the server's UdpPort.
    QUdpSocket beaconSink;

    void SetUp() override {
        ASSERT_TRUE(beaconSink.bind(QHostAddress::LocalHost, 0));
        LinkPorts ports;
        // Port 0 lets the system pick a free port, which ServerPort() reports.
        ports.TcpPort = 0;
        ports.UdpPort = beaconSink.localPort();
        ports.LoopbackOnly = true;
        Timing timing;
        timing.BeaconMs = 3600 * 1000; // beacons are driven by hand here
        timing.EngineTimerMs = 5;      // a short poll period: a caller's trial lasts about 1 s
        // Twelve ticks of 5 ms make 60 ms.
        timing.TicksPerPoll = 12;
        shared.DeviceIp = {127, 0, 0, 1};
        server = std::make_unique<CommServer>(shared, ports, timing);
        QObject::connect(server.get(), &CommServer::TitleChanged,
                         [this](const QString& t) { titles << t; });
        QObject::connect(server.get(), &CommServer::DeviceLost, [this] { ++lost; });
        QObject::connect(server.get(), &CommServer::FrameArrived,
                         [this](const std::uint8_t* d, int n) {
                             // The bytes are copied into a QByteArray so the test never keeps the
                             // pointer beyond the signal call.
                             frames.emplace_back(reinterpret_cast<const char*>(d), n);
                         });
        // Start also writes the socket lines that StartLogsAndListens looks for.
        ASSERT_TRUE(server->Start());
    }

    // Binding the client to `from` makes the server see that peer address; any 127.x.x.x address
    // works on loopback. The handshake completes even when the server closes the socket straight
    // afterwards.
    std::unique_ptr<QTcpSocket> Connect(const char* from = "127.0.0.1") {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(QString::fromLatin1(from)), 0);
        s->connectToHost(QHostAddress::LocalHost, server->ServerPort());
        EXPECT_TRUE(s->waitForConnected(3000));
        return s;
    }
    // mid(9) removes the "hh:mm:ss " prefix, for example "10:15:02 ".
    bool HasLine(const QString& text) const {
        for (int i = 0; i < server->Monitor().LineCount(); ++i)
            if (server->Monitor().Line(i).mid(9) == text)
                return true;
        return false;
    }
};
} // namespace

TEST_F(ServerTest, StartLogsAndListens) {
    EXPECT_TRUE(server->Listening());
    EXPECT_FALSE(server->Refusing());
    EXPECT_FALSE(server->Connected());
    EXPECT_TRUE(HasLine(QStringLiteral("服务器开始创建TCP/IP套接口。")));
    EXPECT_TRUE(HasLine(QStringLiteral("服务器TCP/IP绑定成功，开始监听。")));
    // a second server on the same port cannot bind, logs it and goes on without listening
    LinkPorts same;
    same.TcpPort = server->ServerPort();
    same.LoopbackOnly = true;
    // Uses the constructor without Timing, so the default timing applies.
    CommServer other(shared, same);
    EXPECT_FALSE(other.Start());
    EXPECT_TRUE(other.Refusing());
    // Line(0) is the newest line, so nothing was logged after the bind failure.
    EXPECT_EQ(other.Monitor().Line(0).mid(9), QStringLiteral("无法绑定服务器。"));
    // no beacon calls a relay to a server that cannot take the call, also not after 重启服务
    EXPECT_FALSE(other.BeaconRunning());
    other.ResumeService();
    EXPECT_FALSE(other.BeaconRunning());
    EXPECT_TRUE(server->BeaconRunning());
    // StopService stops the beacon and ResumeService starts it again, but only on a server that is
    // listening.
    server->StopService();
    EXPECT_FALSE(server->BeaconRunning());
    server->ResumeService();
    EXPECT_TRUE(server->BeaconRunning());
}

TEST_F(ServerTest, AcceptReadSendAndDisconnect) {
    QString sound;
    QObject::connect(server.get(), &CommServer::PlaySound, [&](const QString& s) { sound = s; });
    auto relay = Connect();
    ASSERT_TRUE(WaitFor([&] { return server->Connected(); }));
    EXPECT_TRUE(HasLine(QStringLiteral("地址：127.0.0.1 的设备连接上了程序。")));
    // Exactly one title entry, so a connection emits TitleChanged once.
    EXPECT_EQ(titles, QStringList{kTitleConnected});
    EXPECT_EQ(sound, QStringLiteral("IDR_WAVE_RING"));

    relay->write(QByteArray("\x07\x81\x09\x05\xFE\x00\x04", 7));
    ASSERT_TRUE(WaitFor([&] { return !frames.empty(); }));
    EXPECT_EQ(frames[0], QByteArray("\x07\x81\x09\x05\xFE\x00\x04", 7));
    // The length is printed with three digits, and each byte in upper-case hex followed by a
    // space.
    EXPECT_EQ(server->Monitor().Line(0).mid(9), QStringLiteral("收 (007)：07 81 09 05 FE 00 04 "));

    const std::uint8_t cmd[] = {0x14, 0x81, 0x05, 0x05, 0xFE, 0x04, 0x01, 0x00};
    // The send line is logged before the call returns, so it is already Line(0) here.
    EXPECT_TRUE(server->SendToDevice(cmd, 8));
    EXPECT_EQ(server->Monitor().Line(0).mid(9),
              QStringLiteral("发 (008)：14 81 05 05 FE 04 01 00 "));
    ASSERT_TRUE(WaitFor([&] { return relay->bytesAvailable() >= 8; }));
    EXPECT_EQ(relay->readAll(), QByteArray(reinterpret_cast<const char*>(cmd), 8));

    relay->disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return lost == 1; }));
    EXPECT_FALSE(server->Connected());
    EXPECT_EQ(titles.last(), kTitleWaiting);
    EXPECT_EQ(server->Monitor().Line(0).mid(9), QStringLiteral("程序检测到设备已退出连接。"));
    // Without a connection the send fails and logs a line instead of throwing.
    EXPECT_FALSE(server->SendToDevice(cmd, 8));
    EXPECT_EQ(server->Monitor().Line(0).mid(9),
              QStringLiteral("还没有设备连接或服务器未初始化成功。"));
    // the listener stays open: the relay can call again
    auto again = Connect();
    EXPECT_TRUE(WaitFor([&] { return server->Connected(); }));
    // The new connection does not emit DeviceLost again.
    EXPECT_EQ(lost, 1);
}

TEST_F(ServerTest, ReadLimitsAndPause) {
    std::vector<char> big(0x6000, 0x0A);
    const int before = server->Monitor().LineCount();
    // HandleRead is called directly with no socket connected, which tests its size checks in
    // isolation.
    server->HandleRead(big.data(), 0x6000); // 24 576: neither logged nor passed on
    server->HandleRead(big.data(), 0);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(server->Monitor().LineCount(), before + 2); // "no device" twice, nothing else
    server->HandleRead(big.data(), -1);
    EXPECT_EQ(server->Monitor().Line(0).mid(9), QStringLiteral("接收数据发生错误。"));
    // 0x5FFF is 24 575, one byte below the rejected size, and it is passed on whole as a single
    // frame.
    server->HandleRead(big.data(), 0x5FFF);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), 0x5FFF);
    server->Monitor().SetPaused(true);
    const int paused = server->Monitor().LineCount();
    // While paused, frames still reach the engine but no line is added.
    server->HandleRead(big.data(), 7);
    EXPECT_EQ(frames.size(), 2u); // still reaches the engine
    EXPECT_EQ(server->Monitor().LineCount(), paused);
}

TEST_F(ServerTest, FilterByLastOctet) {
    // Changed after Start: the server applies the new address to the next connection it accepts.
    shared.DeviceIp = {127, 0, 0, 2};
    const int lines = server->Monitor().LineCount();
    auto stranger = Connect("127.0.0.1");
    // The server closes a caller whose last octet (1) does not match the device's (2).
    ASSERT_TRUE(WaitFor([&] { return stranger->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(server->Connected());
    EXPECT_EQ(server->Monitor().LineCount(), lines); // closed without a line
    auto relay = Connect("127.0.0.2");
    ASSERT_TRUE(WaitFor([&] { return server->Connected(); }));
    EXPECT_TRUE(HasLine(QStringLiteral("地址：127.0.0.2 的设备连接上了程序。")));
}

namespace {
// The engine's requests as the server sends them while a caller waits; `answer`: the connected
// relay answers each, as a live relay does.
bool PollUntil(CommServer& server, QTcpSocket& relay, bool answer,
               const std::function<bool()>& done) {
    // The same bytes as the frame in AcceptReadSendAndDisconnect.
    const std::uint8_t poll[] = {0x07, 0x81, 0x09, 0x05, 0xFE, 0x00, 0x04};
    // True while a request is outstanding: set when SendToDevice succeeds and cleared once the
    // relay's reply is read, so only one request is ever in flight.
    bool waiting = false;
    return WaitFor([&] {
        if (relay.bytesAvailable() > 0) {
            relay.readAll();
            waiting = false;
            // With answer false, requests go unanswered, which gives the server its sign that the
            // connection is dead.
            if (answer)
                relay.write(QByteArray("\x05\x81", 2));
        }
        // Nothing is sent after the server has dropped the connection.
        if (!waiting && server.Connected())
            waiting = server.SendToDevice(poll, sizeof poll);
        return done();
    });
}
} // namespace

// Two relays at one address: the one connected answers, so every later caller is turned away
// (one line in the monitor however often they call) and the connected one is never dropped.
TEST_F(ServerTest, SecondRelayIsRefusedWhileTheConnectedOneAnswers) {
    // A last octet of 255 accepts any peer, so both .3 and .4 pass the filter and the decision
    // comes down to the trial.
    shared.DeviceIp = {127, 0, 0, 255};
    auto first = Connect("127.0.0.3");
    ASSERT_TRUE(WaitFor([&] { return server->Connected(); }));
    const QString refused = QStringLiteral(
        "地址：127.0.0.4 的设备请求连接，但已有设备（127.0.0.3）在线，拒绝新的连接。");
    // Two calls show that the refusal line is logged only once.
    for (int call = 0; call < 2; ++call) {
        auto second = Connect("127.0.0.4");
        ASSERT_TRUE(WaitFor([&] { return server->CallerWaiting(); }));
        ASSERT_TRUE(PollUntil(*server, *first, true, [&] {
            return second->state() == QAbstractSocket::UnconnectedState;
        }));
        EXPECT_FALSE(server->CallerWaiting());
    }
    EXPECT_TRUE(server->Connected());
    EXPECT_EQ(server->DeviceAddressText(), QStringLiteral("127.0.0.3"));
    EXPECT_EQ(first->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(titles, QStringList{kTitleConnected});
    int lines = 0;
    for (int i = 0; i < server->Monitor().LineCount(); ++i)
        lines += server->Monitor().Line(i).mid(9) == refused;
    EXPECT_EQ(lines, 1);
}

// With nothing asked of the connected relay there is no sign that it is gone: it keeps the link.
TEST_F(ServerTest, CallerIsRefusedWhenNothingWasAskedDuringItsWait) {
    shared.DeviceIp = {127, 0, 0, 255};
    auto first = Connect("127.0.0.3");
    ASSERT_TRUE(WaitFor([&] { return server->Connected(); }));
    auto second = Connect("127.0.0.4");
    // No PollUntil runs here, so nothing is asked of the first relay during the wait and the
    // caller is closed.
    ASSERT_TRUE(WaitFor([&] { return second->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server->DeviceAddressText(), QStringLiteral("127.0.0.3"));
    EXPECT_EQ(lost, 0);
}

// A relay that rebooted calls again while its old connection is still open: requests on the old
// one go unanswered, or the old one ends, and the caller takes its place.
TEST_F(ServerTest, RebootedRelayReplacesItsDeadConnection) {
    for (const bool oldEnds : {true, false}) {
        SCOPED_TRACE(oldEnds ? "old connection ends" : "old connection silent");
        // The fixture members persist across loop passes, so the counters are reset for each pass.
        lost = 0;
        frames.clear();
        shared.DeviceIp = {127, 0, 0, 255};
        auto first = Connect("127.0.0.3");
        // Waits until no caller from the previous pass is still pending.
        ASSERT_TRUE(WaitFor([&] { return server->Connected() && !server->CallerWaiting(); }));
        auto second = Connect("127.0.0.4");
        second->write("\x05\x81", 2); // spoken while it waits: read once it is taken
        ASSERT_TRUE(WaitFor([&] { return server->CallerWaiting(); }));
        if (oldEnds) {
            // abort() resets the connection at once instead of closing it gracefully.
            first->abort();
        } else {
            // The first relay never answers, so it stays open until the server drops it.
            ASSERT_TRUE(PollUntil(*server, *first, false, [&] {
                return first->state() == QAbstractSocket::UnconnectedState;
            }));
        }
        ASSERT_TRUE(WaitFor([&] { return !frames.empty(); }));
        EXPECT_EQ(frames[0], QByteArray("\x05\x81", 2));
        EXPECT_TRUE(server->Connected());
        EXPECT_EQ(server->DeviceAddressText(), QStringLiteral("127.0.0.4"));
        // The replaced connection emits DeviceLost exactly once on either path.
        EXPECT_EQ(lost, 1);
        EXPECT_EQ(HasLine(QStringLiteral("地址：127.0.0.4 的设备重新连接，原有连接已关闭。")),
                  !oldEnds); // an old connection that ended was logged as ended
        second->abort();
        // Leaves the server unconnected so that the next pass starts from a clean state.
        ASSERT_TRUE(WaitFor([&] { return !server->Connected(); }));
    }
}

TEST_F(ServerTest, StopAndResume) {
    auto relay = Connect();
    ASSERT_TRUE(WaitFor([&] { return server->Connected(); }));
    EXPECT_TRUE(server->StopService());
    EXPECT_FALSE(server->Connected());
    EXPECT_TRUE(server->Refusing());
    EXPECT_TRUE(HasLine(QStringLiteral("程序经手动停止了下发 UDP报文。")));
    EXPECT_TRUE(HasLine(QStringLiteral("程序经手动退出了和设备的连接。")));
    ASSERT_TRUE(WaitFor([&] { return relay->state() == QAbstractSocket::UnconnectedState; }));
    // While stopped, an incoming connection is accepted and closed straight away, with a line
    // logged.
    auto refused = Connect();
    ASSERT_TRUE(WaitFor([&] { return refused->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server->Monitor().Line(0).mid(9), QStringLiteral("有连接到达，但需要强制关闭。"));
    EXPECT_EQ(lost, 0); // the main dialog resets the engine itself after a stop
    EXPECT_TRUE(server->ResumeService());
    EXPECT_EQ(server->Monitor().Line(0).mid(9), QStringLiteral("程序经手动继续下发UDP报文!"));
    // After ResumeService the listener takes relays again.
    auto back = Connect();
    EXPECT_TRUE(WaitFor([&] { return server->Connected(); }));
}

TEST_F(ServerTest, BeaconLogsOnlyWhenTheAddressChanges) {
    const int before = server->Monitor().LineCount();
    server->BeaconTick();
    server->BeaconTick();
    // pendingDatagramSize() is -1 while no datagram is pending.
    ASSERT_TRUE(WaitFor([&] { return beaconSink.pendingDatagramSize() >= 0; }));
    const QNetworkDatagram d = beaconSink.receiveDatagram();
    EXPECT_EQ(d.data(), QByteArray(reinterpret_cast<const char*>(kBeacon), kBeaconSize));
    ASSERT_TRUE(WaitFor([&] { return beaconSink.hasPendingDatagrams(); }));
    beaconSink.receiveDatagram();
    // Two ticks add only two lines: the first tick logs the UDP port line and then the device IP
    // line, and the second tick logs nothing.
    ASSERT_EQ(server->Monitor().LineCount(), before + 2);
    EXPECT_EQ(server->Monitor().Line(1).mid(9),
              QStringLiteral("服务器UDP端口%1初始化成功，发UDP报文至：127.0.0.1。")
                  .arg(beaconSink.localPort()));
    EXPECT_EQ(server->Monitor().Line(0).mid(9),
              QStringLiteral("设备IP被设定为 127.0.0.1，程序将接受此IP的连接。"));
    // only the last octet moves the destination: the beacon still reaches 127.0.0.1
    shared.DeviceIp = {127, 0, 1, 1};
    server->BeaconTick();
    // The first three octets changing alone adds no line either.
    EXPECT_EQ(server->Monitor().LineCount(), before + 2);
    EXPECT_TRUE(WaitFor([&] { return beaconSink.hasPendingDatagrams(); }));
}
