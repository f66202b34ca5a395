// The settings, plates and operations pages over an engine whose sends are recorded: what they
// store, what they refuse, what they ask, and every frame their buttons send.

#include "../../common/spreadsheet/readback.h"
#include "../engine/engine_fixture.h"
#include "common/support/appdir.h"
#include "common/widgets/flat_button.h"
#include "lanpanel/ui/control_pages.h"
#include "lanpanel/ui/edit_list.h"
#include "lanpanel/ui/prompter.h"
#include "lanpanel/ui/report_list.h"
#include "lanpanel/ui/settings_diff_window.h"
#include "lanpanel/ui/settings_page.h"
#include "lanpanel/ui/settings_workbook.h"
#include "page_fixture.h"
#include "tools/pq4820-sim/relay_model.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace lanpanel;
using namespace lanpanel::ui;
using lanpanel::testing::Hex;
using lanpanel::testing::RecordingLink;
using lanpanel::testing::ScriptedPrompter;
using lanpanel::testing::SetName;

namespace {

// A mouse click at the centre of a cell, as the list's viewport receives it.
void ClickCell(QTableWidget* list, int row, int column) {
    // The click lands at the centre of the cell's visual rectangle, in viewport coordinates. The
    // global position is mapped from there.
    const QPoint at = list->visualRect(list->model()->index(row, column)).center();
    // A press and then a release, as a real click gives. The press carries LeftButton in the held
    // buttons and the release carries none.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        // The events go to the viewport, where an item view handles the mouse, so the list's own
        // selection and edit-start logic runs just as it does for a user.
        QApplication::sendEvent(list->viewport(), &e);
    }
}

// The fixture holds one template, AB123.xml, and sets station address 5. Its engine sends into a
// RecordingLink, and its pages are children of `window`.
class DevicePages : public ::testing::Test {
protected:
    QTemporaryDir appDir;
    SharedState shared;
    RecordingLink link;
    ScriptedPrompter prompter;
    std::unique_ptr<ProtocolEngine> engine;
    QWidget window;

    void SetUp() override {
        // The temporary directory becomes the application directory, so exports and the export
        // folder are made inside it and go away with it.
        support::SetAppDir(appDir.path());
        auto t = DeviceTemplate::Create();
        SetName(t->FileName, "AB123.xml");
        shared.Templates.push_back(std::move(t));
        shared.DeviceAddress = 5;
        Timing slow;
        // One hour between engine timer ticks. No poll runs by itself during a test, so the tests
        // call PollTick when they need one.
        slow.EngineTimerMs = 3600 * 1000;
        engine = std::make_unique<ProtocolEngine>(shared, slow);
        engine->SetLink(&link);
        window.resize(900, 500);
    }

    // The relay identifies as AB123 and the template gets three settings and three plates.
    void Identify() {
        const auto frame = Hex("05 81 08 05 FE 00 00 41 42 31 32 33 56 31 2E 30 30 00 01 00");
        engine->FrameArrived(frame.data(), static_cast<int>(frame.size()));
        ASSERT_NE(engine->CurrentTemplate(), nullptr);
        // The three settings are: setting 0, unsigned, value 1, unit s; setting 1, float, 5.25, A;
        // setting 2, float, 1.5, s. Plates 1 and 2 are in (state 1), plate 3 is out (state 0), and
        // the running zone is 2.
        DeviceTemplate& t = Tpl();
        const char* names[] = {"过流I段投退", "过流I段电流定值", "过流I段时间定值"};
        const float values[] = {1.0f, 5.25f, 1.5f};
        for (int i = 0; i < 3; ++i) {
            SetName(t.Setting[i].Name, names[i]);
            SetName(t.Setting[i].Unit, i == 1 ? "A" : "s");
            t.Setting[i].Value = values[i];
            t.Setting[i].DataType = i == 0 ? kDataUnsigned : kDataFloat;
            SetName(t.Plate[i].Name, "压板");
            t.Plate[i].State = i == 2 ? 0 : 1;
        }
        t.SettingCount = 3;
        t.PlateCount = 3;
        t.RunningZone = 2;
    }
    DeviceTemplate& Tpl() { return *shared.Templates[0]; }
};

TEST(LeadingNumber, ReadsAsTheCLibraryDoes) {
    // The cases show the reading rules. Leading blanks are skipped. Reading stops at the first
    // character that cannot continue a number, so "1,5" gives 1 and an unfinished exponent as in
    // "2e+" is dropped. A lone sign gives 0. The 19-character limit is why "0.000000000000000015"
    // (20 characters) loses its final 5 and reads as 1e-17.
    const std::pair<const char*, double> cases[] = {
        {"12.5kV", 12.5},
        {"abc", 0.0},
        {"", 0.0},
        {" -3e2", -300.0},
        {"+7.", 7.0},
        {".5", 0.5},
        {"1e", 1.0},
        {"2e+", 2.0},
        {"1,5", 1.0},
        {"-", 0.0},
        {"\t 42", 42.0},
        {"- 1", 0.0},
        {"0.125e1x", 1.25},
        // only the first 19 characters count: the 20th digit is not read
        {"1234567890123456789999999", 1234567890123456789.0},
        {"0.00000000000000001", 0.00000000000000001},
        {"0.000000000000000015", 0.00000000000000001}};
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromUtf8(text)), value) << text;
}

TEST_F(DevicePages, SettingsListFollowsTheTemplateAndSuspendsWhileEditing) {
    SettingsPage page(shared, *engine, prompter, &window);
    page.setGeometry(0, 0, 900, 500);
    window.show();
    // Before identification the list has no rows.
    EXPECT_EQ(page.List()->rowCount(), 0);
    Identify();
    shared.SelectedTemplateIndex = 0;
    page.Reload();
    ASSERT_EQ(page.List()->rowCount(), 3);
    EXPECT_EQ(page.RunningZoneBox()->text(), QStringLiteral("2"));
    const QStringList row1 = {page.List()->Text(1, 0), page.List()->Text(1, 1),
                              page.List()->Text(1, 2), page.List()->Text(1, 3),
                              page.List()->Text(1, 4), page.List()->Text(1, 5)};
    // Row numbers are one-based and two-digit. 定值 and 新定值 both start from the template value, and
    // the last column is empty.
    EXPECT_EQ(row1, (QStringList{"02", "过流I段电流定值", "5.25", "5.25", "A", ""}));

    // an update refreshes 定值 and the zone, never a typed 新定值
    page.List()->SetText(1, 3, QStringLiteral("6"));
    Tpl().Setting[1].Value = 5.5f;
    Tpl().RunningZone = 3;
    page.Update();
    EXPECT_EQ(page.List()->Text(1, 2), QStringLiteral("5.50"));
    EXPECT_EQ(page.List()->Text(1, 3), QStringLiteral("6"));
    EXPECT_EQ(page.RunningZoneBox()->text(), QStringLiteral("3"));

    // a second click on the selected 新定值 cell opens the edit: updates and downloads wait
    ClickCell(page.List(), 0, 2);
    ClickCell(page.List(), 0, 2);
    EXPECT_FALSE(page.List()->EditStarted()) << "定值 cells are not edited";
    ClickCell(page.List(), 1, 3);
    EXPECT_FALSE(page.List()->EditStarted());
    ClickCell(page.List(), 1, 3);
    ASSERT_TRUE(page.List()->EditStarted());
    Tpl().Setting[1].Value = 9.0f;
    Tpl().RunningZone = 4;
    // While the editor is open the update changes nothing: 定值 stays 5.50 and the zone stays 3.
    page.Update();
    EXPECT_EQ(page.List()->Text(1, 2), QStringLiteral("5.50"));
    EXPECT_EQ(page.RunningZoneBox()->text(), QStringLiteral("3"));
    // A download during an edit is refused with a message. Nothing is pending, and the template
    // keeps 9.0 rather than the list's values.
    page.DownloadButton()->click();
    EXPECT_EQ(prompter.shown,
              QStringList{QStringLiteral("失败提示|请退出当前的编辑框，确认修改完毕后再下载！")});
    EXPECT_FALSE(engine->DownloadPending());
    EXPECT_EQ(Tpl().Setting[1].Value, 9.0f);

    // another cell clicked: the next update shows the relay's values again
    ClickCell(page.List(), 2, 1);
    EXPECT_FALSE(page.List()->EditStarted());
    page.Update();
    EXPECT_EQ(page.List()->Text(1, 2), QStringLiteral("9.00"));
}

TEST_F(DevicePages, ZoneEntryAndSelection) {
    SettingsPage page(shared, *engine, prompter, &window);
    // Zone 32 is the zone shown before anything is typed.
    EXPECT_EQ(page.ViewZone(), 32);
    page.SelectButton()->click(); // nothing identified: nothing at all
    EXPECT_TRUE(prompter.shown.isEmpty());
    Identify();
    // SettingsListed is set here so the select click can be seen to clear it.
    engine->SetSettingsListed(true);

    // 101 and 255 get the 0–100 message, while 256, -1, text and an empty box get the 0–255
    // message. After each refusal, both the page and the template keep zone 32.
    const std::pair<const char*, const char*> refused[] = {
        {"101", "“请填入一个在0和100之间的整数。”"}, {"255", "“请填入一个在0和100之间的整数。”"},
        {"256", "“请填入一个在0和255之间的整数。”"}, {"-1", "“请填入一个在0和255之间的整数。”"},
        {"abc", "“请填入一个在0和255之间的整数。”"}, {"", "“请填入一个在0和255之间的整数。”"}};
    for (const auto& [text, message] : refused) {
        prompter.shown.clear();
        page.ViewZoneBox()->setText(QString::fromUtf8(text));
        emit page.ViewZoneBox()->textEdited(page.ViewZoneBox()->text());
        EXPECT_EQ(prompter.shown, QStringList{kProgramCaption + "|" + QString::fromUtf8(message)})
            << text;
        EXPECT_EQ(page.ViewZone(), 32);
        EXPECT_EQ(Tpl().ViewZone, 32);
    }
    prompter.shown.clear();
    page.ViewZoneBox()->setText(QStringLiteral("5"));
    emit page.ViewZoneBox()->textEdited(QStringLiteral("5"));
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(Tpl().ViewZone, 5);

    // The select click writes the page's zone 5 over the template's 7 and clears SettingsListed.
    // Nothing is sent at once.
    Tpl().ViewZone = 7;
    page.SelectButton()->click();
    EXPECT_EQ(Tpl().ViewZone, 5);
    EXPECT_FALSE(engine->SettingsListed());
    EXPECT_TRUE(link.sent.empty()) << "the engine sends at its own poll steps";
}

TEST_F(DevicePages, DownloadTakesTheNewValuesOfTheRowsShown) {
    SettingsPage page(shared, *engine, prompter, &window);
    Identify();
    shared.SelectedTemplateIndex = 0;
    page.Reload();
    // a fourth setting described after the list was built has no row
    SetName(Tpl().Setting[3].Name, "后加速时间");
    Tpl().Setting[3].Value = 0.2f;
    Tpl().Setting[3].DataType = kDataFloat;
    Tpl().SettingCount = 4;
    page.List()->SetText(0, 3, QStringLiteral("0"));
    // These two cells go through LeadingNumber: " -3e2" becomes -300 and "12.5kV" becomes 12.5.
    page.List()->SetText(1, 3, QStringLiteral(" -3e2"));
    page.List()->SetText(2, 3, QStringLiteral("12.5kV"));
    // setText alone does not refuse the zone. The download checks the box again and refuses it,
    // which gives the first of the two prompts, and zone 32 stays.
    page.ViewZoneBox()->setText(QStringLiteral("abc")); // refused, the last zone goes on
    prompter.shown.clear();
    page.DownloadButton()->click();
    ASSERT_EQ(prompter.shown.size(), 2); // the zone refused again, then the question
    EXPECT_EQ(prompter.asked, 1);
    EXPECT_TRUE(engine->DownloadPending());
    EXPECT_EQ(Tpl().ViewZone, 32);
    EXPECT_EQ(Tpl().Setting[0].Value, 0.0f);
    EXPECT_EQ(Tpl().Setting[1].Value, -300.0f);
    EXPECT_EQ(Tpl().Setting[2].Value, 12.5f);
    EXPECT_EQ(Tpl().Setting[3].Value, 0.2f) << "a setting the user never saw is not zeroed";

    // the engine's settings step 3 sends them
    shared.CurrentPage = static_cast<std::uint16_t>(PollPage::Settings);
    engine->SetClock([] { return QDateTime(QDate(2024, 1, 1), QTime(0, 0)); });
    engine->PollTick(); // clock first
    for (int step = 0; step < 4; ++step)
        engine->PollTick();
    ASSERT_FALSE(link.sent.empty());
    const Frame& download = link.sent.back();
    EXPECT_FALSE(engine->DownloadPending());
    // The length holds three 10-byte parts, one for each row shown; the unseen fourth setting adds
    // none.
    ASSERT_EQ(download.size(), 8u + 8u + 10u + 10u + 10u);
    EXPECT_EQ(Frame(download.begin(), download.begin() + 16),
              Hex("0A 81 2A 05 FE FA 0B 04 03 01 01 03 02 01 00 00"));
}

// 下载定值 asks once, naming the relay, the zone and each change; 取消 sends and changes nothing.
TEST_F(DevicePages, DownloadAsksOnceNamingTheRelayTheZoneAndTheChanges) {
    SettingsPage page(shared, *engine, prompter, &window);
    // With no relay identified, the download neither asks nor queues anything.
    page.DownloadButton()->click(); // no relay: nothing to ask about
    EXPECT_EQ(prompter.asked, 0);
    EXPECT_FALSE(engine->DownloadPending());
    Identify();
    shared.SelectedTemplateIndex = 0;
    page.Reload();
    page.List()->SetText(1, 3, QStringLiteral("6"));
    page.List()->SetText(2, 3, QStringLiteral("99999")); // a time typed in milliseconds

    // Answering no stands for 取消.
    prompter.answer = false;
    prompter.shown.clear();
    page.DownloadButton()->click();
    ASSERT_EQ(prompter.asked, 1);
    const QString question = prompter.shown.last();
    // The question names the relay and its station, says the target zone 32 is not the running
    // zone 2, counts the two changed rows, gives each as old → new with two decimals, and warns
    // about the tenfold jump from 1.50 to 99999.
    for (const char* want :
         {"下载定值|", "AB123（站地址 5）", "目标定值区：第32区（不是运行区，装置运行第2区）",
          "将修改 2 项定值", "过流I段电流定值：5.25 → 6.00", "过流I段时间定值：1.50 → 99999.00",
          "与当前值相差10倍以上"})
        EXPECT_TRUE(question.contains(QString::fromUtf8(want))) << want << "\n"
                                                                << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("过流I段投退"))) << "unchanged: not listed";
    // After a cancel, no download is pending and the template keeps its values and zone.
    EXPECT_FALSE(engine->DownloadPending());
    EXPECT_EQ(Tpl().Setting[1].Value, 5.25f);
    EXPECT_EQ(Tpl().Setting[2].Value, 1.5f);
    EXPECT_EQ(Tpl().ViewZone, 32);

    // the running zone, with the relay's address, and 确定
    page.SetIdentitySource([] {
        RelayIdentity id = IdentifiedRelay("AB123", "V1.00", 1);
        id.shownModel = QStringLiteral("AB123");
        id.ip = QStringLiteral("127.0.0.1");
        id.station = 5;
        return id;
    });
    // The box is set without textEdited, yet the download reads zone 2 from it. Zone 2 equals the
    // running zone, so the question says 即运行区.
    page.ViewZoneBox()->setText(QStringLiteral("2"));
    prompter.answer = true;
    page.DownloadButton()->click();
    ASSERT_EQ(prompter.asked, 2);
    EXPECT_TRUE(prompter.shown.last().contains(QStringLiteral("AB123（IP 127.0.0.1，站地址 5）")));
    EXPECT_TRUE(prompter.shown.last().contains(QStringLiteral("第2区（即运行区）")));
    EXPECT_TRUE(engine->DownloadPending());
    EXPECT_EQ(Tpl().ViewZone, 2);
    EXPECT_EQ(Tpl().Setting[2].Value, 99999.0f);
}

// 下载前核对 points at a value ten times off (or a tenth), in words as well as colour.
TEST_F(DevicePages, TenfoldChangesArePointedOutBeforeADownload) {
    // Exactly ten times, or exactly a tenth (15 and 0.15 from 1.5), is not flagged; anything
    // beyond is. From 0, the value 0.5 is flagged but 0 is not, and -2 to 30 is flagged.
    EXPECT_TRUE(ChangedTenfold(1.5f, 99999.0f));
    EXPECT_TRUE(ChangedTenfold(1.5f, 0.1f));
    EXPECT_TRUE(ChangedTenfold(0.0f, 0.5f));
    EXPECT_TRUE(ChangedTenfold(-2.0f, 30.0f));
    EXPECT_FALSE(ChangedTenfold(1.5f, 15.0f));
    EXPECT_FALSE(ChangedTenfold(1.5f, 0.15f));
    EXPECT_FALSE(ChangedTenfold(0.0f, 0.0f));

    SettingsPage page(shared, *engine, prompter, &window);
    Identify();
    shared.SelectedTemplateIndex = 0;
    page.Reload();
    page.List()->SetText(1, 3, QStringLiteral("6"));
    page.List()->SetText(2, 3, QStringLiteral("99999"));
    // The preview lists only the two changed rows. Its fourth column, 请核对, has text only on the
    // row that changed tenfold.
    page.PreviewButton()->click();
    ASSERT_NE(page.DiffWindow(), nullptr);
    const QTableWidget* table = page.DiffWindow()->Table();
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_EQ(table->columnCount(), 4);
    EXPECT_EQ(table->horizontalHeaderItem(3)->text(), QStringLiteral("请核对"));
    EXPECT_TRUE(table->item(0, 3)->text().isEmpty());
    EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("与当前值相差10倍以上"));
    page.DiffWindow()->close();
}

// A zone set without typing (an assistive tool writes the text) is the zone the page reads.
TEST_F(DevicePages, ZoneTextSetByAnAssistiveToolIsTheZoneRead) {
    SettingsPage page(shared, *engine, prompter, &window);
    Identify();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(page.ViewZoneBox());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->editableTextInterface(), nullptr);
    // The text is replaced through the accessibility interface instead of by typing. The page
    // still takes 7 as its zone, with no refusal shown.
    box->editableTextInterface()->replaceText(0, box->textInterface()->characterCount(),
                                              QStringLiteral("7"));
    EXPECT_EQ(page.ViewZoneBox()->text(), QStringLiteral("7"));
    EXPECT_EQ(page.ViewZone(), 7);
    EXPECT_EQ(Tpl().ViewZone, 7);
    EXPECT_TRUE(prompter.shown.isEmpty());
}

// Saving over an earlier settings workbook replaces its sheet (the dialog asked first).
TEST_F(DevicePages, SettingsExportOverAnEarlierOneReplacesTheSheet) {
    SettingsPage page(shared, *engine, prompter, &window);
    Identify();
    shared.SelectedTemplateIndex = 0;
    page.Reload();
    const QString path = appDir.filePath(QStringLiteral("定值.xls"));
    page.SetSaveDialog([&](QWidget*, const QString&) { return path; });
    // The same path is saved twice, with setting 1 changed between the saves. Reading the file
    // back must give the newer 6.5 and three rows, not a second sheet's worth.
    page.SaveButton()->click();
    Tpl().Setting[1].Value = 6.5f;
    page.SaveButton()->click();
    EXPECT_TRUE(prompter.shown.isEmpty()) << prompter.shown.join('\n').toStdString();
    std::vector<SettingSide> read;
    QString error;
    ASSERT_TRUE(ReadSettingsWorkbook(path, &read, &error)) << error.toStdString();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_FLOAT_EQ(read[1].value.value_or(0.0f), 6.5f);
}

TEST_F(DevicePages, SettingsWorkbookReadsBackAndAFailedWriteIsReported) {
    SettingsPage page(shared, *engine, prompter, &window);
    Identify();
    shared.SelectedTemplateIndex = 0;
    page.Reload();
    // The typed 7 must not reach the file: the sheet below still holds 5.250 for row 02.
    page.List()->SetText(1, 3, QStringLiteral("7")); // typed, not downloaded: not exported
    EXPECT_EQ(page.ProposedFileName(QDateTime(QDate(2024, 5, 6), QTime(14, 30))),
              QStringLiteral("AB123定值(2024-05-06 14-30).xls"));
    QString proposed;
    const QString path = appDir.filePath(QStringLiteral("定值.xls"));
    page.SetSaveDialog([&](QWidget*, const QString& p) {
        proposed = p;
        return path;
    });
    // The export folder does not exist until the first save, which creates it and proposes a name
    // inside it.
    EXPECT_FALSE(QDir(SettingsPage::ExportFolder()).exists());
    page.SaveButton()->click();
    EXPECT_TRUE(QDir(SettingsPage::ExportFolder()).exists()) << "made for the dialog to open in";
    EXPECT_TRUE(proposed.startsWith(SettingsPage::ExportFolder() + "/AB123定值("));
    EXPECT_TRUE(prompter.shown.isEmpty()) << prompter.shown.join('\n').toStdString();

    readback::DumpSheet sheet{QStringLiteral("保护定值"), {}};
    // The workbook has a header row and then one row per setting, with values written to three
    // decimals and each setting's own unit.
    const QStringList rows[] = {{"序号", "名称", "数值", "量纲"},
                                {"01", "过流I段投退", "1.000", "s"},
                                {"02", "过流I段电流定值", "5.250", "A"},
                                {"03", "过流I段时间定值", "1.500", "s"}};
    for (std::uint32_t r = 0; r < 4; ++r)
        for (std::uint16_t c = 0; c < 4; ++c) {
            readback::DumpCell cell;
            cell.row = r;
            cell.column = c;
            cell.text = rows[r][c];
            sheet.cells.push_back(cell);
        }
    // The file written must match this sheet when read back.
    EXPECT_TRUE(readback::ReadersAgree(path, {sheet}));

    // a path that cannot be written: the user is told, with the reason
    page.SetSaveDialog([&](QWidget*, const QString&) {
        return appDir.filePath(QStringLiteral("无此目录/定值.xls"));
    });
    page.SaveButton()->click();
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_TRUE(prompter.shown[0].startsWith(QStringLiteral("失败提示|定值文件保存失败：")));
    EXPECT_GT(prompter.shown[0].size(), QStringLiteral("失败提示|定值文件保存失败：").size());

    // cancelled: nothing written, nothing said
    page.SetSaveDialog([](QWidget*, const QString&) { return QString(); });
    page.SaveButton()->click();
    EXPECT_EQ(prompter.shown.size(), 1);
}

TEST_F(DevicePages, PlatesAskBeforeSwitchingAndRewriteOnlyChangedRows) {
    PlatesPage page(shared, *engine, prompter, &window);
    page.setGeometry(0, 0, 900, 500);
    window.show();
    Identify();
    shared.SelectedTemplateIndex = 0;
    page.Reload();
    ASSERT_EQ(page.List()->rowCount(), 3);
    EXPECT_EQ(page.List()->Text(2, 2), QStringLiteral("退出"));
    // 新状态 stays blank until the first update fills it.
    EXPECT_EQ(page.List()->Text(2, 3), QString()) << "新状态 waits for the first update";

    page.CellClicked(2, 3); // before any update: nothing
    EXPECT_EQ(prompter.asked, 0);
    page.Update();
    EXPECT_EQ(page.List()->Text(0, 3), QStringLiteral("投入"));
    EXPECT_EQ(page.List()->Text(2, 3), QStringLiteral("退出"));

    // Only the 新状态 column, column 3, reacts to a click.
    for (int column : {0, 1, 2, 4, 5})
        page.CellClicked(2, column);
    EXPECT_EQ(prompter.asked, 0);

    // With the answer no, the question is shown but nothing is sent.
    prompter.answer = false;
    ClickCell(page.List(), 2, 3);
    EXPECT_EQ(prompter.shown.last(),
              kProgramCaption + QStringLiteral("|该操作将投入压板 3，是否继续？  "));
    EXPECT_TRUE(link.sent.empty());
    prompter.answer = true;
    // Plate 3 is out, so it is offered to go in; plate 1 is in, so it is offered to come out. Both
    // answers are yes, so two frames go out in click order.
    ClickCell(page.List(), 2, 3);
    ClickCell(page.List(), 0, 3);
    EXPECT_EQ(prompter.shown.last(),
              kProgramCaption + QStringLiteral("|该操作将退出压板 1，是否继续？  "));
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[0], Hex("0A 81 28 05 FE FA 07 01 0E 03 01 09 01 01 02"));
    EXPECT_EQ(link.sent[1], Hex("0A 81 28 05 FE FA 07 01 0E 01 01 09 01 01 01"));

    // only the row whose state changed is written
    int written = 0;
    // Each change to row 2 adds 1 and a change to any other row adds 100, so a total of 2 means
    // row 2 was rewritten and no other row.
    QObject::connect(page.List(), &QTableWidget::itemChanged,
                     [&](QTableWidgetItem* it) { written += it->row() == 2 ? 1 : 100; });
    Tpl().Plate[2].State = 1;
    page.Update();
    EXPECT_EQ(written, 2);
    EXPECT_EQ(page.List()->Text(2, 3), QStringLiteral("投入"));

    // after a reload no state is shown: the question offers to take the plate out
    page.Reload();
    link.sent.clear();
    Tpl().Plate[2].State = 0;
    page.CellClicked(2, 3);
    EXPECT_EQ(prompter.shown.last(),
              kProgramCaption + QStringLiteral("|该操作将退出压板 3，是否继续？  "));
    ASSERT_EQ(link.sent.size(), 1u);
    // The last byte is kPointOff, the take-out value, even though the template already says the
    // plate is out.
    EXPECT_EQ(link.sent[0].back(), kPointOff);
}

TEST_F(DevicePages, EveryOperationsButtonSendsItsFrameAtOnce) {
    OperationsPage page(shared, *engine, &window);
    page.setGeometry(0, 0, 900, 500);
    Identify();
    // A fixed engine clock makes the sync frame's bytes predictable.
    engine->SetClock([] { return QDateTime(QDate(2023, 6, 15), QTime(14, 7, 9, 250)); });
    struct Case {
        widgets::FlatButton* button;
        const char* frame;
    };
    std::vector<Case> cases;
    // Each button has a pair of bytes. For example, button 3 has "02 01".
    const char* drives[] = {"01 01", "01 02", "02 01", "02 02", "03 01",
                            "03 02", "04 01", "04 02", "05 01", "05 02"};
    std::vector<QByteArray> driveFrames;
    for (int n = 1; n <= OperationsPage::kOutputButtons; ++n)
        driveFrames.push_back(QByteArray("0A 81 28 05 FE FA 11 01 0B ") + drives[n - 1]);
    for (int n = 1; n <= OperationsPage::kOutputButtons; ++n) {
        QByteArray& f = driveFrames[static_cast<std::size_t>(n - 1)];
        // The text is inserted before the last pair. For button 3 the frame becomes "… 0B 02 01 09
        // 01 01 01".
        f.insert(f.size() - 2, "01 09 01 01 ");
        // constData stays valid because driveFrames is not resized after the first loop.
        cases.push_back({page.OutputButton(n), f.constData()});
    }
    cases.push_back({page.ResetButton(), "0A 81 28 05 FE FA 18 01 00 06 01 03 01 01 01"});
    cases.push_back({page.FixedClockButton(), "06 81 08 05 FE 00 40 1F 08 08 08 08 08"});
    cases.push_back({page.ClockSyncButton(), "06 81 08 05 FE 00 22 24 07 0E 0F 06 17"});
    for (const Case& c : cases) {
        link.sent.clear();
        c.button->click();
        // Each button is clicked twice, and two identical frames must go out with no lock-out and
        // no question.
        c.button->click(); // no lock-out, no question
        ASSERT_EQ(link.sent.size(), 2u) << c.frame;
        EXPECT_EQ(link.sent[0], Hex(c.frame)) << c.button->accessibleName().toStdString();
        EXPECT_EQ(link.sent[1], link.sent[0]);
    }
    EXPECT_TRUE(prompter.shown.isEmpty());
    // Ten output buttons and three others give 13 cases, and two clicks each give 26 lines.
    EXPECT_EQ(page.Events()->rowCount(), static_cast<int>(2 * cases.size())); // a line each

    link.connected = false; // no relay: nothing sent
    link.sent.clear();
    for (const Case& c : cases)
        c.button->click();
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(DevicePages, EveryControlHasAnAccessibleName) {
    SettingsPage settings(shared, *engine, prompter, &window);
    PlatesPage plates(shared, *engine, prompter, &window);
    OperationsPage operations(shared, *engine, &window);
    QStringList unnamed;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QAbstractItemView*>(w);
        // Children inside an item view are skipped.
        if (control && w->accessibleName().isEmpty() && !w->parent()->inherits("QAbstractItemView"))
            unnamed << QString::fromLatin1(w->metaObject()->className());
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(' ').toStdString();
    // The save button's accessible name is its tooltip.
    EXPECT_EQ(settings.SaveButton()->accessibleName(), settings.SaveButton()->toolTip());
}

TEST(Pq4820SimGeneric, DescribesFirstAndAppliesWrites) {
    pq4820sim::RelayModel relay({});
    QString report;
    auto handle = [&](const Frame& request) {
        return relay.Handle(std::vector<std::uint8_t>(request.begin(), request.end()), &report);
    };
    // descriptions come unasked before the first answer of a group, then values only
    const auto first = handle(ReadSettingsValues(1));
    ASSERT_EQ(first.size(), 4u);
    const std::uint8_t kods[] = {kKodDescription, kKodUnit, kKodPrecision, kKodValue};
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_GT(first[i].size(), 10u);
        EXPECT_EQ(first[i][2], kCotGenericRead);
        EXPECT_EQ(first[i][10], kods[i]) << i;
    }
    EXPECT_EQ(handle(ReadSettingsValues(1)).size(), 1u);
    // The first plate read returns two frames, the description first.
    const auto plates = handle(ReadPlateValues(1));
    ASSERT_EQ(plates.size(), 2u);
    EXPECT_EQ(plates[0][10], kKodDescription);

    // a plate moves only for a double-point on or off
    EXPECT_EQ(relay.PlateState(2), 0);
    // Plate number 3 moves PlateState(2). Only kPointOn and kPointOff change it; 3 and 0 leave it
    // as it was.
    handle(PlateSwitch(1, 3, kPointOn));
    EXPECT_EQ(relay.PlateState(2), 1);
    handle(PlateSwitch(1, 3, 3));
    EXPECT_EQ(relay.PlateState(2), 1);
    handle(PlateSwitch(1, 3, 0));
    EXPECT_EQ(relay.PlateState(2), 1);
    handle(PlateSwitch(1, 3, kPointOff));
    EXPECT_EQ(relay.PlateState(2), 0);
    const auto after = handle(ReadPlateValues(1));
    ASSERT_EQ(after.size(), 1u);
    // The test reads plate 3's state at offset 8 + 2*7 + 6 = 28 of the value frame.
    EXPECT_EQ(after[0][8 + 2 * 7 + 6], kPointOff) << "plate 3 as the next read shows it";
    // A remote control of output 4 with kPointOn leaves OutputState(4) equal to kPointOn.
    handle(RemoteControl(1, 4, kPointOn));
    EXPECT_EQ(relay.OutputState(4), kPointOn);
}

// The question before a download: Enter, pressed by habit, answers 取消 and nothing is written.
TEST(WriteQuestion, EnterCancelsIt) {
    BoxPrompter prompter;
    QString defaultText;
    // ConfirmWrite blocks in the box's modal loop. This zero-delay call runs inside that loop,
    // notes the default button and presses Return on the box.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
    });
    EXPECT_FALSE(prompter.ConfirmWrite(nullptr, QStringLiteral("下载定值到装置？"),
                                       QStringLiteral("下载定值")));
    // The default button is 取消, so Return gives false.
    EXPECT_EQ(defaultText, QStringLiteral("取消"));
}

} // namespace
