// lanpanel's core on its own, as a command line or a station view would use it: no window is
// made (this program does not link the widgets), and every operation goes to the relay
// simulator over loopback TCP, with shortened timings.

#include "../loopback_setup.h"
#include "../sim_thread.h"
#include "../wait.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/support/profile.h"
#include "lanpanel/engine/lan_core.h"
#include "tools/pq4820-sim/sim_client.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lanpanel;
using lanpanel::testing::SimThread;
using lanpanel::testing::WaitFor;
using pq4820sim::SimClient;

namespace {

using lanpanel::testing::FreeUdpPort;
const QString& kTemplates = lanpanel::testing::kSampleTemplates;

class LanCoreHeadless : public ::testing::Test {
protected:
    QTemporaryDir appDir; // the address file and the change records
    LinkPorts ports;
    Timing fast;
    std::unique_ptr<LanCore> core;
    QObject receiver; // makes the simulators' reports arrive in the test's thread
    QStringList messages, titles, monitorLines;
    int lost = 0;

    void SetUp() override {
        support::SetAppDir(appDir.path());
        ports.TcpPort = 0;
        ports.UdpPort = FreeUdpPort();
        ports.LoopbackOnly = true;
        fast.EngineTimerMs = 5;
        fast.TicksPerPoll = 12; // a poll every 60 ms
        fast.BeaconMs = 100;
        core = MakeCore();
    }
    void TearDown() override { core.reset(); }

    std::unique_ptr<LanCore> MakeCore() {
        auto c = std::make_unique<LanCore>(ports, fast);
        QObject::connect(c.get(), &LanCore::ShowMessage, &receiver,
                         [this](const QString& text) { messages << text; });
        QObject::connect(c.get(), &LanCore::TitleChanged, &receiver,
                         [this](const QString& t) { titles << t; });
        // Counted only: nobody handles the loss for the core.
        QObject::connect(c.get(), &LanCore::DeviceLost, &receiver, [this] { ++lost; });
        c->Check().SetRecordFolder(appDir.filePath(QStringLiteral("定值导出")));
        return c;
    }

    std::unique_ptr<SimThread> StartSim(QStringList* log = nullptr) {
        auto sim = std::make_unique<SimThread>(
            pq4820sim::RelayModel::Options{},
            lanpanel::testing::QuickRelay(core->Server()->ServerPort()));
        if (log)
            QObject::connect(sim->get(), &SimClient::Report, &receiver,
                             [log](const QString& l) { *log << l; });
        EXPECT_TRUE(sim->Start());
        return sim;
    }

    ProtocolEngine& Engine() { return core->Engine(); }
    DeviceTemplate* Current() { return Engine().CurrentTemplate(); }
    bool Identified() { return Current() != nullptr && Engine().TimeSynced(); }
    bool Logged(const QString& text) {
        const MonitorLog& log = core->Server()->Monitor();
        for (int i = 0; i < log.LineCount(); ++i)
            if (log.Line(i).contains(text))
                return true;
        return false;
    }
    void WriteAddressFile(const char* ip1, const char* ip4, const char* station) {
        const QString path = LanCore::AddressFilePath();
        support::Profile::WriteString(path, "Device", "LastDevIP1", ip1);
        support::Profile::WriteString(path, "Device", "LastDevIP2", "0");
        support::Profile::WriteString(path, "Device", "LastDevIP3", "0");
        support::Profile::WriteString(path, "Device", "LastDevIP4", ip4);
        support::Profile::WriteString(path, "Device", "LastDevRTU", station);
    }
};

} // namespace

TEST_F(LanCoreHeadless, EveryOperationFromStartToClose) {
    // start: the templates and the address the last session left
    WriteAddressFile("127", "1", "1");
    ASSERT_TRUE(core->Start(kTemplates));
    EXPECT_EQ(core->Shared().DeviceIp, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(core->Shared().DeviceAddress, 1);
    EXPECT_EQ(core->Shared().SelectedTemplateIndex, kNoTemplate);
    EXPECT_EQ(core->Title(), kTitleClosed);
    ASSERT_TRUE(core->StartService());
    EXPECT_EQ(core->Title(), kTitleWaiting);
    EXPECT_TRUE(core->Server()->BeaconRunning());

    // identification, clock and general interrogation
    QStringList simLog;
    auto sim = StartSim(&simLog);
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    EXPECT_EQ(support::FieldText(Current()->FileName, kTextField), QStringLiteral("PQ4821.xml"));
    EXPECT_EQ(Engine().VersionText(), "V2.10");
    EXPECT_EQ(Engine().SeriesNumber(), 0x2A5C);
    EXPECT_EQ(core->Title(), kTitleConnected);
    EXPECT_TRUE(WaitFor([&] { return simLog.join('\n').contains(QStringLiteral("对时")); }));
    ASSERT_TRUE(WaitFor([&] { return Current()->Digital[0].State == 1; }));
    EXPECT_NEAR(Current()->Analogue[0].Value, 2.51, 0.05);

    // the settings of zone 2, a download to it, and the read-back that checks it
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Settings);
    ASSERT_TRUE(WaitFor([&] { return Engine().SettingsListed(); }));
    EXPECT_EQ(Current()->RunningZone, 1);
    Current()->ViewZone = 2;
    const auto relaySetting = [&](int index) {
        return (*sim)->Inspect([&](const auto& m) { return m.Setting(2, index); });
    };
    ASSERT_TRUE(WaitFor([&] {
        return (*sim)->Inspect([](const auto& m) { return m.SelectedZone(); }) == 2 &&
               Current()->Setting[1].Value == relaySetting(1);
    }));
    QStringList checkLines;
    QObject::connect(&core->Check(), &SettingsCheck::Line, &receiver,
                     [&](const QString& l) { checkLines << l; });
    Current()->Setting[1].Value = 7.5f;
    Engine().SetDownloadPending(true);
    ASSERT_TRUE(WaitFor([&] { return relaySetting(1) == 7.5f; }));
    ASSERT_TRUE(WaitFor([&] {
        return checkLines.join('\n').contains(QStringLiteral("回读核对：第2区")) &&
               checkLines.join('\n').contains(QStringLiteral("与下载值一致"));
    })) << checkLines.join('\n').toStdString();

    // a plate switched and read back
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Plates);
    ASSERT_TRUE(WaitFor([&] { return Engine().PlatesListed() && Current()->PlateCount == 8; }));
    EXPECT_EQ(Current()->Plate[2].State, 0);
    EXPECT_TRUE(Engine().SendPlateSwitch(3, 2));
    ASSERT_TRUE(WaitFor([&] { return Current()->Plate[2].State == 1; }));
    EXPECT_EQ((*sim)->Inspect([](const auto& m) { return m.PlateState(2); }), 1);

    // an operation
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Operations);
    const OutputDrive drive = OutputDriveButton(4);
    EXPECT_TRUE(Engine().SendRemoteControl(drive.entry, drive.value));
    ASSERT_TRUE(WaitFor(
        [&] { return (*sim)->Inspect([](const auto& m) { return m.OutputState(2); }) == 2; }));

    // stop: the relay is dropped and forgotten, callers are turned away; resume lets it back
    core->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::MeasurementOrSignals);
    ASSERT_TRUE(core->StopService());
    EXPECT_EQ(core->Title(), kTitleStopped);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(core->Shared().SelectedTemplateIndex, kNoTemplate);
    EXPECT_FALSE(core->Server()->BeaconRunning());
    ASSERT_TRUE(WaitFor([&] { return Logged(QStringLiteral("有连接到达，但需要强制关闭。")); }));
    ASSERT_TRUE(core->ResumeService());
    EXPECT_EQ(core->Title(), kTitleWaiting);
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    EXPECT_EQ(lost, 0); // a stop is no loss

    // the relay leaves: the core forgets it by itself
    sim.reset();
    ASSERT_TRUE(WaitFor([&] { return lost == 1; }));
    EXPECT_EQ(Current(), nullptr);
    EXPECT_TRUE(Engine().ModelText().isEmpty());
    EXPECT_EQ(core->Shared().SelectedTemplateIndex, kNoTemplate);
    EXPECT_EQ(core->Title(), kTitleWaiting);
    EXPECT_EQ(titles, (QStringList{kTitleWaiting, kTitleConnected, kTitleStopped, kTitleWaiting,
                                   kTitleConnected, kTitleWaiting}))
        << "each title once";

    // close: the address file keeps the started address and the station typed since
    core->SetStationAddress(QStringLiteral("261"));
    core->Close();
    core.reset();
    core = MakeCore();
    messages.clear();
    ASSERT_TRUE(core->Start(kTemplates));
    EXPECT_EQ(core->Shared().DeviceIp, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(core->Shared().DeviceAddress, 5);
    EXPECT_TRUE(messages.isEmpty());
}

// Two relays at one address: the second is refused for as long as the first answers, logged
// once, and the first keeps its link and its identification.
TEST_F(LanCoreHeadless, SecondRelayAtTheSameAddressIsRefused) {
    WriteAddressFile("127", "1", "1");
    ASSERT_TRUE(core->Start(kTemplates));
    ASSERT_TRUE(core->StartService());
    auto first = StartSim();
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    QStringList secondLog;
    auto second = StartSim(&secondLog);
    // turned away again and again, while the first answers every poll
    ASSERT_TRUE(
        WaitFor([&] { return secondLog.filter(QStringLiteral("连接 127.0.0.1")).size() >= 4; }));
    EXPECT_TRUE((*first)->IsConnected());
    EXPECT_EQ((*first)->Connections(), 1);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(Identified());
    EXPECT_EQ(core->Title(), kTitleConnected);
    const MonitorLog& log = core->Server()->Monitor();
    int refusals = 0;
    for (int i = 0; i < log.LineCount(); ++i)
        refusals += log.Line(i).contains(QStringLiteral("拒绝新的连接"));
    EXPECT_EQ(refusals, 1);

    // once the first relay leaves, the second one is taken at its next call
    first.reset();
    ASSERT_TRUE(WaitFor([&] { return lost >= 1 && Identified() && (*second)->IsConnected(); }));
}

TEST_F(LanCoreHeadless, StartReportsMissingTemplatesAndAnAddressFileOutOfRange) {
    WriteAddressFile("383", "7", "3");
    QTemporaryDir empty;
    EXPECT_FALSE(core->Start(empty.path()));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QStringLiteral("没有换到设备模板，初始化失败！"));
    EXPECT_TRUE(messages[1].contains(QStringLiteral("LastDevIP1=383 不在 0～255 之内，已改用 0")))
        << messages[1].toStdString();
    EXPECT_EQ(core->Shared().DeviceIp, (std::array<std::uint8_t, 4>{0, 0, 0, 7}));
    EXPECT_EQ(core->Shared().DeviceAddress, 3);
}

TEST(AddressFile, OutOfRangeOctetsAndStationAreRefusedWithTheFileText) {
    struct Case {
        const char* file;
        std::array<std::uint8_t, 4> ip;
        std::uint8_t station;
        QStringList notes;
    };
    const Case cases[] = {
        {"[Device]\nLastDevIP1=127\nLastDevIP2=0\nLastDevIP3=0\nLastDevIP4=255\nLastDevRTU=0\n",
         {127, 0, 0, 255},
         0,
         {}},
        {"[Device]\nLastDevIP1=999\nLastDevIP2=-1\nLastDevIP3=256\nLastDevIP4=1\n"
         "LastDevRTU=300\n",
         {0, 0, 0, 1},
         0,
         {QStringLiteral("LastDevIP1=999 不在 0～255 之内，已改用 0"),
          QStringLiteral("LastDevIP2=-1 不在 0～255 之内，已改用 0"),
          QStringLiteral("LastDevIP3=256 不在 0～255 之内，已改用 0"),
          QStringLiteral("LastDevRTU=300 不在 0～255 之内，已改用 0")}},
        {"", {0, 0, 0, 0}, 0, {}}, // no file: every field 0, nothing to say
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 4> ip{9, 9, 9, 9};
        std::uint8_t station = 9;
        const QStringList notes = ReadAddressFile(support::Profile::FromBytes(c.file), ip, station);
        EXPECT_EQ(ip, c.ip) << c.file;
        EXPECT_EQ(station, c.station) << c.file;
        EXPECT_EQ(notes, c.notes) << c.file;
    }
}

// The program keeps the monitor's session file in 报文存档; a folder that cannot be made is
// said once as a message and the service runs on.
TEST_F(LanCoreHeadless, SessionLogFileOrOneMessage) {
    const QString folder = appDir.filePath(QStringLiteral("报文存档"));
    core->KeepSessionLog(true);
    ASSERT_TRUE(core->StartService());
    const QString path = core->Server()->Monitor().SessionPath();
    EXPECT_TRUE(path.startsWith(folder + QLatin1Char('/'))) << path.toStdString();
    core->Server()->Monitor().Flush();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), core->Server()->Monitor().LogText());

    core.reset();
    QDir(folder).removeRecursively();
    {
        QFile blocker(folder); // a file where the folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    messages.clear();
    core = MakeCore();
    core->KeepSessionLog(true);
    ASSERT_TRUE(core->StartService());
    ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("通讯记录文件"))) << messages[0].toStdString();
    EXPECT_TRUE(core->Listening());
    core->Server()->Log(QStringLiteral("later"));
    core->Server()->Monitor().Flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.size(), 1);
}
