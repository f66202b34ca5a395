// The hardware-ID flow against the relay simulator: a relay never programmed takes an ID once;
// the next try shows it as stored and nothing more is written.

#include "common/support/appdir.h"
#include "companel/link/port_name.h"
#include "companel/polling/management_thread.h"
#include "companel/ui/hardware_id_dialogs.h"
#include "tests/companel/polling/locked_recorder.h"
#include "tests/companel/wait_until.h"
#include "tools/vkd2950-sim/simulator.h"
#include "window_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace companel;
using namespace companel::test;

namespace {

QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}

TEST(HardwareIdOnTheRelay, WrittenOnceThenShownAndNeverReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    support::SetAppDir(dir.path());
    ASSERT_TRUE(QDir().mkpath(PortLinkFolder()));
    CompanelState state;
    state.LoadTables(SampleIni());
    vkdsim::DeviceOptions options;
    options.SignalPeriodSeconds = 0;
    options.HardwareId = QStringLiteral("none");
    options.RemoteMode = 1;
    QString error;
    auto device = vkdsim::LoadDevice(SampleIni(), options, vkdsim::Simulator::NowMs(), &error);
    ASSERT_TRUE(device) << error.toStdString();
    vkdsim::FaultSettings faults;
    faults.Pacing = false;
    vkdsim::Simulator sim(std::move(device), faults);
    ASSERT_TRUE(sim.OpenPty(&error)) << error.toStdString();
    ASSERT_TRUE(sim.LinkAs(PortLinkFolder() + "/COM6", &error)) << error.toStdString();
    ASSERT_TRUE(sim.Start());
    SerialPort port;
    ASSERT_TRUE(port.Open(6));
    LockedRecorder out;
    ManagementThread thread(state, port, out);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitUntil([&] { return state.LinkOk.load() == 1; }));

    std::optional<HardwareId> shown; // what the dialog was opened with
    std::optional<QString> typed;
    const auto run = [&] {
        HardwareIdFlow flow(state, out, nullptr);
        flow.Inform = [](const QString& t) { ADD_FAILURE() << t.toStdString(); };
        // Instead of the start window: until the block has been read, as long as it may take.
        flow.WaitForUpload = [&] {
            WaitFor([&] { return state.HardwareInfoCopy()[0] != 0xFF; }, 10000);
        };
        flow.RunIdDialog = [&](const HardwareId& stored) {
            shown = stored;
            return typed;
        };
        flow.Run();
    };

    // First try: nothing valid is stored; the engineer's ID goes to the relay.
    typed = QStringLiteral("000001160304050600012345");
    run();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(HardwareIdCrcValid(*shown));
    ASSERT_TRUE(out.Has("status 正在下载设备硬件信息..."));
    ASSERT_TRUE(WaitUntil([&] { return out.Has("status 下载所有参数成功!"); }))
        << out.Lines().join("\n").toStdString();
    // Register 50 is also the remote-control mode: the ID's two leading zeros set mode 0.
    EXPECT_EQ(sim.WithDevice([](vkdsim::Device& d) { return d.RemoteMode(); }), 0);

    // Second try: the stored ID is read back and shown; even an ID typed anyway is refused.
    shown.reset();
    typed = QStringLiteral("000001170101010199999999");
    const int downloads = out.Count("status 下载所有参数成功!");
    run();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(HardwareIdShowable(*shown));
    EXPECT_EQ(HardwareIdText(*shown), QStringLiteral("000001160304050600012345"));
    HardwareIdDialog dialog(*shown, QDateTime::currentDateTime());
    EXPECT_EQ(dialog.IdEdit()->text(), QStringLiteral("000001160304050600012345"));
    EXPECT_FALSE(dialog.UpdateButton()->isEnabled());
    EXPECT_TRUE(out.Has("status 原硬件信息ID为有效ID，不能更改！"));
    EXPECT_EQ(out.Count("status 正在下载设备硬件信息..."), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(out.Count("status 下载所有参数成功!"), downloads);
    EXPECT_EQ(HardwareIdText(state.HardwareInfoCopy()), QStringLiteral("000001160304050600012345"));
}

} // namespace
