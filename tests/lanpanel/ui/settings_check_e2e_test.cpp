// The settings page's read-back check, change record and comparisons, in the real main dialog
// against the relay simulator over loopback, with shortened timings.

#include "../sim_thread.h"
#include "../wait.h"
#include "common/records/change_record.h"
#include "common/support/appdir.h"
#include "common/widgets/flat_button.h"
#include "dialog_sim_fixture.h"
#include "lanpanel/server/monitor_log.h"
#include "lanpanel/ui/edit_list.h"
#include "lanpanel/ui/ip_address_edit.h"
#include "lanpanel/ui/main_dialog.h"
#include "lanpanel/ui/settings_diff_window.h"
#include "lanpanel/ui/settings_page.h"
#include "page_fixture.h"
#include "tools/pq4820-sim/sim_client.h"
#include "tools/pq4820-sim/write_fault.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <set>

using namespace lanpanel;
using namespace lanpanel::ui;
using lanpanel::testing::SimThread;
using lanpanel::testing::WaitFor;

namespace {

// Index of the main dialog's page button that opens the settings page.
constexpr int kSettingsButton = 2;

class SettingsCheckEndToEnd : public lanpanel::testing::DialogWithSimulator {
protected:
    SettingsPage* page = nullptr;

    // Waits until a model is selected, the engine has synced time and the settings button is
    // enabled before opening the page. Clicking earlier could leave the page without a relay to
    // talk to.
    void SetUp() override {
        DialogWithSimulator::SetUp();
        // If the base fixture failed fatally, dialog and core may be unusable, so setup stops
        // here.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitFor([&] {
            return dialog->ModelList()->currentIndex() >= 0 && core->Engine().TimeSynced() &&
                   dialog->PageButton(kSettingsButton)->isEnabled();
        }));
        dialog->PageButton(kSettingsButton)->click();
        page = dialog->Settings();
    }
    // Reads the value the simulator actually stores for a zone and setting index, independent of
    // what the page shows.
    float RelaySetting(int zone, int i) {
        return Relay([=](const auto& m) { return m.Setting(static_cast<std::uint8_t>(zone), i); });
    }

    // Setting the text programmatically does not emit textEdited in Qt, so the signal is emitted
    // by hand for the page to take the zone. The wait then needs the full row count, the engine's
    // shown zone and row 1's current value matching the relay.
    void ShowZone(int zone) {
        page->ViewZoneBox()->setText(QString::number(zone));
        emit page->ViewZoneBox()->textEdited(page->ViewZoneBox()->text());
        page->SelectButton()->click();
        const int n = Relay([](const auto& m) { return m.SettingCount(); });
        ASSERT_TRUE(WaitFor([&] {
            return page->List()->rowCount() == n && core->Engine().ShownZone() == zone &&
                   page->List()->Text(1, 2) == Shown(RelaySetting(zone, 1));
        }));
    }
    // A check line counts only if the page lists it and some monitor log line ends with it. Log
    // lines carry a time prefix, which is why the match is on the ending.
    bool Said(const QString& line) {
        if (!WaitFor([&] { return page->CheckLines().contains(line); }))
            return false;
        const MonitorLog& log = core->Server()->Monitor();
        for (int i = 0; i < log.LineCount(); ++i)
            if (log.Line(i).endsWith(line))
                return true;
        return false;
    }
    // The record's file name is derived from this identity, so it must match what the dialog
    // writes for the simulated relay. A read failure is reported, and whatever rows were read are
    // returned.
    std::vector<QStringList> RecordRows() {
        const records::RelayIdentity relay{QStringLiteral("48-21"), QStringLiteral("V2.10"),
                                           QStringLiteral("127.0.0.1"), QStringLiteral("2a5c")};
        const QString path =
            QDir(SettingsPage::ExportFolder()).filePath(records::ChangeRecordFileName(relay));
        std::vector<QStringList> rows;
        QString error;
        EXPECT_TRUE(records::ReadChangeRecord(path, &rows, &error)) << error.toStdString();
        return rows;
    }
    static QStringList Column(QTableWidget* table, int column) {
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r)
            out << table->item(r, column)->text();
        return out;
    }
};

TEST_F(SettingsCheckEndToEnd, ReadBackReportsAMatchAndTheValueTheRelayKept) {
    ShowZone(2);
    const int n = page->List()->rowCount();
    // Column 2 holds the relay's current value and column 3 the value to download; the current
    // values are kept for the diff and record checks.
    const QString current1 = page->List()->Text(1, 2), current2 = page->List()->Text(2, 2);

    // what will change, seen before the download; the download still goes at once
    page->List()->SetText(1, 3, QStringLiteral("7.75"));
    // The leading space and trailing unit are accepted, and the value is normalised to two
    // decimals, as the diff's "0.50" shows.
    page->List()->SetText(2, 3, QStringLiteral(" 0.5s"));
    page->PreviewButton()->click();
    ASSERT_NE(page->DiffWindow(), nullptr);
    QTableWidget* table = page->DiffWindow()->Table();
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("当前值"));
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("新定值"));
    EXPECT_EQ(Column(table, 0), (QStringList{"过流I段电流定值", "过流I段时间定值"}));
    EXPECT_EQ(Column(table, 1), (QStringList{current1, current2}));
    EXPECT_EQ(Column(table, 2), (QStringList{"7.75", "0.50"}));
    page->DownloadButton()->click();
    EXPECT_TRUE(core->Engine().DownloadPending());

    // The read-back after the download finds all n settings of zone 2 equal to what was sent.
    ASSERT_TRUE(Said(QStringLiteral("回读核对：第2区 %1 项定值与下载值一致。").arg(n)))
        << page->CheckLines().join('\n').toStdString();
    auto rows = RecordRows();
    // One record row per changed setting. mid(1) skips the first column, and the rest hold tool,
    // model, version, address, id, zone, name, old value, new value and result.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mid(1), (QStringList{"lanpanel", "48-21", "V2.10", "127.0.0.1", "2a5c", "2",
                                           "过流I段电流定值", current1, "7.75", "一致"}));
    EXPECT_EQ(rows[1].mid(7), (QStringList{"过流I段时间定值", current2, "0.50", "一致"}));

    // the relay keeps the old value of setting 2 on the next write, and still confirms it
    sim->get()->SetWriteFault({1, true, 0.0f});
    page->List()->SetText(1, 3, QStringLiteral("8.5"));
    page->DownloadButton()->click();
    ASSERT_TRUE(Said(QStringLiteral("回读核对不符：过流I段电流定值 下载值 8.50，读回值 7.75。")))
        << page->CheckLines().join('\n').toStdString();
    EXPECT_TRUE(Said(
        QStringLiteral("回读核对：第2区 %1 项定值中有 1 项与下载值不符，请检查装置定值。").arg(n)));
    rows = RecordRows();
    ASSERT_EQ(rows.size(), 3u) << "the unchanged time setting adds no row";
    // The mismatch row names both the downloaded value and the value read back.
    EXPECT_EQ(rows[2].mid(6),
              (QStringList{"2", "过流I段电流定值", "7.75", "8.50", "不符，读回 7.75"}));
    // After the read-back, the page's current column shows what the relay kept, not what was sent.
    EXPECT_TRUE(WaitFor([&] { return page->List()->Text(1, 2) == QStringLiteral("7.75"); }));
    EXPECT_FLOAT_EQ(RelaySetting(2, 1), 7.75f);
}

TEST_F(SettingsCheckEndToEnd, ComparisonsListExactlyTheSettingsThatDiffer) {
    ShowZone(2);
    // the zone as exported, then one value changed on the relay
    const QString book = QDir(SettingsPage::ExportFolder()).filePath(QStringLiteral("二区.xls"));
    // The save dialog is bypassed, so the zone is exported straight to the chosen workbook path.
    page->SetSaveDialog([&](QWidget*, const QString&) { return book; });
    page->SaveAsXls();
    ASSERT_TRUE(QFile::exists(book));
    const QString before = page->List()->Text(4, 2);
    page->List()->SetText(4, 3, QStringLiteral("12.5"));
    page->DownloadButton()->click();
    // Waiting for the matching read-back makes sure the relay holds 12.5 before the comparison
    // reads it.
    ASSERT_TRUE(Said(
        QStringLiteral("回读核对：第2区 %1 项定值与下载值一致。").arg(page->List()->rowCount())));

    page->CompareWithWorkbook(book);
    ASSERT_NE(page->DiffWindow(), nullptr);
    QTableWidget* table = page->DiffWindow()->Table();
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("第2区（装置）"));
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("文件 二区.xls"));
    // Only the changed setting differs: the relay side shows "12.50", the file side the value
    // exported before.
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(Column(table, 0), QStringList{page->List()->Text(4, 1)});
    EXPECT_EQ(Column(table, 1), QStringList{"12.50"});
    EXPECT_EQ(Column(table, 2), QStringList{before});

    // another zone, read aside: the page keeps showing zone 2
    page->CompareWithZone(3);
    ASSERT_TRUE(WaitFor([&] {
        return page->DiffWindow() && page->DiffWindow()->Table()->horizontalHeaderItem(2)->text() ==
                                         QStringLiteral("第3区");
    }));
    const int n = page->List()->rowCount();
    QStringList differing;
    // The expected list is built from the simulator's stored values with an exact comparison, in
    // setting order.
    for (int i = 0; i < n; ++i)
        if (RelaySetting(2, i) != RelaySetting(3, i))
            differing << page->List()->Text(i, 1);
    // Both guards make the comparison meaningful: an empty or complete list would not show that
    // only differing settings are listed.
    ASSERT_FALSE(differing.isEmpty());
    ASSERT_LT(differing.size(), n) << "some settings are alike in both zones";
    table = page->DiffWindow()->Table();
    EXPECT_EQ(Column(table, 0), differing);
    EXPECT_EQ(page->DiffWindow()->Summary()->text(),
              QStringLiteral("第2区与第3区有 %1 项定值不同：").arg(differing.size()));
    EXPECT_EQ(page->List()->Text(4, 2), QStringLiteral("12.50"));
    EXPECT_EQ(core->Engine().ShownZone(), 2);

    // a damaged workbook is refused with the reason
    const QString damaged = QDir(SettingsPage::ExportFolder()).filePath(QStringLiteral("坏.xls"));
    QFile bad(damaged);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 600 bytes of one repeated value, which is not a readable workbook.
    bad.write(QByteArray(600, '\x5a'));
    bad.close();
    page->CompareWithWorkbook(damaged);
    EXPECT_TRUE(
        prompter.shown.last().startsWith(QStringLiteral("失败提示|无法读取定值文件“坏.xls”")))
        << prompter.shown.last().toStdString();
}

// "keep N" takes a one-based index (2 gives index 1) or a setting name. "store" also needs a
// number, and extra spaces are accepted. "keep off" clears the fault. An index out of 1..count, an
// unknown name, or a missing or non-numeric value is Invalid. Another verb is NotThis.
TEST(SimulatorWriteFault, TypedCommands) {
    const std::vector<QString> names = {QStringLiteral("过流I段投退"),
                                        QStringLiteral("过流I段电流定值")};
    struct Case {
        const char* line;
        pq4820sim::WriteFaultCommand result;
        int index;
        bool keep;
        float value;
    } cases[] = {
        {"keep 2", pq4820sim::WriteFaultCommand::Set, 1, true, 0},
        {"keep 过流I段投退", pq4820sim::WriteFaultCommand::Set, 0, true, 0},
        {"store  1  9.5", pq4820sim::WriteFaultCommand::Set, 0, false, 9.5f},
        {"store 过流I段电流定值 0.25", pq4820sim::WriteFaultCommand::Set, 1, false, 0.25f},
        {"keep off", pq4820sim::WriteFaultCommand::Clear, -1, true, 0},
        {"keep 3", pq4820sim::WriteFaultCommand::Invalid, -1, true, 0},
        {"keep 0", pq4820sim::WriteFaultCommand::Invalid, -1, true, 0},
        {"keep 速断", pq4820sim::WriteFaultCommand::Invalid, -1, true, 0},
        {"store 1", pq4820sim::WriteFaultCommand::Invalid, -1, true, 0},
        {"store 1 abc", pq4820sim::WriteFaultCommand::Invalid, -1, true, 0},
        {"stage 3", pq4820sim::WriteFaultCommand::NotThis, -1, true, 0},
    };
    for (const Case& c : cases) {
        pq4820sim::WriteFault fault;
        QString reason;
        const auto result =
            pq4820sim::ParseWriteFault(QString::fromUtf8(c.line), names, &fault, &reason);
        EXPECT_EQ(result, c.result) << c.line;
        // Every Invalid result must come with a reason to show.
        if (result == pq4820sim::WriteFaultCommand::Invalid) {
            EXPECT_FALSE(reason.isEmpty()) << c.line;
        }
        // Only a Set result fills the fault, so its fields are checked just then.
        if (result != pq4820sim::WriteFaultCommand::Set)
            continue;
        EXPECT_EQ(fault.index, c.index) << c.line;
        EXPECT_EQ(fault.keep, c.keep) << c.line;
        EXPECT_FLOAT_EQ(fault.value, c.value) << c.line;
    }
}

} // namespace
