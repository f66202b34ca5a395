// The main dialog with a station of four simulated relays calling from 127.0.0.2–5: the station
// list, the pages of the relay chosen in it, commands that reach only that relay, a relay that
// goes and comes back, and the monitor showing one relay or all.

#include "../loopback_setup.h"
#include "../sim_thread.h"
#include "../wait.h"
#include "common/support/appdir.h"
#include "common/widgets/contrast.h"
#include "common/widgets/flat_button.h"
#include "lanpanel/server/monitor_log.h"
#include "lanpanel/ui/control_pages.h"
#include "lanpanel/ui/edit_list.h"
#include "lanpanel/ui/ip_address_edit.h"
#include "lanpanel/ui/main_dialog.h"
#include "lanpanel/ui/measurement_page.h"
#include "lanpanel/ui/monitor_window.h"
#include "lanpanel/ui/report_list.h"
#include "lanpanel/ui/settings_page.h"
#include "lanpanel/ui/station_list.h"
#include "lanpanel/ui/value_pages.h"
#include "page_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lanpanel;
using namespace lanpanel::ui;
using lanpanel::testing::SimThread;
using lanpanel::testing::WaitFor;

namespace {

// Four rows in all. Relay 0 is typed into the address boxes in SetUp and relays 1 to 3 are added
// to the core directly. The monitor's relay choice therefore holds kRelays + 1 items, with the
// all-relays item first.
constexpr int kRelays = 4;
// Relay k calls from 127.0.0.(k+2) with station address k+2; the odd ones are the other model.
QByteArray SimModel(int k) {
    // Even k gives the first model string and odd k the second, so relays 0 and 2 share one model
    // and relays 1 and 3 the other. The Model column of the station list must show exactly this
    // string once a relay is identified.
    return k % 2 ? QByteArray("48-22") : QByteArray("48-21");
}
// This is the template name the model box must show for relay k, chosen by the same parity as
// SimModel. For k = 3 the odd branch applies, so relay 3 pairs with the second model string and
// the second template.
QString TemplateName(int k) {
    return k % 2 ? QStringLiteral("PQ4822") : QStringLiteral("PQ4821");
}
QString Ip(int k) {
    return QStringLiteral("127.0.0.%1").arg(k + 2);
}

// The fixture is built fresh for each test: a private app folder, a core on free loopback ports
// with fast timing, the main dialog shown and listening, and one simulator thread per relay. The
// tests reach the relays only through the dialog, the core and the simulators' Inspect calls.
class StationViewTest : public ::testing::Test {
protected:
    // This folder is handed to support::SetAppDir before anything else is built, so every test
    // starts with an empty program folder that is removed with the fixture.
    QTemporaryDir appDir;
    std::unique_ptr<LanCore> core;
    // The prompter stands in for the engineer's answers: answer decides the reply, asked counts
    // the questions and shown keeps their texts for the checks.
    lanpanel::testing::ScriptedPrompter prompter;
    std::unique_ptr<MainDialog> dialog;
    // The vector is indexed by relay number k. Resetting an entry stops that simulator, which is
    // how a test makes a relay go, and StartSim fills the slot again to bring it back.
    std::vector<std::unique_ptr<SimThread>> sims;
    // Every sound name the dialog requests is appended here in order, through the SoundRequested
    // connection made in SetUp.
    QStringList sounds;

    // The order of steps is needed. The app folder is set before the core and dialog exist, the
    // three extra relays are added before Start is clicked, and the simulators start only once the
    // core is listening, so their calls reach a listener.
    void SetUp() override {
        support::SetAppDir(appDir.path());
        // Both link ports are derived from one UDP port that is free at this moment.
        const LinkPorts ports = lanpanel::testing::LoopbackPorts(lanpanel::testing::FreeUdpPort());
        core = std::make_unique<LanCore>(ports, lanpanel::testing::FastTiming());
        MainDialogOptions options;
        options.splash = false;
        options.templateFolder = lanpanel::testing::kSampleTemplates;
        // The dialog holds the core and the prompter by reference, so TearDown resets the dialog
        // before the core.
        dialog = std::make_unique<MainDialog>(*core, prompter, nullptr, options);
        QObject::connect(dialog.get(), &MainDialog::SoundRequested,
                         [this](const QString& n) { sounds << n; });
        dialog->Initialise();
        dialog->show();
        // The first relay as the engineer types it, the others added to the list.
        for (int i = 0; i < 4; ++i)
            dialog->AddressEdit()->Field(i)->setText(i == 0 ? "127" : i == 3 ? "2" : "0");
        dialog->RtuBox()->setText(QStringLiteral("2"));
        // AddRelay must return the row index k, because every later check uses k both as the table
        // row and as the sims index.
        for (int k = 1; k < kRelays; ++k) {
            StationEntry e;
            e.ip = {127, 0, 0, static_cast<std::uint8_t>(k + 2)};
            e.station = static_cast<std::uint8_t>(k + 2);
            ASSERT_EQ(core->AddRelay(e), k);
        }
        // The start button opens the listener, and Listening is asserted before any simulator
        // begins calling.
        dialog->StartButton()->click();
        ASSERT_TRUE(core->Listening());
        // The vector is sized before StartSim runs, because StartSim writes into sims[k] by index.
        sims.resize(kRelays);
        for (int k = 0; k < kRelays; ++k)
            StartSim(k);
    }
    // The simulators are stopped first, so no relay is still calling while the dialog and then the
    // core it uses are destroyed.
    void TearDown() override {
        sims.clear();
        dialog.reset();
        core.reset();
    }

    // Starts the simulated relay for row k. It sends from Ip(k) with model SimModel(k), station
    // address k + 2 and bay k, so each bay carries its own load. A spontaneousSec above zero is
    // passed to the client; the signal-change test passes 1.
    void StartSim(int k, int spontaneousSec = 0) {
        pq4820sim::RelayModel::Options relay;
        relay.model = SimModel(k);
        relay.address = static_cast<std::uint8_t>(k + 2);
        relay.bay = k;
        pq4820sim::ClientOptions client =
            lanpanel::testing::QuickRelay(core->Server()->ServerPort());
        client.from = QHostAddress(Ip(k));
        client.spontaneousSec = spontaneousSec;
        sims[static_cast<std::size_t>(k)] = std::make_unique<SimThread>(relay, client);
        ASSERT_TRUE(sims[static_cast<std::size_t>(k)]->Start());
    }

    // Reads the display text of one cell from the station model itself, so it works whether or not
    // the column is hidden in the table.
    QString Cell(int row, StationColumn column) {
        return dialog->Station()->Model()->index(row, static_cast<int>(column)).data().toString();
    }
    // Returns true only when every row shows the connected state text, has a non-empty model and
    // its relay engine reports a synced clock. Tests wait on this before touching any page.
    bool AllIdentified() {
        for (int k = 0; k < kRelays; ++k)
            if (Cell(k, StationColumn::State) != QStringLiteral("已连接") ||
                Cell(k, StationColumn::Model).isEmpty() || !core->Relay(k).Engine().TimeSynced())
                return false;
        return true;
    }
    // Builds the failure text: each row's IP, state and model, then up to 40 monitor log lines
    // read from row 39 down to row 0. When there is no monitor log, only the rows appear.
    std::string Dump() {
        QString text;
        for (int k = 0; k < kRelays; ++k)
            text += Cell(k, StationColumn::Ip) + " " + Cell(k, StationColumn::State) + " " +
                    Cell(k, StationColumn::Model) + "\n";
        if (MonitorLog* log = core->Monitor())
            for (int row = std::min(40, log->LineCount()) - 1; row >= 0; --row)
                text += log->Line(row) + "\n";
        return text.toStdString();
    }
    // The row chosen as the engineer does: a click in the table.
    void Choose(int row) {
        QTableView* table = dialog->Station()->Table();
        table->setCurrentIndex(table->model()->index(row, 0));
        table->selectRow(row);
    }
    // Reads the output state from simulator k's relay model through Inspect, so the value is what
    // the relay holds rather than what the dialog shows.
    int OutputState(int k, int entry) {
        return sims[static_cast<std::size_t>(k)]->get()->Inspect(
            [entry](const pq4820sim::RelayModel& m) { return m.OutputState(entry); });
    }
};

} // namespace

TEST_F(StationViewTest, EachRowShowsItsRelayAndThePagesFollowTheChoice) {
    EXPECT_TRUE(dialog->StationListShown()) << "a station of four opens its list";
    EXPECT_TRUE(dialog->StationButton()->isChecked());
    // The Dump text is printed only if the wait times out.
    ASSERT_TRUE(WaitFor([&] { return AllIdentified(); })) << Dump();
    for (int k = 0; k < kRelays; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Cell(k, StationColumn::Ip), Ip(k));
        EXPECT_EQ(Cell(k, StationColumn::Station), QString::number(k + 2));
        EXPECT_EQ(Cell(k, StationColumn::Model), QString::fromLatin1(SimModel(k)));
        EXPECT_EQ(Cell(k, StationColumn::Version), QStringLiteral("V2.10"));
    }
    // The LastGi column fills in after identification, so it gets a wait of its own; row 2 is the
    // row checked.
    ASSERT_TRUE(WaitFor([&] { return !Cell(2, StationColumn::LastGi).isEmpty(); }));

    // The pages, the boxes and the title follow the chosen row, and its values are its own:
    // each bay carries a load of its own.
    QStringList firstValues;
    // Going from k = 3 down to 0 makes every choice a change of row, and the loop ends on relay 0,
    // whose address boxes are the editable ones.
    for (int k = kRelays - 1; k >= 0; --k) {
        SCOPED_TRACE(k);
        Choose(k);
        ASSERT_EQ(core->ShownIndex(), k);
        EXPECT_EQ(&dialog->ShownRelay(), &core->Relay(k));
        EXPECT_EQ(dialog->ModelList()->currentText(), TemplateName(k));
        EXPECT_EQ(dialog->AddressEdit()->Octets()[3], k + 2);
        EXPECT_EQ(dialog->RtuBox()->text(), QString::number(k + 2));
        // Only relay 0 came from the address boxes, so only choosing it leaves them enabled.
        EXPECT_EQ(dialog->AddressEdit()->isEnabled(), k == 0) << "the boxes edit the first relay";
        EXPECT_TRUE(dialog->windowTitle().contains(Ip(k)));
        EXPECT_TRUE(dialog->Station()->ShownLabel()->text().contains(Ip(k)));
        EXPECT_TRUE(dialog->PageButton(5)->isEnabled());
        ReportList* list = dialog->Measurement()->List();
        // Waits for the page to fill, because a relay that has just been chosen may not have a
        // value on its page yet.
        ASSERT_TRUE(WaitFor([&] { return list->rowCount() > 0 && !list->Text(0, 2).isEmpty(); }));
        // The relay's value in the page's unit: the template's scale.
        const double scale = core->Relay(k).Shared().SelectedTemplate()->Analogue[0].Scale;
        const double shown = list->Text(0, 2).toDouble();
        const double own =
            scale *
            sims[static_cast<std::size_t>(k)]->get()->Inspect([](const pq4820sim::RelayModel& m) {
                // The const_cast is there because Inspect passes the model as const, while
                // AnalogueNow is called on a non-const model.
                return static_cast<double>(const_cast<pq4820sim::RelayModel&>(m).AnalogueNow(0));
            });
        EXPECT_NEAR(shown, own, std::abs(own) * 0.05);
        firstValues << list->Text(0, 2);
    }
    // With duplicates removed, the list holds more than one entry only if at least two relays
    // showed different values, which proves the pages switched.
    firstValues.removeDuplicates();
    EXPECT_GT(firstValues.size(), 1) << "every relay shows the same value: the pages do not switch";

    // Back to a relay shown before: its own pages again, not new ones.
    Choose(3);
    // Pages belong to their relay: row 1 gets its own page object, and coming back to row 3
    // returns the very same object.
    MeasurementPage* pageOf3 = dialog->Measurement();
    Choose(1);
    EXPECT_NE(dialog->Measurement(), pageOf3);
    Choose(3);
    EXPECT_EQ(dialog->Measurement(), pageOf3);
}

TEST_F(StationViewTest, AnOperationReachesOnlyTheShownRelayAfterAQuestionNamingIt) {
    ASSERT_TRUE(WaitFor([&] { return AllIdentified(); }));
    Choose(2);
    dialog->PageButton(5)->click();
    // Gets the entry and the value that output button 2 drives. Every relay's state for that entry
    // is recorded first, so that relays other than 2 can be checked as unchanged.
    const OutputDrive drive = OutputDriveButton(2);
    std::vector<int> before;
    for (int k = 0; k < kRelays; ++k)
        before.push_back(OutputState(k, drive.entry));

    // Cancelled: nothing goes out.
    prompter.answer = false;
    dialog->Operations()->OutputButton(2)->click();
    // This is an ASSERT because prompter.shown.back() is read next and needs a question to exist.
    ASSERT_EQ(prompter.asked, 1);
    EXPECT_TRUE(prompter.shown.back().contains(Ip(2)));
    EXPECT_TRUE(prompter.shown.back().contains(TemplateName(2))) << "the model as the box shows it";
    EXPECT_TRUE(dialog->Operations()->Events()->rowCount() == 0);

    prompter.answer = true;
    dialog->Operations()->OutputButton(2)->click();
    // Success is read from the simulator's own output state, not from the dialog.
    ASSERT_TRUE(WaitFor([&] { return OutputState(2, drive.entry) == drive.value; }));
    for (int k = 0; k < kRelays; ++k) {
        if (k != 2) {
            EXPECT_EQ(OutputState(k, drive.entry), before[static_cast<std::size_t>(k)]) << k;
        }
    }

    // The plate question names the relay too.
    Choose(1);
    dialog->PageButton(3)->click();
    PlatesPage* plates = dialog->Plates();
    ASSERT_TRUE(WaitFor([&] { return plates->UpdateSeen(); }));
    prompter.answer = false;
    // Clicking plate cell (0, 3) raises a question. It is answered no, since only the question
    // text is checked.
    plates->CellClicked(0, 3);
    EXPECT_TRUE(prompter.shown.back().contains(Ip(1))) << prompter.shown.back().toStdString();

    // So does the settings download question, with that relay's station address.
    Choose(3);
    dialog->PageButton(2)->click();
    SettingsPage* settings = dialog->Settings();
    settings->SelectButton()->click();
    ASSERT_TRUE(WaitFor([&] { return settings->List()->rowCount() > 0; }));
    settings->DownloadButton()->click();
    EXPECT_TRUE(prompter.shown.back().contains(QStringLiteral("IP %1，站地址 5").arg(Ip(3))))
        << prompter.shown.back().toStdString();
}

TEST_F(StationViewTest, ALostRelayIsMarkedAndComesBack) {
    ASSERT_TRUE(WaitFor([&] { return AllIdentified(); }));
    Choose(1);
    // Destroying the simulator cuts relay 1 off while it is the shown relay.
    sims[1].reset();
    ASSERT_TRUE(WaitFor([&] { return Cell(1, StationColumn::State) == QStringLiteral("已断开"); }));
    EXPECT_EQ(Cell(0, StationColumn::State), QStringLiteral("已连接")) << "the others stay";
    EXPECT_EQ(Cell(2, StationColumn::State), QStringLiteral("已连接"));
    // The shown relay's pages that act on it close with it.
    ASSERT_TRUE(WaitFor([&] { return !dialog->PageButton(5)->isEnabled(); }));
    EXPECT_EQ(dialog->ModelList()->currentIndex(), -1);

    // A connected row is not edited nor removed; the lost one is.
    QAbstractItemModel* model = dialog->Station()->Model();
    // An edit to a connected row is refused at once. The reason arrives later as a question, hence
    // the wait before reading its text.
    EXPECT_FALSE(model->setData(model->index(2, 0), QStringLiteral("127.0.0.9")));
    ASSERT_TRUE(WaitFor([&] { return !prompter.shown.isEmpty(); }));
    EXPECT_TRUE(prompter.shown.back().contains(QStringLiteral("已连接"))) << "with its reason";

    // Restarting row 1's simulator brings back the connected state, the enabled page button and
    // the template name in the model box.
    StartSim(1);
    ASSERT_TRUE(WaitFor([&] { return Cell(1, StationColumn::State) == QStringLiteral("已连接"); }));
    ASSERT_TRUE(WaitFor([&] { return dialog->PageButton(5)->isEnabled(); }));
    EXPECT_EQ(dialog->ModelList()->currentText(), TemplateName(1));

    // A lost relay shown and recording is removed: another relay is shown first and its pages
    // and recording go before the relay does.
    sims[3].reset();
    // Relay 3 must be lost before it can be removed. It is then chosen and set recording, so the
    // removal has to move the shown relay away first.
    ASSERT_TRUE(WaitFor([&] { return Cell(3, StationColumn::State) == QStringLiteral("已断开"); }));
    Choose(3);
    dialog->ToggleRecording();
    prompter.answer = true;
    // With the answer yes, the core ends with three relays, relay 0 becomes the shown relay and
    // its signals page still opens.
    dialog->Station()->RemoveSelected();
    ASSERT_EQ(core->RelayCount(), kRelays - 1);
    EXPECT_EQ(core->ShownIndex(), 0);
    EXPECT_EQ(&dialog->ShownRelay(), &core->Relay(0));
    dialog->PageButton(1)->click();
    EXPECT_TRUE(dialog->Signals()->isVisible());
}

// With row 0 shown, relay 3 is restarted with a spontaneous setting of 1. Its changes count as
// unseen, trigger the signal sound and mark row 3's Changes cell until row 3 is chosen.
TEST_F(StationViewTest, AnotherRelaysSignalChangeMarksItsRowUntilSeen) {
    ASSERT_TRUE(WaitFor([&] { return AllIdentified(); }));
    Choose(0);
    sims[3].reset();
    ASSERT_TRUE(WaitFor([&] { return Cell(3, StationColumn::State) == QStringLiteral("已断开"); }));
    // The list is cleared before the restart, so the sound checked below comes from what follows
    // it.
    sounds.clear();
    StartSim(3, 1);
    ASSERT_TRUE(WaitFor([&] { return core->Relay(3).UnseenSignalChanges() > 0; }));
    ASSERT_TRUE(WaitFor([&] { return sounds.contains(QStringLiteral("IDR_WAVE_YX")); }));
    const QModelIndex changes =
        dialog->Station()->Model()->index(3, static_cast<int>(StationColumn::Changes));
    EXPECT_TRUE(changes.data().toString().startsWith(QStringLiteral("●")));
    EXPECT_TRUE(changes.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("未查看")));
    // Column 4 of row 0, which has no unseen changes, carries no background role value.
    EXPECT_EQ(dialog->Station()->Model()->index(0, 4).data(Qt::BackgroundRole), QVariant())
        << "a quiet row is not marked";

    // Quiet is sent to the simulator before row 3 is chosen, and the unseen count and the Changes
    // cell are read right after the choice.
    sims[3]->get()->Quiet();
    Choose(3);
    EXPECT_EQ(core->Relay(3).UnseenSignalChanges(), 0);
    EXPECT_EQ(changes.data().toString(), QStringLiteral("0"));
}

TEST_F(StationViewTest, TheMonitorShowsOneRelayOrAll) {
    ASSERT_TRUE(WaitFor([&] { return AllIdentified(); }));
    // After the click made in SetUp, this click must produce a monitor window.
    dialog->StartButton()->click(); // 通讯管理
    MonitorWindow* monitor = dialog->Monitor();
    ASSERT_NE(monitor, nullptr);
    QComboBox* choice = monitor->RelayChoice();
    ASSERT_NE(choice, nullptr);
    // There is one item per relay after the all-relays item at index 0, so relay k sits at index k
    // + 1: item 3 is Ip(2).
    ASSERT_EQ(choice->count(), kRelays + 1);
    EXPECT_EQ(choice->itemText(0), QStringLiteral("全部装置"));
    EXPECT_EQ(choice->itemText(3), Ip(2));

    // all is the full line count. A single chosen relay must show fewer lines, and every one of
    // them must carry that relay's IP in brackets.
    const int all = monitor->List()->model()->rowCount();
    choice->setCurrentIndex(3);
    // Qt emits activated only on user interaction, not on setCurrentIndex, so it is emitted by
    // hand here.
    emit choice->activated(3);
    QAbstractItemModel* shown = monitor->List()->model();
    ASSERT_GT(shown->rowCount(), 0);
    EXPECT_LT(shown->rowCount(), all);
    for (int row = 0; row < shown->rowCount(); ++row)
        ASSERT_TRUE(
            shown->index(row, 0).data().toString().contains(QStringLiteral("[%1]").arg(Ip(2))))
            << shown->index(row, 0).data().toString().toStdString();
    // New lines of the chosen relay appear, the others' do not.
    const int before = shown->rowCount();
    // The relays keep producing lines. The filtered list must grow, and the line at row 0 must
    // name relay 2.
    ASSERT_TRUE(WaitFor([&] { return shown->rowCount() > before; }));
    EXPECT_TRUE(shown->index(0, 0).data().toString().contains(Ip(2)));

    choice->setCurrentIndex(0);
    emit choice->activated(0);
    // The check is at least rather than equal, because lines kept arriving after all was counted.
    EXPECT_GE(monitor->List()->model()->rowCount(), all);
}

// The list's texts as a screen reader and the eye get them; the window with the list still
// lies on the screen.
TEST_F(StationViewTest, TheListIsReadableAndTheDialogStillFits) {
    ASSERT_TRUE(WaitFor([&] { return AllIdentified(); }));
    QAbstractItemModel* model = dialog->Station()->Model();
    // The accessible text joins the column's name to the cell text, so a screen reader also hears
    // the column.
    EXPECT_EQ(model->index(1, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("IP：") + Ip(1));
    EXPECT_EQ(model->index(1, static_cast<int>(StationColumn::State))
                  .data(Qt::AccessibleTextRole)
                  .toString(),
              QStringLiteral("状态：已连接"));
    EXPECT_FALSE(dialog->Station()->Table()->accessibleName().isEmpty());
    // Each state colour must reach a 4.5:1 contrast ratio against white and against the
    // unseen-change background, and black text must reach it against that background too.
    const QColor white(Qt::white);
    for (RelayState s : {RelayState::Waiting, RelayState::Connected, RelayState::Lost}) {
        EXPECT_GE(widgets::ContrastRatio(StationModel::StateColour(s), white), 4.5);
        EXPECT_GE(
            widgets::ContrastRatio(StationModel::StateColour(s), StationModel::UnseenBackground()),
            4.5);
    }
    EXPECT_GE(widgets::ContrastRatio(Qt::black, StationModel::UnseenBackground()), 4.5);

    // The frame must lie inside the screen's available area, both now and after the list is shown
    // again.
    const QRect free = dialog->screen()->availableGeometry();
    EXPECT_TRUE(free.contains(dialog->frameGeometry()));
    // The test screen is 800 pixels wide: the list keeps the columns that tell relays apart and
    // gives the rest in each row's tooltip.
    EXPECT_TRUE(dialog->Station()->Compact());
    EXPECT_TRUE(dialog->Station()->Table()->isColumnHidden(static_cast<int>(StationColumn::Model)));
    EXPECT_FALSE(
        dialog->Station()->Table()->isColumnHidden(static_cast<int>(StationColumn::Changes)));
    EXPECT_TRUE(model->index(1, 0)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QString::fromLatin1(SimModel(1))));
    // Hiding the list must leave the measurement page at least as wide as it was before.
    const int pagesWidth = dialog->Measurement()->width();
    dialog->SetStationListShown(false);
    EXPECT_FALSE(dialog->Station()->isVisible());
    EXPECT_GE(dialog->Measurement()->width(), pagesWidth);
    dialog->SetStationListShown(true);
    EXPECT_TRUE(free.contains(dialog->frameGeometry()));
}

// A station of one: the list stays closed and the title names no relay, as the dialog always was.
TEST(StationList, AStationOfOneKeepsTheDialogAsItWas) {
    QTemporaryDir appDir;
    support::SetAppDir(appDir.path());
    // A core built with its defaults holds a single relay, so the list starts closed and the title
    // is kTitleClosed.
    LanCore core;
    lanpanel::testing::ScriptedPrompter prompter;
    MainDialogOptions options;
    options.splash = false;
    options.templateFolder = lanpanel::testing::kSampleTemplates;
    MainDialog dialog(core, prompter, nullptr, options);
    dialog.Initialise();
    dialog.show();
    EXPECT_FALSE(dialog.StationListShown());
    EXPECT_FALSE(dialog.StationButton()->isChecked());
    EXPECT_EQ(dialog.windowTitle(), kTitleClosed);
    EXPECT_TRUE(dialog.AddressEdit()->isEnabled());
    // Opened by hand it shows the one row; closed again the pages have their width back.
    const int pagesWidth = dialog.Measurement()->width();
    dialog.StationButton()->click();
    EXPECT_TRUE(dialog.StationListShown());
    EXPECT_EQ(dialog.Station()->Model()->rowCount(), 1);
    dialog.StationButton()->click();
    EXPECT_FALSE(dialog.StationListShown());
    // Closing the list must return the exact earlier width, not merely at least that width.
    EXPECT_EQ(dialog.Measurement()->width(), pagesWidth);
}

// Rows of relays not connected: edited and removed through the list, with the reason when not.
TEST(StationList, EditsAndRefusals) {
    QTemporaryDir appDir;
    support::SetAppDir(appDir.path());
    LanCore core;
    lanpanel::testing::ScriptedPrompter prompter;
    // The panel is built on its own, without the dialog, over a core that starts with one row.
    StationPanel panel(core, prompter, nullptr);
    StationModel* model = panel.Model();
    ASSERT_EQ(model->rowCount(), 1);
    panel.AddRow();
    panel.AddRow();
    ASSERT_EQ(model->rowCount(), 3);
    // After two calls to AddRow, row 2's last octet is row 0's plus 2.
    EXPECT_EQ(core.Relay(2).Entry().ip[3], core.Relay(0).Entry().ip[3] + 2);

    // Each case gives the row and column to edit, the text typed, and whether setData must accept
    // it. An accepted text must read back unchanged.
    struct Case {
        int row;
        StationColumn column;
        const char* text;
        bool taken;
    };
    const QString taken = core.Relay(0).AddressText();
    // These are refused: an octet of 256, only three octets, letters, station numbers 300 and -1,
    // and any edit to the Model column.
    const Case cases[] = {
        {1, StationColumn::Ip, "127.0.0.40", true},   {1, StationColumn::Station, "41", true},
        {1, StationColumn::Ip, "127.0.0.256", false}, {1, StationColumn::Ip, "127.0.1", false},
        {1, StationColumn::Ip, "abc", false},         {2, StationColumn::Station, "300", false},
        {2, StationColumn::Station, "-1", false},     {2, StationColumn::Model, "PQ4821", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QModelIndex cell = model->index(c.row, static_cast<int>(c.column));
        EXPECT_EQ(model->setData(cell, QString::fromUtf8(c.text)), c.taken);
        if (c.taken) {
            EXPECT_EQ(cell.data().toString(), QString::fromUtf8(c.text));
        }
    }
    // The accepted edits reach the core's relay entry, not just the model's display text.
    EXPECT_EQ(core.Relay(1).Entry().ip, (std::array<std::uint8_t, 4>{127, 0, 0, 40}));
    EXPECT_EQ(core.Relay(1).Entry().station, 41);
    // An address listed already.
    EXPECT_FALSE(model->setData(model->index(2, 0), taken));
    QCoreApplication::processEvents();
    ASSERT_FALSE(prompter.shown.isEmpty());
    EXPECT_TRUE(prompter.shown.back().contains(QStringLiteral("已在列表中")));

    // 删除 after the question; the last row stays.
    panel.Select(1);
    prompter.answer = false;
    panel.RemoveSelected();
    EXPECT_EQ(model->rowCount(), 3);
    prompter.answer = true;
    panel.RemoveSelected();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_NE(core.Relay(1).Entry().ip[3], 40);
    // Row 0 is refused with the 不能删除 text, whatever the answer.
    panel.Select(0);
    panel.RemoveSelected();
    EXPECT_EQ(model->rowCount(), 2) << "the first row is the address file's relay";
    EXPECT_TRUE(prompter.shown.back().contains(QStringLiteral("不能删除")));
    // Row 1 is removed, leaving only row 0. Removing that row is then refused, and the last text
    // shown is the 至少保留 one.
    panel.Select(1);
    panel.RemoveSelected();
    panel.Select(0);
    panel.RemoveSelected();
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_TRUE(prompter.shown.back().contains(QStringLiteral("至少保留")));
}

TEST(StationList, ParsesDottedAddresses) {
    // Surrounding spaces are trimmed. Each text in the bad list yields no value: too few or too
    // many parts, a letter, a part over 255 and an empty part.
    EXPECT_EQ(ParseIp(QStringLiteral(" 127.0.0.2 ")), (std::array<std::uint8_t, 4>{127, 0, 0, 2}));
    for (const char* bad : {"", "127.0.0", "127.0.0.1.5", "127.0.0.x", "1.2.3.1000", "1..2.3"})
        EXPECT_FALSE(ParseIp(QString::fromLatin1(bad)).has_value()) << bad;
}
