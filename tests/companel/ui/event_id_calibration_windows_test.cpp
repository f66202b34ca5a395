// The event-record window, the hardware-ID dialogs and flow, and the calibration dialog, with
// every question and box answered by the test.

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "companel/link/crc.h"
#include "companel/ui/calibration_dialog.h"
#include "companel/ui/event_record_window.h"
#include "companel/ui/hardware_id_dialogs.h"
#include "tests/companel/polling/recording_reporter.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace companel;
using namespace companel::test;

namespace {

std::vector<std::uint8_t> Page(std::uint8_t code) {
    std::vector<std::uint8_t> page(kEventPageMinLength, 0);
    page[1] = 17;
    for (std::size_t k = 0; k < kEventsPerBatch; ++k) {
        const std::uint8_t r[8] = {code, 0x39, 0x30, 7, 14, 3, 11, 15}; // 12.345 s
        std::copy(r, r + 8, page.begin() + 3 + 8 * static_cast<long>(k));
    }
    return page;
}

// The window takes its boxes, its clock and its save path through the replaceable members Inform,
// Now and AskSavePath, so the test answers each of them without opening a real dialog.
TEST(EventRecordWindowTest, ShowsPagesWarnsWithoutBlockingAndSavesWhatIsShown) {
    QTemporaryDir dir;
    // The app folder is the temporary directory, so the default save folder checked below,
    // AppPath("运行记录"), lies inside it.
    support::SetAppDir(dir.path());
    CompanelState state;
    EventUpload upload(state);
    EventRecordWindow window(upload);
    QStringList boxes;
    window.Inform = [&](const QString& t) { boxes << t; };
    EXPECT_EQ(window.windowTitle(), QStringLiteral("事件记录"));

    // With LinkOk at 0 the click raises a warning box but still queues the upload request. The box
    // is posted rather than shown inside click(), so the list is still empty right after the click
    // and fills only once the event loop runs.
    state.LinkOk = 0;
    window.UploadButton()->click();
    EXPECT_TRUE(boxes.isEmpty()) << "the box comes through the event loop";
    ASSERT_TRUE(WaitFor([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("通讯错误，暂时不能上装事件记录")});
    EXPECT_TRUE(state.CommandSlot.IsPending()) << "the request goes out all the same";

    state.LinkOk = 1;
    // A page with event code 21 is fed straight to the upload. OnEventPage returns 1 for it, and
    // the window then lists the records numbered from 001; the wait below looks for entry 025.
    const auto page = Page(21);
    EXPECT_EQ(upload.OnEventPage(page.data(), page.size()), 1);
    ASSERT_TRUE(
        WaitFor([&] { return window.TextBox()->toPlainText().contains(QStringLiteral("025、")); }));
    // The first entry has the form number、date time，event text。 and stands on its own line between
    // line ends.
    EXPECT_TRUE(window.TextBox()->toPlainText().contains(
        QStringLiteral("\n001、2015-11-03 14:07:12.345，过流I段跳闸。\n")));
    EXPECT_EQ(window.TextBox()->textCursor().selectedText().size(),
              window.TextBox()->toPlainText().size())
        << "the whole text is selected";

    // The user's own note is saved with the records, as GBK with CR LF.
    window.TextBox()->appendPlainText(QStringLiteral("检查人：张工"));
    QString askedFolder, askedName, askedTitle;
    const QString path = dir.filePath(QStringLiteral("运行记录/导出.txt"));
    // Now is fixed so that the proposed file name can be predicted: 2016-01-02 03:04:05 gives
    // "(事件记录16-01-02 03.04).txt", with the seconds left out.
    window.Now = [] { return QDateTime(QDate(2016, 1, 2), QTime(3, 4, 5)); };
    window.AskSavePath = [&](QWidget*, const QString& title, const QString& folder,
                             const QString& name) {
        askedTitle = title;
        askedFolder = folder;
        askedName = name;
        return path;
    };
    window.SaveButton()->click();
    EXPECT_EQ(askedTitle, QStringLiteral("运维终端 - 保存装置事件记录"));
    EXPECT_EQ(askedFolder, support::AppPath(QStringLiteral("运行记录")));
    EXPECT_EQ(askedName, QStringLiteral("(事件记录16-01-02 03.04).txt"));
    EXPECT_EQ(window.SavedPath(), path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString saved = support::FromGbk(f.readAll());
    EXPECT_TRUE(saved.startsWith(EventHeading()));
    // The upload's last line end, then the paragraph the note was appended as.
    EXPECT_TRUE(saved.endsWith(QStringLiteral("过流I段跳闸。\r\n\r\n检查人：张工")));
    // The pattern matches any LF that has no CR before it. Finding none proves that every line
    // end, the appended note's included, was written as CR LF.
    EXPECT_FALSE(saved.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));

    // A file that cannot be written is reported with its path; the text stays.
    window.AskSavePath = [&](QWidget*, const QString&, const QString&, const QString&) {
        // This path lies in a folder that does not exist, so the file cannot be opened. The box
        // must name the path, and the text box must keep what it holds.
        return dir.filePath(QStringLiteral("无此目录/x.txt"));
    };
    boxes.clear();
    window.SaveButton()->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("无此目录/x.txt")));
    EXPECT_TRUE(window.TextBox()->toPlainText().contains(QStringLiteral("检查人")));
}

// Fills the first 12 bytes of a HardwareId and appends a CRC over them at offset 12, so the result
// passes the CRC check. The Outcomes test spoils one of them by flipping byte 12.
HardwareId Sealed(std::initializer_list<int> twelve) {
    HardwareId id{};
    std::size_t k = 0;
    for (int b : twelve)
        id[k++] = static_cast<std::uint8_t>(b);
    AppendCrc(id.data(), id.size(), 12);
    return id;
}

// Every byte is 0xFF. This is what the flow wipes its copy to before reading, and the "no answer"
// row shows it is taken as no reply.
HardwareId Blank() {
    HardwareId id;
    id.fill(0xFF);
    return id;
}

// A relay never programmed: register 50 is the remote-control mode (0), the rest reads 0xFFFF.
HardwareId Unprogrammed() {
    HardwareId id = Blank();
    id[0] = id[1] = 0;
    return id;
}

// When no valid ID is stored, the dialogs propose a sequence built from this clock: "000001"
// followed by 16, 03, 04, 05, 06 from 2016-03-04 05:06. The seconds are not used.
const QDateTime kNow(QDate(2016, 3, 4), QTime(5, 6, 7));

TEST(HardwareIdDialogTest, StoredIdIsShownAndCannotBeUpdated) {
    // Each of the twelve bytes is shown as two decimal digits, so {0,0,1,15,4,2,10,30,0,1,23,45}
    // becomes the 24 digits "000001150402103000012345".
    HardwareIdDialog dialog(Sealed({0, 0, 1, 15, 4, 2, 10, 30, 0, 1, 23, 45}), kNow);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("硬件信息"));
    EXPECT_EQ(dialog.IdEdit()->text(), QStringLiteral("000001150402103000012345"));
    EXPECT_EQ(dialog.FirstLabel()->text(), QStringLiteral("设备SN信息："));
    EXPECT_FALSE(dialog.UpdateButton()->isEnabled());
    EXPECT_TRUE(dialog.SerialEdit()->isHidden());
    EXPECT_TRUE(dialog.SerialLabel()->isHidden());

    // Year 14 passes the download test but is not shown as a stored ID.
    HardwareIdDialog year14(Sealed({0, 0, 1, 14, 4, 2, 10, 30, 0, 1, 23, 45}), kNow);
    // The edit holds the 16-digit proposal made from kNow instead of the stored bytes. Update
    // stays enabled, and the first label asks the user to change the sequence if needed.
    EXPECT_EQ(year14.IdEdit()->text(), QStringLiteral("0000011603040506"));
    EXPECT_EQ(year14.FirstLabel()->text(), QStringLiteral("时间序列(如有需要请更改)："));
    EXPECT_TRUE(year14.UpdateButton()->isEnabled());
}

TEST(HardwareIdDialogTest, DoubleEntry) {
    const QString question =
        QStringLiteral("请确认是否将 000001160304050600012345 设置为设备唯一硬件ID？");
    // Each row types a sequence and a serial into the dialog. It answers the confirm step with
    // again, where nullopt means cancelled, and the yes/no question with yes. It then lists the
    // boxes and questions expected, in order.
    const struct {
        const char* name;
        const char* sequence; // typed over the proposal; empty keeps it
        const char* serial;
        std::optional<const char*> again;
        bool yes;
        bool accepted;
        QStringList boxes;
        QStringList questions;
    } rows[] = {
        {"equal and confirmed", "", "12345", "12345", true, true, {}, {question}},
        {"leading zeros typed", "", "00012345", "12345abc", true, true, {}, {question}},
        {"confirm cancelled",
         "",
         "12345",
         std::nullopt,
         true,
         false,
         {QStringLiteral("您已经取消了本次设置，设置失败！")},
         {}},
        {"second entry differs",
         "",
         "12345",
         "12346",
         true,
         false,
         {QStringLiteral("两次输入的ID不一样，设置失败！")},
         {}},
        {"sequence of 17 characters",
         "00000116030405061",
         "12345",
         "12345",
         true,
         false,
         {QStringLiteral("两次输入的ID不一样，设置失败！")},
         {}},
        {"answered no",
         "",
         "12345",
         "12345",
         false,
         false,
         {QStringLiteral("您已经放弃了本次设置，设置失败！")},
         {question}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets a new dialog over Blank(), so no stored ID keeps Update disabled.
        HardwareIdDialog dialog(Blank(), kNow);
        QStringList boxes, questions;
        QString confirmShown;
        dialog.Inform = [&](const QString& t) { boxes << t; };
        dialog.AskYesNo = [&](const QString& t) {
            questions << t;
            return r.yes;
        };
        // RunConfirm stands in for the second-entry dialog. It receives the 16-digit sequence and
        // returns the repeated entry, or nullopt for a cancel.
        dialog.RunConfirm = [&](const QString& sequence) -> std::optional<QString> {
            confirmShown = sequence;
            if (!r.again)
                return std::nullopt;
            return QString::fromUtf8(*r.again);
        };
        // An empty sequence leaves the proposal in the field.
        if (*r.sequence)
            dialog.IdEdit()->setText(QString::fromUtf8(r.sequence));
        dialog.SerialEdit()->setText(QString::fromUtf8(r.serial));
        dialog.UpdateButton()->click();
        // In every row the serial comes out padded to eight digits, "12345" becoming "00012345",
        // whether or not the setting went through.
        EXPECT_EQ(dialog.SerialEdit()->text(), QStringLiteral("00012345"));
        // The confirm step is shown the first 16 characters of the ID field. In the 17-character
        // row the field still holds all 17, and that row ends with the box for differing entries.
        EXPECT_EQ(confirmShown, dialog.IdEdit()->text().left(16));
        EXPECT_EQ(dialog.result(), r.accepted ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(boxes, r.boxes);
        EXPECT_EQ(questions, r.questions);
        if (r.accepted) {
            EXPECT_EQ(dialog.ChosenId(), QStringLiteral("000001160304050600012345"));
        }
    }
}

// Runs HardwareIdFlow with its waits and dialog replaced. WaitForUpload checks that the read was
// queued and the old bytes wiped, then takes the request and stores answer as the relay's reply.
// RunIdDialog records that it ran and returns typed.
struct FlowFixture : ::testing::Test {
    CompanelState state;
    RecordingReporter out;
    QStringList boxes;
    HardwareId answer = Blank(); // what the "relay" answers while the flow waits
    bool dialogRan = false;
    std::optional<QString> typed;

    void SetUp() override {
        // The parameter block starts at register 100 and holds 60 registers. A download frame
        // therefore names start 100, and ID registers 50 to 56, as block offsets, lie inside it.
        state.Tables.Parameters.Start = 100;
        state.Tables.Parameters.Number = 60;
        state.LinkOk = 1;
    }
    void Run() {
        HardwareIdFlow flow(state, out, nullptr);
        flow.Inform = [&](const QString& t) { boxes << t; };
        flow.WaitForUpload = [&] {
            EXPECT_TRUE(state.CommandSlot.IsPending()) << "the upload is queued before the wait";
            EXPECT_EQ(state.HardwareInfoCopy()[0], 0xFF) << "old bytes are wiped first";
            state.CommandSlot.Take();
            state.SetHardwareInfo(answer);
        };
        flow.RunIdDialog = [&](const HardwareId&) {
            dialogRan = true;
            return typed;
        };
        flow.Run();
    }
};

// Each row sets what the relay answers and what the engineer types. Only the row with an empty
// status reaches a queued download; every other row reports exactly one status line and writes
// nothing.
TEST_F(FlowFixture, Outcomes) {
    const QString cancelled = QStringLiteral("status 您已经取消了本次设置，设置失败！");
    const struct {
        const char* name;
        HardwareId stored;
        std::optional<QString> typed;
        bool dialog;
        QString status;
    } rows[] = {
        {"no answer", Blank(), QStringLiteral("000001160304050600012345"), false,
         QStringLiteral("status 读取设备硬件信息失败！")},
        {"dialog cancelled", Unprogrammed(), std::nullopt, true, cancelled},
        {"stored ID with valid CRC", Sealed({0, 0, 1, 14, 4, 2, 10, 30, 0, 1, 23, 45}),
         QStringLiteral("000001160304050600012345"), true,
         QStringLiteral("status 原硬件信息ID为有效ID，不能更改！")},
        {"bad format", Sealed({0, 0, 1, 14, 4, 2, 10, 30, 0, 1, 23, 44}) /* CRC spoilt below */,
         QStringLiteral("000001160304050600012345"), true, QString()},
        {"wrong length", Unprogrammed(), QStringLiteral("00000116030405060001234"), true,
         QStringLiteral("status 硬件信息ID长度错误，请输入正确的ID！")},
        {"digits", Unprogrammed(), QStringLiteral("0000011603040506000123x5"), true,
         QStringLiteral("status 硬件信息ID只能由数字组成，请输入正确的ID！")},
        {"year 13", Unprogrammed(), QStringLiteral("000001130304050600012345"), true,
         QStringLiteral("status ID格式错误，请输入正确的ID！")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        out.Lines.clear();
        dialogRan = false;
        answer = r.stored;
        // Byte 0 is set to 0 and the first CRC byte is flipped, so the stored ID fails its check.
        // The dialog opens, and the typed ID is accepted and queued for download.
        if (QByteArray(r.name) == "bad format") {
            answer[0] = 0; // a relay whose ID bytes do not add up: a new ID may be written
            answer[12] ^= 0xFF;
        }
        typed = r.typed;
        Run();
        EXPECT_EQ(dialogRan, r.dialog);
        if (r.status.isEmpty()) {
            EXPECT_EQ(out.Lines, QStringList{QStringLiteral("status 正在下载设备硬件信息...")});
            EXPECT_TRUE(state.CommandSlot.IsPending());
            // Cleared so that the next row starts with an empty slot.
            state.CommandSlot.Clear();
        } else {
            EXPECT_EQ(out.Lines, QStringList{r.status});
            EXPECT_FALSE(state.CommandSlot.IsPending()) << "nothing is written";
        }
    }
    // In every row the link is up, so each outcome is a status line and no box is raised.
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(FlowFixture, DownloadCarriesTheIdInRegisters50To56) {
    state.Tables.Parameters.RawValue[4] = 19200;
    state.Tables.Parameters.RawValue[6] = 2400;
    state.Tables.Parameters.RawValue[50] = 1; // remote-control mode 1 ...
    state.SlaveAddress = 9;
    answer = Unprogrammed();
    typed = QStringLiteral("000001160304050600012345");
    Run();
    // Take removes the frame the flow queued, leaving the slot empty.
    const Frame f = state.CommandSlot.Take();
    // A function-16 frame has 7 header bytes (address, function, start, count, byte count), 2
    // bytes for each of the 60 registers, and a 2-byte CRC: 7 + 120 + 2 = 129.
    ASSERT_EQ(f.size(), 2u * 60 + 9);
    EXPECT_EQ(f[0], 9);
    EXPECT_EQ(f[1], 16);
    EXPECT_EQ(f[2] << 8 | f[3], 100);
    // The low byte of register r sits at 7 + 2*r + 1. The rates 19200 and 2400 in registers 4 and
    // 6 go out as 8 and 4.
    EXPECT_EQ(f[7 + 2 * 4 + 1], 8); // bit rates as device codes
    EXPECT_EQ(f[7 + 2 * 6 + 1], 4);
    // The typed "000001160304050600012345" becomes its twelve digit pairs, with the CRC appended.
    const HardwareId id = Sealed({0, 0, 1, 16, 3, 4, 5, 6, 0, 1, 23, 45});
    // Register 50 starts at byte 7 + 2*50 = 107. The sealed ID replaces registers 50 onward, so
    // the mode value 1 set above does not reach the frame.
    for (std::size_t k = 0; k < id.size(); ++k)
        EXPECT_EQ(f[107 + k], id[k]) << k; // ... becomes mode 0: the ID starts with two zeros
    // The frame's own CRC covers every byte except its last two.
    EXPECT_TRUE(CheckCrc(f.data(), f.size(), f.size() - 2));
}

TEST_F(FlowFixture, LinkDownWarnsAndStillReadsAndSmallBlocksAreRefused) {
    // With the link down a warning box appears, but the read is still attempted. It fails here
    // because answer stays Blank().
    state.LinkOk = 0;
    typed = std::nullopt;
    Run();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("通讯错误，暂时不能上装ID！")});
    EXPECT_EQ(out.Lines, QStringList{QStringLiteral("status 读取设备硬件信息失败！")});

    out.Lines.clear();
    // A block of only 56 registers is refused before anything is read. The status names the count,
    // and no request is queued.
    state.Tables.Parameters.Number = 56;
    HardwareIdFlow flow(state, out, nullptr);
    flow.WaitForUpload = [] { ADD_FAILURE() << "nothing is read"; };
    flow.Run();
    ASSERT_EQ(out.Lines.size(), 1);
    EXPECT_TRUE(out.Lines[0].contains(QStringLiteral("56")));
    EXPECT_FALSE(state.CommandSlot.IsPending());
}

// FieldRefusal returns an empty string and stores the parsed value when the trimmed text is a
// finite number from 0 to 100000000 inclusive. Otherwise it returns the refusal text: "abc", ""
// and "inf" count as no number, while "-1" and 100000000.5 are out of range.
TEST(CalibrationDialogTest, FieldRefusesWhatIsNoNumberInRange) {
    const QString notNumber = QStringLiteral("请键入一个数。");
    const QString range = QStringLiteral("“请填入一个在0和100000000之间的数字。”");
    const struct {
        const char* text;
        QString refusal;
        double value;
    } rows[] = {
        {"100", QString(), 100},     {"0", QString(), 0},   {"100000000", QString(), 1e8},
        {" 12.5 ", QString(), 12.5}, {"abc", notNumber, 0}, {"", notNumber, 0},
        {"12a", notNumber, 0},       {"inf", notNumber, 0}, {"-1", range, 0},
        {"100000000.5", range, 0},
    };
    for (const auto& r : rows) {
        // -7 is only a marker; the value is checked just for the rows that are accepted.
        double v = -7;
        EXPECT_EQ(CalibrationDialog::FieldRefusal(QString::fromUtf8(r.text), v), r.refusal)
            << r.text;
        if (r.refusal.isEmpty()) {
            EXPECT_DOUBLE_EQ(v, r.value) << r.text;
        }
    }

    // The field starts with the value passed in, so 49.5f shows as "49.5".
    CalibrationDialog dialog(49.5f, nullptr, 10);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("遥测校正"));
    EXPECT_EQ(dialog.Field()->text(), QStringLiteral("49.5"));
    QStringList boxes;
    dialog.Inform = [&](const QString& t) { boxes << t; };
    dialog.show();
    dialog.Field()->setText(QStringLiteral("abc"));
    // The refusal goes through Inform, and the dialog does not close.
    dialog.OkButton()->click();
    EXPECT_EQ(boxes, QStringList{notNumber});
    EXPECT_TRUE(dialog.isVisible()) << "a refusal leaves the dialog open";
    dialog.Field()->setText(QStringLiteral("100"));
    dialog.OkButton()->click();
    // An accepted value closes the dialog, and Target returns the number typed.
    ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Target(), 100.0f);
}

TEST(CalibrateByClickTest, RefusalsAreStatusLinesAndCancelSaysNothing) {
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    CompanelState state;
    state.Tables.Telemetry.Number = 1;
    std::strcpy(state.Tables.Telemetry.Name[0], "Ia");
    state.Tables.Telemetry.bCheckMemery[0] = 130;
    state.Tables.Telemetry.Max[0] = 65535;
    RecordingReporter out;
    RelayCommands commands(state, out);
    bool asked = false;
    // ask builds the target prompt that CalibrateByClick calls. It records that it was called and
    // returns the fixed answer, with nullopt standing for a cancelled dialog.
    const auto ask = [&](std::optional<float> answer) {
        return [&asked, answer](float) {
            asked = true;
            return answer;
        };
    };
    // A value equal to the channel's Max, 65535, counts as never measured, and it is refused
    // before any prompt opens.
    state.Tables.Telemetry.Value[0] = 65535.0f;
    CalibrateByClick(commands, 0, ask(100.0f));
    EXPECT_FALSE(asked) << "a channel never measured opens no dialog";
    EXPECT_EQ(out.Lines,
              QStringList{QStringLiteral("status 下载参数失败：不能用缺省值来校正遥测参数!")});

    out.Lines.clear();
    state.Tables.Telemetry.Value[0] = 50.0f;
    CalibrateByClick(commands, 0, ask(std::nullopt));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(out.Lines.isEmpty());
    EXPECT_FALSE(state.CommandSlot.IsPending());

    // An accepted target is queued on CalibrationSlot, not on CommandSlot, and the status names
    // the channel.
    CalibrateByClick(commands, 0, ask(100.0f));
    EXPECT_EQ(out.Lines, QStringList{QStringLiteral("status 正在下载默认参数：Ia ...")});
    EXPECT_TRUE(state.CalibrationSlot.IsPending());
}

using FineTuneWindow = WindowFixture;

TEST_F(FineTuneWindow, UnarmedTheWheelOverANameScrollsAndWritesNothing) {
    MainWindow& w = MakeWindow(NoThread());
    ASSERT_TRUE(w.Start());
    // Cleared so that any pending command seen later can only come from the wheel.
    State().CommandSlot.Clear();
    State().WithTables([](PointTables& t) {
        t.Telemetry.Value[0] = 12.5f;
        // The coefficient for telemetry channel 0 sits at parameter index bCheckMemery[0] - 100.
        // It is set to 1024 so that one step can be read from the status line.
        t.Parameters.RawValue[t.Telemetry.bCheckMemery[0] - 100] = 1024;
    });
    EXPECT_FALSE(w.FineTuneBox()->isChecked());
    w.resize(600, 400);
    w.show();
    QScrollBar* vertical = w.ScrollArea()->verticalScrollBar();
    // The view must have room to scroll, or the unarmed check below would prove nothing.
    ASSERT_GT(vertical->maximum(), 0);
    vertical->setValue(vertical->maximum() / 2);
    const int scrolled = vertical->value();
    QLabel* name = w.TelemetryName(0);
    // One notch down, with an angle delta of -120, aimed at the name label of channel 0.
    QWheelEvent down(QPointF(5, 5), name->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Marking the event spontaneous makes it handled like a wheel turn from the system. notify
    // then delivers it straight to the label.
    QSpontaneKeyEvent::setSpontaneous(&down);
    qApp->notify(name, &down);
    EXPECT_NE(vertical->value(), scrolled) << "the wheel scrolls the values";
    EXPECT_FALSE(State().CommandSlot.IsPending());
    EXPECT_FALSE(State().WheelAdjusted.load());
    EXPECT_EQ(State().ParameterValue(State().Tables.Telemetry.bCheckMemery[0] - 100), 1024);

    // Armed, the same notch steps the coefficient and says so.
    w.FineTuneBox()->setChecked(true);
    // The same notch, now armed, queues a write. The status shows one notch down lowering the
    // coefficient from 1024 to 994.
    qApp->notify(name, &down);
    EXPECT_TRUE(State().CommandSlot.IsPending());
    ASSERT_TRUE(WaitFor([&] { return LastStatus().startsWith(QStringLiteral("遥测微调：")); }));
    EXPECT_EQ(LastStatus(), QStringLiteral("遥测微调：%1 系数 1024 → 994").arg(name->text()));
}

TEST(CalibrationDialogTest, NamesTheChannel) {
    CalibrationDialog dialog(50.0f, nullptr, 0, QStringLiteral("高压侧Ia"));
    // The channel name given to the constructor appears in both the title and the field's
    // accessible name.
    EXPECT_TRUE(dialog.windowTitle().contains(QStringLiteral("高压侧Ia")));
    EXPECT_TRUE(dialog.Field()->accessibleName().contains(QStringLiteral("高压侧Ia")));
}

} // namespace
