// The settings, plates and operations pages of the real main dialog against the relay
// simulator over loopback, with shortened timings: what the user does on each page reaches the
// relay, and the relay's answer comes back onto the page.

#include "../sim_thread.h"
#include "../wait.h"
#include "common/support/appdir.h"
#include "common/widgets/flat_button.h"
#include "dialog_sim_fixture.h"
#include "lanpanel/server/monitor_log.h"
#include "lanpanel/ui/control_pages.h"
#include "lanpanel/ui/edit_list.h"
#include "lanpanel/ui/ip_address_edit.h"
#include "lanpanel/ui/main_dialog.h"
#include "lanpanel/ui/measurement_page.h"
#include "lanpanel/ui/monitor_window.h"
#include "lanpanel/ui/settings_page.h"
#include "page_fixture.h"
#include "tools/pq4820-sim/sim_client.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace lanpanel;
using namespace lanpanel::ui;
using lanpanel::testing::SimThread;
using lanpanel::testing::WaitFor;

namespace {

// Indices passed to dialog->PageButton for the three pages that act on the relay. The tests below
// expect these buttons to be disabled until identification and again after stop, and expect
// clicking them to set Shared().CurrentPage to 1, 2 and 4.
constexpr int kSettingsButton = 2;
constexpr int kPlatesButton = 3;
constexpr int kOperationsButton = 5;

class DevicePagesEndToEnd : public lanpanel::testing::DialogWithSimulator {
protected:
    // Both conditions are needed before a page is opened: a model chosen in the list and the
    // engine's clock synchronised. Each test waits on this first, through WaitFor.
    bool Identified() {
        return dialog->ModelList()->currentIndex() >= 0 && core->Engine().TimeSynced();
    }

    // The hex text of every frame sent since the log had `from` lines, oldest first.
    QStringList SentSince(int from) {
        QStringList out;
        const MonitorLog& log = core->Server()->Monitor();
        for (int i = log.LineCount() - from - 1; i >= 0; --i) {
            const QString line = log.Line(i);
            const int at = line.indexOf(QStringLiteral("发 ("));
            if (at >= 0)
                out << line.mid(line.indexOf(QStringLiteral("："), at) + 1).trimmed();
        }
        return out;
    }
};

TEST_F(DevicePagesEndToEnd, ZonesDownloadAndReadBack) {
    // Until the relay is identified, none of the three relay pages can be opened.
    for (int b : {kSettingsButton, kPlatesButton, kOperationsButton})
        EXPECT_FALSE(dialog->PageButton(b)->isEnabled()) << b;
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    ASSERT_TRUE(WaitFor([&] { return dialog->PageButton(kSettingsButton)->isEnabled(); }));
    dialog->PageButton(kSettingsButton)->click();
    EXPECT_EQ(core->Shared().CurrentPage, 1);
    SettingsPage* page = dialog->Settings();
    ASSERT_TRUE(page->isVisible());
    const int n = Relay([](const auto& m) { return m.SettingCount(); });

    // zone 1, then zone 2: typed, 上装定值, and the list shows that zone's values
    for (int zone : {1, 2}) {
        page->ViewZoneBox()->setText(QString::number(zone));
        // setText does not emit textEdited, so the test emits it to make the page take the zone as
        // if it had been typed.
        emit page->ViewZoneBox()->textEdited(page->ViewZoneBox()->text());
        page->SelectButton()->click();
        // The answer arrives asynchronously, so the wait holds until the row count, the relay's
        // selected zone and row 1's 定值 all match the relay at once.
        const bool shown = WaitFor([&] {
            return page->List()->rowCount() == n &&
                   Relay([](const auto& m) { return m.SelectedZone(); }) == zone &&
                   page->List()->Text(1, 2) ==
                       Shown(Relay([zone](const auto& m) { return m.Setting(zone, 1); }));
        });
        ASSERT_TRUE(shown) << zone << " " << page->List()->Text(1, 2).toStdString();
        EXPECT_EQ(page->List()->Text(1, 3), page->List()->Text(1, 2)) << "新定值 starts as 定值";
        // Viewing zone 1 or zone 2 leaves the running zone shown as 1.
        EXPECT_EQ(page->RunningZoneBox()->text(), QStringLiteral("1"));
    }
    EXPECT_EQ(page->List()->Text(0, 1), QStringLiteral("过流I段投退"));
    EXPECT_EQ(page->List()->Text(1, 4), QStringLiteral("A"));

    // a new value downloaded to zone 2 comes back from the relay in 定值
    const float other = Relay([](const auto& m) { return m.Setting(2, 2); });
    // The download goes to zone 2, the last zone selected in the loop above.
    page->List()->SetText(1, 3, QStringLiteral("7.75"));
    page->DownloadButton()->click();
    ASSERT_TRUE(
        WaitFor([&] { return Relay([](const auto& m) { return m.Setting(2, 1); }) == 7.75f; }));
    // Setting 2 of zone 2 must keep its value, although its row was also shown.
    EXPECT_FLOAT_EQ(Relay([](const auto& m) { return m.Setting(2, 2); }), other);
    EXPECT_TRUE(std::isnan(Relay([](const auto& m) { return m.Setting(3, 1); })))
        << "no other zone was written";
    // The 定值 column follows only once the relay's readback reaches the page.
    ASSERT_TRUE(WaitFor([&] { return page->List()->Text(1, 2) == QStringLiteral("7.75"); }));
    EXPECT_FALSE(core->Engine().DownloadPending());
}

TEST_F(DevicePagesEndToEnd, PlateSwitchedAndReadBack) {
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    ASSERT_TRUE(WaitFor([&] { return dialog->PageButton(kPlatesButton)->isEnabled(); }));
    dialog->PageButton(kPlatesButton)->click();
    EXPECT_EQ(core->Shared().CurrentPage, 2);
    PlatesPage* page = dialog->Plates();
    // Eight rows and the 新状态 of row 2 must both be in place before a click means anything.
    ASSERT_TRUE(WaitFor([&] {
        return page->List()->rowCount() == 8 && page->List()->Text(2, 3) == QStringLiteral("退出");
    }));
    EXPECT_EQ(page->List()->Text(0, 1), QStringLiteral("过流I段投入"));
    page->CellClicked(2, 3);
    EXPECT_EQ(prompter.shown.last(),
              kProgramCaption + QStringLiteral("|该操作将投入压板 3，是否继续？  "));
    ASSERT_TRUE(WaitFor([&] {
        return page->List()->Text(2, 2) == QStringLiteral("投入") &&
               page->List()->Text(2, 3) == QStringLiteral("投入");
    }));
    // PlateState is indexed from zero, so index 2 is plate 3, the plate on row 2.
    EXPECT_EQ(Relay([](const auto& m) { return m.PlateState(2); }), 1);
    // A second click on the same cell takes the plate out again.
    page->CellClicked(2, 3);
    ASSERT_TRUE(WaitFor([&] { return page->List()->Text(2, 3) == QStringLiteral("退出"); }));
    EXPECT_EQ(Relay([](const auto& m) { return m.PlateState(2); }), 0);
}

TEST_F(DevicePagesEndToEnd, OperationsFramesInTheMonitorAndButtonsDeadAfterStop) {
    ASSERT_TRUE(WaitFor([&] { return Identified(); }));
    ASSERT_TRUE(WaitFor([&] { return dialog->PageButton(kOperationsButton)->isEnabled(); }));
    dialog->PageButton(kOperationsButton)->click();
    EXPECT_EQ(core->Shared().CurrentPage, 4);
    OperationsPage* page = dialog->Operations();
    // The line count is taken before any click, so SentSince returns only the frames these clicks
    // send.
    const int from = core->Server()->Monitor().LineCount();
    QStringList expected;
    for (int n = 1; n <= OperationsPage::kOutputButtons; ++n) {
        page->OutputButton(n)->click();
        // Worked example: for n = 3, (3+1)/2 gives 02 and the odd n gives 01, so the frame ends
        // "0B 02 01 09 01 01 01". For n = 10, the bytes are 05 and 02.
        expected << QStringLiteral("0A 81 28 01 FE FA 11 01 0B %1 01 09 01 01 %2")
                        .arg((n + 1) / 2, 2, 10, QLatin1Char('0'))
                        .arg(n % 2 == 1 ? 1 : 2, 2, 10, QLatin1Char('0'));
    }
    page->ResetButton()->click();
    expected << QStringLiteral("0A 81 28 01 FE FA 18 01 00 06 01 03 01 01 01");
    page->FixedClockButton()->click();
    expected << QStringLiteral("06 81 08 01 FE 00 40 1F 08 08 08 08 08");
    // The sync sends the current time, so only its prefix and length are checked below. That is
    // why one frame more than expected is counted.
    page->ClockSyncButton()->click();
    // on the operations page nothing else is polled, so these are all the frames sent
    const QStringList sent = SentSince(from);
    ASSERT_EQ(sent.size(), expected.size() + 1) << sent.join('\n').toStdString();
    EXPECT_EQ(sent.mid(0, expected.size()), expected);
    EXPECT_TRUE(sent.last().startsWith(QStringLiteral("06 81 08 01 FE 00 ")));
    // Thirteen tokens, the same length as the fixed clock frame.
    EXPECT_EQ(sent.last().split(QLatin1Char(' ')).size(), 13) << sent.last().toStdString();
    // Button 10 is the last write to output 5 and carries 02, so the relay's output 5 must end at
    // 2.
    ASSERT_TRUE(
        WaitFor([&] { return Relay([](const auto& m) { return m.OutputState(5); }) == 2; }));
    EXPECT_LT(std::llabs(Relay([](const auto& m) {
                             return m.Clock();
                         }).msecsTo(QDateTime::currentDateTime())),
              2000);

    // the relay goes: the page that acts on it is left and its button is dead
    prompter.answer = true;
    dialog->StopButton()->click();
    for (int b : {kSettingsButton, kPlatesButton, kOperationsButton})
        EXPECT_FALSE(dialog->PageButton(b)->isEnabled()) << b;
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(core->Shared().CurrentPage, 0);
}

TEST_F(DevicePagesEndToEnd, EveryControlOfTheDialogAndTheMonitorHasAName) {
    QStringList unnamed;
    for (QWidget* root :
         {static_cast<QWidget*>(dialog.get()), static_cast<QWidget*>(dialog->Monitor())})
        for (QWidget* w : root->findChildren<QWidget*>()) {
            // Only buttons, line edits, combo boxes and item views count as controls that need a
            // name.
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
            // parts Qt makes inside a list, a box or a menu bar are named by their owner
            const bool part = w->parent()->inherits("QAbstractItemView") ||
                              w->parent()->inherits("QComboBox") ||
                              w->parent()->inherits("QMenuBar") ||
                              qobject_cast<QAbstractItemView*>(w->parent()->parent());
            // Each unnamed control is reported as class/objectName, so a failure points at the
            // widget.
            if (control && !part && w->accessibleName().isEmpty())
                unnamed << QString::fromLatin1(w->metaObject()->className()) + "/" +
                               w->objectName();
        }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(' ').toStdString();
    // The print button's accessible name is its tooltip, and stage buttons are named 阶段 plus their
    // number.
    EXPECT_EQ(dialog->Measurement()->PrintButton()->accessibleName(),
              dialog->Measurement()->PrintButton()->toolTip());
    EXPECT_EQ(dialog->Measurement()->StageButton(7)->accessibleName(), QStringLiteral("阶段 7"));
}

} // namespace
