// 总线装置 without a line: the window opens beside the main window, the kept list comes back at
// the start, and questions and windows name the relay while several are polled.

#include "common/support/gbk.h"
#include "companel/polling/decoders.h"
#include "companel/ui/bus_list_window.h"
#include "companel/ui/settings_manager.h"
#include "tests/companel/ui/window_fixture.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

namespace companel::test {
namespace {

class BusListRestore : public WindowFixture {
protected:
    QString ListPath() const { return dir_.path() + QStringLiteral("/配置文件/总线装置.ini"); }
};

// Kept lists come back: the polled relays are polled again and the chosen one is shown; a
// damaged file gives what can be read of it.
TEST_F(BusListRestore, TheKeptListComesBackAtTheStart) {
    QFile file(ListPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Bus]\r\nRelays=7,2,x,300,2\r\nPolled=2,7\r\nSelected=7\r\n[Relay7]\r\n"
               "Model=VKD2950\r\nVersion=1607\r\n");
    file.close();
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    EXPECT_EQ(core_->Address(), 7);
    EXPECT_EQ(w.AddressField()->text(), QStringLiteral("7"));
    EXPECT_EQ(core_->PolledAddresses(), (std::vector<std::uint8_t>{2, 7}));
    BusListWindow& list = *w.BusList();
    EXPECT_FALSE(list.isVisible()) << "kept, but not opened by itself";
    ASSERT_EQ(list.Table()->rowCount(), 2);
    EXPECT_EQ(list.Table()->item(0, BusListWindow::kAddress)->text(), QStringLiteral("2"));
    EXPECT_EQ(list.Table()->item(1, BusListWindow::kVersion)->text(), VersionText(1607));
    // No welcome line came after a relay switch: the kept relay is the first one shown.
    EXPECT_FALSE(statuses_.filter(QStringLiteral("已切换到装置")).size() > 0);

    // With the bus in use every question before an operation names the relay.
    const std::size_t accident = State().WithTables([](const PointTables& t) {
        for (std::size_t i = 0; i < t.Signals.Number; ++i)
            if (support::FieldText(t.Signals.Name[i], kTextSize).contains(QStringLiteral("事故总")))
                return i;
        return std::size_t{kTablePoints};
    });
    ASSERT_LT(accident, kTablePoints);
    State().CommandSlot.Clear(); // the start's parameter upload
    State().WithTables([&](PointTables& t) { t.Signals.State[accident] = 1; });
    answerOk_ = false;
    w.Button(QStringLiteral("出口1"))->click();
    ASSERT_EQ(questions_.size(), 1);
    EXPECT_TRUE(questions_[0].startsWith(QStringLiteral("装置：VKD2950（地址 7）\n")));
    // The windows that read from the relay name it.
    w.OpenSettingsManager();
    EXPECT_EQ(w.Settings()->windowTitle(), QStringLiteral("定值参数管理 - VKD2950（地址 7）"));
}

// 总线装置 opens a tool window that stays above the main window and lies inside the screen,
// beside the main window where there is room.
TEST_F(BusListRestore, OpensAboveTheMainWindowInsideTheScreen) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QPushButton* open = w.Button(QStringLiteral("总线装置"));
    ASSERT_NE(open, nullptr);
    open->click();
    BusListWindow& list = *w.BusList();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_TRUE(list.isWindow());
    EXPECT_FALSE(list.isModal());
    EXPECT_EQ(list.windowType(), Qt::Tool);
    EXPECT_EQ(list.CurrentLabel()->text(), QStringLiteral("当前装置：VKD2950（地址 1）"));
    const QRect free = list.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(list.frameGeometry())) << "the whole window on the screen";
    if (w.frameGeometry().right() + list.frameGeometry().width() <= free.right()) {
        EXPECT_GT(list.frameGeometry().left(), w.frameGeometry().right());
    }
    // An empty list changes nothing of the polling of one relay.
    EXPECT_TRUE(core_->PolledAddresses().empty());
    EXPECT_FALSE(QFile::exists(ListPath()));
}

} // namespace
} // namespace companel::test
