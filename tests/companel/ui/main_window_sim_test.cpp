// The main window over a core polling the relay simulator: 事件查询 and a click on a telemetry
// name as a user does them. Showing windows renders pictures on Qt's own worker threads, which
// the thread checker cannot follow, so this one runs under the address checker only; the
// threads' own hand-overs are checked in the core suites.

#include "common/support/appdir.h"
#include "companel/link/port_name.h"
#include "companel/ui/event_record_window.h"
#include "companel/ui/main_window.h"
#include "tools/vkd2950-sim/simulator.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace companel;
using namespace companel::test;

namespace {
QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}
} // namespace

namespace {

// The program's main window over a core polling the simulator: the event query and a click on
// a telemetry name, as a user does them.
TEST(MainWindowOnTheRelay, EventQueryAndCalibrationByClick) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    support::SetAppDir(dir.path());
    ASSERT_TRUE(QDir().mkpath(PortLinkFolder()));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("配置文件"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("帮助文件"))));
    {
        QFile settings(dir.filePath(QStringLiteral("配置文件/基本配置.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Settings]\r\nPort=7\r\n");
        QFile help(dir.filePath(QStringLiteral("帮助文件/help.pdf")));
        ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    }
    vkdsim::DeviceOptions options;
    options.SignalPeriodSeconds = 0;
    options.MovingTelemetry = false;
    QString error;
    auto device = vkdsim::LoadDevice(SampleIni(), options, vkdsim::Simulator::NowMs(), &error);
    ASSERT_TRUE(device) << error.toStdString();
    vkdsim::FaultSettings faults;
    faults.Pacing = false;
    vkdsim::Simulator sim(std::move(device), faults);
    ASSERT_TRUE(sim.OpenPty(&error)) << error.toStdString();
    ASSERT_TRUE(sim.LinkAs(PortLinkFolder() + "/COM7", &error)) << error.toStdString();
    ASSERT_TRUE(sim.Start());

    WindowReporter reporter(nullptr);
    QStringList statuses;
    QObject::connect(&reporter, &WindowReporter::StatusReported,
                     [&](const QString& text, const QTime&) { statuses << text; });
    CompanelCore core(reporter);
    core.State().LoadTables(SampleIni());
    MainWindowOptions windowOptions;
    windowOptions.fadeMs = 30;
    MainWindow window(core, reporter, windowOptions);
    QStringList boxes;
    window.Inform = [&](const QString& t) { boxes << t; };
    ASSERT_TRUE(window.Start());
    window.show();
    ASSERT_TRUE(
        WaitFor([&] { return statuses.contains(QStringLiteral("上装所有参数成功!")); }, 10000));

    // 事件查询: the window runs modally; the user presses 上装记录 and closes it when done.
    QString helpOpened;
    window.OpenHelp = [&](const QString& path) { helpOpened = path; };
    EventRecordWindow* events = window.EventWindow();
    events->Inform = [&](const QString& t) { boxes << t; };
    QTimer poll;
    bool pressed = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!events->isVisible())
            return;
        if (!pressed) {
            pressed = true;
            events->UploadButton()->click();
        } else if (events->TextBox()->toPlainText().contains(QStringLiteral("\n500、"))) {
            events->accept();
        }
    });
    poll.start(20);
    QTimer::singleShot(60000, events, [events] { events->reject(); }); // never hang the suite
    window.Button(QStringLiteral("事件查询"))->click();
    poll.stop();
    EXPECT_TRUE(events->TextBox()->toPlainText().contains(QStringLiteral("\n500、")));
    // The management thread reports the page's status line after it hands the page over, so
    // the line may still be on its way when the text already shows the last record.
    EXPECT_TRUE(WaitFor([&] {
        return statuses.contains(QStringLiteral("分批上装事件记录成功：500/500"));
    })) << statuses.join("\n").toStdString();
    EXPECT_EQ(helpOpened, dir.filePath(QStringLiteral("帮助文件/help.pdf")));

    // A click on the name of the first current: the test set applies the relay's nominal value.
    const double applied = sim.WithDevice(
        [](vkdsim::Device& d) { return d.AppliedValue(0, vkdsim::Simulator::NowMs()); });
    sim.WithDevice([](vkdsim::Device& d) { d.SetStoredRegister(120, 950); });
    ASSERT_TRUE(WaitFor(
        [&] { return std::abs(core.State().TelemetryValue(0) - applied) > applied * 0.02; }));
    float shownInDialog = -1;
    window.AskCalibrationTarget = [&](float current) -> std::optional<float> {
        shownInDialog = current;
        return static_cast<float>(applied);
    };
    QTest::mouseClick(window.TelemetryName(0), Qt::LeftButton, Qt::NoModifier, QPoint(30, 8));
    EXPECT_NE(shownInDialog, -1.0f);
    ASSERT_TRUE(WaitFor(
        [&] { return statuses.contains(QStringLiteral("下载遥测检验设定参数成功!")); }, 15000))
        << statuses.join("\n").toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("下载遥测检验默认参数成功!")));
    EXPECT_TRUE(WaitFor([&] {
        return std::abs(core.State().TelemetryValue(0) - applied) <= applied * 0.002 + 0.02;
    })) << core.State().TelemetryValue(0)
        << " against " << applied;
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    core.Close();
}

} // namespace
