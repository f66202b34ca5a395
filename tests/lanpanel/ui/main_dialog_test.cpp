// The main dialog against the relay simulator over loopback, with shortened timings: start,
// identification, live pages, stop and restart, loss of the relay, the INI file.

#include "../loopback_setup.h"
#include "../sim_thread.h"
#include "../wait.h"
#include "common/support/appdir.h"
#include "common/support/profile.h"
#include "common/trend/trend_window.h"
#include "common/widgets/flat_button.h"
#include "common/widgets/window_frame.h"
#include "lanpanel/ui/ip_address_edit.h"
#include "lanpanel/ui/main_dialog.h"
#include "lanpanel/ui/measurement_page.h"
#include "lanpanel/ui/monitor_window.h"
#include "lanpanel/ui/report_list.h"
#include "lanpanel/ui/splash_window.h"
#include "lanpanel/ui/value_pages.h"
#include "page_fixture.h"
#include "tools/pq4820-sim/sim_client.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <cmath>
#include <cstring>

using namespace lanpanel;
using namespace lanpanel::ui;
using lanpanel::testing::SimThread;
using lanpanel::testing::WaitFor;

namespace {

using lanpanel::testing::FastTiming;
using lanpanel::testing::FreeUdpPort;
using lanpanel::testing::LoopbackPorts;
// All tests load their templates from the same sample folder. The identification tests and the
// 14-row measurement checks depend on its contents.
const QString& kTemplates = lanpanel::testing::kSampleTemplates;

// Each test gets a fresh application folder and a core on loopback with shortened timing. It also
// gets a shown dialog whose sound requests are collected. The relay simulator is created only when
// a test calls StartSim, so tests without a relay run against a dialog that nobody calls.
class MainDialogTest : public ::testing::Test {
protected:
    // SetAppDir points the program at this temporary folder, so every test starts without an
    // address file. The Esc/Enter test relies on that when it expects no INI before closing.
    QTemporaryDir appDir;
    // Kept as a member so the taken-port test can copy it and change only the TCP port.
    LinkPorts ports;
    std::unique_ptr<LanCore> core;
    lanpanel::testing::ScriptedPrompter prompter;
    std::unique_ptr<MainDialog> dialog;
    // TearDown frees these in a fixed order. The simulator goes first so it stops calling the
    // server. The dialog goes before the core, because the dialog was built on a reference to
    // *core.
    std::unique_ptr<SimThread> sim;
    // Names of the sounds the dialog requested, in the order they came.
    QStringList sounds;

    void SetUp() override {
        support::SetAppDir(appDir.path());
        ports = LoopbackPorts(FreeUdpPort());
        core = std::make_unique<LanCore>(ports, FastTiming());
        MainDialogOptions options;
        options.splash = false;
        options.templateFolder = kTemplates;
        dialog = std::make_unique<MainDialog>(*core, prompter, nullptr, options);
        // Connected before Initialise, so that a sound requested while the dialog initialises is
        // also recorded.
        QObject::connect(dialog.get(), &MainDialog::SoundRequested,
                         [this](const QString& n) { sounds << n; });
        // Initialise fills the widgets from the INI and the template folder. The tests read
        // defaults, the model list and page states only after it has run.
        dialog->Initialise();
        dialog->show();
    }
    void TearDown() override {
        sim.reset();
        dialog.reset();
        core.reset();
    }

    // Dereferences core->Server() for the port to call. It must therefore follow a start of the
    // service, as it does after TypeAddressAndStart.
    void StartSim(pq4820sim::Faults faults = {}) {
        sim = std::make_unique<SimThread>(
            pq4820sim::RelayModel::Options{},
            lanpanel::testing::QuickRelay(core->Server()->ServerPort(), faults));
        ASSERT_TRUE(sim->Start());
    }

    // Address 127.0.0.1 and station 1 typed in, then 启动服务.
    void TypeAddressAndStart() {
        for (int i = 0; i < 4; ++i)
            dialog->AddressEdit()->Field(i)->setText(i == 0 ? "127" : i == 3 ? "1" : "0");
        dialog->RtuBox()->setText(QStringLiteral("1"));
        dialog->StartButton()->click();
    }

    // Both halves are needed. A model chosen in the list shows that the identification reply was
    // applied, and TimeSynced shows that the engine finished its time sync with the relay.
    bool Identified() {
        return dialog->ModelList()->currentIndex() >= 0 && core->Engine().TimeSynced();
    }
    ReportList* MeasurementList() { return dialog->Measurement()->List(); }
};

} // namespace

TEST_F(MainDialogTest, FirstStartShowsDefaultsAndTemplates) {
    EXPECT_EQ(dialog->windowTitle(), kTitleClosed);
    EXPECT_EQ(dialog->AddressEdit()->Octets(), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(dialog->RtuBox()->text(), QStringLiteral("0"));
    QStringList models;
    for (int i = 0; i < dialog->ModelList()->count(); ++i)
        models << dialog->ModelList()->itemText(i);
    // Before any relay, the list holds a "0" entry ahead of the template names, and nothing is
    // selected.
    EXPECT_EQ(models, (QStringList{"0", "PQ4821", "PQ4822"}));
    EXPECT_EQ(dialog->ModelList()->currentIndex(), -1);
    EXPECT_FALSE(dialog->ModelList()->isEnabled());
    EXPECT_TRUE(dialog->Measurement()->isVisible());
    EXPECT_FALSE(dialog->Signals()->isVisible());
    // the pages fill the area right of the buttons and below the service strip
    EXPECT_EQ(dialog->Measurement()->geometry(),
              QRect(100, 80, dialog->width() - 105, dialog->height() - 85));
    dialog->resize(1000, 600);
    // After a resize to 1000 × 600 the page follows: 1000 − 105 = 895 wide and 600 − 85 = 515
    // high.
    EXPECT_EQ(dialog->Signals()->geometry(), QRect(100, 80, 895, 515));

    // One entry per page button. Buttons 2, 3 and 5 stay disabled until a relay has been
    // identified.
    const bool enabled[] = {true, true, false, false, true, false};
    for (int b = 0; b < MainDialog::kPages; ++b)
        EXPECT_EQ(dialog->PageButton(b)->isEnabled(), enabled[b]) << b;
    EXPECT_EQ(dialog->PageButton(4)->toolTip(), QStringLiteral("显示保护模拟量"));
    QStringList hovers;
    QObject::connect(dialog->PageButton(0), &widgets::FlatButton::HoverSoundPlayed,
                     [&](const QString& n) { hovers << n; });
    // An enter event at an inner point is enough to make the button play its hover sound once.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(dialog->PageButton(0), &enter);
    EXPECT_EQ(hovers, QStringList{QStringLiteral("IDR_WAVE_HOVER")});

    // Button numbers and the shared page number differ. ShowPage(4) stores 3 and ShowPage(1)
    // stores 0.
    dialog->ShowPage(4);
    EXPECT_TRUE(dialog->Protection()->isVisible());
    EXPECT_FALSE(dialog->Measurement()->isVisible());
    EXPECT_EQ(core->Shared().CurrentPage, 3);
    dialog->ShowPage(1);
    EXPECT_EQ(core->Shared().CurrentPage, 0);

    // RTU： takes the low 8 bits, and 0 for text that is no number
    const std::pair<const char*, int> rtu[] = {{"5", 5}, {"261", 5}, {"abc", 0}, {"12x", 12}};
    for (const auto& [text, value] : rtu) {
        dialog->RtuBox()->setText(QString::fromLatin1(text));
        EXPECT_EQ(core->Shared().DeviceAddress, value) << text;
    }

    // 停止服务 before 启动服务
    dialog->StopButton()->click();
    // The prompter records each message as "title|text", which is why the expected string contains
    // a bar.
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0], QStringLiteral("失败提示!|还没有设备连接上应用程序，无须停止!"));
}

// The dialog opens with its frame on the screen's free area, also where the screen is small
// (1366 × 768 at 125 % leaves 1093 × 614) or a panel takes its top.
TEST(MainDialogPlacement, FrameLiesOnTheFreeArea) {
    // Frame margins of 1 px left and right, 20 px on top and 5 px below.
    const QMargins frame(1, 20, 1, 5); // as a window manager frames it
    struct Case {
        QRect free;
        bool fits; // the dialog's own size fits
    } cases[] = {
        {QRect(0, 0, 1366, 768), true},
        {QRect(0, 0, 1093, 614), false},
        {QRect(0, 30, 1366, 738), false}, // a panel at the top: 13 px too few
        {QRect(100, 0, 300, 200), false},
    };
    const QSize wanted(1180, 720);
    for (const Case& c : cases) {
        // Whatever the free area, the framed client must lie inside it and never exceed the wanted
        // size. It keeps the wanted size only where it fits. With the frame added, the dialog
        // needs 1182 px of width, more than the 1093 px of the second case.
        const QRect client = FitClientInFrame(c.free, wanted, frame);
        EXPECT_TRUE(c.free.contains(client.marginsAdded(frame))) << c.free.width();
        EXPECT_EQ(client.size() == wanted, c.fits) << c.free.width();
        EXPECT_LE(client.width(), wanted.width());
        EXPECT_LE(client.height(), wanted.height());
    }
}

namespace {
// Relative luminance of an sRGB colour: each channel is linearised, then weighted by how strongly
// the eye responds to red, green and blue.
double Luminance(QColor c) {
    auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// Contrast ratio of two colours, from 1 for equal colours up to 21 for black on white: (1 + 0.05)
// / (0 + 0.05).
double Contrast(QColor a, QColor b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// The contrast of the drawn text: the widget's commonest colour is its background, the colour
// farthest from it the text's.
double DrawnContrast(QWidget* w) {
    // grab renders the widget as it is drawn now, including disabled greying and style colours.
    const QImage image = w->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // The most frequent pixel colour is taken as the background. When counts are equal, whichever
    // comes first in the hash's iteration wins.
    QRgb background = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    // Starts at 1, the ratio of a colour with itself, so a widget drawn in one colour scores 1.
    double best = 1.0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        best = std::max(best, Contrast(QColor(it.key()), QColor(background)));
    return best;
}
} // namespace

TEST_F(MainDialogTest, OpensOnTheScreenAndItsTextsAreReadable) {
    // availableGeometry leaves out panels and docks. The dialog together with its usual frame has
    // to fit in what remains.
    const QRect free = dialog->screen()->availableGeometry();
    EXPECT_TRUE(free.contains(dialog->geometry().marginsAdded(widgets::kUsualFrame)));
    EXPECT_EQ(dialog->LinkState()->text(), QStringLiteral("连接状态：服务关闭/连接断开"));

    // what a relay fills in, and a page button that waits for one
    dialog->ModelList()->setCurrentIndex(1);
    dialog->SeriesBox()->setText(QStringLiteral("2a5c"));
    dialog->VersionBox()->setText(QStringLiteral("V2.10"));
    ASSERT_FALSE(dialog->PageButton(2)->isEnabled());
    const std::pair<const char*, QWidget*> texts[] = {{"设备型号", dialog->ModelList()},
                                                      {"软件系列号", dialog->SeriesBox()},
                                                      {"软件版本号", dialog->VersionBox()},
                                                      {"配置类", dialog->PageButton(2)},
                                                      {"连接状态", dialog->LinkState()}};
    for (const auto& [name, widget] : texts)
        EXPECT_GE(DrawnContrast(widget), 4.5) << name;
}

TEST_F(MainDialogTest, EscAndEnterDoNotEndTheDialogClosingWritesTheIni) {
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        dialog->RtuBox()->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(dialog->RtuBox(), &press);
        EXPECT_TRUE(dialog->isVisible()) << key;
    }
    // Keys and typing alone write nothing. The INI appears only when the dialog closes.
    EXPECT_FALSE(QFile::exists(LanCore::AddressFilePath()));

    // an address typed but never started with is not kept; the station address is
    for (int i = 0; i < 4; ++i)
        dialog->AddressEdit()->Field(i)->setText(QStringLiteral("9"));
    dialog->RtuBox()->setText(QStringLiteral("300"));
    // close returning true means the dialog accepted closing, and closing is what writes the INI.
    EXPECT_TRUE(dialog->close());
    const support::Profile ini = support::Profile::Load(LanCore::AddressFilePath());
    EXPECT_EQ(ini.ReadInt("Device", "LastDevIP1", -1), 0u);
    EXPECT_EQ(ini.ReadInt("Device", "LastDevIP4", -1), 0u);
    EXPECT_EQ(ini.ReadInt("Device", "LastDevRTU", -1), 44u);

    // the next start reads it back
    QFile::remove(LanCore::AddressFilePath());
    // Writes an address file by hand with a first octet out of range, to check how reading it back
    // handles that.
    support::Profile::WriteString(LanCore::AddressFilePath(), "Device", "LastDevIP1", "383");
    support::Profile::WriteString(LanCore::AddressFilePath(), "Device", "LastDevIP4", "7");
    support::Profile::WriteString(LanCore::AddressFilePath(), "Device", "LastDevRTU", "3");
    // A second core that is never started; only reading the INI into a new dialog is tested.
    LanCore second;
    MainDialogOptions options;
    options.splash = false;
    options.templateFolder = kTemplates;
    MainDialog again(second, prompter, nullptr, options);
    // Cleared before Initialise, so only messages caused by reading the file are counted.
    prompter.shown.clear();
    again.Initialise();
    // 383 is no octet: refused, not wrapped to 127, and the user is told what the file says
    EXPECT_EQ(again.AddressEdit()->Octets(), (std::array<std::uint8_t, 4>{0, 0, 0, 7}));
    EXPECT_EQ(again.RtuBox()->text(), QStringLiteral("3"));
    EXPECT_EQ(second.Shared().DeviceAddress, 3);
    // Lets queued events run before the prompter is checked, since the notice about the file is
    // not required to appear inside Initialise.
    QCoreApplication::processEvents();
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_TRUE(prompter.shown[0].startsWith(QStringLiteral("提示|")));
    EXPECT_TRUE(
        prompter.shown[0].contains(QStringLiteral("LastDevIP1=383 不在 0～255 之内，已改用 0")))
        << prompter.shown[0].toStdString();
}

TEST_F(MainDialogTest, RelayIdentifiedPagesFillAndUpdate) {
    TypeAddressAndStart();
    // Once started and before any relay calls, the dialog shows the waiting title. The start
    // button is relabelled for the monitor, and the monitor exists but is hidden.
    EXPECT_EQ(dialog->windowTitle(), kTitleWaiting);
    EXPECT_EQ(dialog->StartButton()->text(), QStringLiteral("通讯管理"));
    ASSERT_NE(dialog->Monitor(), nullptr);
    EXPECT_FALSE(dialog->Monitor()->isVisible());
    // The typed octets reach the shared state when the service starts.
    EXPECT_EQ(core->Shared().DeviceIp, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
    StartSim();

    ASSERT_TRUE(WaitFor([&] { return dialog->windowTitle() == kTitleConnected; }));
    EXPECT_TRUE(sounds.contains(QStringLiteral("IDR_WAVE_RING")));
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    EXPECT_EQ(dialog->ModelList()->currentText(), QStringLiteral("PQ4821"));
    EXPECT_EQ(dialog->VersionBox()->text(), QStringLiteral("V2.10"));
    EXPECT_EQ(dialog->SeriesBox()->text(), QStringLiteral("2a5c"));

    // measurements: rows of the template, then live values
    ASSERT_TRUE(WaitFor([&] {
        // Column 1 holds the channel name and column 2 the live value. The template gives 14 rows,
        // and the value appears only once a reading arrives.
        return MeasurementList()->rowCount() == 14 && !MeasurementList()->Text(0, 2).isEmpty();
    }));
    EXPECT_EQ(MeasurementList()->Text(0, 1), QStringLiteral("Ia"));
    EXPECT_TRUE(dialog->Measurement()->CurrentFirst());
    // The simulator's Ia lies near 2.51, and the value is expected to change between reads.
    EXPECT_NEAR(MeasurementList()->Text(0, 2).toDouble(), 2.51, 0.05);
    const QString first = MeasurementList()->Text(0, 2);
    EXPECT_TRUE(WaitFor([&] { return MeasurementList()->Text(0, 2) != first; }))
        << "values do not follow the relay";

    // signals: every row shown after the first interrogation, with the sound
    dialog->PageButton(1)->click();
    ReportList* signalsList = dialog->Signals()->List();
    ASSERT_TRUE(WaitFor([&] { return !signalsList->Text(0, 2).isEmpty(); }));
    // The first two signals arrive in opposite states, so both texts are checked.
    EXPECT_EQ(signalsList->Text(0, 2), QStringLiteral("合"));
    EXPECT_EQ(signalsList->Text(1, 2), QStringLiteral("分"));
    EXPECT_TRUE(sounds.contains(QStringLiteral("IDR_WAVE_YX")));

    // protection values while their page is shown
    dialog->PageButton(4)->click();
    ReportList* protection = dialog->Protection()->List();
    // The protection template has 8 rows. The last row is the protection frequency, with its unit
    // in column 4.
    ASSERT_TRUE(WaitFor([&] { return protection->rowCount() == 8; }));
    EXPECT_EQ(protection->Text(7, 1), QStringLiteral("保护频率"));
    EXPECT_EQ(protection->Text(7, 4), QStringLiteral("Hz"));
    EXPECT_EQ(protection->Text(7, 5), QStringLiteral("0.0100"));
    EXPECT_EQ(protection->Text(0, 2), QStringLiteral("2.5200"));

    // 通讯管理 shows the monitor with what was logged
    dialog->StartButton()->click();
    EXPECT_TRUE(dialog->Monitor()->isVisible());
    EXPECT_GT(core->Server()->Monitor().LineCount(), 3);
}

// 开始记录 while the relay sends: the file is named after the model shown and the relay's address,
// the status beside the button names it, and closing the program writes every row.
TEST_F(MainDialogTest, RecordingFromTheButtonUntilTheProgramCloses) {
    TypeAddressAndStart();
    StartSim();
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    QPushButton* button = dialog->RecordButton();
    EXPECT_EQ(button->text(), QStringLiteral("开始记录"));
    button->click();
    EXPECT_EQ(button->text(), QStringLiteral("停止记录"));
    const QString path = dialog->Recorder().FilePath();
    const QString name = QFileInfo(path).fileName();
    // The name begins with the model shown, then the relay's address, each followed by an
    // underscore.
    EXPECT_TRUE(name.startsWith(QStringLiteral("PQ4821_127.0.0.1_"))) << name.toStdString();
    EXPECT_EQ(QFileInfo(path).dir().dirName(), QStringLiteral("数据记录"));
    EXPECT_TRUE(dialog->RecordStatus()->text().contains(name));
    int batches = 0;
    // Counts sample batches published after recording began. Three of them ensure that rows were
    // taken before closing.
    QObject::connect(dialog->sampleTap(), &records::SampleTap::Samples, [&] { ++batches; });
    ASSERT_TRUE(WaitFor([&] { return batches >= 3; }));

    // Closing the dialog ends the recording, which writes the file and logs 停止记录 to the monitor.
    dialog->close();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // A measurement row carries name, unit and kind. Signal rows are marked by their kind.
    EXPECT_TRUE(text.contains(QStringLiteral(",Ia,A,遥测,")));
    EXPECT_TRUE(text.contains(QStringLiteral("遥信,")));
    bool logged = false;
    const MonitorLog& log = core->Server()->Monitor();
    for (int i = 0; i < log.LineCount(); ++i)
        logged = logged || log.Line(i).contains(QStringLiteral("停止记录"));
    EXPECT_TRUE(logged);
}

TEST_F(MainDialogTest, StopAndRestartService) {
    TypeAddressAndStart();
    StartSim();
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    ASSERT_TRUE(WaitFor([&] { return MeasurementList()->rowCount() == 14; }));

    // Declining the question leaves everything as it was: the button label and the relay's
    // connection.
    prompter.answer = false;
    dialog->StopButton()->click();
    EXPECT_EQ(prompter.asked, 1);
    EXPECT_EQ(prompter.shown.back(),
              QStringLiteral("失败提示!|该操作将退出现有连接，是否继续？  "));
    EXPECT_EQ(dialog->StopButton()->text(), QStringLiteral("停止服务"));
    EXPECT_TRUE(core->Server()->Connected());

    // Confirming stops the service. The relay's texts, the model and the template choice are
    // cleared, and the button becomes 重启服务.
    prompter.answer = true;
    dialog->StopButton()->click();
    EXPECT_EQ(dialog->StopButton()->text(), QStringLiteral("重启服务"));
    EXPECT_EQ(dialog->windowTitle(), kTitleStopped);
    EXPECT_EQ(dialog->LinkState()->text(), QStringLiteral("连接状态：服务终止/连接断开"));
    EXPECT_TRUE(dialog->VersionBox()->text().isEmpty());
    EXPECT_TRUE(dialog->SeriesBox()->text().isEmpty());
    EXPECT_EQ(dialog->ModelList()->currentIndex(), -1);
    EXPECT_EQ(core->Shared().SelectedTemplateIndex, kNoTemplate);
    // The measurement rows empty asynchronously, so the test waits for them.
    ASSERT_TRUE(WaitFor([&] { return MeasurementList()->rowCount() == 0; }));
    // the relay keeps calling and is turned away while stopped
    ASSERT_TRUE(WaitFor([&] {
        return core->Server()->Monitor().Line(0).endsWith(
            QStringLiteral("有连接到达，但需要强制关闭。"));
    }));
    EXPECT_EQ(dialog->StopButton()->text(), QStringLiteral("重启服务"));

    // A press of 重启服务 starts the service again. The simulator keeps calling, so the relay is
    // identified anew.
    dialog->StopButton()->click();
    EXPECT_EQ(dialog->StopButton()->text(), QStringLiteral("停止服务"));
    EXPECT_EQ(dialog->windowTitle(), kTitleWaiting);
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    EXPECT_EQ(dialog->windowTitle(), kTitleConnected);
    EXPECT_EQ(dialog->LinkState()->text(), QStringLiteral("连接状态：服务开启/连接成功"));
}

TEST_F(MainDialogTest, RelayLostClearsTheBoxesAndReloadsMeasurements) {
    TypeAddressAndStart();
    pq4820sim::Faults faults;
    // With reconnectSec set, the simulator leaves and calls again, which is what the waits below
    // follow.
    faults.reconnectSec = 1;
    StartSim(faults);
    ASSERT_TRUE(WaitFor([&] {
        return Identified() && MeasurementList()->rowCount() == 14 &&
               !MeasurementList()->Text(0, 2).isEmpty();
    }));
    // Waits for signals first, so there are signals that can go stale when the relay leaves.
    ASSERT_TRUE(WaitFor([&] { return !dialog->Signals()->List()->Text(0, 2).isEmpty(); }));
    ASSERT_TRUE(WaitFor([&] { return dialog->windowTitle() == kTitleWaiting; }));
    // Measurements are reloaded: the rows go until a relay is identified again.
    ASSERT_TRUE(WaitFor([&] { return MeasurementList()->rowCount() == 0; }));
    EXPECT_TRUE(dialog->VersionBox()->text().isEmpty());
    EXPECT_EQ(dialog->ModelList()->currentIndex(), -1);
    EXPECT_EQ(dialog->StopButton()->text(), QStringLiteral("停止服务"));
    // the departed relay's signals stay, marked as old
    EXPECT_TRUE(dialog->Signals()->Stale());
    EXPECT_TRUE(dialog->Protection()->Stale());
    EXPECT_EQ(dialog->Signals()->List()->Text(0, 2), QStringLiteral("合"));
    // it calls again and is identified again; its first interrogation makes them fresh
    ASSERT_TRUE(WaitFor([&] { return Identified() && MeasurementList()->rowCount() == 14; }));
    EXPECT_EQ(dialog->VersionBox()->text(), QStringLiteral("V2.10"));
    ASSERT_TRUE(WaitFor([&] { return !dialog->Signals()->Stale(); }));
    // Only the signals get fresh data from the next interrogation. The protection page was never
    // shown, so its values were never read again.
    EXPECT_TRUE(dialog->Protection()->Stale()) << "no protection values were read since";
}

TEST_F(MainDialogTest, TakenPortIsShownAsAFailureAndStartTriesAgain) {
    // Listening on port 0 lets the system pick a free port, which the busy core is then given so
    // its bind fails.
    QTcpServer other; // another program on the port lanpanel wants
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    LinkPorts taken = ports;
    taken.TcpPort = other.serverPort();
    LanCore busyCore(taken);
    MainDialogOptions options;
    options.splash = false;
    options.templateFolder = kTemplates;
    MainDialog busy(busyCore, prompter, nullptr, options);
    busy.Initialise();
    busy.show();
    // Cleared so only the bind failure's notice is counted.
    prompter.shown.clear();

    busy.StartButton()->click();
    EXPECT_EQ(busy.windowTitle(), kTitleStartFailed);
    EXPECT_EQ(busy.StartButton()->text(), QStringLiteral("启动服务"));
    EXPECT_FALSE(busyCore.Listening());
    ASSERT_NE(busyCore.Server(), nullptr);
    EXPECT_TRUE(busyCore.Server()->Monitor().Line(0).endsWith(QStringLiteral("无法绑定服务器。")));
    // The failure notice comes later than the click, so the test waits for it. Its text names the
    // TCP port that was taken.
    ASSERT_TRUE(WaitFor([&] { return !prompter.shown.isEmpty(); }));
    EXPECT_TRUE(prompter.shown.last().startsWith(
        QStringLiteral("失败提示!|无法绑定服务器：TCP端口") + QString::number(taken.TcpPort)))
        << prompter.shown.last().toStdString();
    // 重启服务 does not pretend either
    prompter.answer = true;
    // Two presses of the stop button, with every question confirmed, must leave the failure title
    // in place.
    busy.StopButton()->click();
    busy.StopButton()->click();
    EXPECT_EQ(busy.windowTitle(), kTitleStartFailed);

    // the other program ends: pressing 启动服务 again starts the service
    other.close();
    // Once the other server has closed the port, the same start button binds and the service waits
    // for a relay.
    busy.StartButton()->click();
    EXPECT_TRUE(busyCore.Listening());
    EXPECT_EQ(busy.windowTitle(), kTitleWaiting);
    EXPECT_EQ(busy.StartButton()->text(), QStringLiteral("通讯管理"));
}

TEST_F(MainDialogTest, ValuesReachTheShownPageOnceAndAHiddenPageWhenShown) {
    // No simulator is used here. Frames go straight into the engine, so the address in the shared
    // state and in the box must match the frames.
    core->Shared().DeviceAddress = 1;
    dialog->RtuBox()->setText(QStringLiteral("1"));
    auto feed = [&](const std::vector<std::uint8_t>& f) {
        core->Engine().FrameArrived(f.data(), static_cast<int>(f.size()));
    };
    // An identification frame fed by hand selects the template, which gives the 14 measurement
    // rows.
    feed({0x05, 0x81, 0x08, 0x01, 0xFE, 0x00, 0x00, '4',  '8',  '-',
          '2',  '1',  'V',  '2',  '.',  '1',  '0',  0x2A, 0x5C, 0x00});
    ASSERT_TRUE(WaitFor([&] { return MeasurementList()->rowCount() == 14; }));
    // Ia (point 1) in two frames of one read: the page shows the later value
    auto gi = [](float ia) {
        std::vector<std::uint8_t> f{0x0A, 0x81, 0x09, 0x01, 0xFE, 0xF1, 0x00,
                                    0x01, 0x07, 0x01, 0,    0,    0,    0};
        std::uint8_t b[4];
        std::memcpy(b, &ia, 4);
        f.insert(f.end(), b, b + 4);
        return f;
    };
    // Two readings joined in one buffer reach the engine in one call. The page must end up showing
    // the later one, 2.5.
    std::vector<std::uint8_t> two = gi(1.25f);
    const auto second = gi(2.5f);
    two.insert(two.end(), second.begin(), second.end());
    feed(two);
    ASSERT_TRUE(WaitFor([&] { return !MeasurementList()->Text(0, 2).isEmpty(); }));
    // The page shows the raw value times the template's scale, with 4 decimals.
    const double scale = core->Engine().CurrentTemplate()->Analogue[0].Scale;
    EXPECT_EQ(MeasurementList()->Text(0, 2), QString::asprintf("%.4f", 2.5 * scale));

    // hidden, the page is not rewritten; shown again, it catches up at once
    dialog->PageButton(1)->click();
    feed(gi(3.75f));
    // The predicate is always false, so this waits two value-refresh periods with events running,
    // like a sleep.
    WaitFor([] { return false; }, MainDialog::kValueRefreshMs * 2);
    EXPECT_EQ(MeasurementList()->Text(0, 2), QString::asprintf("%.4f", 2.5 * scale));
    dialog->PageButton(0)->click();
    // No wait here: showing the page again writes the value that arrived while it was hidden, at
    // once.
    EXPECT_EQ(MeasurementList()->Text(0, 2), QString::asprintf("%.4f", 3.75 * scale));

    // a reload empties the rows; the same value again is written into the new rows
    dialog->RtuBox()->setText(QStringLiteral("01"));
    ASSERT_TRUE(WaitFor([&] { return MeasurementList()->Text(0, 2).isEmpty(); }));
    feed(gi(3.75f));
    EXPECT_TRUE(WaitFor(
        [&] { return MeasurementList()->Text(0, 2) == QString::asprintf("%.4f", 3.75 * scale); }));
}

TEST(SplashWindow, PlaysTheStartSoundAndClosesByItself) {
    QStringList sounds;
    // The last argument is the splash's lifetime in milliseconds: 20 ms, after the Esc sent at 5
    // ms.
    SplashWindow splash([&](const QString& n) { sounds << n; }, nullptr, 20);
    EXPECT_EQ(splash.size(), QSize(900, 600));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QTimer::singleShot(5, &splash, [&] { QApplication::sendEvent(&splash, &esc); });
    // Esc does not close the splash. exec ends Accepted when its own timer runs out.
    EXPECT_EQ(splash.exec(), QDialog::Accepted); // by its timer, not by Esc
    EXPECT_EQ(sounds, QStringList{QStringLiteral("IDR_WAVE_START")});
    EXPECT_FALSE(splash.isVisible());
}

// 趋势图 plots what the relay sends: the window, opened beside the dialog, shows the measurement
// channels the tap published with their units, and the values as the page shows them.
TEST_F(MainDialogTest, TheTrendWindowPlotsTheRelaysValues) {
    TypeAddressAndStart();
    StartSim();
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    ASSERT_TRUE(WaitFor([&] {
        return MeasurementList()->rowCount() == 14 && !MeasurementList()->Text(0, 2).isEmpty();
    }));
    dialog->TrendButton()->click();
    trend::TrendWindow* trends = dialog->Trends();
    ASSERT_NE(trends, nullptr);
    EXPECT_TRUE(trends->isVisible());
    EXPECT_TRUE(trends->isWindow());
    ASSERT_TRUE(WaitFor([&] {
        // Refresh is called on every poll so the window pulls what the tap has published since the
        // last check.
        trends->Refresh();
        QLineSeries* ia = trends->SeriesOf(QStringLiteral("Ia"));
        return ia && ia->count() >= 2;
    }));
    // Ia is the only channel checked by default, and its series name carries the unit in
    // full-width brackets.
    EXPECT_EQ(trends->CheckedChannels(), QStringList{QStringLiteral("Ia")});
    QLineSeries* ia = trends->SeriesOf(QStringLiteral("Ia"));
    EXPECT_NEAR(ia->at(ia->count() - 1).y(), 2.51, 0.1);
    EXPECT_TRUE(ia->name().contains(QStringLiteral("（A）"))) << ia->name().toStdString();
    // A second click brings the same window back.
    trends->close();
    dialog->TrendButton()->click();
    EXPECT_EQ(dialog->Trends(), trends);
    EXPECT_TRUE(trends->isVisible());
}
