// The server with several rows: which row a caller lands on, what each row's relay receives,
// the beacon to every row, and the monitor lines marked with their relay.

#include "../wait.h"
#include "lanpanel/server/comm_server.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace lanpanel;
using lanpanel::testing::WaitFor;

TEST(StationMonitor, LinesCarryTheirRelayAndAreTaggedOnlyInAStationOfSeveral) {
    MonitorLog log;
    log.SetClock([] { return QDateTime(QDate(2024, 1, 1), QTime(8, 0, 0)); });
    log.SetRelayTags({QStringLiteral("127.0.0.2")});
    log.Log(QStringLiteral("one"), 0);
    EXPECT_EQ(log.Line(0), QStringLiteral("08:00:00 one")); // a station of one: as always
    log.SetRelayTags(
        {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")});
    log.Log(QStringLiteral("service"));
    log.Log(QStringLiteral("a"), 0);
    log.Log(QStringLiteral("b"), 1);
    log.Log(QStringLiteral("c"), 2);
    log.Log(QStringLiteral("out of range"), 7);
    EXPECT_EQ(log.Line(1), QStringLiteral("08:00:00 [127.0.0.4] c"));
    EXPECT_EQ(log.Line(4), QStringLiteral("08:00:00 service"));
    EXPECT_EQ(log.Line(0), QStringLiteral("08:00:00 out of range"));
    // rows newest first: out of range, c, b, a, service, one
    const std::vector<int> before = {7, 2, 1, 0, -1, 0};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(log.LineRelay(row), before[static_cast<std::size_t>(row)]) << row;
    EXPECT_EQ(log.LineRelay(6), -1);
    // row 1 removed: its lines belong to nobody, the later rows move up
    log.RelayRemoved(1);
    const std::vector<int> after = {6, 1, -2, 0, -1, 0};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(log.LineRelay(row), after[static_cast<std::size_t>(row)]) << row;
}

namespace {
class StationServer : public ::testing::Test {
protected:
    // Row 0 at 127.0.0.2, row 1 at 127.0.0.3, row 2 at 127.0.1.3: rows 1 and 2 share a last octet.
    std::array<SharedState, 3> rows;
    std::unique_ptr<CommServer> server;
    std::vector<std::vector<QByteArray>> frames = std::vector<std::vector<QByteArray>>(3);
    std::vector<int> lost = std::vector<int>(3);
    QStringList titles;
    QUdpSocket sinks[3];

    void SetUp() override {
        ASSERT_TRUE(sinks[0].bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        ASSERT_TRUE(sinks[1].bind(QHostAddress(QStringLiteral("127.0.0.3")), sinks[0].localPort()));
        ASSERT_TRUE(sinks[2].bind(QHostAddress(QStringLiteral("127.0.1.3")), sinks[0].localPort()));
        LinkPorts ports;
        ports.TcpPort = 0;
        ports.UdpPort = sinks[0].localPort();
        ports.LoopbackOnly = true;
        Timing timing;
        timing.BeaconMs = 3600 * 1000; // driven by hand
        timing.EngineTimerMs = 5;
        timing.TicksPerPoll = 12;
        rows[0].DeviceIp = {127, 0, 0, 2};
        rows[1].DeviceIp = {127, 0, 0, 3};
        rows[2].DeviceIp = {127, 0, 1, 3};
        server = std::make_unique<CommServer>(rows[0], ports, timing);
        EXPECT_EQ(server->AddLink(rows[1]), 1);
        EXPECT_EQ(server->AddLink(rows[2]), 2);
        for (int i = 0; i < 3; ++i) {
            QObject::connect(&server->Link(i), &RelayLink::FrameArrived,
                             [this, i](const std::uint8_t* d, int n) {
                                 frames[static_cast<std::size_t>(i)].emplace_back(
                                     reinterpret_cast<const char*>(d), n);
                             });
            QObject::connect(&server->Link(i), &RelayLink::DeviceLost,
                             [this, i] { ++lost[static_cast<std::size_t>(i)]; });
        }
        QObject::connect(server.get(), &CommServer::TitleChanged,
                         [this](const QString& t) { titles << t; });
        ASSERT_TRUE(server->Start());
    }

    std::unique_ptr<QTcpSocket> Connect(const char* from) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(QString::fromLatin1(from)), 0);
        s->connectToHost(QHostAddress::LocalHost, server->ServerPort());
        // A caller that is turned away may be closed before it is seen connected.
        EXPECT_TRUE(WaitFor([&] {
            return s->state() == QAbstractSocket::ConnectedState ||
                   s->state() == QAbstractSocket::UnconnectedState;
        }));
        return s;
    }
    int LinesWith(const QString& text) const {
        int n = 0;
        for (int i = 0; i < server->Monitor().LineCount(); ++i)
            n += server->Monitor().Line(i).contains(text);
        return n;
    }
};
} // namespace

TEST_F(StationServer, CallersLandOnTheirRowsAndEachRowTalksToItsOwnRelay) {
    // its exact address first, though row 1 is free and its last octet fits
    auto c = Connect("127.0.1.3");
    ASSERT_TRUE(WaitFor([&] { return server->Link(2).Connected(); }));
    auto b = Connect("127.0.0.3");
    ASSERT_TRUE(WaitFor([&] { return server->Link(1).Connected(); }));
    EXPECT_EQ(server->Link(2).DeviceAddressText(), QStringLiteral("127.0.1.3"));
    EXPECT_EQ(server->Link(1).DeviceAddressText(), QStringLiteral("127.0.0.3"));
    EXPECT_EQ(titles.last(), StationTitle(2, 3));
    // no row has this address: the last octet finds row 0
    auto a = Connect("127.0.2.2");
    ASSERT_TRUE(WaitFor([&] { return server->Link(0).Connected(); }));
    EXPECT_EQ(server->ConnectedCount(), 3);
    EXPECT_EQ(titles.last(), StationTitle(3, 3));

    // a stranger is turned away with one line, however often it calls
    for (int call = 0; call < 2; ++call) {
        auto stranger = Connect("127.0.0.9");
        ASSERT_TRUE(
            WaitFor([&] { return stranger->state() == QAbstractSocket::UnconnectedState; }));
    }
    EXPECT_EQ(LinesWith(QStringLiteral("地址：127.0.0.9 的设备不在站内装置列表中，拒绝连接。")), 1);

    // reads go to the row they came on, sends leave on the row they were given to
    b->write(QByteArray("\x05\x81", 2));
    c->write(QByteArray("\x07\x81\x09", 3));
    ASSERT_TRUE(WaitFor([&] { return !frames[1].empty() && !frames[2].empty(); }));
    EXPECT_EQ(frames[1], std::vector<QByteArray>{QByteArray("\x05\x81", 2)});
    EXPECT_EQ(frames[2], std::vector<QByteArray>{QByteArray("\x07\x81\x09", 3)});
    EXPECT_TRUE(frames[0].empty());
    const std::uint8_t cmd[] = {0x10, 0x49, 0x02, 0x4B, 0x16};
    EXPECT_TRUE(server->Link(2).SendToDevice(cmd, sizeof cmd));
    ASSERT_TRUE(WaitFor([&] { return c->bytesAvailable() >= 5; }));
    EXPECT_EQ(c->readAll(), QByteArray(reinterpret_cast<const char*>(cmd), sizeof cmd));
    EXPECT_EQ(b->bytesAvailable(), 0);
    EXPECT_EQ(a->bytesAvailable(), 0);
    // the monitor marks each row's lines with its relay
    const MonitorLog& log = server->Monitor();
    EXPECT_EQ(log.Line(0).mid(9), QStringLiteral("[127.0.1.3] 发 (005)：10 49 02 4B 16 "));
    EXPECT_EQ(log.LineRelay(0), 2);

    // a second caller for a row whose relay is connected stands that row's trial, not another's
    auto again = Connect("127.0.0.3");
    ASSERT_TRUE(WaitFor([&] { return server->Link(1).CallerWaiting(); }));
    EXPECT_FALSE(server->Link(2).CallerWaiting());
    EXPECT_FALSE(server->Link(0).CallerWaiting());

    // one relay leaving ends its own row only
    c->abort();
    ASSERT_TRUE(WaitFor([&] { return lost[2] == 1; }));
    EXPECT_EQ(lost[1], 0);
    EXPECT_TRUE(server->Link(1).Connected());
    EXPECT_EQ(titles.last(), StationTitle(2, 3));
}

TEST_F(StationServer, BeaconGoesToEveryRowAndRowsCanBeRemoved) {
    server->BeaconTick();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitFor([&] { return sinks[i].hasPendingDatagrams(); }));
        EXPECT_EQ(sinks[i].receiveDatagram().data(),
                  QByteArray(reinterpret_cast<const char*>(kBeacon), kBeaconSize));
    }
    EXPECT_EQ(LinesWith(QStringLiteral("[127.0.1.3] 设备IP被设定为 127.0.1.3")), 1);

    EXPECT_FALSE(server->RemoveLink(0));
    EXPECT_TRUE(server->RemoveLink(1));
    EXPECT_EQ(server->LinkCount(), 2);
    EXPECT_EQ(server->Link(1).Index(), 1);
    EXPECT_EQ(&server->Link(1).Shared(), &rows[2]);
    // the removed row's relay now lands where its last octet fits; a caller fitting no row
    // is turned away
    auto b = Connect("127.0.0.3");
    ASSERT_TRUE(WaitFor([&] { return server->Link(1).Connected(); }));
    EXPECT_EQ(server->Link(1).DeviceAddressText(), QStringLiteral("127.0.0.3"));
    auto d = Connect("127.0.0.4");
    ASSERT_TRUE(WaitFor([&] { return d->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(server->Link(0).Connected());
}

// A relay sending faster than the server reads: every read but the last says more is waiting,
// also the one that empties the socket's full buffer while the rest is still in the kernel's,
// so a frame cut at the end of such a read is joined rather than dropped.
TEST_F(StationServer, ReadsOfAFloodSayMoreIsWaiting) {
    std::vector<std::pair<int, bool>> reads;
    QObject::connect(&server->Link(1), &RelayLink::FrameArrived,
                     [&](const std::uint8_t*, int n, bool more) { reads.emplace_back(n, more); });
    auto b = Connect("127.0.0.3");
    ASSERT_TRUE(WaitFor([&] { return server->Link(1).Connected(); }));
    const QByteArray flood(3 * kReceiveBuffer, '\x0A');
    b->write(flood);
    ASSERT_TRUE(b->waitForBytesWritten(5000)); // all of it sent before the server reads any
    int total = 0;
    ASSERT_TRUE(WaitFor([&] {
        total = 0;
        for (const auto& r : reads)
            total += r.first;
        return total == flood.size();
    }));
    ASSERT_GT(reads.size(), 3u);
    for (std::size_t i = 0; i + 1 < reads.size(); ++i)
        EXPECT_TRUE(reads[i].second) << "read " << i << " of " << reads[i].first << " bytes";
    EXPECT_FALSE(reads.back().second);
}
