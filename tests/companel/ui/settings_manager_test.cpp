// The settings window without the management thread: what it shows, what each edit does to
// the tables, what each button puts into the command slot, and the project and export commands.

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/widgets/editable_list.h"
#include "companel/config/project_file.h"
#include "companel/link/crc.h"
#include "companel/link/requests.h"
#include "companel/polling/companel_state.h"
#include "companel/ui/settings_manager.h"
#include "tests/common/spreadsheet/readback.h"
#include "tests/companel/polling/recording_reporter.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace companel {
namespace {

// The list ids the window passes in its list signals. Edit and Cell use them to choose the table.
constexpr int kSettings = SettingsManager::kSettingListId;
constexpr int kParameters = SettingsManager::kParameterListId;

class SettingsManagerTest : public ::testing::Test {
protected:
    // Loads the sample table so the row counts are 44 settings and 60 parameters, then marks the
    // link as up before building the window.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        support::SetAppDir(dir_.path());
        state_.LoadTables(
            QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini"));
        ASSERT_EQ(state_.Tables.Settings.Number, 44);
        ASSERT_EQ(state_.Tables.Parameters.Number, 60);
        state_.LinkOk = 1;
        Make();
    }
    // Every dialog is replaced by a lambda that records its text and returns the preset answer.
    // The save-path hook is a copy of the open-path hook, so both record their title and return
    // chosen_.
    void Make() {
        window_ = std::make_unique<SettingsManager>(commands_, nullptr, 20);
        window_->Inform = [this](const QString& t) { boxes_ << t; };
        window_->AskDownload = [this](const DownloadQuestion& q) {
            downloadQuestions_.push_back(q);
            return downloadAnswer_;
        };
        window_->AskOkCancel = [this](const QString& t) {
            questions_ << t;
            return answer_;
        };
        window_->OpenDocument = [this](const QString& p) { opened_ << p; };
        window_->AskOpenPath = [this](const QString& title, const QString&, const QString&) {
            questions_ << title;
            return chosen_;
        };
        window_->AskSavePath = window_->AskOpenPath;
    }
    // Every setting and parameter holds a value, as after both uploads.
    void FillValues() {
        // Each setting gets its Min as raw value, with Scaled derived as Min / CC2. Each parameter
        // gets its own index, so parameter 10 reads back as "10".
        state_.WithTables([](PointTables& t) {
            for (std::size_t i = 0; i < kTablePoints; ++i) {
                t.Settings.RawValue[i] = static_cast<std::uint16_t>(t.Settings.Min[i]);
                t.Settings.Scaled[i] = static_cast<float>(t.Settings.Min[i]) / t.Settings.CC2[i];
                t.Parameters.RawValue[i] = static_cast<std::uint16_t>(i);
            }
            // Rows 4 and 6 get real bit rates. A download sends them as codes rather than raw
            // numbers: 8 for 19200 and 4 for 2400.
            t.Parameters.RawValue[4] = 19200;
            t.Parameters.RawValue[6] = 2400;
        });
        window_->RefreshSettingList();
        window_->RefreshParameterList();
    }
    // Emits the finished-edit signal for column 2, just as the list does when a user commits a
    // typed value.
    void Edit(int list, int row, const QString& text) {
        widgets::EditableList* l =
            list == kSettings ? window_->SettingList() : window_->ParameterList();
        emit l->ListEditDone(list, row, 2, text);
    }
    QString Cell(int list, int row) {
        return (list == kSettings ? window_->SettingList() : window_->ParameterList())
            ->CellText(row, 2);
    }
    // Take empties the slot. This is why each case in the button table can expect an empty frame
    // after an earlier case queued one.
    Frame Queued() { return state_.CommandSlot.Take(); }

    QTemporaryDir dir_;
    CompanelState state_;
    test::RecordingReporter out_;
    RelayCommands commands_{state_, out_};
    std::unique_ptr<SettingsManager> window_;
    QStringList boxes_, questions_, opened_;
    bool answer_ = true;
    std::vector<DownloadQuestion> downloadQuestions_;
    bool downloadAnswer_ = true;
    QString chosen_;
};

// Builds the frame a test expects: the given head bytes, then the CRC over them.
Frame Expected(std::initializer_list<std::uint8_t> head) {
    Frame f;
    for (std::uint8_t b : head)
        f.PushByte(b);
    f.PushCrc();
    return f;
}

// Compares frames as spaced hex text, so a failing check prints readable bytes.
QByteArray Bytes(const Frame& f) {
    return QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()))
        .toHex(' ');
}

} // namespace

TEST_F(SettingsManagerTest, WindowListsButtonsAndMenus) {
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("定值参数管理"));
    for (auto [list, name, rows] : {std::tuple{window_->SettingList(), "定值名称", 44},
                                    {window_->ParameterList(), "参数名称", 60}}) {
        EXPECT_EQ(list->rowCount(), rows);
        EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QStringLiteral("序号"));
        EXPECT_EQ(list->horizontalHeaderItem(1)->text(), QString::fromUtf8(name));
        EXPECT_EQ(list->horizontalHeaderItem(2)->text(), QStringLiteral("数值"));
        EXPECT_TRUE(list->IsReadOnlyColumn(0) && list->IsReadOnlyColumn(1));
        EXPECT_FALSE(list->IsReadOnlyColumn(2));
        EXPECT_EQ(list->CellText(0, 0), QStringLiteral("1"));
        EXPECT_EQ(list->CellText(0, 2), QString()); // nothing uploaded yet
    }
    window_->show();
    const int w = window_->SettingList()->viewport()->width();
    // The three columns take fixed shares of the viewport width: one seventh, 26/47 and one
    // quarter.
    EXPECT_EQ(window_->SettingList()->columnWidth(0), w / 7);
    EXPECT_EQ(window_->SettingList()->columnWidth(1), w * 26 / 47);
    EXPECT_EQ(window_->SettingList()->columnWidth(2), w / 4);
    // Option cells exactly where the table has option texts; none among the parameters.
    for (int i = 0; i < 44; ++i)
        EXPECT_EQ(window_->SettingList()->IsOptionCell(2, i),
                  state_.Tables.Settings.ValueNmuber[i] != 0)
            << i;
    EXPECT_TRUE(window_->SettingList()->IsOptionCell(2, 0));
    // Parameter 52 hides its name, its value stays editable.
    EXPECT_EQ(window_->ParameterList()->CellText(51, 1), QStringLiteral("--------------------"));
    for (const char* caption : {"上装定值", "下载定值", "上装参数", "下载参数"}) {
        ASSERT_TRUE(window_->Button(QString::fromUtf8(caption))) << caption;
        EXPECT_TRUE(window_->Button(QString::fromUtf8(caption))->isVisible());
    }
    ASSERT_TRUE(window_->Button(QStringLiteral("导出信息")));
    EXPECT_FALSE(window_->Button(QStringLiteral("导出信息"))->isVisible());
    for (const char* item : {"信息导出", "打开定值参数", "保存定值参数", "退出", "查看(&V)",
                             "版权信息", "帮助使用", "打开数据文件夹"})
        EXPECT_TRUE(window_->Action(QString::fromUtf8(item))) << item;
}

// The table is zero-filled, so only row 0's option count and its second option text are set.
// 0xFFFF shows as empty in both the number and the option case. An option value with no text, such
// as 40, falls back to the number.
TEST_F(SettingsManagerTest, CellTexts) {
    auto s = std::make_unique<SettingTable>();
    std::memset(s.get(), 0, sizeof *s);
    s->ValueNmuber[0] = 2;
    support::CopyGbkField(s->ValueDescribe[0][1], kTextSize,
                          support::ToGbk(QStringLiteral("投入")));
    const struct {
        std::uint16_t raw, cc2;
        float scaled;
        bool option;
        const char* shown;
    } cases[] = {
        {1234, 1000, 1.234f, false, "1.234"}, {1234, 999, 1.2352f, false, "1.24"},
        {0xFFFF, 100, 655.35f, false, ""},    {1, 1, 1.0f, true, "投入"},
        {0xFFFF, 1, 1.0f, true, ""},          {40, 1, 40.0f, true, "40"}, // no text for it
    };
    for (const auto& c : cases) {
        s->RawValue[0] = c.raw;
        s->CC2[0] = c.cc2;
        s->Scaled[0] = c.scaled;
        EXPECT_EQ(SettingCellText(*s, 0, c.option), QString::fromUtf8(c.shown)) << c.raw;
    }
}

// With CC2 100 and a range of 0 to 500 raw, the limits in the message are 0 and 5. A value is
// turned into raw by multiplying by 100 and dropping the rest: "4.999" gives 499 and shows "4.99".
// "5.01" gives 501 and is refused.
TEST_F(SettingsManagerTest, NumericSettingEditsCheckTheRange) {
    FillValues();
    const int row = 3; // CC2 100
    state_.WithTables([](PointTables& t) {
        t.Settings.Min[3] = 0;
        t.Settings.Max[3] = 500;
        t.Settings.RawValue[3] = 123;
    });
    const struct {
        const char* typed;
        bool accepted;
        std::uint16_t raw;
        const char* shown;
    } cases[] = {
        {"5.00", true, 500, "5.00"},  {"5.01", false, 0, nullptr}, {"700", false, 0, nullptr},
        {"-1", false, 0, nullptr},    {"abc", true, 0, "0.00"},    {"0.29", true, 29, "0.29"},
        {"4.999", true, 499, "4.99"}, {"1e9", false, 0, nullptr},  {"2.5kV", true, 250, "2.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes_.clear();
        const std::uint16_t before = state_.Tables.Settings.RawValue[row];
        const QString cellBefore = Cell(kSettings, row);
        Edit(kSettings, row, QString::fromUtf8(c.typed));
        if (c.accepted) {
            EXPECT_TRUE(boxes_.isEmpty());
            EXPECT_EQ(state_.Tables.Settings.RawValue[row], c.raw);
            EXPECT_FLOAT_EQ(state_.Tables.Settings.Scaled[row], c.raw / 100.0f);
            EXPECT_EQ(Cell(kSettings, row), QString::fromUtf8(c.shown));
        } else {
            // A refused edit leaves both the raw value and the cell text unchanged.
            EXPECT_EQ(boxes_, QStringList{QStringLiteral("定值越限，范围：0.000000 ~ 5.000000")});
            EXPECT_EQ(state_.Tables.Settings.RawValue[row], before);
            EXPECT_EQ(Cell(kSettings, row), cellBefore);
        }
    }
}

TEST_F(SettingsManagerTest, OptionAndParameterEdits) {
    FillValues();
    // Setting 1 offers 退出 / 投入 (sample table).
    const QString off = support::FieldText(state_.Tables.Settings.ValueDescribe[0][0], kTextSize);
    const QString on = support::FieldText(state_.Tables.Settings.ValueDescribe[0][1], kTextSize);
    QStringList options;
    // The option list comes from the ValueDescribe texts in table order, so an option's index is
    // its raw value.
    emit window_->SettingList()->ListNeedOptions(2, 0, &options);
    EXPECT_EQ(options, (QStringList{off, on}));
    Edit(kSettings, 0, on);
    EXPECT_EQ(state_.Tables.Settings.RawValue[0], 1);
    EXPECT_EQ(Cell(kSettings, 0), on);
    // Text that matches no option stays in the cell, but the raw value keeps its last accepted
    // value.
    Edit(kSettings, 0, QStringLiteral("不存在"));
    EXPECT_EQ(state_.Tables.Settings.RawValue[0], 1); // unchanged, text shown
    EXPECT_EQ(Cell(kSettings, 0), QStringLiteral("不存在"));

    const struct {
        const char* typed;
        bool accepted;
        std::uint16_t raw;
    } cases[] = {
        {"1234", true, 1234},    {"12abc", true, 12}, {"abc", true, 0},
        {"65535", true, 0xFFFF}, {"65536", false, 0}, {"-1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes_.clear();
        const std::uint16_t before = state_.Tables.Parameters.RawValue[10];
        Edit(kParameters, 10, QString::fromUtf8(c.typed));
        EXPECT_EQ(boxes_.isEmpty(), c.accepted);
        EXPECT_EQ(state_.Tables.Parameters.RawValue[10], c.accepted ? c.raw : before);
    }
    // A hidden name does not stop the value being edited.
    Edit(kParameters, 51, QStringLiteral("7"));
    EXPECT_EQ(state_.Tables.Parameters.RawValue[51], 7);
    EXPECT_EQ(Cell(kParameters, 51), QStringLiteral("7"));
}

// Each row sets the link, whether values are filled, how many parameters from index 10 on are
// missing, and the answer to any question. It then names the button method, the expected messages
// and questions, and which frame must be queued.
TEST_F(SettingsManagerTest, ButtonsCheckTheLinkAndMissingValues) {
    // A setting upload reads 44 registers from 200, and a parameter upload reads 60 from 100,
    // matching the table counts.
    const Frame settingUpload = Expected({1, 3, 0, 200, 0, 44});
    const Frame parameterUpload = Expected({1, 3, 0, 100, 0, 60});
    struct Case {
        const char* name;
        int link;
        bool fill;
        int missingParameters;
        bool answer;
        void (SettingsManager::*press)();
        QStringList boxes, questions;
        int queued; // 0 none, 1 setting upload, 2 parameter upload, 3 setting download,
                    // 4 parameter download
    };
    const Case cases[] = {
        {"setting upload, link down",
         0,
         false,
         0,
         true,
         &SettingsManager::UploadSettings,
         {"通讯错误，暂时不能上装定值"},
         {},
         1},
        {"parameter upload, link down",
         0,
         false,
         0,
         true,
         &SettingsManager::UploadParameters,
         {"通讯错误，暂时不能上装参数"},
         {},
         2},
        {"setting download, link down, values present",
         0,
         true,
         0,
         true,
         &SettingsManager::DownloadSettings,
         {"通讯错误，暂时不能下载定值"},
         {},
         3},
        {"setting download, values missing, OK",
         1,
         false,
         0,
         true,
         &SettingsManager::DownloadSettings,
         {},
         {"系统未检测有效参数，是否先上装定值？"},
         1},
        {"setting download, values missing, Cancel",
         1,
         false,
         0,
         false,
         &SettingsManager::DownloadSettings,
         {},
         {"系统未检测有效参数，是否先上装定值？"},
         0},
        {"parameter download, link down",
         0,
         true,
         0,
         true,
         &SettingsManager::DownloadParameters,
         {"通讯错误，暂时不能下载参数！"},
         {},
         0},
        {"parameter download, 20 missing",
         1,
         true,
         20,
         true,
         &SettingsManager::DownloadParameters,
         {},
         {},
         4},
        {"parameter download, 21 missing, OK",
         1,
         true,
         21,
         true,
         &SettingsManager::DownloadParameters,
         {},
         {"系统未检测有效参数，是否先上装参数？"},
         2},
        {"parameter download, 21 missing, Cancel",
         1,
         true,
         21,
         false,
         &SettingsManager::DownloadParameters,
         {},
         {"系统未检测有效参数，是否先上装参数？"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_.WithTables([](PointTables& t) {
            // Every case starts with all values missing, so a fill from an earlier case cannot
            // carry over.
            std::fill(std::begin(t.Settings.RawValue), std::end(t.Settings.RawValue), kNoValue);
            std::fill(std::begin(t.Parameters.RawValue), std::end(t.Parameters.RawValue), kNoValue);
        });
        if (c.fill)
            FillValues();
        // Marks parameters 10 onward as missing. Up to 20 missing still downloads, while 21 asks
        // whether to upload the parameters first.
        state_.WithTables([&](PointTables& t) {
            for (int i = 0; i < c.missingParameters; ++i)
                t.Parameters.RawValue[i + 10] = kNoValue;
        });
        state_.LinkOk = c.link;
        answer_ = c.answer;
        boxes_.clear();
        questions_.clear();
        (window_.get()->*c.press)();
        EXPECT_EQ(boxes_, c.boxes);
        EXPECT_EQ(questions_, c.questions);
        const Frame q = Queued();
        switch (c.queued) {
        case 0:
            EXPECT_TRUE(q.empty());
            break;
        case 1:
            EXPECT_EQ(Bytes(q), Bytes(settingUpload));
            break;
        case 2:
            EXPECT_EQ(Bytes(q), Bytes(parameterUpload));
            break;
        case 3:
            // A write frame has nine fixed bytes around two bytes per value: address, function,
            // two bytes of start, two of count, one byte count, and two of CRC.
            EXPECT_EQ(q.size(), 2u * 44 + 9);
            EXPECT_EQ(q[1], 16);
            break;
        case 4: {
            ASSERT_EQ(q.size(), 2u * 60 + 9);
            // Byte 6 is the byte count, 2 × 60. Byte 7 + 2i is the high byte of value i, and byte
            // 8 + 2i is its low byte.
            EXPECT_EQ(q[6], 120);
            // Missing values go out as 0xFFFF; bit rates as codes.
            EXPECT_EQ(q[7 + 2 * 10], 0xFF);
            EXPECT_EQ(q[8 + 2 * 4], 8);
            EXPECT_EQ(q[8 + 2 * 6], 4);
            break;
        }
        }
    }
}

// With the download dialog answered No, each download asks exactly once, queues nothing, and opens
// no other box. The dialog names the relay by its name and address.
TEST_F(SettingsManagerTest, DownloadsAreAskedOnceAndNothingIsSentOnNo) {
    FillValues();
    downloadAnswer_ = false;
    for (void (SettingsManager::*press)() :
         {&SettingsManager::DownloadSettings, &SettingsManager::DownloadParameters}) {
        downloadQuestions_.clear();
        (window_.get()->*press)();
        ASSERT_EQ(downloadQuestions_.size(), 1u);
        EXPECT_EQ(downloadQuestions_[0].Relay, QStringLiteral("VKD2950（地址 1）"));
        EXPECT_TRUE(Queued().empty());
    }
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_TRUE(questions_.isEmpty());
}

// The refusal for 124 settings must mention 123, the most that fits. With 0 settings, the read and
// write frames still go out with a count of 0.
TEST_F(SettingsManagerTest, TablesPastOneFrameAreRefusedAndUnsentCommandsReplacedWhole) {
    FillValues();
    state_.Tables.Settings.Number = 124;
    window_->DownloadSettings();
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].contains(QStringLiteral("123"))) << boxes_[0].toStdString();
    EXPECT_TRUE(Queued().empty());
    // No settings at all: an empty list, a read of 0 registers, a write of none.
    state_.Tables.Settings.Number = 0;
    window_->RefreshSettingList();
    EXPECT_EQ(window_->SettingList()->rowCount(), 0);
    window_->UploadSettings();
    EXPECT_EQ(Bytes(Queued()), Bytes(Expected({1, 3, 0, 200, 0, 0})));
    window_->DownloadSettings();
    EXPECT_EQ(Bytes(Queued()), Bytes(Expected({1, 16, 0, 200, 0, 0, 0})));
    state_.Tables.Settings.Number = 44;

    // A different request still waiting is replaced as a whole, and the status line says so.
    const Frame reset = BuildOperation(1, Operation::SignalReset);
    // A different frame still waiting is replaced, and the status line reports it once. Pressing
    // the same upload again reports nothing more.
    state_.CommandSlot.Fill(reset);
    window_->UploadSettings();
    EXPECT_EQ(Bytes(Queued()), Bytes(BuildSettingUpload(1, state_.Tables.Settings)));
    EXPECT_EQ(out_.Only("status"),
              QStringList{QStringLiteral("status 上一条命令尚未发出，已被本次命令取代!")});
    // The same request again is no replacement.
    window_->UploadSettings();
    window_->UploadSettings();
    EXPECT_EQ(out_.Only("status").size(), 1);
}

// Saving writes a project file of fixed size. Opening it later restores the saved values (setting
// 3 back to 200 raw, parameter 10 back to 10) and refreshes both lists.
TEST_F(SettingsManagerTest, ProjectSaveEditOpenRestoresTheOldValues) {
    FillValues();
    Edit(kSettings, 3, QStringLiteral("2.00"));
    ASSERT_EQ(state_.Tables.Settings.RawValue[3], 200);
    chosen_ = ProjectFolder() + QStringLiteral("/馈线.prj");
    window_->SaveProject();
    EXPECT_EQ(questions_, QStringList{QStringLiteral("保存项目设置文件")});
    EXPECT_EQ(QFile(chosen_).size(), 144524);

    Edit(kSettings, 3, QStringLiteral("3.00"));
    Edit(kParameters, 10, QStringLiteral("99"));
    questions_.clear();
    window_->OpenProject();
    EXPECT_EQ(questions_, QStringList{QStringLiteral("打开项目设置文件")});
    EXPECT_EQ(state_.Tables.Settings.RawValue[3], 200);
    EXPECT_EQ(Cell(kSettings, 3), QStringLiteral("2.00"));
    EXPECT_EQ(Cell(kParameters, 10), QStringLiteral("10"));

    // A short file is refused with the reason; nothing changes.
    Edit(kSettings, 3, QStringLiteral("3.00"));
    // A file of 1000 zero bytes is too short. The refusal names the file, and the tables and lists
    // keep the edit made just before.
    QFile shortFile(dir_.path() + QStringLiteral("/short.prj"));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    shortFile.write(QByteArray(1000, '\0'));
    shortFile.close();
    chosen_ = shortFile.fileName();
    window_->OpenProject();
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].contains(chosen_));
    EXPECT_EQ(state_.Tables.Settings.RawValue[3], 300);
    EXPECT_EQ(Cell(kSettings, 3), QStringLiteral("3.00"));
    EXPECT_EQ(window_->SettingList()->rowCount(), 44);

    // Cancel changes nothing.
    chosen_.clear();
    window_->OpenProject();
    window_->SaveProject();
    EXPECT_EQ(boxes_.size(), 1);
}

TEST_F(SettingsManagerTest, ExportAsksToOpenTheWorkbook) {
    FillValues();
    // The fixed time gives the file stem its yy-MM-dd HH.mm part.
    window_->Now = [] { return QDateTime(QDate(2026, 12, 12), QTime(17, 30)); };
    answer_ = true;
    window_->ExportInfo();
    // Named after the relay; each export of the minute gets a name of its own.
    const QString stem = dir_.path() + QStringLiteral("/信息导出/VKD2950_地址1_26-12-12 17.30");
    const QString path = stem + QStringLiteral(".xls");
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(questions_,
              QStringList{QStringLiteral("已导出文件：") + QDir::toNativeSeparators(path) +
                          QStringLiteral("，是否打开文件？  ")});
    EXPECT_EQ(opened_, QStringList{path});
    // The menu item and the hidden button issue the same command; Cancel opens nothing.
    answer_ = false;
    window_->Action(QStringLiteral("信息导出"))->trigger();
    window_->Button(QStringLiteral("导出信息"))->click();
    EXPECT_EQ(questions_.size(), 3);
    EXPECT_EQ(opened_.size(), 1);
    // The third export in the same minute gets " (3)" added to the stem, because the plain name
    // and " (2)" are already taken.
    EXPECT_TRUE(questions_[2].contains(QDir::toNativeSeparators(stem + QStringLiteral(" (3).xls"))))
        << questions_[2].toStdString();

    // A file in the way is left as it is; the export goes beside it.
    QFile junk(stem + QStringLiteral(" (4).xls"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();
    window_->ExportInfo();
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_EQ(QFileInfo(junk.fileName()).size(), 4);
    EXPECT_TRUE(QFile::exists(stem + QStringLiteral(" (5).xls")));
}

TEST_F(SettingsManagerTest, ClosingHidesAndKeepsEditsHelpOpensTheGuide) {
    FillValues();
    window_->show();
    Edit(kParameters, 5, QStringLiteral("42"));
    window_->close();
    // Closing hides the window through the event loop, so the test spins for up to three seconds
    // before checking.
    QDeadlineTimer deadline(3000);
    while (window_->isVisible() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(window_->isVisible());
    window_->show();
    // Hiding keeps the list contents, so the edit is still shown after the window is shown again.
    EXPECT_EQ(Cell(kParameters, 5), QStringLiteral("42"));
    // Both Return and Escape hide the window instead of leaving it open.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        window_->show();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window_.get(), &press);
        EXPECT_FALSE(window_->isVisible()) << key;
    }
    window_->show();
    window_->Action(QStringLiteral("退出"))->trigger();
    EXPECT_FALSE(window_->isVisible());

    window_->Action(QStringLiteral("帮助使用"))->trigger();
    // Help opens a fixed document below the application directory set in SetUp.
    EXPECT_EQ(opened_, QStringList{dir_.path() + QStringLiteral("/帮助文件/help.pdf")});
}

TEST_F(SettingsManagerTest, RefreshShowsNewValuesAndEndsAnOpenEdit) {
    FillValues();
    window_->show();
    // Opens an editor on parameter 2 before the refresh. After the refresh, the editor must be
    // gone and the table must still hold 777, so the editor's old text was not written back.
    ASSERT_TRUE(window_->ParameterList()->EditCell(2, 2));
    state_.WithTables([](PointTables& t) { t.Parameters.RawValue[2] = 777; });
    window_->RefreshParameterList();
    EXPECT_FALSE(window_->ParameterList()->Editing());
    EXPECT_EQ(Cell(kParameters, 2), QStringLiteral("777"));
    EXPECT_EQ(state_.Tables.Parameters.RawValue[2], 777);
}

TEST_F(SettingsManagerTest, ComparisonWithAProjectFileShowsExactlyTheDifferingValues) {
    FillValues();
    std::vector<DifferenceView> shown;
    window_->ShowDifferences = [&](const DifferenceView& v) { shown.push_back(v); };
    chosen_ = ProjectFolder() + QStringLiteral("/馈线.prj");
    window_->SaveProject();
    // The lists as saved: a clear message instead of an empty window.
    window_->Action(QStringLiteral("与工程文件比较…"))->trigger();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(boxes_, QStringList{"工程文件“馈线.prj”中的定值和参数与当前列表完全一致。"});

    const QString was = Cell(kSettings, 3);
    Edit(kSettings, 3, QStringLiteral("3.00"));
    Edit(kParameters, 10, QStringLiteral("99"));
    window_->CompareWithProject();
    // Only the two edited values appear, settings before parameters, each with its name, the value
    // from the file and the current value.
    ASSERT_EQ(shown.size(), 1u);
    const DifferenceView& v = shown[0];
    EXPECT_EQ(v.Headers, QStringList({"类别", "名称", "文件值", "当前值"}));
    const QString setting = support::FieldText(state_.Tables.Settings.Name[3], kTextSize);
    const QString parameter = support::FieldText(state_.Tables.Parameters.Name[10], kTextSize);
    ASSERT_EQ(v.Rows.size(), 2u);
    EXPECT_EQ(v.Rows[0], QStringList({"定值", setting, was, "3.00"}));
    EXPECT_EQ(v.Rows[1], QStringList({"参数", parameter, "10", "99"}));
    EXPECT_TRUE(v.Note.contains(QStringLiteral("馈线.prj")));

    // Saved as a workbook in the export folder, read back by libfreexl.
    ASSERT_TRUE(v.Save);
    window_->Now = [] { return QDateTime(QDate(2026, 12, 12), QTime(17, 30, 5)); };
    answer_ = false;
    questions_.clear();
    // Save writes the rows to a workbook in the export folder, named with the time to the second.
    // Reading it back must give one sheet whose cells are all strings: the headers first, then the
    // rows in order.
    v.Save();
    const QString path =
        dir_.path() + QStringLiteral("/信息导出/工程文件比较 26-12-12 17.30.05.xls");
    EXPECT_EQ(questions_,
              QStringList{QStringLiteral("已导出文件：") + QDir::toNativeSeparators(path) +
                          QStringLiteral("，是否打开文件？  ")});
    readback::Dump dump;
    QString error;
    ASSERT_TRUE(readback::DumpWithFreexl(path, dump, error)) << error.toStdString();
    ASSERT_EQ(dump.size(), 1u);
    EXPECT_EQ(dump[0].name, QStringLiteral("比较结果"));
    QStringList cells;
    for (const readback::DumpCell& c : dump[0].cells) {
        EXPECT_EQ(c.type, 's');
        cells << c.text;
    }
    EXPECT_EQ(cells, QStringList({"类别", "名称", "文件值", "当前值", "定值", setting, was, "3.00",
                                  "参数", parameter, "10", "99"}));

    // A file the loader refuses is refused here the same way; nothing is shown.
    QFile shortFile(dir_.path() + QStringLiteral("/short.prj"));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    shortFile.write(QByteArray(1000, '\0'));
    shortFile.close();
    chosen_ = shortFile.fileName();
    boxes_.clear();
    // A file the project loader refuses gets the same refusal here, and no further view is shown.
    window_->CompareWithProject();
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].contains(chosen_));
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(SettingsManagerTest, PreDownloadViewListsChangesAndTheDownloadStillSendsAtOnce) {
    FillValues();
    std::vector<DifferenceView> shown;
    window_->ShowDifferences = [&](const DifferenceView& v) { shown.push_back(v); };
    // Before any upload in this run there are no last-read values, so the preview shows a message
    // instead of a view.
    window_->Button(QStringLiteral("定值修改预览"))->click();
    EXPECT_EQ(boxes_, QStringList{"本次运行尚未从装置上装定值，没有可以比较的上次读取值。"});

    // As after both uploads: the relay holds what the lists show.
    state_.Downloads.Uploaded(DownloadList::Settings, state_.Tables.Settings.RawValue, 44);
    state_.Downloads.Uploaded(DownloadList::Parameters, state_.Tables.Parameters.RawValue, 60);
    boxes_.clear();
    window_->PreviewSettingChanges();
    EXPECT_EQ(boxes_, QStringList{"列表中的定值与上次从装置读取的值相同，没有修改。"});
    EXPECT_TRUE(shown.empty());

    const QString number = Cell(kSettings, 3);
    const QString option = Cell(kSettings, 0);
    const QString on = support::FieldText(state_.Tables.Settings.ValueDescribe[0][1], kTextSize);
    Edit(kSettings, 3, QStringLiteral("3.00"));
    Edit(kSettings, 0, on);
    Edit(kParameters, 4, QStringLiteral("4800"));
    window_->PreviewSettingChanges();
    window_->Button(QStringLiteral("参数修改预览"))->click();
    // Rows follow table order, not edit order: setting 0 comes before setting 3 even though 3 was
    // edited first. Preview views have no Save.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Headers, QStringList({"名称", "上次读取值", "新值"}));
    EXPECT_FALSE(shown[0].Save);
    const auto name = [this](std::size_t i) {
        return support::FieldText(state_.Tables.Settings.Name[i], kTextSize);
    };
    ASSERT_EQ(shown[0].Rows.size(), 2u);
    EXPECT_EQ(shown[0].Rows[0], QStringList({name(0), option, on}));
    EXPECT_EQ(shown[0].Rows[1], QStringList({name(3), number, "3.00"}));
    EXPECT_EQ(shown[1].Rows, std::vector<QStringList>(
                                 {{support::FieldText(state_.Tables.Parameters.Name[4], kTextSize),
                                   "19200", "4800"}}));

    // Looking changed nothing: the download goes into the slot at once.
    Queued();
    // The previews did not change the tables or the slot, so the download frame built from the
    // current settings goes straight into the slot.
    window_->DownloadSettings();
    EXPECT_EQ(Bytes(Queued()), Bytes(BuildSettingDownload(1, state_.Tables.Settings).Request));
}

} // namespace companel
