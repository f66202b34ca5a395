#include "common/support/gbk.h"
#include "companel/config/basic_settings.h"
#include "companel/ui/splash_window.h"
#include "tests/companel/polling/device_script.h"
#include "window_fixture.h"

#include "common/trend/trend_window.h"
#include "companel/ui/comm_monitor.h"
#include "companel/ui/window_style.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace companel;
using namespace companel::test;

namespace {

QByteArray Peek(const RequestSlot& slot) {
    const Frame f = slot.Peek();
    return QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
}

using MainWindowTest = WindowFixture;

TEST_F(MainWindowTest, StartOpensThePortNamesThePointsAndQueuesTheParameterUpload) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    EXPECT_EQ(statuses_.mid(0, 4), (QStringList{QStringLiteral("欢迎使用青岚云测科技有限公司产品!"),
                                                QStringLiteral("串口面板版本号：V1.64!"),
                                                QStringLiteral("串口面板时间戳：15.04.02!"),
                                                QStringLiteral("打开串口成功!")}));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("串口面板 - VKD2950"));
    EXPECT_EQ(w.PortField()->text(), QStringLiteral("5"));
    EXPECT_EQ(w.DeviceClock()->text(), QStringLiteral("程序启动"));
    EXPECT_EQ(Peek(State().CommandSlot), WithCrc(QByteArray::fromHex("010300640"
                                                                     "03C")));

    EXPECT_EQ(w.TelemetryName(0)->text(), QStringLiteral("高压侧Ia"));
    EXPECT_EQ(w.TelemetryName(43)->text(), QStringLiteral("遥测44"));
    EXPECT_EQ(w.TelemetryName(44)->text(), QStringLiteral("动态创建45"));
    EXPECT_EQ(w.TelemetryName(62)->text(), QStringLiteral("动态创建63"));
    EXPECT_EQ(w.SignalName(41)->text(), QStringLiteral("35kV事故总"));
    // The third input column names inputs 41..Number (48 in the sample) and no more.
    for (int i = 40; i < static_cast<int>(kSignalCells); ++i)
        EXPECT_EQ(w.SignalName(i)->isVisibleTo(&w), i < 48) << i;
    EXPECT_EQ(w.TelemetryName(0)->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_NE(w.TelemetryName(45)->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(MainWindowTest, RunningLogOfARunHoldsTheSeparatorAndTheStartLines) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    QFile f(log_->FileFor(QDate::currentDate()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], QByteArray("\r\r"));
    EXPECT_EQ(lines[1], QByteArray(68, '-') + "\r\r");
    const char* start[] = {"欢迎使用青岚云测科技有限公司产品!", "串口面板版本号：V1.64!",
                           "串口面板时间戳：15.04.02!"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray line = lines[2 + i];
        EXPECT_TRUE(line.endsWith(support::ToGbk(QString::fromUtf8(start[i])) + "\r\r"))
            << line.toStdString();
        EXPECT_EQ(line.mid(2, 1), ":");
        EXPECT_EQ(line.mid(8, 4), " -> ");
    }
}

TEST_F(MainWindowTest, PortThatCannotOpenIsReportedAndTheWindowStaysUsable) {
    QFile::remove(dir_.path() + QStringLiteral("/ports/COM5"));
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(statuses_.contains(QStringLiteral("打开串口失败!")));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("串口面板 - VKD2950"));

    // A port that cannot open is said with its reason and does not become the default.
    w.PortField()->setText(QStringLiteral("3"));
    w.Button(QStringLiteral("重新连接"))->click();
    ASSERT_GE(statuses_.size(), 2);
    EXPECT_EQ(statuses_.at(statuses_.size() - 2), QStringLiteral("重新连接，打开串口失败!"));
    EXPECT_TRUE(LastStatus().contains(QStringLiteral("设备不存在"))) << LastStatus().toStdString();
    EXPECT_EQ(ReadPortSetting(dir_.path() + QStringLiteral("/配置文件/基本配置.ini")), 5);

    // With the port back, reconnect offers the address search; yes queues it.
    ASSERT_TRUE(QFile::link(pty_.SlavePath(), dir_.path() + QStringLiteral("/ports/COM3")));
    answerOk_ = true;
    w.Button(QStringLiteral("重新连接"))->click();
    EXPECT_EQ(LastStatus(), QStringLiteral("重新连接，打开串口成功!"));
    EXPECT_EQ(questions_, QStringList{QStringLiteral("打开串口成功，是否启动自动寻址功能？")});
    EXPECT_EQ(Peek(State().SearchSlot), QByteArray::fromHex("FE0300000001"
                                                            "9005"));
}

TEST_F(MainWindowTest, AddressFieldRefusesOutOfRangeAndTakesValidAddresses) {
    MainWindow& w = MakeWindow(NoThread());
    const QString range = QStringLiteral("“请填入一个在1和247之间的整数。”");
    const QString integer = QStringLiteral("“请填入一个在0和255之间的整数。”");
    struct Case {
        const char* text;
        QString box; // empty: accepted
        int address; // SlaveAddress afterwards
    };
    const Case cases[] = {
        {"5", QString(), 5},     {"0", range, 5},      {"248", range, 5},
        {"255", range, 5},       {"abc", integer, 5},  {"300", integer, 5},
        {"247", QString(), 247}, {"", QString(), 247}, {"1", QString(), 1},
    };
    for (const Case& c : cases) {
        boxes_.clear();
        w.AddressField()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(boxes_, c.box.isEmpty() ? QStringList() : QStringList{c.box}) << c.text;
        EXPECT_EQ(State().SlaveAddress.load(), c.address) << c.text;
    }
}

TEST_F(MainWindowTest, EnterAndEscKeepTheWindowOnlyCloseRunsTheClosingSteps) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    w.show();
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &press);
        QKeyEvent inField(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w.AddressField(), &inField);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.Closing());
    EXPECT_EQ(State().StopRequested.load(), 0);
    EXPECT_FALSE(State().CommandSlot.Peek().empty()); // no button was pressed by Enter

    int result = -1;
    QObject::connect(&w, &QDialog::finished, [&](int r) { result = r; });
    w.close();
    EXPECT_EQ(State().StopRequested.load(), 1);
    EXPECT_TRUE(Port().IsRelayMode()); // the closing notice went out
    EXPECT_EQ(Port().PortNumber(), 200);
    EXPECT_TRUE(WaitFor([&] { return result >= 0; }));
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowTest, WheelOverACalibratableNameStepsItsCoefficient) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    State().CommandSlot.Clear();
    State().WithTables([](PointTables& t) {
        t.Telemetry.Value[0] = 12.5f;
        t.Parameters.RawValue[t.Telemetry.bCheckMemery[0] - 100] = 1024;
    });
    // Fine adjustment armed (it starts off).
    w.FineTuneBox()->setChecked(true);
    // A window small enough to scroll, scrolled half-way: the step must not move the values.
    w.resize(600, 400);
    w.show();
    QScrollBar* vertical = w.ScrollArea()->verticalScrollBar();
    ASSERT_GT(vertical->maximum(), 0);
    vertical->setValue(vertical->maximum() / 2);
    const int scrolled = vertical->value();
    QLabel* name = w.TelemetryName(0);
    QWheelEvent up(QPointF(5, 5), name->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As from the mouse: an event the label leaves would travel on to the scroll area.
    QSpontaneKeyEvent::setSpontaneous(&up);
    qApp->notify(name, &up);
    EXPECT_EQ(vertical->value(), scrolled);
    // Register 120 (bCheckMemery of the first point) takes 1024 + 30.
    EXPECT_EQ(Peek(State().CommandSlot), WithCrc(QByteArray::fromHex("0110007800010204"
                                                                     "1E")));
    EXPECT_TRUE(State().WheelAdjusted.load());

    // The left click asks for the test set's value with the channel's reading; cancelled,
    // nothing is queued.
    State().CommandSlot.Clear();
    float asked = -1;
    w.AskCalibrationTarget = [&](float current) -> std::optional<float> {
        asked = current;
        return std::nullopt;
    };
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), name->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(name, &click);
    EXPECT_EQ(asked, 12.5f);
    EXPECT_FALSE(State().CommandSlot.IsPending());
}

TEST_F(MainWindowTest, EveryFieldAndValueCellHasAnAccessibleName) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    EXPECT_EQ(w.PortField()->accessibleName(), QStringLiteral("端口"));
    EXPECT_EQ(w.AddressField()->accessibleName(), QStringLiteral("地址"));
    EXPECT_EQ(w.StatusBox()->accessibleName(), QStringLiteral("状态记录"));
    EXPECT_EQ(w.DeviceClock()->accessibleName(), QStringLiteral("装置时间"));
    EXPECT_EQ(w.TelemetryCell(0)->accessibleName(), QStringLiteral("高压侧Ia"));
    EXPECT_EQ(w.TelemetryCell(62)->accessibleName(), QStringLiteral("动态创建63"));
    EXPECT_EQ(w.SignalCell(41)->accessibleName(), QStringLiteral("35kV事故总"));
    EXPECT_EQ(w.SignalCell(67)->accessibleName(), QStringLiteral("遥信68"));
}

// A screen reader finds each value cell by its point's name, related to the name label beside
// it, and reads the value the cell shows, also after it changed.
TEST_F(MainWindowTest, ValueCellsReadTheirValueAndAreLabelledByTheirName) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    reporter_->SetTelemetryCell(0, QStringLiteral("2.48"));
    reporter_->SetSignalCell(41, QStringLiteral("合"));
    QCoreApplication::processEvents();
    struct Case {
        QLabel* cell;
        QLabel* name; // null: no label beside it
        QString pointName;
        QString value;
    };
    const Case cases[] = {
        {w.TelemetryCell(0), w.TelemetryName(0), QStringLiteral("高压侧Ia"),
         QStringLiteral("2.48")},
        {w.SignalCell(41), w.SignalName(41), QStringLiteral("35kV事故总"), QStringLiteral("合")},
        {w.SignalCell(67), nullptr, QStringLiteral("遥信68"), QString()},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(c.cell);
        ASSERT_NE(cell, nullptr);
        const std::string what = c.pointName.toStdString();
        EXPECT_EQ(cell->text(QAccessible::Name), c.pointName) << what;
        EXPECT_EQ(cell->text(QAccessible::Value), c.value) << what;
        QAccessibleTextInterface* text = cell->textInterface();
        ASSERT_NE(text, nullptr) << what;
        EXPECT_EQ(text->text(0, text->characterCount()), c.value) << what;
        const auto labels = cell->relations(QAccessible::Label);
        if (!c.name) {
            EXPECT_TRUE(labels.isEmpty()) << what;
            continue;
        }
        ASSERT_EQ(labels.size(), 1) << what;
        EXPECT_EQ(labels[0].first->object(), c.name) << what;
        // The label's name is the point's, said once: by the label, not again as the value.
        EXPECT_EQ(labels[0].first->text(QAccessible::Name), c.pointName) << what;
        QAccessibleInterface* label = QAccessible::queryAccessibleInterface(c.name);
        const auto labelled = label->relations(QAccessible::Labelled);
        ASSERT_EQ(labelled.size(), 1) << what;
        EXPECT_EQ(labelled[0].first->object(), c.cell) << what;
    }

    // A new reading is what the cell reads from then on.
    reporter_->SetTelemetryCell(0, QStringLiteral("2.51"));
    QCoreApplication::processEvents();
    QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(w.TelemetryCell(0));
    EXPECT_EQ(cell->text(QAccessible::Value), QStringLiteral("2.51"));
    EXPECT_EQ(cell->textInterface()->text(0, 4), QStringLiteral("2.51"));
}

// Values whose configured colours would hide them are drawn readably; readable ones keep the
// configured colour.
TEST_F(MainWindowTest, ValueCellsThatWouldBeBlankAreDrawnReadably) {
    const Colour red{255, 0, 0, 0};
    const Colour green{0, 255, 0, 0};
    const Colour blue{0, 0, 255, 0};
    CompanelCore& core = MakeCore(NoThread());
    core.State().WithTables([&](PointTables& t) {
        t.Telemetry.ColorText[0] = t.Telemetry.ColorBack[0] = Colour{}; // a point with no colours
        t.Telemetry.ColorText[1] = blue;
        t.Telemetry.ColorBack[1] = Colour{224, 224, 224, 0};
        t.Signals.ColorText[0] = red;
        t.Signals.ColorText[1] = green;
        t.Signals.ColorText[2] = blue;
    });
    MainWindow& w = MakeWindowOver(core);
    ASSERT_TRUE(w.Start());
    const auto readable = [](QLabel* cell) {
        const QPalette p = cell->palette();
        return ContrastRatio(p.color(QPalette::WindowText), p.color(QPalette::Window)) >= 4.5;
    };
    EXPECT_TRUE(readable(w.TelemetryCell(0)));
    EXPECT_EQ(w.TelemetryCell(1)->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    reporter_->SetSignalCell(0, QStringLiteral("合"));
    reporter_->SetSignalCell(1, QStringLiteral("分"));
    reporter_->SetSignalCell(2, QStringLiteral("合"));
    for (int i : {0, 1, 2})
        EXPECT_TRUE(readable(w.SignalCell(i))) << i;
    EXPECT_EQ(w.SignalCell(0)->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(w.SignalCell(1)->palette().color(QPalette::Window), QColor(0, 255, 0));
}

// Colours from point tables: kept where they read at 4.5:1, else made darker or lighter in the
// same hue just until they do.
TEST(ContrastTest, ConfiguredColourIsKeptWhereItReadsElseItsHueIsDarkenedOrLightened) {
    struct Case {
        QColor text, background;
        bool kept;
    };
    const QColor window = DialogBackground();
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const Case cases[] = {
        {QColor(0xff, 0x64, 0x64), window, false},         // 高压侧 names: 2.15:1
        {QColor(255, 0, 255), window, false},              // 差流 names: 2.33:1
        {QColor(0, 0, 255), window, true},                 // 1#低压侧 names: 6.4:1
        {QColor(100, 100, 0), window, true},               // the window's own text
        {QColor(255, 0, 0), QColor(224, 224, 224), false}, // the PC clock
        {QColor(255, 0, 0), QColor(255, 0, 0), false},     // red on 合
        {QColor(0, 200, 0), QColor(0, 255, 0), false},     // green on 分
        {QColor(0, 0, 128), QColor(0, 0, 100), false},     // dark on dark: lightened
        {QColor(255, 255, 0), white, false},               // faint
        {black, black, false},                             // same colour
        {QColor(0xd2, 0x69, 0x1e), QColor(0xd2, 0x69, 0x1e), false},
    };
    for (const Case& c : cases) {
        const QColor drawn = ReadableTextColour(c.text, c.background);
        const std::string what =
            c.text.name().toStdString() + " on " + c.background.name().toStdString();
        EXPECT_GE(ContrastRatio(drawn, c.background), 4.5) << what;
        if (c.kept) {
            EXPECT_EQ(drawn, c.text) << what;
            continue;
        }
        EXPECT_NE(drawn, c.text) << what;
        // The hue the table chose stays (grey stays grey); only the lightness moved.
        if (c.text.hslHue() >= 0 && drawn.hslSaturation() > 0) {
            EXPECT_NEAR(drawn.hslHue(), c.text.hslHue(), 2) << what;
        }
        if (c.text.hslSaturation() == 0) {
            EXPECT_EQ(drawn.hslSaturation(), 0) << what;
        }
    }
    // Dark backgrounds get lighter text, light ones darker.
    EXPECT_GT(ReadableTextColour(QColor(0, 0, 128), QColor(0, 0, 100)).lightness(), 128);
    EXPECT_LT(ReadableTextColour(QColor(0xff, 0x64, 0x64), window).lightness(),
              QColor(0xff, 0x64, 0x64).lightness());
    EXPECT_NEAR(ContrastRatio(black, white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(white, black), 21.0, 1e-9);
}

// Every text of the main window, drawn as the sample point table colours it and with values in
// the cells (合, 分, readings), stands out 4.5:1 from its own background.
TEST_F(MainWindowTest, EveryTextReadsAgainstItsOwnBackground) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    for (int i = 0; i < 3; ++i)
        reporter_->SetSignalCell(i, i == 1 ? QStringLiteral("分") : QStringLiteral("合"));
    reporter_->SetTelemetryCell(0, QStringLiteral("2.48"));
    QCoreApplication::processEvents();
    int checked = 0;
    for (QLabel* label : w.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(&w))
            continue;
        const QPalette p = label->palette();
        const QColor background = label->autoFillBackground()
                                      ? p.color(QPalette::Window)
                                      : label->parentWidget()->palette().color(QPalette::Window);
        EXPECT_GE(ContrastRatio(p.color(QPalette::WindowText), background), 4.5)
            << label->text().toStdString() << ": "
            << p.color(QPalette::WindowText).name().toStdString() << " on "
            << background.name().toStdString();
        ++checked;
    }
    // The names of the sample table, the clocks and the cells with values were among them.
    EXPECT_GT(checked, 100);
}

// The window as a laptop shows it: the values, fields and status box need no more than a
// 1366 x 768 screen leaves (about 1350 x 700 inside the frame, buttons included); on a smaller
// screen the window fits the screen, the values scroll and every button stays in view.
TEST_F(MainWindowTest, FitsALaptopScreenAndScrollsOnSmallerOnes) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    const QSize content = w.ScrollArea()->widget()->sizeHint();
    QPushButton* first = w.Button(QStringLiteral("重新连接"));
    const int buttonRow = first->sizeHint().height() + 12;
    EXPECT_LE(content.width(), 1350);
    EXPECT_LE(content.height() + buttonRow, 700);

    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect available = w.screen()->availableGeometry();
    EXPECT_LE(w.width(), available.width());
    EXPECT_LE(w.height(), available.height());
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        const QRect inWindow(b->mapTo(&w, QPoint(0, 0)), b->size());
        EXPECT_TRUE(w.rect().contains(inWindow)) << b->text().toStdString();
    }
    if (w.width() < content.width()) {
        EXPECT_TRUE(w.ScrollArea()->horizontalScrollBar()->isVisible());
    }
}

// Closing the main window ends the program although windows are open whose own close only
// fades them out (定值参数, 通讯管理, 趋势图): they go with it, the event loop ends, and the
// port is free for the next start.
TEST_F(MainWindowTest, ClosingTheMainWindowEndsTheProgramWithItsOtherWindows) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    w.show();
    w.OpenSettingsManager();
    w.OpenMonitor();
    w.OpenTrends();
    EndProgramWhenClosed(w);
    QTimer::singleShot(0, &w, [&] { w.close(); });
    // Only there to end a loop that would otherwise never end, with a code the test refuses.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(30000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    stuck.stop();
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible()) << top->windowTitle().toStdString();

    // What main() does after the loop: the window and the core go, and the port with them.
    window_.reset();
    core_.reset();
    SerialPort next;
    EXPECT_TRUE(next.Open(kTestPort)) << next.LastOpenError().toStdString();
}

// At 125 % a laptop's 1366 x 768 screen leaves about 1093 x 614 for the window: the values
// scroll, but the clocks (where a lost link shows), model, port and address never scroll away.
TEST_F(MainWindowTest, TheLinkStateStaysInViewWhileTheValuesScroll) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(w.screen()->availableGeometry().contains(w.frameGeometry()))
        << w.frameGeometry().width() << "x" << w.frameGeometry().height();
    for (const QSize size : {w.size(), QSize(1077, 574), QSize(900, 480)}) {
        w.resize(size);
        QCoreApplication::processEvents();
        for (QWidget* shown : std::initializer_list<QWidget*>{
                 w.DeviceClock(), w.PcClock(), w.Model(), w.PortField(), w.AddressField()}) {
            const std::string what = shown->accessibleName().toStdString() + " at " +
                                     std::to_string(size.width()) + "x" +
                                     std::to_string(size.height());
            EXPECT_FALSE(w.ScrollArea()->isAncestorOf(shown)) << what;
            const QRect inWindow(shown->mapTo(&w, QPoint(0, 0)), shown->size());
            EXPECT_TRUE(w.rect().contains(inWindow)) << what;
            EXPECT_EQ(shown->visibleRegion().boundingRect(), shown->rect()) << what;
        }
    }
    // At the smallest the values do scroll: the strip did not make room by squeezing them.
    EXPECT_GT(w.ScrollArea()->verticalScrollBar()->maximum(), 0);
}

// Toggles that do not come from a click (keyboard, screen reader) take effect as well.
TEST_F(MainWindowTest, CheckBoxesActOnAnyToggle) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    w.NetworkBox()->setChecked(true);
    EXPECT_TRUE(w.Core().NetworkMode());
    w.NetworkBox()->setChecked(false);
    EXPECT_FALSE(w.Core().NetworkMode());

    w.OpenMonitor();
    CommMonitor* monitor = w.Monitor();
    for (QCheckBox* box : monitor->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("暂停监视"))
            box->setChecked(true);
    EXPECT_TRUE(monitor->Paused());
    EXPECT_EQ(monitor->windowTitle(), QStringLiteral("通讯管理 - 暂停监视"));
}

// The monitor is used beside the main window: both shown as the program shows them, a real
// click (through the window system's input path, where a modal main window would block it)
// pauses the monitor; Enter and Esc still leave the main window open.
TEST_F(MainWindowTest, TheMonitorTakesClicksWhileTheMainWindowIsShown) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QTest::mouseClick(w.Button(QStringLiteral("通讯管理")), Qt::LeftButton);
    CommMonitor* monitor = w.Monitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor));
    // A window of its own, and a child of the main window, so no state of the main window
    // can block it.
    EXPECT_TRUE(monitor->isWindow());
    EXPECT_EQ(monitor->parentWidget(), &w);
    QCheckBox* pauseBox = nullptr;
    for (QCheckBox* box : monitor->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("暂停监视"))
            pauseBox = box;
    ASSERT_NE(pauseBox, nullptr);
    QTest::mouseClick(pauseBox, Qt::LeftButton);
    EXPECT_EQ(monitor->windowTitle(), QStringLiteral("通讯管理 - 暂停监视"));
    EXPECT_TRUE(monitor->Paused());

    for (int key : {Qt::Key_Return, Qt::Key_Escape})
        QTest::keyClick(&w, static_cast<Qt::Key>(key));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(monitor->isVisible());
}

TEST(SplashWindowTest, ClosesByItselfAfterPlayingTheStartSound) {
    QStringList waves;
    QElapsedTimer clock;
    clock.start();
    ShowSplash([&](const QString& w) { waves << w; }, SplashTiming{150, 50});
    EXPECT_EQ(waves, QStringList{QStringLiteral("IDR_WAVE_START")});
    EXPECT_GE(clock.elapsed(), 150);
}

// 趋势图 opens a window of its own beside the main window, showing what the tap published before
// it was opened; the buttons, one more now, still fit a laptop's screen.
TEST_F(MainWindowTest, TheTrendButtonShowsWhatTheTapPublished) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int k = 10; k >= 1; --k) {
        records::Sample s;
        s.pc_ms = now - k * 1000;
        s.channel = QStringLiteral("高压侧Ia");
        s.value = k;
        w.sampleTap()->Publish({s});
    }
    QPushButton* button = w.Button(QStringLiteral("趋势图"));
    ASSERT_NE(button, nullptr);
    button->click();
    trend::TrendWindow* trends = w.Trends();
    ASSERT_NE(trends, nullptr);
    EXPECT_TRUE(trends->isVisible());
    EXPECT_TRUE(trends->isWindow());
    EXPECT_FALSE(trends->isModal());
    trends->Refresh();
    QLineSeries* ia = trends->SeriesOf(QStringLiteral("高压侧Ia"));
    ASSERT_NE(ia, nullptr);
    EXPECT_EQ(ia->count(), 10);
    EXPECT_DOUBLE_EQ(ia->at(9).y(), 1.0);
}

} // namespace

// 开始记录 in the main window: values reach the file through the reporter and the window's tap;
// another address is another relay and gets a file of its own; closing writes every row.
TEST_F(MainWindowTest, RecordingFollowsTheAddressAndEndsWithTheWindow) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    QPushButton* button = w.Button(QStringLiteral("开始记录"));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(button->text(), QStringLiteral("停止记录"));
    const QString first = w.Recorder().FilePath();
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("VKD2950_1_")));
    EXPECT_EQ(QFileInfo(first).absolutePath(),
              QDir(dir_.path()).filePath(QStringLiteral("数据记录")));
    EXPECT_EQ(LastStatus(),
              QStringLiteral("开始记录：") + QDir::toNativeSeparators(QStringLiteral("数据记录/") +
                                                                      QFileInfo(first).fileName()));

    auto publish = [&](double value) {
        records::Sample s;
        s.pc_ms = QDateTime::currentMSecsSinceEpoch();
        s.channel = QStringLiteral("Ia");
        s.value = value;
        core_->State().ValuesSink({s}); // as the polling thread hands on a decoded poll
        QCoreApplication::processEvents();
    };
    publish(1.5);
    w.AddressField()->setText(QStringLiteral("2"));
    const QString second = w.Recorder().FilePath();
    EXPECT_TRUE(QFileInfo(second).fileName().startsWith(QStringLiteral("VKD2950_2_")));
    publish(1.5); // the first value of this relay's file
    publish(2.5);

    w.close();
    EXPECT_FALSE(w.Recorder().Recording());
    auto rows = [](const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).count(QStringLiteral(",Ia,,遥测,"));
    };
    EXPECT_EQ(rows(first), 1);
    EXPECT_EQ(rows(second), 2);
    EXPECT_TRUE(LastStatus().startsWith(QStringLiteral("停止记录，共 2 行")));
}
