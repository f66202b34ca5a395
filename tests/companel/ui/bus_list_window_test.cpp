// 总线装置 over four simulated relays on companel's line: the scan fills the list, the ticks
// decide which relays are polled, a chosen row becomes the main window's relay and its
// recording.

#include "companel/ui/bus_list_window.h"
#include "companel/ui/settings_manager.h"
#include "tests/companel/polling/sim_bus_line.h"
#include "tests/companel/ui/window_fixture.h"

#include "common/support/gbk.h"
#include "companel/link/port_name.h"
#include "companel/polling/decoders.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace companel::test {
namespace {

class BusListWindowTest : public WindowFixture {
protected:
    void TearDown() override {
        // The polling thread ends before the window goes: the texts it handed over are then
        // the window's alone when its labels free them.
        if (ManagementThread* thread = core_ ? core_->Thread() : nullptr) {
            thread->RequestStop();
            EXPECT_TRUE(WaitFor([&] { return !thread->IsRunning(); }));
        }
        WindowFixture::TearDown();
        sim_.reset();
    }
    QString ListPath() const { return dir_.path() + QStringLiteral("/配置文件/总线装置.ini"); }
    QString Cell(BusListWindow& list, std::uint8_t address, int column) const {
        const int row = list.RowOf(address);
        return row < 0 ? QString() : list.Table()->item(row, column)->text();
    }
    std::unique_ptr<vkdsim::Simulator> sim_;
};

TEST_F(BusListWindowTest, ScanFillsTheListTicksPollAndARowSwitchesTheMainWindow) {
    ASSERT_TRUE(StartBusLine(sim_, PortLinkFolder() + QStringLiteral("/COM%1").arg(kTestPort)));
    sim_->WithRelay(7, [](vkdsim::Device& d) { d.SetAccidentHeld(true); });
    windowOptions_.busList.scanFirst = 1;
    windowOptions_.busList.scanLast = 8;
    MainWindow& w = MakeWindow(CoreOptions());
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(WaitFor([&] { return w.Version()->text() == VersionText(1601); }, 30000));

    // Not shown: painting would bring the graphics library's own worker threads into a test
    // that looks at ours (the window is shown in the tests without the polling thread).
    BusListWindow& list = *w.BusList();
    EXPECT_EQ(list.CurrentLabel()->text(), QStringLiteral("当前装置：VKD2950（地址 1）"));

    list.ScanButton()->click();
    EXPECT_TRUE(list.Scanning());
    EXPECT_TRUE(list.CancelButton()->isEnabled());
    EXPECT_FALSE(list.ScanButton()->isEnabled());
    ASSERT_TRUE(WaitFor(
        [&] {
            list.Refresh(); // as its timer does while shown
            return !list.Scanning();
        },
        60000));
    EXPECT_EQ(list.Progress()->value(), 8);
    EXPECT_TRUE(list.ScanButton()->isEnabled());
    ASSERT_EQ(list.Table()->rowCount(), 3);
    for (const std::uint8_t a : {1, 2, 7}) {
        EXPECT_EQ(Cell(list, a, BusListWindow::kModel), QStringLiteral("VKD2950"));
        EXPECT_EQ(Cell(list, a, BusListWindow::kVersion), VersionText(BusRelayVersion(a)));
    }
    EXPECT_EQ(Cell(list, 1, BusListWindow::kAddress), QStringLiteral("1（当前）"));

    // Found relays are polled: their link and inputs show.
    EXPECT_EQ(core_->PolledAddresses(), (std::vector<std::uint8_t>{1, 2, 7}));
    ASSERT_TRUE(WaitFor([&] {
        list.Refresh();
        return Cell(list, 2, BusListWindow::kLink) == QStringLiteral("正常") &&
               Cell(list, 7, BusListWindow::kAlarms) == QStringLiteral("事故：35kV事故总") &&
               Cell(list, 1, BusListWindow::kAlarms) == QStringLiteral("无");
    }));
    EXPECT_FALSE(Cell(list, 7, BusListWindow::kLastAnswer).isEmpty());

    // Unticked, relay 7 is no longer polled.
    list.Table()->item(list.RowOf(7), BusListWindow::kPolled)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(core_->PolledAddresses(), (std::vector<std::uint8_t>{1, 2}));
    for (const CompanelCore::BusRelay& r : core_->BusRelays())
        EXPECT_NE(r.address, 7);

    // Choosing relay 2 makes it the main window's relay.
    list.Table()->selectRow(list.RowOf(2));
    EXPECT_EQ(w.AddressField()->text(), QStringLiteral("2"));
    EXPECT_EQ(core_->Address(), 2);
    EXPECT_EQ(list.CurrentLabel()->text(), QStringLiteral("当前装置：VKD2950（地址 2）"));
    EXPECT_TRUE(WaitFor(
        [&] { return Cell(list, 2, BusListWindow::kAddress) == QStringLiteral("2（当前）"); }));
    ASSERT_TRUE(WaitFor([&] { return w.Version()->text() == VersionText(1602); }, 30000));
    EXPECT_TRUE(statuses_.contains(QStringLiteral("已切换到装置 VKD2950（地址 2），等待其应答。")));
    // The relay shown cannot be removed; another one can.
    list.RemoveButton()->click();
    EXPECT_EQ(list.Table()->rowCount(), 3);

    // The list as left comes back at the next start.
    const companel::BusList kept = ReadBusList(ListPath());
    ASSERT_EQ(kept.relays.size(), 3u);
    EXPECT_EQ(kept.selected, 2);
    EXPECT_TRUE(kept.relays[0].polled);
    EXPECT_TRUE(kept.relays[1].polled);
    EXPECT_FALSE(kept.relays[2].polled);
    EXPECT_EQ(kept.relays[2].version, BusRelayVersion(7));
}

// A recording follows the chosen relay: one file per relay, named after its address.
TEST_F(BusListWindowTest, ARecordingMovesToTheChosenRelaysFile) {
    ASSERT_TRUE(StartBusLine(sim_, PortLinkFolder() + QStringLiteral("/COM%1").arg(kTestPort)));
    MainWindow& w = MakeWindow(CoreOptions());
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(WaitFor([&] { return w.Version()->text() == VersionText(1601); }, 30000));
    ASSERT_TRUE(w.BusList()->AddAddress(7));
    w.ToggleRecording();
    const QString first = w.Recorder().FilePath();
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("VKD2950_1_")));
    ASSERT_TRUE(WaitFor([&] { return w.Recorder().RowsWritten() > 0; }, 30000));
    w.BusList()->Table()->selectRow(w.BusList()->RowOf(7));
    ASSERT_TRUE(WaitFor([&] {
        return QFileInfo(w.Recorder().FilePath())
            .fileName()
            .startsWith(QStringLiteral("VKD2950_7_"));
    }));
    EXPECT_TRUE(statuses_.filter(QStringLiteral("停止记录")).size() == 1);
}

} // namespace
} // namespace companel::test
