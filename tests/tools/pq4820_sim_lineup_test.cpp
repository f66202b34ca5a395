// pq4820-sim as a line-up: the plan of several relays, commands addressed to one of them, and
// the program with four relays calling a plain server on loopback.

#include "../lanpanel/wait.h"
#include "lanpanel/engine/commands.h"
#include "tools/pq4820-sim/lineup.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace pq4820sim;
using lanpanel::testing::WaitFor;

TEST(Pq4820Lineup, EachRelayHasItsOwnAddressModelStationAndFaults) {
    RelayModel::Options relay;
    relay.address = 5;
    ClientOptions client;
    client.faults.garbageSec = 3;
    LineupOptions lineup;
    lineup.relays = 4;
    lineup.from = QHostAddress(QStringLiteral("127.0.0.2"));
    lineup.faultyRelays = {2};
    std::vector<LineupRelay> plan;
    QString reason;
    ASSERT_TRUE(PlanLineup(lineup, relay, client, &plan, &reason)) << reason.toStdString();
    ASSERT_EQ(plan.size(), 4u);
    const QByteArrayList samples = SampleModels();
    for (int k = 0; k < 4; ++k) {
        const LineupRelay& r = plan[static_cast<std::size_t>(k)];
        SCOPED_TRACE(k);
        EXPECT_EQ(r.number, k + 1);
        EXPECT_EQ(r.client.from, QHostAddress(QStringLiteral("127.0.0.%1").arg(k + 2)));
        EXPECT_EQ(r.client.udpAddress, r.client.from); // its own beacon address
        EXPECT_EQ(r.relay.address, 5 + k);
        EXPECT_EQ(r.relay.model, samples[k % samples.size()]);
        EXPECT_EQ(r.client.faults.garbageSec, k == 1 ? 3 : 0);
    }
    // its own values: the first bay is the lone relay, the third carries half as much again
    RelayModel lone(relay), first(plan[0].relay), third(plan[2].relay);
    EXPECT_EQ(first.Measurements(), lone.Measurements());
    EXPECT_NEAR(third.AnalogueNow(0) / lone.AnalogueNow(0), 1.5, 0.05);

    struct Bad {
        const char* from;
        int relays;
        int address;
    } bad[] = {
        {"127.0.0.252", 4, 1}, // past 127.0.0.254
        {"127.0.0.0", 2, 1},   // the network's own address
        {"::1", 2, 1},         // one IPv6 loopback address only
        {"10.0.0.1", 2, 1},    // not loopback
        {"127.0.0.1", 4, 253}, // station addresses past 255
        {"127.0.0.1", 0, 1},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.from);
        LineupOptions l;
        l.relays = b.relays;
        l.from = QHostAddress(QString::fromLatin1(b.from));
        RelayModel::Options r;
        r.address = static_cast<std::uint8_t>(b.address);
        EXPECT_FALSE(PlanLineup(l, r, client, &plan, &reason));
        EXPECT_FALSE(reason.isEmpty());
    }
}

TEST(Pq4820Lineup, TypedCommandsAddressOneRelayOrAll) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<int> targets;
        const char* command;
    } cases[] = {
        {"keep 5", true, {0, 1, 2, 3}, "keep 5"},
        {"@3 keep 5", true, {2}, "keep 5"},
        {"@1   stage 2 error 1", true, {0}, "stage 2 error 1"},
        {"@5 keep 5", false, {}, ""}, // only four relays
        {"@0 keep 5", false, {}, ""},
        {"@3", false, {}, ""},
        {"@x keep 5", false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> targets;
        QString command, reason;
        ASSERT_EQ(AddressedCommand(QString::fromUtf8(c.text), 4, &targets, &command, &reason),
                  c.ok);
        if (c.ok) {
            EXPECT_EQ(targets, c.targets);
            EXPECT_EQ(command, QString::fromUtf8(c.command));
        } else {
            EXPECT_FALSE(reason.isEmpty());
        }
    }
}

// The program with --relays 4: four connections from 127.0.0.2..5, each relay answering the
// identification request with its own model at its own station address, and each listening for
// the beacon at its own address.
TEST(Pq4820Lineup, FourRelaysCallAndIdentifyThemselves) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    quint16 udpPort = 0;
    {
        QUdpSocket probe; // a port free on loopback for the relays' beacon sockets
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        udpPort = probe.localPort();
    }
    QProcess sim;
    QByteArray output;
    QObject::connect(&sim, &QProcess::readyReadStandardOutput,
                     [&] { output += sim.readAllStandardOutput(); });
    sim.start(QStringLiteral(RELAY_BINARY_DIR "/bin/pq4820-sim"),
              {"--relays", "4", "--from", "127.0.0.2", "--port",
               QString::number(server.serverPort()), "--udp-port", QString::number(udpPort),
               "--spontaneous", "0", "--address", "7", "--models", "48-22,48-21,PQ-X1"});
    ASSERT_TRUE(sim.waitForStarted());

    std::map<QString, std::unique_ptr<QTcpSocket>> relays; // by calling address
    ASSERT_TRUE(WaitFor([&] {
        while (QTcpSocket* s = server.nextPendingConnection())
            relays[s->peerAddress().toString()].reset(s);
        return relays.size() >= 4;
    }));
    ASSERT_EQ(relays.size(), 4u);
    const char* models[] = {"48-22", "48-21", "PQ-X1", "48-22"};
    for (int k = 0; k < 4; ++k) {
        const QString from = QStringLiteral("127.0.0.%1").arg(k + 2);
        SCOPED_TRACE(from.toStdString());
        ASSERT_EQ(relays.count(from), 1u);
        QTcpSocket& relay = *relays[from];
        const std::uint8_t station = static_cast<std::uint8_t>(7 + k);
        const lanpanel::Frame request = lanpanel::IdentificationRequest(station);
        relay.write(reinterpret_cast<const char*>(request.data()),
                    static_cast<qint64>(request.size()));
        const int answerSize = lanpanel::kIdentTerminatorAt + 1;
        ASSERT_TRUE(WaitFor([&] { return relay.bytesAvailable() >= answerSize; }));
        const QByteArray answer = relay.readAll();
        EXPECT_EQ(static_cast<std::uint8_t>(answer[0]), lanpanel::kTypeIdentification);
        EXPECT_EQ(static_cast<std::uint8_t>(answer[lanpanel::kAtAddress]), station);
        EXPECT_EQ(answer.mid(lanpanel::kIdentTextAt, lanpanel::kIdentModelLength),
                  QByteArray(models[k]));
    }

    // every relay could listen for the beacon, each at its own address
    EXPECT_EQ(output.count("等待服务器的广播报文"), 4) << output.toStdString();
    EXPECT_FALSE(output.contains("无法使用"));
    QUdpSocket beacon;
    beacon.writeDatagram(QByteArray(20, '\0'), QHostAddress(QStringLiteral("127.0.0.4")), udpPort);
    EXPECT_TRUE(WaitFor([&] { return output.contains("[3 127.0.0.4 站址9 PQ-X1] 收到"); }))
        << output.toStdString();

    sim.kill();
    sim.waitForFinished();
}
