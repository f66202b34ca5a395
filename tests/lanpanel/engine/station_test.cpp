// lanpanel's core as a station: several simulated relays, each calling from a loopback address
// of its own, served at once. What one relay is asked reaches only that relay, a relay that
// leaves and calls again gets its row back, and a relay that misbehaves spoils only its own row.

#include "../loopback_setup.h"
#include "../sim_thread.h"
#include "../wait.h"
#include "common/support/appdir.h"
#include "common/support/profile.h"
#include "lanpanel/engine/commands.h"
#include "lanpanel/engine/lan_core.h"
#include "tools/pq4820-sim/lineup.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using namespace lanpanel;
using lanpanel::testing::SimThread;
using lanpanel::testing::WaitFor;

namespace {

const QString& kTemplates = lanpanel::testing::kSampleTemplates;
constexpr int kRelays = 4;

class Station : public ::testing::Test {
protected:
    QTemporaryDir appDir;
    LinkPorts ports;
    Timing fast;
    std::unique_ptr<LanCore> core;
    QObject receiver;
    std::vector<pq4820sim::LineupRelay> plan;
    std::vector<std::unique_ptr<SimThread>> sims;
    std::vector<QStringList> simLogs = std::vector<QStringList>(kRelays);

    void SetUp() override {
        support::SetAppDir(appDir.path());
        ports.TcpPort = 0;
        ports.UdpPort = lanpanel::testing::FreeUdpPort();
        ports.LoopbackOnly = true;
        fast.EngineTimerMs = 5;
        fast.TicksPerPoll = 12;
        fast.BeaconMs = 100;
        core = std::make_unique<LanCore>(ports, fast);
        sims.resize(kRelays);
    }
    void TearDown() override {
        sims.clear();
        core.reset();
    }

    // The station list as the address file gives it: relay k at 127.0.0.(k + 2), station k + 1.
    void WriteStationFile() {
        QByteArray ini = "[Device]\nLastDevIP1=127\nLastDevIP2=0\nLastDevIP3=0\nLastDevIP4=2\n"
                         "LastDevRTU=1\n[Station]\nCount=4\n";
        for (int k = 2; k <= kRelays; ++k)
            ini += "IP" + QByteArray::number(k) + "=127.0.0." + QByteArray::number(k + 1) +
                   "\nRTU" + QByteArray::number(k) + "=" + QByteArray::number(k) + "\n";
        QFile file(LanCore::AddressFilePath());
        ASSERT_TRUE(support::EnsureFolder(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }

    void StartStation(pq4820sim::Faults faults = {}, QList<int> faulty = {}) {
        WriteStationFile();
        ASSERT_TRUE(core->Start(kTemplates));
        ASSERT_EQ(core->RelayCount(), kRelays);
        ASSERT_TRUE(core->StartService());
        pq4820sim::LineupOptions lineup;
        lineup.relays = kRelays;
        lineup.from = QHostAddress(QStringLiteral("127.0.0.2"));
        lineup.faultyRelays = faulty;
        pq4820sim::ClientOptions client =
            lanpanel::testing::QuickRelay(core->Server()->ServerPort(), faults);
        client.udpPort = ports.UdpPort; // each listens for the beacon at its own address
        QString reason;
        ASSERT_TRUE(pq4820sim::PlanLineup(lineup, {}, client, &plan, &reason))
            << reason.toStdString();
    }

    void StartSim(int k) {
        const auto& p = plan[static_cast<std::size_t>(k)];
        sims[static_cast<std::size_t>(k)] = std::make_unique<SimThread>(p.relay, p.client);
        QStringList* log = &simLogs[static_cast<std::size_t>(k)];
        QObject::connect(sims[static_cast<std::size_t>(k)]->get(), &pq4820sim::SimClient::Report,
                         &receiver, [log](const QString& l) { *log << l; });
        ASSERT_TRUE(sims[static_cast<std::size_t>(k)]->Start());
    }

    bool Identified(int k) {
        RelayCore& r = core->Relay(k);
        return r.State() == RelayState::Connected && r.Engine().CurrentTemplate() &&
               r.Engine().TimeSynced();
    }
    bool AllIdentified() {
        for (int k = 0; k < kRelays; ++k)
            if (!Identified(k))
                return false;
        return true;
    }
    int SimLines(int k, const QString& text) const {
        return static_cast<int>(simLogs[static_cast<std::size_t>(k)].filter(text).size());
    }
    // Every monitor line tagged with a relay's address is marked as that relay's line.
    void ExpectTagsMatchRelays() {
        const MonitorLog& log = *core->Monitor();
        for (int row = 0; row < log.LineCount(); ++row) {
            const QString line = log.Line(row);
            const int relay = log.LineRelay(row);
            if (relay >= 0)
                EXPECT_TRUE(line.mid(9).startsWith(
                    QStringLiteral("[%1] ").arg(core->Relay(relay).AddressText())))
                    << line.toStdString();
            else
                EXPECT_FALSE(line.mid(9).startsWith(QStringLiteral("[127."))) << line.toStdString();
        }
    }
};

} // namespace

TEST_F(Station, EachRelayIsServedOnItsOwnAndOperationsReachOnlyTheirRelay) {
    StartStation();
    EXPECT_EQ(core->Title(), StationTitle(0, kRelays));
    plan[0].client.spontaneousSec = 1; // only the first relay changes signals of its own accord
    int signalled = 0;
    QObject::connect(&core->Relay(0), &RelayCore::SignalChanged, &receiver, [&] { ++signalled; });
    for (int k = 0; k < kRelays; ++k)
        StartSim(k);
    ASSERT_TRUE(WaitFor([&] { return AllIdentified(); }));
    EXPECT_EQ(core->Title(), StationTitle(kRelays, kRelays));

    // each with its own model, station address and template copy; the scanned list untouched
    std::set<const DeviceTemplate*> copies;
    for (int k = 0; k < kRelays; ++k) {
        SCOPED_TRACE(k);
        RelayCore& r = core->Relay(k);
        EXPECT_EQ(r.ModelText(),
                  QString::fromLatin1(plan[static_cast<std::size_t>(k)].relay.model));
        EXPECT_EQ(r.Entry().station, k + 1);
        EXPECT_EQ(r.ConnectedAddressText(), QStringLiteral("127.0.0.%1").arg(k + 2));
        copies.insert(r.Engine().CurrentTemplate());
        for (const auto& scanned : core->Templates())
            EXPECT_NE(scanned.get(), r.Engine().CurrentTemplate());
        ASSERT_TRUE(WaitFor([&] { return r.LastGi().isValid(); }));
        ASSERT_TRUE(
            WaitFor([&] { return (*sims[static_cast<std::size_t>(k)])->BeaconsReceived() > 0; }));
    }
    EXPECT_EQ(copies.size(), static_cast<std::size_t>(kRelays));
    for (const auto& scanned : core->Templates())
        EXPECT_EQ(scanned->Analogue[0].Value, 0.0f); // as scanned: no relay's values in it

    // recordings of two relays at once, each file named after its own relay
    QString error;
    ASSERT_TRUE(core->Relay(1).StartRecording(&error)) << error.toStdString();
    ASSERT_TRUE(core->Relay(2).StartRecording(&error)) << error.toStdString();
    for (int k : {1, 2}) {
        const QString name = QFileInfo(core->Relay(k).Values().Recorder().FilePath()).fileName();
        EXPECT_TRUE(
            name.startsWith(core->Relay(k).ModelText() + QStringLiteral("_127.0.0.%1_").arg(k + 2)))
            << name.toStdString();
        EXPECT_TRUE(core->Relay(k).Values().StopRecording());
    }

    // its changes are counted on its row, nobody else's, until they are seen
    ASSERT_TRUE(WaitFor([&] { return core->Relay(0).UnseenSignalChanges() > 0; }));
    EXPECT_GT(signalled, 0);
    for (int k = 1; k < kRelays; ++k)
        EXPECT_EQ(core->Relay(k).UnseenSignalChanges(), 0) << k;
    core->Relay(0).MarkSeen();
    EXPECT_EQ(core->Relay(0).UnseenSignalChanges(), 0);

    // a plate switched through relay 2 reaches relay 2 only
    RelayCore& third = core->Relay(2);
    third.Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Plates);
    ASSERT_TRUE(WaitFor([&] { return third.Engine().PlatesListed(); }));
    ASSERT_TRUE(third.Engine().SendPlateSwitch(3, 2));
    ASSERT_TRUE(WaitFor([&] { return third.Engine().CurrentTemplate()->Plate[2].State == 1; }));
    // a settings download through relay 1 reaches relay 1 only
    RelayCore& second = core->Relay(1);
    second.Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Settings);
    ASSERT_TRUE(WaitFor([&] { return second.Engine().SettingsListed(); }));
    ASSERT_TRUE(second.QueueSettingsDownload(2, {{2, 7.5f}}));
    ASSERT_TRUE(WaitFor([&] {
        return (*sims[1])->Inspect([](const auto& m) { return m.Setting(2, 1); }) == 7.5f;
    }));
    // the relays' reports come through the event loop
    ASSERT_TRUE(WaitFor([&] {
        return SimLines(1, QStringLiteral("下装定值")) > 0 &&
               SimLines(2, QStringLiteral("压板")) > 0;
    }));
    for (int k = 0; k < kRelays; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(SimLines(k, QStringLiteral("压板")) > 0, k == 2);
        EXPECT_EQ(SimLines(k, QStringLiteral("下装定值")) > 0, k == 1);
        EXPECT_EQ((*sims[static_cast<std::size_t>(k)])->Inspect([](const auto& m) {
            return m.PlateState(2);
        }),
                  k == 2 ? 1 : 0);
    }
    ExpectTagsMatchRelays();

    // neither a connected row nor the only row goes; a listed address is not added twice
    EXPECT_FALSE(core->RemoveRelay(1));
    EXPECT_EQ(core->AddRelay({{127, 0, 0, 3}, 9}), -1);
    EXPECT_FALSE(core->SetEntry(1, {{127, 0, 0, 9}, 2}));

    // relay 3 leaves: its row is lost, the others keep theirs; it calls again and is back
    int lost = 0, firstLost = 0;
    QObject::connect(&core->Relay(3), &RelayCore::DeviceLost, &receiver, [&] { ++lost; });
    QObject::connect(core.get(), &LanCore::DeviceLost, &receiver, [&] { ++firstLost; });
    sims[3].reset();
    ASSERT_TRUE(WaitFor([&] { return core->Relay(3).State() == RelayState::Lost; }));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(firstLost, 0); // the core's own DeviceLost is the first relay's
    EXPECT_EQ(core->Relay(3).Engine().CurrentTemplate(), nullptr);
    EXPECT_EQ(core->Title(), StationTitle(kRelays - 1, kRelays));
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(Identified(k)) << k;
    StartSim(3);
    ASSERT_TRUE(WaitFor([&] { return Identified(3); }));
    EXPECT_EQ(core->Title(), StationTitle(kRelays, kRelays));
}

// One relay floods, one sends garbage, one hangs in the middle of a frame: the fourth, and the
// flooding and garbling ones too, stay identified and keep getting their interrogations answered.
TEST_F(Station, MisbehavingRelaysSpoilOnlyTheirOwnRows) {
    pq4820sim::Faults faults;
    faults.burstMs = 20;
    faults.burstFrames = 200;
    StartStation(faults, {2}); // relay 1 (0-based) floods
    pq4820sim::LineupRelay& garbling = plan[2];
    garbling.client.faults.garbageSec = 1;
    for (int k = 0; k < 3; ++k)
        StartSim(k);

    // relay 3: identifies, then sends a frame and half of the next one and says no more
    pq4820sim::RelayModel hung(plan[3].relay);
    QString report;
    const pq4820sim::Bytes ident = hung.Handle(IdentificationRequest(4), &report).at(0);
    const pq4820sim::Bytes values = hung.Measurements();
    QTcpSocket raw;
    raw.bind(QHostAddress(QStringLiteral("127.0.0.5")), 0);
    raw.connectToHost(QHostAddress::LocalHost, core->Server()->ServerPort());
    ASSERT_TRUE(WaitFor([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    raw.write(reinterpret_cast<const char*>(ident.data()), static_cast<qint64>(ident.size()));
    ASSERT_TRUE(WaitFor([&] { return core->Relay(3).Engine().CurrentTemplate() != nullptr; }));
    QByteArray tail(reinterpret_cast<const char*>(values.data()),
                    static_cast<qsizetype>(values.size()));
    raw.write(tail + tail.left(tail.size() / 2));
    ASSERT_TRUE(WaitFor([&] { return core->Relay(3).Engine().HeldLength() > 0; }));

    ASSERT_TRUE(WaitFor([&] { return Identified(0) && Identified(1) && Identified(2); }));
    ASSERT_TRUE(WaitFor([&] { return (*sims[1])->FramesSent() > 2000; }, 60000));
    ASSERT_TRUE(WaitFor([&] { return SimLines(2, QStringLiteral("乱码")) >= 2; }));
    // three more interrogations answered for every relay that answers them, during the flood
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const int before = SimLines(k, QStringLiteral("总召唤"));
        ASSERT_TRUE(WaitFor([&] { return SimLines(k, QStringLiteral("总召唤")) >= before + 3; }));
        EXPECT_TRUE(Identified(k));
    }
    EXPECT_TRUE(core->Relay(3).Engine().CurrentTemplate() != nullptr);
    EXPECT_GT(core->Relay(3).Engine().HeldLength(), 0);

    // the flood cost the flooding relay no frame it sent whole either
    QMetaObject::invokeMethod(
        sims[1]->get(), [c = sims[1]->get()] { c->Quiet(); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(WaitFor([&] {
        return core->Relay(1).Engine().FramesTaken() ==
               static_cast<std::uint64_t>((*sims[1])->FramesSent());
    })) << core->Relay(1).Engine().FramesTaken()
        << " of " << (*sims[1])->FramesSent();

    // the garbage is noted as relay 2's, nobody else's
    const MonitorLog& log = *core->Monitor();
    int garbageNotes = 0;
    for (int row = 0; row < log.LineCount(); ++row)
        if (log.Line(row).contains(QStringLiteral("不能组成报文"))) {
            ++garbageNotes;
            EXPECT_EQ(log.LineRelay(row), 2) << log.Line(row).toStdString();
        }
    EXPECT_GT(garbageNotes, 0);
    ExpectTagsMatchRelays();
}

// The station list in 网口面板.ini: a file of the single-relay program is read and written as it
// was; a list of several comes back as it was left, bad rows are said and left out.
TEST_F(Station, StationListInTheAddressFile) {
    const QByteArray old = "[Device]\r\nLastDevIP1=127\r\nLastDevIP2=0\r\nLastDevIP3=0\r\n"
                           "LastDevIP4=1\r\nLastDevRTU=1\r\n";
    {
        QFile file(LanCore::AddressFilePath());
        ASSERT_TRUE(support::EnsureFolder(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    ASSERT_TRUE(core->Start(kTemplates));
    EXPECT_EQ(core->RelayCount(), 1);
    core->Close();
    QFile file(LanCore::AddressFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
    file.close();

    // several rows: added, edited and one removed, then read back by the next start
    core = std::make_unique<LanCore>(ports, fast);
    ASSERT_TRUE(core->Start(kTemplates));
    EXPECT_EQ(core->AddRelay({{127, 0, 0, 7}, 7}), 1);
    EXPECT_EQ(core->AddRelay({{127, 0, 0, 8}, 8}), 2);
    EXPECT_EQ(core->AddRelay({{127, 0, 0, 9}, 9}), 3);
    EXPECT_TRUE(core->SetEntry(2, {{127, 0, 1, 8}, 18}));
    // the relay shown stays shown when a row before it goes, whatever its index becomes
    core->Show(2);
    RelayCore* shown = &core->Shown();
    std::vector<int> shownIndices;
    QObject::connect(core.get(), &LanCore::RelayRemoved, &receiver,
                     [&] { EXPECT_EQ(&core->Shown(), shown); });
    QObject::connect(core.get(), &LanCore::ShownChanged, &receiver,
                     [&](int i) { shownIndices.push_back(i); });
    EXPECT_TRUE(core->RemoveRelay(1));
    EXPECT_EQ(shownIndices, std::vector<int>{1});
    EXPECT_EQ(&core->Shown(), shown);
    core->Close();
    const std::vector<StationEntry> expected = {
        {{127, 0, 0, 1}, 1}, {{127, 0, 1, 8}, 18}, {{127, 0, 0, 9}, 9}};
    core = std::make_unique<LanCore>(ports, fast);
    QStringList messages;
    QObject::connect(core.get(), &LanCore::ShowMessage, &receiver,
                     [&](const QString& t) { messages << t; });
    ASSERT_TRUE(core->Start(kTemplates));
    ASSERT_EQ(core->RelayCount(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(core->Relay(k).Entry(), expected[static_cast<std::size_t>(k)]) << k;
    EXPECT_TRUE(messages.isEmpty());
    // back to one row: the list is shortened, not left behind
    EXPECT_TRUE(core->RemoveRelay(2));
    EXPECT_TRUE(core->RemoveRelay(1));
    EXPECT_FALSE(core->RemoveRelay(0));
    core->Close();
    core = std::make_unique<LanCore>(ports, fast);
    ASSERT_TRUE(core->Start(kTemplates));
    EXPECT_EQ(core->RelayCount(), 1);

    // rows that are no address are said with the file's text and left out
    QStringList notes;
    const auto entries = ReadStationEntries(
        support::Profile::FromBytes("[Station]\nCount=4\nIP2=127.0.0.300\nRTU2=1\n"
                                    "IP3=127.0.0.3\nRTU3=999\nIP4=\n"),
        &notes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (StationEntry{{127, 0, 0, 3}, 0}));
    EXPECT_EQ(notes, (QStringList{QStringLiteral("IP2=127.0.0.300 不是装置地址，已略去"),
                                  QStringLiteral("RTU3=999 不在 0～255 之内，已改用 0"),
                                  QStringLiteral("IP4= 不是装置地址，已略去")}));
}
