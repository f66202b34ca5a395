// The relay simulator stopped and started again (a new pseudo-terminal behind the same port):
// the core says the port is gone, opens it again by itself and polls the relay as before.

#include "common/support/appdir.h"
#include "companel/config/basic_settings.h"
#include "companel/link/port_name.h"
#include "companel/polling/companel_core.h"
#include "tests/companel/polling/locked_recorder.h"
#include "tests/companel/wait_until.h"
#include "tools/vkd2950-sim/simulator.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace companel;
using namespace companel::test;

namespace {

// The same relay description feeds both the simulator and the core's tables.
QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}

// Builds a simulated relay from the sample description with a signal period of 0 and pacing off,
// then opens a pseudo-terminal, links it at link and starts it. Any failing step gives null, and
// error is passed to each step.
std::unique_ptr<vkdsim::Simulator> StartSimulatorAs(const QString& link, QString* error) {
    vkdsim::DeviceOptions options;
    options.SignalPeriodSeconds = 0;
    auto device = vkdsim::LoadDevice(SampleIni(), options, vkdsim::Simulator::NowMs(), error);
    if (!device)
        return nullptr;
    vkdsim::FaultSettings faults;
    faults.Pacing = false;
    auto sim = std::make_unique<vkdsim::Simulator>(std::move(device), faults);
    if (!sim->OpenPty(error) || !sim->LinkAs(link, error) || !sim->Start())
        return nullptr;
    return sim;
}

TEST(PortLoss, TheLinkComesBackByItselfWhenTheSimulatorIsStartedAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    support::SetAppDir(dir.path());
    ASSERT_TRUE(QDir().mkpath(PortLinkFolder()));
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/配置文件")));
    // Port setting 3 makes the core open COM3 in the ports folder, which is the link the simulator
    // makes below.
    ASSERT_TRUE(WritePortSetting(QStringLiteral("3")));
    const QString link = PortLinkFolder() + QStringLiteral("/COM3");
    QString error;
    auto sim = StartSimulatorAs(link, &error);
    ASSERT_TRUE(sim) << error.toStdString();

    LockedRecorder out;
    CoreOptions options;
    // Short reopen times let the core's retries reach the restarted simulator within the waits.
    options.serialTiming.reopenFirstMs = 50;
    options.serialTiming.reopenLastMs = 200;
    CompanelCore core(out, options);
    core.State().LoadTables(SampleIni());
    ASSERT_TRUE(core.Start().portOpened);
    ASSERT_TRUE(WaitUntil([&] { return core.State().LinkOk.load() == 1; }));

    sim.reset(); // the pseudo-terminal and the link go with it
    ASSERT_TRUE(WaitUntil([&] { return out.Has("clock 串口错误"); }))
        << out.Lines().join("\n").toStdString();
    const auto has = [&](const QString& part) {
        const QStringList lines = out.Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& l) { return l.contains(part); });
    };
    ASSERT_TRUE(WaitUntil([&] { return has(QStringLiteral("）断开：")); }));

    // Cleared by hand so the next wait for 1 can only be met by an answer from the new simulator.
    core.State().LinkOk = 0;
    sim = StartSimulatorAs(link, &error);
    ASSERT_TRUE(sim) << error.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return has(QStringLiteral("已重新打开，通讯恢复")); }))
        << out.Lines().join("\n").toStdString();
    // Polls reach the new simulator: answers mark the link up again.
    EXPECT_TRUE(WaitUntil([&] { return core.State().LinkOk.load() == 1; }));
    core.Close();
}

} // namespace
