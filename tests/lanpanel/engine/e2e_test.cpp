// lanpanel's core against the relay simulator over loopback TCP, with shortened timings.

#include "../loopback_setup.h"
#include "../sim_thread.h"
#include "../wait.h"
#include "common/records/csv_row.h"
#include "common/records/sample_tap.h"
#include "common/records/value_recorder.h"
#include "common/support/gbk.h"
#include "lanpanel/engine/lan_core.h"
#include "tools/pq4820-sim/sim_client.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <cmath>
#include <gtest/gtest.h>

using namespace lanpanel;
using lanpanel::testing::FastTiming;
using lanpanel::testing::FreeUdpPort;
using lanpanel::testing::LoopbackPorts;
using lanpanel::testing::SimThread;
using lanpanel::testing::WaitFor;
using pq4820sim::SimClient;

namespace {

// Turns a template's fixed-width text field into a QString. It is used for names, units and file
// names.
QString Name(const char* field) {
    return support::FieldText(field, kTextField);
}

// The fixture runs a LanCore on loopback with FastTiming. A simulator client, on a thread of its
// own, connects to the core's TCP server and is given the core's UDP port. Each test starts the
// core in SetUp and the simulator itself, so it can choose faults and model first.
class EndToEnd : public ::testing::Test {
protected:
    std::unique_ptr<LanCore> core;
    std::unique_ptr<SimThread> simThread;
    SimClient* sim = nullptr;
    QObject receiver; // makes the simulator's reports arrive in the test's thread
    // The simulator's report lines, printed only when a test fails.
    QStringList simLog;
    int templateSelected = 0;
    int deviceLost = 0;

    void StartCore() {
        // A free UDP port for this run lets tests avoid clashing on a fixed port.
        const LinkPorts ports = LoopbackPorts(FreeUdpPort());
        core = std::make_unique<LanCore>(ports, FastTiming());
        ASSERT_TRUE(
            core->ScanTemplates(QStringLiteral(RELAY_SOURCE_DIR "/resources/lanpanel/模板文件")));
        core->Shared().DeviceIp = {127, 0, 0, 1};
        core->Shared().DeviceAddress = 1;
        QObject::connect(&core->Engine(), &ProtocolEngine::TemplateSelected,
                         [this] { ++templateSelected; });
        // what the main dialog does on DeviceLost
        QObject::connect(
            core.get(), &LanCore::DeviceLost, core.get(),
            [this] {
                // Queued: the count and ForgetDevice run from the event loop after DeviceLost has
                // been emitted, not inside the emitting call.
                ++deviceLost;
                core->ForgetDevice();
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(core->StartService());
        udpPort = ports.UdpPort;
    }

    // This must follow StartCore, because it reads the core's server port and udpPort. The model
    // chooses the template: "48-21" gives PQ4821.xml and "48-22" gives PQ4822.xml.
    void StartSim(pq4820sim::Faults faults = {}, QByteArray model = "48-21") {
        pq4820sim::RelayModel::Options relay;
        relay.model = model;
        pq4820sim::ClientOptions options;
        options.port = core->Server()->ServerPort();
        options.udpPort = udpPort;
        options.spontaneousSec = 0;
        options.frameGapMs = 25;
        options.retryMs = 100;
        options.faults = faults;
        simThread = std::make_unique<SimThread>(relay, options);
        // The client belongs to simThread, so `sim` is valid only until simThread is reset.
        sim = simThread->get();
        QObject::connect(sim, &SimClient::Report, &receiver,
                         [this](const QString& l) { simLog << l; });
        ASSERT_TRUE(simThread->Start());
    }

    void SetUp() override { StartCore(); }
    // The simulator's log is printed only on failure. The simulator's thread is destroyed before
    // the core whose ports it was given.
    void TearDown() override {
        if (HasFailure())
            for (const QString& l : simLog)
                std::printf("sim: %s\n", l.toUtf8().constData());
        simThread.reset();
        core.reset();
    }

    ProtocolEngine& Engine() { return core->Engine(); }
    DeviceTemplate* Current() { return Engine().CurrentTemplate(); }
    // Identification here means a template is chosen and the clock has been set. Most tests wait
    // for this before changing pages.
    bool Identified() { return Current() != nullptr && Engine().TimeSynced(); }

    quint16 udpPort = 0;
};

} // namespace

TEST_F(EndToEnd, ConnectionIdentificationClockAndInterrogation) {
    StartSim();
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    EXPECT_EQ(Name(Current()->FileName), QStringLiteral("PQ4821.xml"));
    EXPECT_EQ(core->Shared().SelectedTemplateIndex, Current()->Index);
    EXPECT_EQ(Engine().ModelText(), "48-21");
    EXPECT_EQ(Engine().VersionText(), "V2.10");
    EXPECT_EQ(Engine().SeriesNumber(), 0x2A5C);
    EXPECT_GE(templateSelected, 1);
    // Once the simulator logs the clock setting, its clock must be within 2 s of the test
    // machine's.
    ASSERT_TRUE(WaitFor([&] { return simLog.join('\n').contains(QStringLiteral("对时")); }));
    EXPECT_LT(std::llabs(sim->Inspect([&](const auto& m) { return m.Clock(); })
                             .msecsTo(QDateTime::currentDateTime())),
              2000);

    // Digital input 0 reading 1 shows the interrogation answer has arrived.
    ASSERT_TRUE(WaitFor([&] { return Current()->Digital[0].State == 1; }));
    EXPECT_NEAR(Current()->Analogue[0].Value, 2.51, 0.05);  // Ia, currents first
    EXPECT_NEAR(Current()->Analogue[10].Value, 433.0, 5.0); // P in kW from watts
    EXPECT_EQ(Current()->Digital[1].State, 0);
    EXPECT_TRUE(WaitFor([&] { return sim->BeaconsReceived() >= 1; }));
    // a sent frame and a received one are in the monitor
    const MonitorLog& log = core->Server()->Monitor();
    // Every monitor line is scanned for this sent frame and for any received one.
    bool sent = false, received = false;
    for (int i = 0; i < log.LineCount(); ++i) {
        sent = sent || log.Line(i).contains(QStringLiteral("发 (008)：14 81 05 01 FE 04 01 00 "));
        received = received || log.Line(i).contains(QStringLiteral("收 ("));
    }
    EXPECT_TRUE(sent);
    EXPECT_TRUE(received);
}

TEST_F(EndToEnd, VoltagesFirstModel) {
    StartSim({}, "48-22");
    ASSERT_TRUE(WaitFor([&] { return Identified() && Current()->Digital[0].State == 1; }));
    EXPECT_EQ(Name(Current()->FileName), QStringLiteral("PQ4822.xml"));
    EXPECT_NEAR(Current()->Analogue[0].Value, 5.77, 0.05); // Ua in kV from volts
}

TEST_F(EndToEnd, SettingsZoneValuesAndDownload) {
    StartSim();
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Settings);
    const int n = sim->Inspect([&](const auto& m) { return m.SettingCount(); });
    // The list counts as complete only when the template holds as many settings as the simulator
    // and the engine says it has listed them.
    const bool listed =
        WaitFor([&] { return Current()->SettingCount == n && Engine().SettingsListed(); });
    // On failure this prints the count, the listed flag and the first name.
    ASSERT_TRUE(listed) << Current()->SettingCount << " " << Engine().SettingsListed() << " "
                        << Name(Current()->Setting[0].Name).toStdString();
    EXPECT_EQ(Current()->RunningZone, 1);
    EXPECT_EQ(Name(Current()->Setting[0].Name), QStringLiteral("过流I段投退"));
    EXPECT_EQ(Name(Current()->Setting[1].Unit), QStringLiteral("A"));
    EXPECT_FLOAT_EQ(Current()->Setting[1].Factor, 0.01f);
    EXPECT_EQ(Current()->Setting[0].DataType, 3);
    EXPECT_FLOAT_EQ(Current()->Setting[1].Value,
                    sim->Inspect([&](const auto& m) { return m.Setting(32, 1); }));

    // another zone: the engine selects it and reads its values
    Current()->ViewZone = 2;
    ASSERT_TRUE(WaitFor([&] {
        return sim->Inspect([&](const auto& m) { return m.SelectedZone(); }) == 2 &&
               Current()->Setting[1].Value ==
                   sim->Inspect([&](const auto& m) { return m.Setting(2, 1); });
    }));

    // download: the relay takes the values, and a later read shows them
    Current()->Setting[0].Value = 0;
    Current()->Setting[1].Value = 7.5f;
    Current()->Setting[n - 1].Value = 1.25f;
    Engine().SetDownloadPending(true);
    ASSERT_TRUE(WaitFor(
        [&] { return sim->Inspect([&](const auto& m) { return m.Setting(2, 1); }) == 7.5f; }));
    // The pending flag is cleared once the relay has the values.
    EXPECT_FALSE(Engine().DownloadPending());
    EXPECT_EQ(sim->Inspect([&](const auto& m) { return m.Setting(2, 0); }), 0.0f);
    EXPECT_EQ(sim->Inspect([&](const auto& m) { return m.Setting(2, n - 1); }), 1.25f);
    Current()->Setting[1].Value = -1; // forget the local copy; the relay's must come back
    ASSERT_TRUE(WaitFor([&] { return Current()->Setting[1].Value == 7.5f; }));
}

TEST_F(EndToEnd, PlatesAndProtection) {
    StartSim();
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Plates);
    ASSERT_TRUE(WaitFor([&] { return Current()->PlateCount == 8 && Engine().PlatesListed(); }));
    EXPECT_EQ(Name(Current()->Plate[0].Name), QStringLiteral("过流I段投入"));
    EXPECT_EQ(Current()->Plate[2].State, 0);
    // After the switch command, plate 2 must read 1 both in the template and in the simulator.
    EXPECT_TRUE(Engine().SendPlateSwitch(3, 2));
    ASSERT_TRUE(WaitFor([&] { return Current()->Plate[2].State == 1; }));
    EXPECT_EQ(sim->Inspect([&](const auto& m) { return m.PlateState(2); }), 1);

    // The protection page lists 8 entries. The last is frequency, in Hz with a 0.01 factor.
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Protection);
    ASSERT_TRUE(
        WaitFor([&] { return Current()->ProtectionCount == 8 && Engine().ProtectionListed(); }));
    EXPECT_EQ(Name(Current()->Protection[7].Name), QStringLiteral("保护频率"));
    EXPECT_EQ(Name(Current()->Protection[7].Unit), QStringLiteral("Hz"));
    EXPECT_FLOAT_EQ(Current()->Protection[7].Factor, 0.01f);
    EXPECT_FLOAT_EQ(Current()->Protection[0].Value, 2.52f);
}

TEST_F(EndToEnd, OperationsReachTheRelay) {
    StartSim();
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Operations);
    // Each command returns true when sent. Its effect is then awaited in the simulator: output 2
    // in state 2, a clock in 2008, and a logged line.
    const OutputDrive drive = OutputDriveButton(4);
    EXPECT_TRUE(Engine().SendRemoteControl(drive.entry, drive.value));
    EXPECT_TRUE(Engine().SendFixedClock());
    EXPECT_TRUE(Engine().SendSignalReset());
    ASSERT_TRUE(WaitFor(
        [&] { return sim->Inspect([&](const auto& m) { return m.OutputState(2); }) == 2; }));
    ASSERT_TRUE(WaitFor([&] {
        return sim->Inspect([&](const auto& m) { return m.Clock(); }).date().year() == 2008;
    }));
    EXPECT_TRUE(WaitFor([&] { return simLog.join('\n').contains(QStringLiteral("信号复归")); }));
}

TEST_F(EndToEnd, DisconnectResetsAndReconnectIdentifiesAgain) {
    pq4820sim::Faults faults;
    // The simulator drops its connection and reconnects after 1 s, while the protection page is
    // being polled.
    faults.reconnectSec = 1;
    StartSim(faults);
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Protection);
    ASSERT_TRUE(WaitFor([&] { return Identified() && Current()->ProtectionCount == 8; }));
    ASSERT_TRUE(WaitFor([&] { return deviceLost >= 1; }));
    // Either the template has been forgotten, or the reconnection already happened first. Both
    // outcomes are accepted.
    EXPECT_TRUE(WaitFor([&] { return Current() == nullptr || sim->Connections() >= 2; }));
    ASSERT_TRUE(WaitFor(
        [&] { return sim->Connections() >= 2 && Identified() && Engine().ProtectionListed(); }));
    // descriptions came again on the new connection without growing the list
    EXPECT_EQ(Current()->ProtectionCount, 8);
    // A template is selected again on the new connection.
    EXPECT_GE(templateSelected, 2);
}

TEST_F(EndToEnd, StoppedServiceRefusesUntilResumed) {
    StartSim();
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    QStringList titles;
    QObject::connect(core.get(), &LanCore::TitleChanged, &receiver,
                     [&](const QString& t) { titles << t; });
    // Stopping clears the chosen template. A later connection attempt from the simulator is then
    // closed, and the monitor says so.
    ASSERT_TRUE(core->StopService());
    EXPECT_EQ(core->Shared().SelectedTemplateIndex, kNoTemplate);
    const int before = sim->Connections();
    ASSERT_TRUE(WaitFor([&] {
        const MonitorLog& log = core->Server()->Monitor();
        return log.Line(0).endsWith(QStringLiteral("有连接到达，但需要强制关闭。"));
    }));
    EXPECT_FALSE(core->Server()->Connected());
    EXPECT_EQ(Current(), nullptr);
    // Resuming accepts the simulator again, on a new connection. Titles run stopped, waiting,
    // connected.
    ASSERT_TRUE(core->ResumeService());
    ASSERT_TRUE(WaitFor([&] { return core->Server()->Connected() && Identified(); }));
    EXPECT_GT(sim->Connections(), before);
    EXPECT_EQ(titles.mid(0, 3), (QStringList{kTitleStopped, kTitleWaiting, kTitleConnected}));
}

TEST_F(EndToEnd, SplitFramesAreJoined) {
    pq4820sim::Faults faults;
    // The simulator splits frames; its log mentions splitting at 1460. The last setting's name and
    // unit must still arrive whole.
    faults.split = true;
    StartSim(faults);
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Settings);
    const int n = sim->Inspect([&](const auto& m) { return m.SettingCount(); });
    ASSERT_TRUE(WaitFor([&] { return Engine().SettingsListed(); }));
    EXPECT_TRUE(simLog.join('\n').contains(QStringLiteral("分为 1460")));
    EXPECT_EQ(Name(Current()->Setting[n - 1].Name), QStringLiteral("控制回路时间定值"));
    EXPECT_EQ(Name(Current()->Setting[n - 1].Unit), QStringLiteral("s"));
}

TEST_F(EndToEnd, BurstsOfBackToBackFramesAreAllTaken) {
    pq4820sim::Faults faults;
    // Bursts of 50 frames every 10 ms, also split, until more than 200 frames have gone out.
    faults.burstMs = 10;
    faults.burstFrames = 50;
    faults.split = true;
    StartSim(faults);
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Settings);
    ASSERT_TRUE(WaitFor([&] { return Engine().SettingsListed(); }));
    ASSERT_TRUE(WaitFor([&] { return sim->FramesSent() > 200; }));
    // Nothing more is asked for and no burst starts; once what is under way has arrived, every
    // frame the relay wrote has been taken, none held and none dropped.
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Operations);
    // Quiet runs in the simulator's own thread, and this call returns only after it has.
    QMetaObject::invokeMethod(
        sim, [&] { sim->Quiet(); }, Qt::BlockingQueuedConnection);
    // Every frame sent must have been taken, and nothing may remain held.
    EXPECT_TRUE(WaitFor([&] {
        return static_cast<long>(Engine().FramesTaken()) == sim->FramesSent() &&
               Engine().HeldLength() == 0;
    })) << Engine().FramesTaken()
        << " taken, " << sim->FramesSent() << " sent";
    const MonitorLog& monitor = core->Server()->Monitor();
    // No monitor line may report bytes that failed to form a frame.
    for (int i = 0; i < monitor.LineCount(); ++i)
        ASSERT_FALSE(monitor.Line(i).contains(QStringLiteral("不能组成报文"))) << i;
    EXPECT_EQ(Engine().HeldLength(), 0);
}

TEST_F(EndToEnd, WrongStationAddressIsNeverIdentified) {
    pq4820sim::Faults faults;
    faults.wrongAddress = true;
    StartSim(faults);
    // After three identification requests the relay still has not been identified, because it
    // answers as another station.
    ASSERT_TRUE(WaitFor([&] { return simLog.filter(QStringLiteral("召唤装置标识")).size() >= 3; }));
    EXPECT_EQ(Current(), nullptr);
    EXPECT_TRUE(Engine().ModelText().isEmpty());
}

TEST_F(EndToEnd, SecondConnectionReplacesTheFirst) {
    pq4820sim::Faults faults;
    faults.secondConnection = true;
    StartSim(faults);
    // The simulator opens a second connection and sees the first one closed exactly once. The core
    // then identifies the relay on the new one.
    ASSERT_TRUE(WaitFor([&] { return sim->OldConnectionsClosed() == 1; }));
    EXPECT_GE(deviceLost, 1);
    ASSERT_TRUE(WaitFor([&] { return core->Server()->Connected() && Identified(); }));
    EXPECT_EQ(sim->Connections(), 2);
}

TEST_F(EndToEnd, ShortFramesAndGarbageDoNotStopTheEngine) {
    pq4820sim::Faults faults;
    faults.shortFrames = true;
    faults.garbageSec = 1;
    StartSim(faults);
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Plates);
    // Short frames and periodic garbage slow identification, hence the 15 s limit.
    ASSERT_TRUE(WaitFor([&] { return Identified() && Current()->PlateCount == 8; }, 15000));
    ASSERT_TRUE(WaitFor([&] { return simLog.filter(QStringLiteral("乱码")).size() >= 1; }));
    ASSERT_TRUE(WaitFor([&] { return simLog.filter(QStringLiteral("截短")).size() >= 2; }));
    // The link survives both kinds of bad input.
    EXPECT_TRUE(core->Server()->Connected());
}

TEST(Pq4820SimProgram, RunsAgainstTheCore) {
    const QString program = QStringLiteral(RELAY_BINARY_DIR "/bin/pq4820-sim");
    // The built program must print help mentioning its options, and must exit with code 2 for a
    // non-loopback host.
    QProcess help;
    help.start(program, {"--help"});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().contains("--second-connection"));

    QProcess refuse;
    refuse.start(program, {"--host", "0.0.0.0"}); // not loopback: refused before any connection
    ASSERT_TRUE(refuse.waitForFinished(10000));
    EXPECT_EQ(refuse.exitCode(), 2);

    LinkPorts ports;
    // Port 0 lets the server pick its own TCP port, which is then passed to the program.
    ports.TcpPort = 0;
    ports.UdpPort = FreeUdpPort();
    ports.LoopbackOnly = true;
    Timing fast;
    fast.EngineTimerMs = 10;
    fast.TicksPerPoll = 5;
    LanCore core(ports, fast);
    ASSERT_TRUE(
        core.ScanTemplates(QStringLiteral(RELAY_SOURCE_DIR "/resources/lanpanel/模板文件")));
    core.Shared().DeviceIp = {127, 0, 0, 1};
    // Address 7 is set in both the core and the program.
    core.Shared().DeviceAddress = 7;
    ASSERT_TRUE(core.StartService());
    QProcess sim;
    sim.start(program, {"--port", QString::number(core.Server()->ServerPort()), "--udp-port",
                        QString::number(ports.UdpPort), "--address", "7", "--model", "48-22",
                        "--gap", "20"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    const bool identified = WaitFor(
        [&] {
            return core.Engine().CurrentTemplate() != nullptr &&
                   core.Engine().CurrentTemplate()->Digital[0].State == 1;
        },
        20000);
    // The process is killed before the assertion, so a failed ASSERT never leaves it running.
    sim.kill();
    sim.waitForFinished(5000);
    ASSERT_TRUE(identified) << sim.readAllStandardOutput().constData();
    // Model 48-22 must select template index 2.
    EXPECT_EQ(core.Engine().CurrentTemplate()->Index, 2);
    EXPECT_TRUE(sim.readAllStandardOutput().contains("UDP"));
}

// Every request lanpanel builds, back to back in one stream, comes out of the relay's framing
// one by one and unchanged: both ends cut frames by the same lengths.
TEST(Pq4820SimRelay, TakesEveryRequestLanpanelSendsWhole) {
    // A template with three settings gives SettingsDownload something to send.
    auto tpl = DeviceTemplate::Create();
    tpl->SettingCount = 3;
    tpl->Setting[0] = {{}, {}, kDataUnsigned, 12.9f, 0};
    tpl->Setting[1] = {{}, {}, kDataFloat, 0.5f, 0};
    tpl->Setting[2] = {{}, {}, kDataUnsigned, 300.0f, 0};
    const std::vector<Frame> sent = {
        IdentificationRequest(1),
        GeneralInterrogation(1),
        ClockSync(1, QDateTime::currentDateTime()),
        FixedClock(1),
        SignalReset(1),
        RemoteControl(1, 2, 2),
        ReadZone(1),
        SelectZone(1, 2),
        ReadSettingsValues(1),
        SettingsDownload(1, *tpl),
        ReadPlateValues(1),
        PlateSwitch(1, 3, 1),
        ReadProtectionValues(1),
    };
    // Every request is joined into one stream with no gaps.
    QByteArray stream;
    for (const Frame& f : sent)
        stream.append(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
    // Each request must be cut back out unchanged and in order, with nothing left over.
    for (const Frame& f : sent)
        EXPECT_EQ(pq4820sim::RelayModel::NextRequest(stream), f) << "type " << int{f[0]};
    EXPECT_TRUE(stream.isEmpty());
}

TEST(Pq4820SimRelay, CutsRequestsFromAStream) {
    // requests that arrive together, a stray byte, and a download that is still incomplete
    QByteArray stream = QByteArray::fromHex("14810501FE040100"
                                            "ee"
                                            "07810901FE0004"
                                            "0A812A01FEFA0B02"
                                            "0301010302010C00"
                                            "030201");
    using pq4820sim::RelayModel;
    // The first request is cut, then the stray byte is skipped before the 7-byte one.
    EXPECT_EQ(RelayModel::NextRequest(stream).size(), 8u);
    EXPECT_EQ(RelayModel::NextRequest(stream).size(), 7u); // the stray byte is skipped
    // An incomplete download leaves its bytes in the stream and returns empty until the rest
    // arrives.
    EXPECT_TRUE(RelayModel::NextRequest(stream).empty());  // waits for the rest
    stream += QByteArray::fromHex("07040100000000");
    const auto download = RelayModel::NextRequest(stream);
    // The completed download is 26 bytes, and the stream is then empty.
    ASSERT_EQ(download.size(), 8u + 8u + 10u);
    EXPECT_TRUE(stream.isEmpty());

    // The relay model with default options handles a zone frame and then the download. Zone 3 and
    // its first two values result.
    RelayModel relay({});
    QString report;
    relay.Handle(
        {0x0A, 0x81, 0x28, 0x01, 0xFE, 0xFA, 0x05, 0x01, 0x00, 0x02, 0x01, 0x03, 0x01, 0x01, 0x03},
        &report);
    relay.Handle(download, &report);
    EXPECT_EQ(relay.SelectedZone(), 3);
    EXPECT_EQ(relay.Setting(3, 0), 12.0f);
    EXPECT_EQ(relay.Setting(3, 1), 0.0f); // the float that arrived whole: 0x00000000
    // a request for another station is not answered
    EXPECT_TRUE(relay.Handle({0x14, 0x81, 0x05, 0x09, 0xFE, 0x04, 0x01, 0x00}, &report).empty());
}

// Recording the relay's values while it feeds two stages of a test set one after the other: the
// file has each channel's stage-1 value, then a row only for the channels stage 2 changed, each
// with the value the relay sent and stamped after the moment it began sending it.
TEST_F(EndToEnd, RecordingHoldsOneRowPerChangeOfTheRelaysValues) {
    StartSim();
    // The stage is fed in the simulator's thread, blocking until done, and the raw readings it now
    // sends are returned.
    auto feed = [&](int stage) {
        QMetaObject::invokeMethod(
            sim,
            [&] {
                sim->FeedStage(pq4820sim::StageFeed{stage, 0.1f});
            },
            Qt::BlockingQueuedConnection);
        return sim->Inspect([](const auto& m) { return m.StageReadings(); });
    };
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    const std::vector<float> stage1 = feed(1);
    const int n = Current()->AnalogueCount;
    ASSERT_GE(static_cast<int>(stage1.size()), n);
    // The template shows a stage once every analogue value equals exactly the raw reading times
    // its scale.
    auto shows = [&](const std::vector<float>& raw) {
        for (int i = 0; i < n; ++i)
            if (Current()->Analogue[i].Value != raw[i] * Current()->Analogue[i].Scale)
                return false;
        return true;
    };
    ASSERT_TRUE(WaitFor([&] { return shows(stage1); }));

    // The tap republishes each set of decoded values. `frames` counts these sets so the test can
    // wait for the recorder to have seen some.
    records::SampleTap tap;
    QObject::connect(&Engine(), &ProtocolEngine::ValuesDecoded, &tap, &records::SampleTap::Publish);
    int frames = 0;
    QObject::connect(&tap, &records::SampleTap::Samples, [&] { ++frames; });
    records::ValueRecorder recorder;
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(recorder.Start(&tap, dir.filePath("数据记录"), "48-21", "127.0.0.1", &error));
    ASSERT_TRUE(WaitFor([&] { return frames >= 3; }, 10000));
    // The time is taken before stage 2 is fed, so every stage-2 row must be stamped at or after
    // it.
    const qint64 fed2 = QDateTime::currentMSecsSinceEpoch();
    const std::vector<float> stage2 = feed(2);
    ASSERT_TRUE(WaitFor([&] { return shows(stage2); }));
    const int seen = frames;
    // Three more sets after stage 2 shows make sure its rows are written before Stop.
    ASSERT_TRUE(WaitFor([&] { return frames >= seen + 3; }, 10000));
    ASSERT_TRUE(recorder.Stop());

    QFile file(recorder.FilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The first three bytes are dropped before decoding, blank lines are removed, and then the
    // header line goes.
    QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split("\r\n");
    lines.removeAll(QString());
    ASSERT_FALSE(lines.isEmpty());
    lines.removeFirst();
    QStringList measured, inputs;
    QList<qint64> measuredTimes;
    for (const QString& line : lines) {
        const QStringList f = records::SplitCsvLine(line);
        ASSERT_EQ(f.size(), 6) << line.toStdString();
        EXPECT_TRUE(f[1].isEmpty()); // these records carry no relay time
        // Signal rows go to their own list. Measurement rows become "name=value" with the unit
        // text after the value.
        if (f[4] == QStringLiteral("遥信")) {
            inputs << f[2] + "=" + f[5];
            continue;
        }
        measured << f[2] + "=" + f[5] + f[3];
        measuredTimes << QDateTime::fromString(f[0], "yyyy-MM-dd HH:mm:ss.zzz").toMSecsSinceEpoch();
    }
    QStringList expected;
    QList<int> changed;
    // Expected rows use the recorder's own value formatting, from the same scaled float the
    // template shows.
    auto row = [&](int i, float raw) {
        records::Sample s;
        s.value = static_cast<double>(raw * Current()->Analogue[i].Scale);
        return Name(Current()->Analogue[i].Name).trimmed() + "=" + records::RecordingValueText(s) +
               Name(Current()->Analogue[i].Type).trimmed();
    };
    for (int i = 0; i < n; ++i)
        expected << row(i, stage1[static_cast<std::size_t>(i)]);
    // Stage 2 adds a row only for channels whose raw reading changed.
    for (int i = 0; i < n; ++i)
        if (stage2[static_cast<std::size_t>(i)] != stage1[static_cast<std::size_t>(i)])
            expected << row(i, stage2[static_cast<std::size_t>(i)]);
    EXPECT_EQ(measured, expected);
    ASSERT_GT(expected.size(), n); // stage 2 moved some channels
    // Rows after the first n are the stage-2 rows.
    for (int k = n; k < measuredTimes.size(); ++k)
        EXPECT_GE(measuredTimes[k], fed2);
    // Each signal once: nothing flipped while recording.
    ASSERT_EQ(inputs.size(), Current()->DigitalCount);
    // Each signal appears exactly once, with the state the template holds.
    for (int i = 0; i < Current()->DigitalCount; ++i)
        EXPECT_EQ(inputs[i], Name(Current()->Digital[i].Name).trimmed() + "=" +
                                 QString::number(Current()->Digital[i].State));
}
