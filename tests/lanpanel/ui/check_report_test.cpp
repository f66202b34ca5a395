// The check's results on file: the exported sheet and its text copy, the report workbook made
// from the shipped template (read back cell by cell by independent readers), the report's
// failures, and the simulator feeding every stage of the check end to end.

#include "../sim_thread.h"
#include "../wait.h"
#include "common/spreadsheet/xls_workbook.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "lanpanel/engine/lan_core.h"
#include "lanpanel/ui/check_export.h"
#include "lanpanel/ui/check_report.h"
#include "lanpanel/ui/measurement_page.h"
#include "page_fixture.h"
#include "tests/common/spreadsheet/readback.h"
#include "tools/pq4820-sim/stage_values.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

using namespace lanpanel;
using namespace lanpanel::ui;
using lanpanel::testing::AddTemplate;

namespace {

// The report template as it sits in the source tree. Report tests copy it into 遥测模板 under the
// temporary app folder, because the page looks for it there. The ReportTemplate tests compare it
// byte for byte with what the builder writes.
const QString kShippedTemplate =
    QStringLiteral(RELAY_SOURCE_DIR "/resources/lanpanel/遥测模板/模拟量模板.xlt");

// References of the current-first layout as the sheets show them, by stage.
const char* const kCurrents[] = {"0.3000", "0.8000", "1.5000", "2.5000",
                                 "3.5000", "4.5000", "5.5000"};
// The voltages are ten times the currents, except at stage 7, where 57.7 is paired with 5.5. The
// line voltages get no reference cell in the sheets; ExpectedGrid writes "\" for them.
const char* const kVoltages[] = {"3.0000",  "8.0000",  "15.0000", "25.0000",
                                 "35.0000", "45.0000", "57.7000"};

// The 15 × 11 grid a current-first check gives when only stage 1 was saved, with readings
// 0.3015, 0.2990, 0.3000 on the currents and 3.0100 … on the voltages.
std::vector<QStringList> ExpectedGrid(bool reportLabels) {
    // One header row, then a reference row and a reading row for each of the seven stages: 1 + 7 ×
    // 2 = 15 rows. Each row is 11 cells wide: a label, nine channels and a trailing "\".
    std::vector<QStringList> grid;
    grid.push_back({"通道名", "Ia", "Ib", "Ic", "UA", "UB", "UC", "UAB", "UBC", "UCA", "\\"});
    for (int s = 0; s < 7; ++s) {
        // reportLabels picks the stage-numbered labels that the report's 第1页 sheet shows. The
        // exported sheet repeats the same plain label on every stage.
        QStringList ref{reportLabels ? QStringLiteral("第%1阶段实际值").arg(s + 1)
                                     : QStringLiteral("实际值")};
        for (int c = 0; c < 3; ++c)
            ref << kCurrents[s];
        for (int c = 0; c < 3; ++c)
            ref << kVoltages[s];
        ref << "\\"
            << "\\"
            << "\\"
            << "\\";
        QStringList reading{reportLabels ? QStringLiteral("第%1阶段测量值").arg(s + 1)
                                         : QStringLiteral("测量值")};
        // Only stage 1 was saved in SetUp, so only its reading row holds numbers. The line-voltage
        // readings 5.2000, 5.1900 and 5.2000 appear even though their reference cells are "\". The
        // tenth column stays "\".
        if (s == 0)
            reading << "0.3015"
                    << "0.2990"
                    << "0.3000"
                    << "3.0100"
                    << "2.9900"
                    << "3.0000"
                    << "5.2000"
                    << "5.1900"
                    << "5.2000"
                    << "\\";
        else
            for (int c = 0; c < 10; ++c)
                reading << "\\";
        grid.push_back(ref);
        grid.push_back(reading);
    }
    return grid;
}

// Turns each grid cell into a string cell at the same zero-based row and column. A sheet therefore
// matches only if readers report every cell, including the "\" placeholders, as text.
readback::DumpSheet GridSheet(const QString& name, const std::vector<QStringList>& grid) {
    readback::DumpSheet sheet;
    sheet.name = name;
    for (std::size_t r = 0; r < grid.size(); ++r)
        for (int c = 0; c < grid[r].size(); ++c) {
            readback::DumpCell cell;
            cell.row = static_cast<std::uint32_t>(r);
            cell.column = static_cast<std::uint16_t>(c);
            cell.type = 's';
            cell.text = grid[r][c];
            sheet.cells.push_back(cell);
        }
    return sheet;
}

// The fixture builds a temporary app folder and one ten-channel template. It builds a page whose
// save dialog, identity source and preview are lambdas that record what they are asked. Stage 1 is
// already saved when each test starts.
class CheckFilesTest : public ::testing::Test {
protected:
    QTemporaryDir appDir;
    SharedState shared;
    lanpanel::testing::ScriptedPrompter prompter;
    std::unique_ptr<MeasurementPage> page;
    QString chosenPath; // what the save-as dialog answers; empty = cancel
    QStringList askedTitles;
    // Every report page handed to the preview, in order. Tests count them to know whether printing
    // got as far as the preview.
    std::vector<ReportPage> previews;
    RelayIdentity relay; // what the identity source answers: the relay connected now

    void SetUp() override {
        // Set before the page is built, so that 遥测导出 and 遥测模板 resolve inside the temporary
        // directory and each test starts without either folder.
        support::SetAppDir(appDir.path());
        // Ten names, currents first. The tenth, 3I0, has no place among the nine judged channels
        // and later shows up as not judged.
        AddTemplate(shared, {"Ia", "Ib", "Ic", "Ua", "Ub", "Uc", "Uab", "Ubc", "Uca", "3I0"});
        page = std::make_unique<MeasurementPage>(shared, prompter, nullptr);
        // The model passed here, 48-21, differs from shownModel. Exported file names use 48-21,
        // while the report and its file names use PQ4821.
        relay = IdentifiedRelay("48-21", "V2.10", 0x2A5C);
        relay.shownModel = QStringLiteral("PQ4821");
        relay.ip = QStringLiteral("127.0.0.1");
        relay.station = 1;
        // The lambda returns the fixture's relay each time it is called. Reassigning relay in a
        // test therefore changes what the page sees at its next Reload.
        page->SetIdentitySource([this] { return relay; });
        // Titles and proposed paths are recorded in pairs. Returning an empty chosenPath makes the
        // page act as if the dialog was cancelled.
        page->SetSavePathAsker([this](QWidget*, const QString& title, const QString& proposed) {
            askedTitles << title << proposed;
            return chosenPath;
        });
        page->SetPreview([this](QWidget*, const ReportPage& p) { previews.push_back(p); });
        // stage 1 saved with small errors (within 0.5 %); line voltages against √3 × 3 V
        const float readings[] = {0.3015f, 0.299f, 0.3f, 3.01f, 2.99f, 3.0f, 5.2f, 5.19f, 5.2f};
        // The readings go into the first nine analogue values of the last added template, in
        // channel order. SaveStage stores them as stage 1, and its success is the premise of every
        // test in this fixture.
        for (int r = 0; r < 9; ++r)
            shared.Templates.back()->Analogue[r].Value = readings[r];
        EXPECT_TRUE(page->SaveStage());
    }
    QString Path(const QString& relative) const { return QDir(appDir.path()).filePath(relative); }
};

} // namespace

TEST_F(CheckFilesTest, ExportWritesTheSheetAndItsTextCopy) {
    chosenPath.clear(); // cancel: nothing written, the export folder is there for next time
    page->ExportCheckSheet();
    // One dialog was shown, so exactly one pair was recorded: the title at index 0 and the
    // proposed path at index 1.
    ASSERT_EQ(askedTitles.size(), 2);
    EXPECT_EQ(askedTitles[0], QStringLiteral("保存测量检验值"));
    // The export folder exists even though the dialog was cancelled.
    EXPECT_TRUE(QFileInfo(Path("遥测导出")).isDir());
    const QString proposed = QFileInfo(askedTitles[1]).fileName();
    EXPECT_TRUE(QFileInfo(askedTitles[1]).absolutePath() == Path("遥测导出"));
    // The proposed name starts with the model 48-21 and ends with four dot-separated two-digit
    // groups in parentheses, then .xls.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^48-21测量值\(\d\d\.\d\d\.\d\d\.\d\d\)\.xls$)"))
            .match(proposed)
            .hasMatch())
        << proposed.toStdString();
    // A cancelled export writes no file.
    EXPECT_TRUE(QDir(Path("遥测导出")).isEmpty());

    // The page appends .xls to this path, and the test then reads a .csv beside it.
    chosenPath = Path("遥测导出/检验"); // the extension is added
    page->ExportCheckSheet();
    EXPECT_TRUE(prompter.shown.isEmpty()) << prompter.shown.join('\n').toStdString();
    // Export uses the sheet name 测量检验值 and the plain labels.
    const readback::Dump expected{GridSheet("测量检验值", ExpectedGrid(false))};
    EXPECT_TRUE(readback::ReadersAgree(Path("遥测导出/检验.xls"), expected));

    QFile csv(Path("遥测导出/检验.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The text copy is GBK-encoded with CRLF line ends. SkipEmptyParts drops the empty piece after
    // the last CRLF, so the copy splits into 15 lines, one per grid row.
    const QStringList lines =
        support::FromGbk(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const std::vector<QStringList> grid = ExpectedGrid(false);
    ASSERT_EQ(lines.size(), 15);
    for (int r = 0; r < 15; ++r) {
        QStringList quoted;
        for (const QString& cell : grid[static_cast<std::size_t>(r)])
            quoted << QLatin1Char('"') + cell + QLatin1Char('"');
        // Each cell is wrapped in double quotes and cells are joined by semicolons. A placeholder
        // cell therefore reads "\" with its quotes.
        EXPECT_EQ(lines[r], quoted.join(QLatin1Char(';'))) << r;
    }
}

TEST_F(CheckFilesTest, ExportOverAnEarlierOneReplacesTheSheetAndKeepsTheTextCopy) {
    // The first export goes to a file that does not exist yet, so it asks nothing and writes both
    // the .xls and the .csv.
    chosenPath = Path("遥测导出/检验.xls");
    page->ExportCheckSheet();
    // a second export of other readings into the same file, replacing it when asked
    shared.Templates.back()->Analogue[0].Value = 0.3009f;
    // Stage 1 is saved again with Ia at 0.3009, so the next export differs from the file already
    // on disk.
    page->SelectStage(1);
    EXPECT_TRUE(page->SaveStage());
    // The replace question is answered no, so the file stays as it was. asked counts the questions
    // put.
    prompter.answer = false;
    page->ExportCheckSheet();
    EXPECT_EQ(prompter.asked, 1);
    // Answered yes this time, so the workbook is rewritten.
    prompter.answer = true;
    page->ExportCheckSheet();
    EXPECT_EQ(prompter.asked, 2);

    xls::Workbook book;
    QString error;
    ASSERT_TRUE(xls::ReadWorkbook(chosenPath, book, error)) << error.toStdString();
    const int sheet = xls::FindSheet(book, QStringLiteral("测量检验值"));
    ASSERT_GE(sheet, 0);
    const xls::Sheet& s = book.sheets[static_cast<std::size_t>(sheet)];
    // Still 15 rows: the sheet was replaced, not extended with a second grid.
    EXPECT_EQ(s.rowCount, 15u); // replaced, not appended to
    bool newReading = false;
    for (const xls::Cell& c : s.cells)
        newReading = newReading || (c.row == 2 && c.column == 1 && c.text == "0.3009");
    EXPECT_TRUE(newReading);
    // The rewritten workbook also holds a sheet named CSpreadSheetBackup.
    EXPECT_GE(xls::FindSheet(book, QStringLiteral("CSpreadSheetBackup")), 0);
    // the text copy from the first export is not overwritten, and the engineer is told
    ASSERT_EQ(prompter.shown.size(), 3);
    EXPECT_TRUE(prompter.shown.last().contains(QStringLiteral("没有覆盖")));
    EXPECT_TRUE(prompter.shown.last().contains(QStringLiteral("检验.csv")));
}

TEST_F(CheckFilesTest, ReportWorkbookHoldsEveryCellOfTheLayout) {
    // Printing needs the template under the app folder, so the shipped one is copied there first.
    ASSERT_TRUE(QDir().mkpath(Path("遥测模板")));
    ASSERT_TRUE(QFile::copy(kShippedTemplate, Path("遥测模板/模拟量模板.xlt")));
    page->SelectStage(1);
    // 0.2 %: stage 1 judged again fails on Ia
    page->ErrorList()->setCurrentIndex(page->ErrorList()->findText(QStringLiteral("0.2%")));
    page->StageButtonClicked(1);
    EXPECT_EQ(page->Verdict(1), StageVerdict::Failed);
    page->PrintCheckReport();
    // No message was shown, so building the report succeeded and the page went on to the preview.
    ASSERT_TRUE(prompter.shown.isEmpty()) << prompter.shown.join('\n').toStdString();
    ASSERT_EQ(previews.size(), 1u);
    const ReportPage& report = previews[0];

    // one workbook and its PDF, named after the relay as the main window shows it
    const QStringList saved = QDir(Path("遥测导出")).entryList(QDir::Files, QDir::Name);
    // The .pdf sorts before the .xls because the two share a stem and "p" < "x".
    ASSERT_EQ(saved.size(), 2) << saved.join(' ').toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^PQ4821测量值\(\d\d\.\d\d\.\d\d\.\d\d\)\.pdf$)"))
            .match(saved[0])
            .hasMatch())
        << saved[0].toStdString();
    // chopped(4) removes ".pdf", leaving the shared stem.
    EXPECT_EQ(saved[1], saved[0].chopped(4) + ".xls");
    EXPECT_EQ(report.workbookPath, Path("遥测导出/" + saved[1]));
    EXPECT_EQ(report.pdfPath, Path("遥测导出/" + saved[0]));
    const readback::Dump expected{
        GridSheet("第1页", ExpectedGrid(true)), {"第2页", {}}, {"第3页", {}}};
    EXPECT_TRUE(readback::ReadersAgree(report.workbookPath, expected));

    // the page carries the relay and, per stage and channel, what was judged
    EXPECT_EQ(report.model, QStringLiteral("PQ4821"));
    // 0x2A5C is written as lowercase hex, without a prefix.
    EXPECT_EQ(report.series, QStringLiteral("2a5c"));
    EXPECT_EQ(report.ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(report.station, QStringLiteral("1"));
    const ReportStage& first = report.stages[0];
    EXPECT_EQ(first.verdict, StageVerdict::Failed);
    EXPECT_EQ(first.errorClass, QStringLiteral("0.2%"));
    ASSERT_EQ(first.channels.size(), 9u);
    EXPECT_EQ(first.channels[0].name, QStringLiteral("Ia"));
    EXPECT_EQ(first.channels[0].unit, QStringLiteral("A"));
    // The 0.5 % worked out above, stored as a percentage.
    EXPECT_NEAR(first.channels[0].error, 0.5, 1e-3);
    EXPECT_FALSE(first.channels[0].passed);
    // Ic read exactly 0.3000, so it passes even though the stage failed.
    EXPECT_TRUE(first.channels[2].passed);
    EXPECT_EQ(first.channels[6].name, QStringLiteral("UAB"));
    // √3 × 3 V = 5.19615. UAB is judged against this value, although its sheet reference cell
    // shows "\".
    EXPECT_NEAR(first.channels[6].reference, 5.19615, 1e-4);
    EXPECT_EQ(report.stages[1].verdict, StageVerdict::Untested);
    // Only the tenth channel, 3I0, was left out of judging.
    EXPECT_EQ(report.notJudged, QStringList{"3I0"});

    // printed after the relay left: still the check's relay and channels
    const auto index = shared.SelectedTemplateIndex;
    // With no template selected, Reload acts as if the relay had gone. The report must still come
    // from the relay and channels the check stored.
    shared.SelectedTemplateIndex = kNoTemplate;
    page->Reload();
    page->PrintCheckReport();
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[1].model, QStringLiteral("PQ4821"));
    EXPECT_EQ(previews[1].notJudged, QStringList{"3I0"});
    EXPECT_EQ(previews[1].stages[0].channels.size(), 9u);
    // Restores the template and drops the extra preview, so the next print's preview again lands
    // at index 1.
    shared.SelectedTemplateIndex = index;
    page->Reload();
    previews.pop_back();

    // printed again (a stage judged again in between): the same two files, replaced
    page->SelectStage(1);
    // Under 0.5 %, Ia's 0.5 % error is accepted and stage 1 passes.
    page->ErrorList()->setCurrentIndex(page->ErrorList()->findText(QStringLiteral("0.5%")));
    page->StageButtonClicked(1);
    page->PrintCheckReport();
    ASSERT_EQ(previews.size(), 2u);
    // The folder holds the same two names as before, so the second print wrote over the first
    // files instead of adding new ones.
    EXPECT_EQ(QDir(Path("遥测导出")).entryList(QDir::Files, QDir::Name), saved);
    EXPECT_EQ(previews[1].stages[0].verdict, StageVerdict::Passed);
    // No PDF is left loose in the app folder itself.
    EXPECT_TRUE(QDir(appDir.path()).entryList({"*.pdf"}, QDir::Files).isEmpty());
}

// The PDF as a customer reads it: the relay, the reference, every judged value with its error
// and verdict, headings with units, signature lines, and nothing of the engineer's folders.
TEST_F(CheckFilesTest, ReportPdfReadsAsAPageToSign) {
    // pdftotext must be on the PATH. Without it the test fails; it does not skip.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    ASSERT_FALSE(pdftotext.isEmpty()) << "pdftotext (poppler-utils) is needed";
    ASSERT_TRUE(QDir().mkpath(Path("遥测模板")));
    ASSERT_TRUE(QFile::copy(kShippedTemplate, Path("遥测模板/模拟量模板.xlt")));
    // stage 2 fed 1 % high on Ib
    for (int r = 0; r < 9; ++r)
        shared.Templates.back()->Analogue[r].Value = page->JudgedTable()[1][r];
    // Ib is 0.8 A at stage 2, so 0.8 × 1.01 = 0.808, a 1.000 % error. Together with the other
    // exact values, this fails stage 2.
    shared.Templates.back()->Analogue[1].Value *= 1.01f;
    page->StageButtonClicked(2);
    EXPECT_EQ(page->Verdict(2), StageVerdict::Failed);
    page->PrintCheckReport();
    ASSERT_EQ(previews.size(), 1u);

    QProcess run;
    // -layout keeps the table columns, and "-" sends the text to standard output.
    run.start(pdftotext, {QStringLiteral("-layout"), previews[0].pdfPath, QStringLiteral("-")});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString text = QString::fromUtf8(run.readAllStandardOutput());
    // Whitespace is stripped so table cells run together. Ib's unit, reference, reading and error
    // become "A0.80000.80801.000".
    const QString flat = QString(text).remove(QRegularExpression(QStringLiteral("\\s")));
    for (const char* want : {"遥测精度检验报告",
                             "装置型号：PQ4821",
                             "系列号：2a5c",
                             "软件版本：V2.10",
                             "IP地址：127.0.0.1",
                             "站地址：1",
                             "试验装置",
                             "参考值",
                             "测得值",
                             "误差(%)",
                             "允许误差(%)",
                             "第1阶段",
                             "合格",
                             "第2阶段",
                             "不合格",
                             "第3阶段",
                             "未检验",
                             "Ib",
                             "A0.80000.80801.000",
                             "UAB",
                             "检验人员",
                             "审核人员",
                             "未判定的通道：3I0",
                             "PQ4821（IP127.0.0.1，站地址1）"}) // the foot of every page
        EXPECT_TRUE(flat.contains(QString::fromUtf8(want))) << want << "\n" << text.toStdString();
    // The absolute path of the app folder must not appear anywhere on the page.
    EXPECT_FALSE(text.contains(appDir.path())) << "no folder of the engineer's on the page";
    // Only the shown model may appear, never the identity's 48-21.
    EXPECT_FALSE(text.contains(QStringLiteral("48-21")));
    // The workbook's "\" placeholders must not reach the PDF.
    EXPECT_FALSE(text.contains(QLatin1Char('\\')));
}

// A check is the relay's it measured: another relay starts afresh, the same relay coming back
// keeps it, and the lamps, the export and the report agree throughout.
TEST_F(CheckFilesTest, TheCheckBelongsToTheRelayItMeasured) {
    // Stage 1, saved in SetUp, passes under the page's initial error class.
    ASSERT_EQ(page->Verdict(1), StageVerdict::Passed);
    // the relay leaves and comes back
    const auto index = shared.SelectedTemplateIndex;
    // The relay leaves: the check and its verdict stay.
    shared.SelectedTemplateIndex = kNoTemplate;
    page->Reload();
    EXPECT_EQ(page->Verdict(1), StageVerdict::Passed);
    shared.SelectedTemplateIndex = index;
    page->Reload();
    EXPECT_EQ(page->Verdict(1), StageVerdict::Passed);
    // Stage 1's Ia reading survives the round trip.
    EXPECT_FLOAT_EQ(page->StageReadings()[0][0], 0.3015f);
    EXPECT_EQ(page->CheckRelay().shownModel, QStringLiteral("PQ4821"));

    // another relay, voltages first, at another address
    AddTemplate(shared, {"Ua", "Ub", "Uc", "Uab", "Ubc", "Uca", "Ia", "Ib", "Ic"});
    relay = IdentifiedRelay("48-22", "V1.00", 0x1111);
    relay.shownModel = QStringLiteral("PQ4822");
    relay.ip = QStringLiteral("127.0.0.2");
    page->Reload();
    EXPECT_FALSE(page->CurrentFirst());
    for (int k = 1; k <= kStages; ++k)
        EXPECT_EQ(page->Verdict(k), StageVerdict::Untested) << k;
    // The stage under test goes back to stage 1, at index 0.
    EXPECT_EQ(page->StageIndex(), 0);
    for (const auto& row : page->StageReadings())
        for (float v : row)
            EXPECT_EQ(v, 0.0f);
    chosenPath = Path("遥测导出/新装置.xls");
    page->ExportCheckSheet();
    xls::Workbook book;
    QString error;
    ASSERT_TRUE(xls::ReadWorkbook(chosenPath, book, error)) << error.toStdString();
    for (const xls::Cell& c : book.sheets[0].cells) {
        // Rows 2, 4, … 14 are the reading rows. Column 0 is the label, so it is skipped.
        if (c.row >= 2 && c.row % 2 == 0 && c.column >= 1) { // the readings: none yet
            EXPECT_EQ(c.text, QStringLiteral("\\")) << c.row << "," << c.column;
        }
    }

    // the same model at another address is another relay too
    for (int r = 0; r < 9; ++r)
        shared.Templates.back()->Analogue[r].Value = page->JudgedTable()[0][r];
    EXPECT_TRUE(page->SaveStage());
    // The saved check is tied to the relay at 127.0.0.2.
    EXPECT_EQ(page->CheckRelay().ip, QStringLiteral("127.0.0.2"));
    // Only the IP changes. The page still treats this as another relay, so stage 1 shows as
    // untested again.
    relay.ip = QStringLiteral("127.0.0.3");
    page->Reload();
    EXPECT_EQ(page->Verdict(1), StageVerdict::Untested);
}

TEST_F(CheckFilesTest, ReportFailuresAreToldNotSwallowed) {
    page->PrintCheckReport(); // no template beside the program
    // Exactly one message, naming the missing template file.
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_TRUE(prompter.shown[0].contains(QStringLiteral("找不到报表模板")));
    EXPECT_TRUE(prompter.shown[0].contains(QStringLiteral("模拟量模板.xlt")));
    EXPECT_TRUE(previews.empty());

    // a file where the export folder should be
    ASSERT_TRUE(QDir().mkpath(Path("遥测模板")));
    ASSERT_TRUE(QFile::copy(kShippedTemplate, Path("遥测模板/模拟量模板.xlt")));
    // A plain file named 遥测导出 stops the export folder being made. The message names that folder.
    QFile blocker(Path("遥测导出"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    page->PrintCheckReport();
    ASSERT_EQ(prompter.shown.size(), 2);
    EXPECT_TRUE(prompter.shown[1].contains(QStringLiteral("遥测导出")))
        << prompter.shown[1].toStdString();
    EXPECT_TRUE(previews.empty());

    // a template without "Sheet1"
    xls::Workbook other;
    // A single sheet named 报表, with no rows, columns or cells, and no Sheet1.
    other.sheets.push_back({QStringLiteral("报表"), 0, 0, {}});
    QString error;
    ASSERT_TRUE(xls::WriteWorkbook(Path("遥测模板/模拟量模板.xlt"), other, error));
    // Removes the blocker, so the only fault left is the template.
    QFile::remove(Path("遥测导出"));
    page->PrintCheckReport();
    ASSERT_EQ(prompter.shown.size(), 3);
    // The message names the Sheet1 that was expected.
    EXPECT_TRUE(prompter.shown[2].contains(QStringLiteral("Sheet1")));
}

TEST(ReportTemplate, ShippedFileIsWhatTheToolWritesAndReadsAsAWorkbook) {
    QByteArray built;
    QString error;
    // ReportTemplateBook is serialised in memory, for comparison with the shipped file.
    ASSERT_TRUE(xls::BuildWorkbookFile(ReportTemplateBook(), built, error));
    QFile shipped(kShippedTemplate);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(shipped.readAll(), built) << "run make-report-template to refresh the shipped file";
    // a template workbook: the record right after the globals' BOF (stream at sector 0)
    EXPECT_EQ(built.mid(512 + 20, 4), QByteArray::fromHex("60000000"));
    readback::DumpSheet first;
    first.name = QStringLiteral("Sheet1");
    // Template rows 2 to 15 map to zero-based rows 1 to 14, and row / 2 gives the stage. Even rows
    // take 实际值 and odd rows 测量值. Row 2 gives 第1阶段实际值 at row 1; row 15 gives 第7阶段测量值 at row 14.
    // Only column 0 is filled.
    for (int row = 2; row <= 15; ++row)
        first.cells.push_back(
            {static_cast<std::uint32_t>(row - 1), 0, 's', 0.0,
             QStringLiteral("第%1阶段%2")
                 .arg(row / 2)
                 .arg(row % 2 == 0 ? QStringLiteral("实际值") : QStringLiteral("测量值"))});
    EXPECT_TRUE(readback::ReadersAgree(
        kShippedTemplate, {first, {QStringLiteral("Sheet2"), {}}, {QStringLiteral("Sheet3"), {}}}));
}

TEST(ReportTemplate, SheetsFromSheet1OnAreNamedAsPages) {
    struct Case {
        QStringList names, expected;
        bool ok;
    };
    // Sheet1 is matched without regard to case. Sheets before it keep their names, and it and
    // every later sheet are renamed 第1页, 第2页, …. The fill fails when no Sheet1 exists or when a
    // new name is already taken.
    const Case cases[] = {
        {{"Sheet1", "A", "B", "C", "D"}, {"第1页", "第2页", "第3页", "第4页", "第5页"}, true},
        {{"封面", "sheet1", "附表"}, {"封面", "第1页", "第2页"}, true},
        {{"第2页", "Sheet1", "附表"}, {}, false}, // the name 第2页 is taken before Sheet1
        {{"Sheet2"}, {}, false},
    };
    for (const Case& c : cases) {
        xls::Workbook book;
        for (const QString& n : c.names)
            book.sheets.push_back({n, 0, 0, {}});
        QString error;
        // An empty check is enough. Bad books return false with an error and are not inspected
        // further.
        ASSERT_EQ(FillReportBook(book, {}, error), c.ok) << c.names.join(',').toStdString();
        if (!c.ok)
            continue;
        QStringList got;
        for (const auto& s : book.sheets)
            got << s.name;
        EXPECT_EQ(got, c.expected);
        // only 第1页 is filled; before any stage the readings are all "\"
        const xls::Sheet& filled =
            book.sheets[static_cast<std::size_t>(c.expected.indexOf("第1页"))];
        // 11 cells for the header row plus 10 for each of the 14 stage rows: 11 + 140 = 151.
        EXPECT_EQ(filled.cells.size(), 11u + 14u * 10u);
        EXPECT_EQ(filled.cells.back().text, QStringLiteral("\\"));
    }
}

TEST(StageFeed, CommandsAndValuesFitTheCheck) {
    struct Cmd {
        const char* line;
        bool ok;
        int stage;
        float error;
    };
    // The error defaults to 0.1 when omitted, extra spaces are allowed, negative errors are
    // accepted, and "stage off" gives stage 0. Stages outside 1 to 7, a non-numeric error, an
    // unknown word, an error of 80 and a wrong verb are all rejected.
    const Cmd cmds[] = {{"stage 3", true, 3, 0.1f},
                        {"stage 7 error 0.3", true, 7, 0.3f},
                        {"  stage   1  error -2 ", true, 1, -2.0f},
                        {"stage off", true, 0, 0.1f},
                        {"stage 8", false, 0, 0},
                        {"stage 0", false, 0, 0},
                        {"stage 2 error x", false, 0, 0},
                        {"stage 2 fault 1", false, 0, 0},
                        {"stage 2 error 80", false, 0, 0},
                        {"stages 2", false, 0, 0}};
    for (const Cmd& c : cmds) {
        pq4820sim::StageFeed feed;
        QString reason;
        ASSERT_EQ(pq4820sim::ParseStageCommand(c.line, &feed, &reason), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(feed.stage, c.stage) << c.line;
            EXPECT_FLOAT_EQ(feed.errorPercent, c.error) << c.line;
        } else {
            // Every rejection comes with a reason.
            EXPECT_FALSE(reason.isEmpty());
        }
    }

    // fed values judged by the check: 0.1 % passes the 0.2 % class, 0.3 % fails it, in both
    // layouts; channels after the ninth keep the relay's own values
    for (bool currentFirst : {true, false}) {
        const std::vector<QString> names =
            currentFirst
                ? std::vector<QString>{"Ia", "Ib", "Ic", "Ua", "Ub", "Uc", "Uab", "Ubc", "Uca", "P"}
                : std::vector<QString>{"Ua",  "Ub", "Uc", "Uab", "Ubc",
                                       "Uca", "Ia", "Ib", "Ic",  "P"};
        // All ten channels start at 7.0. The tenth, P, must come back unchanged.
        const std::vector<float> base(10, 7.0f);
        const StageTable refs = BuildReferenceTable(currentFirst);
        for (int k = 1; k <= 7; ++k)
            for (float error : {0.1f, 0.3f}) {
                const auto v = pq4820sim::StageValues(names, base, {k, error});
                bool passed = true;
                for (int c = 0; c < 9; ++c) {
                    const float ref =
                        refs[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(c)];
                    // Channels whose reference is 0 are not judged.
                    if (ref != 0.0f)
                        passed = passed &&
                                 JudgeChannel(ref, v[static_cast<std::size_t>(c)], 0.2f).passed;
                }
                // A stage passes only when the fed error is under the 0.2 class: 0.1 passes and
                // 0.3 fails, in both layouts and at all seven stages.
                EXPECT_EQ(passed, error < 0.2f) << currentFirst << " " << k << " " << error;
                EXPECT_EQ(v[9], 7.0f);
            }
    }
}

// The shipped default relay against the check, as an engineer runs it: the simulator feeds
// each stage, the stage button of the stage under test judges it, all seven pass; a stage fed
// 1 % off fails with the red lamp.
TEST(CheckAgainstSimulator, AllSevenStagesPassAndALargeErrorFails) {
    QUdpSocket probe;
    // Binding to port 0 obtains a free UDP port number. The socket is then closed so the core can
    // bind that port itself.
    probe.bind(QHostAddress::LocalHost, 0);
    LinkPorts ports;
    // Port 0 lets the server choose its TCP port. The simulator learns it later through
    // ServerPort.
    ports.TcpPort = 0;
    ports.UdpPort = probe.localPort();
    probe.close();
    ports.LoopbackOnly = true;
    Timing fast;
    fast.EngineTimerMs = 5;
    fast.TicksPerPoll = 12;
    fast.BeaconMs = 100;
    LanCore core(ports, fast);
    // Loads the shipped relay templates, so the simulator's default relay can be matched to one of
    // them.
    ASSERT_TRUE(
        core.ScanTemplates(QStringLiteral(RELAY_SOURCE_DIR "/resources/lanpanel/模板文件")));
    core.Shared().DeviceIp = {127, 0, 0, 1};
    core.Shared().DeviceAddress = 1;
    ASSERT_TRUE(core.StartService());
    lanpanel::testing::ScriptedPrompter prompter;
    MeasurementPage page(core.Shared(), prompter, nullptr);
    // The page reloads whenever the engine selects a template, so it follows the relay once it is
    // identified.
    QObject::connect(&core.Engine(), &ProtocolEngine::TemplateSelected, &page,
                     [&page] { page.Reload(); });

    pq4820sim::ClientOptions options;
    options.port = core.Server()->ServerPort();
    options.udpPort = 0;
    options.spontaneousSec = 0;
    options.frameGapMs = 25;
    options.retryMs = 100;
    lanpanel::testing::SimThread sim(pq4820sim::RelayModel::Options{}, options);
    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(
        lanpanel::testing::WaitFor([&] { return core.Shared().SelectedTemplate() != nullptr; }));
    ASSERT_TRUE(lanpanel::testing::WaitFor([&] { return page.CurrentFirst(); }));

    // Runs FeedStage on the simulator's thread and blocks until it returns. Then waits for channel
    // 0 to read reference × (1 + error / 100). For stage 1 at 0.1 % that is 0.3 × 1.001 = 0.3003,
    // within 1e-4.
    auto feed = [&](int k, float error) {
        QMetaObject::invokeMethod(
            sim.get(),
            [&] {
                sim->FeedStage({k, error});
            },
            Qt::BlockingQueuedConnection);
        const float want =
            page.ReferenceTable()[static_cast<std::size_t>(k - 1)][0] * (1.0f + error / 100.0f);
        return lanpanel::testing::WaitFor([&] {
            return std::fabs(core.Shared().SelectedTemplate()->Analogue[0].Value - want) < 1e-4f;
        });
    };
    for (int k = 1; k <= 7; ++k) {
        ASSERT_TRUE(feed(k, 0.1f)) << k;
        // Before any button is pressed, the page has already moved to the fed stage.
        EXPECT_EQ(page.StageIndex(), k - 1);
        page.StageButtonClicked(k);
        EXPECT_EQ(page.Verdict(k), StageVerdict::Passed) << k;
    }
    // Stage 4 is fed 1 % high after stage 7 was tested. 1 % is over the class that passed 0.1 % at
    // every stage, so stage 4 fails.
    ASSERT_TRUE(feed(4, 1.0f));
    page.StageButtonClicked(4); // another stage's button: it becomes the stage under test
    page.StageButtonClicked(4);
    EXPECT_EQ(page.Verdict(4), StageVerdict::Failed);
    EXPECT_EQ(page.StageIndex(), 3);
}
