// The settings window against the relay simulator, with the management thread between them:
// what an engineer's session of reading, editing and writing settings and parameters sends and
// what the relay ends up holding.

#include "common/records/change_record.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/widgets/editable_list.h"
#include "companel/config/project_file.h"
#include "companel/link/port_name.h"
#include "companel/link/serial_port.h"
#include "companel/polling/management_thread.h"
#include "companel/ui/settings_manager.h"
#include "companel/ui/window_reporter.h"
#include "tools/vkd2950-sim/simulator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPlainTextEdit>
#include <QTableWidgetItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace companel;

namespace {

QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}

// Spins the event loop in 20 ms slices until `done` holds or `ms` pass, then asks `done()` once
// more, so a condition that turned true during the last slice still counts. The limit here is 10
// s, twice the window fixture's, because each wait covers serial round trips to the simulator.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// One frame from WindowReporter::FrameLogged. In this file direction 0 is a request the program
// sent and 1 an answer it received, which is how Last and SentAfter read it.
struct Logged {
    int direction;
    QByteArray bytes;
};

// The relay simulator runs on a pseudo-terminal linked as COM3 in the program folder. A real
// ManagementThread polls it through port_, and a SettingsManager is driven directly, with its
// dialogs answered by the test.
class SettingsSim : public ::testing::Test {
protected:
    // Order matters here. The app folder is set first so PortLinkFolder lies inside the temporary
    // folder. The simulator is linked as COM3 before port_.Open(3). Every reporter connection
    // exists before the thread starts, so no status line or frame is missed.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        support::SetAppDir(dir_.path());
        ASSERT_TRUE(QDir().mkpath(PortLinkFolder()));
        // The state and the simulator load the same sample table, so register numbers and counts
        // agree on both sides.
        state_.LoadTables(SampleIni());
        vkdsim::DeviceOptions options;
        options.SignalPeriodSeconds = 0;
        QString error;
        auto device = vkdsim::LoadDevice(SampleIni(), options, vkdsim::Simulator::NowMs(), &error);
        ASSERT_TRUE(device) << error.toStdString();
        vkdsim::FaultSettings faults;
        faults.Pacing = false;
        // Pacing stays off here and again in the settings handed over later through SetFaults.
        sim_ = std::make_unique<vkdsim::Simulator>(std::move(device), faults);
        ASSERT_TRUE(sim_->OpenPty(&error)) << error.toStdString();
        ASSERT_TRUE(sim_->LinkAs(PortLinkFolder() + "/COM3", &error)) << error.toStdString();
        ASSERT_TRUE(sim_->Start());

        // No running log is passed here, unlike the window fixture.
        reporter_ = std::make_unique<WindowReporter>(nullptr);
        commands_ = std::make_unique<RelayCommands>(state_, *reporter_);
        window_ = std::make_unique<SettingsManager>(*commands_, nullptr, 20);
        // Boxes are collected so that tests can require that none appeared. Both questions answer
        // yes, so every command goes ahead without a dialog.
        window_->Inform = [this](const QString& t) { boxes_ << t; };
        window_->AskOkCancel = [](const QString&) { return true; };
        window_->AskDownload = [](const DownloadQuestion&) { return true; };
        // The route the program takes: complete uploads refresh the lists on the window thread.
        QObject::connect(reporter_.get(), &WindowReporter::ParametersRefreshed, window_.get(),
                         &SettingsManager::RefreshParameterList);
        QObject::connect(reporter_.get(), &WindowReporter::SettingsRefreshed, window_.get(),
                         &SettingsManager::RefreshSettingList);
        // Counted after the window's own slots: the lists hold the upload once these move.
        QObject::connect(reporter_.get(), &WindowReporter::ParametersRefreshed,
                         [this] { ++parameterRefreshes_; });
        QObject::connect(reporter_.get(), &WindowReporter::SettingsRefreshed,
                         [this] { ++settingRefreshes_; });
        // Read-back results reach the window's check area, and the list it applies after a
        // read-back replaces the shown values. The mismatch tests look at both.
        QObject::connect(reporter_.get(), &WindowReporter::ReadBackReported, window_.get(),
                         &SettingsManager::ShowCheckLines);
        QObject::connect(reporter_.get(), &WindowReporter::ReadBackListApplied, window_.get(),
                         &SettingsManager::RefreshList);
        // Status lines are kept in arrival order. Press counts them, Seen searches them, and one
        // test compares their indexes to prove ordering.
        QObject::connect(reporter_.get(), &WindowReporter::StatusReported,
                         [this](const QString& t, const QTime&) { statuses_ << t; });
        // Every frame in both directions is logged, and the log is never cleared during a test.
        QObject::connect(reporter_.get(), &WindowReporter::FrameLogged,
                         [this](int d, const QByteArray& b, const QTime&) {
                             frames_.push_back({d, b});
                         });

        // Port 3 opens the COM3 link made for the simulator above.
        ASSERT_TRUE(port_.Open(3));
        thread_ = std::make_unique<ManagementThread>(state_, port_, *reporter_, PollTiming());
        ASSERT_TRUE(thread_->Start());
        // Tests start only once the polling thread reports the relay answering.
        ASSERT_TRUE(WaitFor([this] { return state_.LinkOk == 1; }));
    }
    // The thread was built over state_, port_ and reporter_, so it goes first. The window goes
    // before the commands it was built on, and the commands before the reporter they report
    // through.
    void TearDown() override {
        thread_.reset();
        sim_.reset();
        window_.reset();
        commands_.reset();
        reporter_.reset();
    }

    // Presses a button and waits for the status line that confirms it; for an upload also for
    // the lists' refresh, which reaches the window after the status line.
    ::testing::AssertionResult Press(void (SettingsManager::*command)(), const char* confirmed) {
        const QString text = QString::fromUtf8(confirmed);
        // Counts are taken before pressing. A confirming line already in the log from an earlier
        // press, such as the second settings upload in one test, then does not satisfy the wait:
        // the count must rise from 1 to 2.
        const int before = static_cast<int>(statuses_.count(text));
        // Only the two upload commands have a refresh counter: UploadSettings waits on
        // settingRefreshes_, and UploadParameters on parameterRefreshes_. Downloads get nullptr
        // and wait for their status line alone.
        const int* refreshes = command == &SettingsManager::UploadSettings ? &settingRefreshes_
                               : command == &SettingsManager::UploadParameters
                                   ? &parameterRefreshes_
                                   : nullptr;
        const int refreshedBefore = refreshes ? *refreshes : 0;
        (window_.get()->*command)();
        // On failure the message lists every status seen, joined with '|'.
        if (!WaitFor([&] { return statuses_.count(text) > before; }))
            return ::testing::AssertionFailure()
                   << "no " << confirmed << "; seen: " << statuses_.join('|').toStdString();
        if (refreshes && !WaitFor([&] { return *refreshes > refreshedBefore; }))
            return ::testing::AssertionFailure() << confirmed << " but the list was not refreshed";
        return ::testing::AssertionSuccess();
    }
    // The last frame logged in `direction` with function `function` and start register `start`
    // (writes) or byte count `count` (read answers).
    QByteArray Last(int direction, int function, int startOrCount) const {
        // The log is scanned from its newest frame backwards, so a repeated upload or download
        // finds its latest frame.
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            const QByteArray& b = it->bytes;
            // Frames shorter than 6 bytes, frames in the other direction and frames with another
            // function byte are passed over.
            if (it->direction != direction || b.size() < 6 || std::uint8_t(b[1]) != function)
                continue;
            // For function 3 the key is the byte count in b[2]; for any other function it is the
            // start register, high byte first in b[2] and b[3]. The settings upload answer
            // therefore has key 88 (44 registers × 2), and the settings write has key 200, sent as
            // 00 C8.
            const int key =
                function == 3 ? std::uint8_t(b[2]) : (std::uint8_t(b[2]) << 8) | std::uint8_t(b[3]);
            if (key == startOrCount)
                return b;
        }
        // No match gives an empty array, which then fails the callers' size assertions.
        return QByteArray();
    }
    // Waits for a status line.
    ::testing::AssertionResult Seen(const QString& text) {
        // This matches a line anywhere in the log, including one seen before the call, so it only
        // proves the text appeared at some point.
        if (WaitFor([&] { return statuses_.contains(text); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "no " << text.toStdString() << "; seen: " << statuses_.join('|').toStdString();
    }
    // Requests sent other than polls, from frame `from` of the log on: "function start".
    QStringList SentAfter(std::size_t from) const {
        // Only requests (direction 0) from index `from` on are listed. A frame with start register
        // 0 is skipped as a poll, and so is one shorter than 4 bytes. A settings write shows as
        // "16 200" and a parameter read as "3 100".
        QStringList out;
        for (std::size_t i = from; i < frames_.size(); ++i) {
            const QByteArray& b = frames_[i].bytes;
            const int start = b.size() >= 4 ? (std::uint8_t(b[2]) << 8) | std::uint8_t(b[3]) : -1;
            if (frames_[i].direction == 0 && b.size() >= 4 && start != 0)
                out << QStringLiteral("%1 %2").arg(int(std::uint8_t(b[1]))).arg(start);
        }
        return out;
    }
    // The simulator's register is read under WithDevice at the current time. A register that
    // yields no value reads as 0xDEAD, so it stands apart from the values the tests expect.
    std::uint16_t Held(std::uint16_t reg) {
        return sim_->WithDevice([reg](vkdsim::Device& d) {
            return d.ReadRegister(reg, vkdsim::Simulator::NowMs()).value_or(0xDEAD);
        });
    }
    // This acts as if the user finished editing column 2 of `row`. Any id other than
    // kSettingListId goes to the parameter list.
    void Edit(int list, int row, const QString& text) {
        widgets::EditableList* l = list == SettingsManager::kSettingListId
                                       ? window_->SettingList()
                                       : window_->ParameterList();
        emit l->ListEditDone(list, row, 2, text);
    }

    QTemporaryDir dir_;
    CompanelState state_;
    std::unique_ptr<vkdsim::Simulator> sim_;
    SerialPort port_;
    std::unique_ptr<WindowReporter> reporter_;
    std::unique_ptr<RelayCommands> commands_;
    std::unique_ptr<SettingsManager> window_;
    std::unique_ptr<ManagementThread> thread_;
    QStringList statuses_, boxes_;
    int settingRefreshes_ = 0, parameterRefreshes_ = 0;
    std::vector<Logged> frames_;
};

} // namespace

TEST_F(SettingsSim, DownloadRightAfterUploadSendsExactlyTheUploadedRegisters) {
    // The relay's serial ports at 19200 and 2400 bit/s (codes 8 and 4).
    sim_->WithDevice([](vkdsim::Device& d) {
        // The parameter registers at indexes 4 and 6 hold bit-rate codes. After both passes, the
        // list must show them as bit/s, and the relay must still hold the code.
        d.SetStoredRegister(d.ParameterRegister(4), 8);
        d.SetStoredRegister(d.ParameterRegister(6), 4);
    });
    // Settings occupy 44 registers from 200, and parameters 60 from 100. Each table is uploaded
    // and then downloaded at once, with no edit in between.
    const struct {
        const char* name;
        void (SettingsManager::*upload)();
        const char* uploaded;
        void (SettingsManager::*download)();
        const char* downloaded;
        int start, number;
    } tables[] = {
        {"settings", &SettingsManager::UploadSettings, "上装所有定值成功!",
         &SettingsManager::DownloadSettings, "下载所有定值成功!", 200, 44},
        {"parameters", &SettingsManager::UploadParameters, "上装所有参数成功!",
         &SettingsManager::DownloadParameters, "下载所有参数成功!", 100, 60},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(Press(t.upload, t.uploaded));
        // The upload answer carries 3 bytes before the data, 2·number data bytes and 2 after it:
        // 93 bytes for 44 settings and 125 for 60 parameters.
        const QByteArray answer = Last(1, 3, 2 * t.number);
        ASSERT_EQ(answer.size(), 2 * t.number + 5);
        ASSERT_TRUE(Press(t.download, t.downloaded));
        const QByteArray sent = Last(0, 16, t.start);
        // The write request carries 7 bytes before the data (address, function, start, count, byte
        // count) and 2 after: 97 bytes for settings and 129 for parameters.
        ASSERT_EQ(sent.size(), 2 * t.number + 9);
        // Count, byte count, then the registers exactly as they came: index order, high byte
        // first, the bit rates back as the codes the relay sent.
        EXPECT_EQ(std::uint8_t(sent[4]), 0);
        // The register count is sent high byte first. Its high byte is 0 because both counts are
        // below 256.
        EXPECT_EQ(std::uint8_t(sent[5]), t.number);
        EXPECT_EQ(std::uint8_t(sent[6]), 2 * t.number);
        // Comparing the bytes as spaced hex text makes a failure print readable bytes.
        EXPECT_EQ(sent.mid(7, 2 * t.number).toHex(' '), answer.mid(3, 2 * t.number).toHex(' '));
    }
    EXPECT_EQ(window_->ParameterList()->CellText(4, 2), QStringLiteral("19200"));
    EXPECT_EQ(window_->ParameterList()->CellText(6, 2), QStringLiteral("2400"));
    // The code sent back by the download left the relay's register unchanged at 8.
    EXPECT_EQ(Held(sim_->WithDevice([](vkdsim::Device& d) { return d.ParameterRegister(4); })), 8);
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();
}

TEST_F(SettingsSim, UploadEditDownloadAndUploadAgain) {
    ASSERT_TRUE(Press(&SettingsManager::UploadSettings, "上装所有定值成功!"));
    ASSERT_TRUE(Press(&SettingsManager::UploadParameters, "上装所有参数成功!"));
    // 44 rows, one per setting register in the write above.
    ASSERT_EQ(window_->SettingList()->rowCount(), 44);
    ASSERT_FALSE(window_->SettingList()->CellText(3, 2).isEmpty());

    const int settings = SettingsManager::kSettingListId;
    const int parameters = SettingsManager::kParameterListId;
    // A numeric setting (差动速断定值, CC2 100), an option setting, a bit rate, a plain value.
    Edit(settings, 2, QStringLiteral("12.34"));
    // `off` is the first option text of setting 0 in the point table. Choosing it must store raw
    // value 0, as checked below.
    const QString off = support::FieldText(state_.Tables.Settings.ValueDescribe[0][0], kTextSize);
    Edit(settings, 0, off);
    // 4800 bit/s must be stored as its code, 1.
    Edit(parameters, 4, QStringLiteral("4800"));
    Edit(parameters, 10, QStringLiteral("77"));
    ASSERT_TRUE(boxes_.isEmpty()) << boxes_.join('|').toStdString();
    ASSERT_TRUE(Press(&SettingsManager::DownloadSettings, "下载所有定值成功!"));
    ASSERT_TRUE(Press(&SettingsManager::DownloadParameters, "下载所有参数成功!"));
    // 12.34 is held as 1234, and 77 is held unscaled.
    EXPECT_EQ(Held(200 + 2), 1234);
    EXPECT_EQ(Held(200 + 0), 0);
    EXPECT_EQ(Held(100 + 4), 1); // 4800 bit/s as its code
    EXPECT_EQ(Held(100 + 10), 77);

    // Local edits that were never downloaded give way to what the relay holds.
    Edit(settings, 2, QStringLiteral("20.00"));
    // These two edits are never downloaded, so the uploads that follow must replace them with what
    // the relay holds.
    Edit(parameters, 10, QStringLiteral("5"));
    ASSERT_TRUE(Press(&SettingsManager::UploadSettings, "上装所有定值成功!"));
    ASSERT_TRUE(Press(&SettingsManager::UploadParameters, "上装所有参数成功!"));
    EXPECT_EQ(window_->SettingList()->CellText(2, 2), QStringLiteral("12.34"));
    EXPECT_EQ(window_->SettingList()->CellText(0, 2), off);
    EXPECT_EQ(window_->ParameterList()->CellText(4, 2), QStringLiteral("4800"));
    EXPECT_EQ(window_->ParameterList()->CellText(10, 2), QStringLiteral("77"));
}

TEST_F(SettingsSim, DownloadsAreReadBackAfterTheUsersCommandsAndRecorded) {
    ASSERT_TRUE(Press(&SettingsManager::UploadSettings, "上装所有定值成功!"));
    ASSERT_TRUE(Press(&SettingsManager::UploadParameters, "上装所有参数成功!"));
    const int settings = SettingsManager::kSettingListId;
    const int parameters = SettingsManager::kParameterListId;
    // Names and uploaded texts are taken before any edit. The change record's "before" columns are
    // compared with them.
    const QString name = support::FieldText(state_.Tables.Settings.Name[2], kTextSize);
    const QString uploaded = window_->SettingList()->CellText(2, 2);
    const QString parameterName = support::FieldText(state_.Tables.Parameters.Name[10], kTextSize);
    const QString parameterUploaded = window_->ParameterList()->CellText(10, 2);

    // A normal download: the relay is slow to answer it, and a parameter upload asked for
    // meanwhile still goes out before the read-back.
    Edit(settings, 2, QStringLiteral("12.34"));
    // With a 1200 ms turnaround, the parameter upload asked for at 339 is still queued while the
    // settings write waits for its answer.
    vkdsim::FaultSettings slow;
    slow.Pacing = false;
    slow.TurnaroundMs = 1200;
    sim_->SetFaults(slow);
    const std::size_t from = frames_.size();
    window_->DownloadSettings();
    // The upload is asked for only once the write to 200 has gone out. The expected order is then
    // the write, the user's upload, and the read-back.
    ASSERT_TRUE(WaitFor([&] { return SentAfter(from).contains(QStringLiteral("16 200")); }));
    window_->UploadParameters();
    const QString match = QStringLiteral("回读核对：44 项定值与下载值一致。");
    ASSERT_TRUE(Seen(match));
    // The read-back of settings (function 3 at 200) goes out after the user's parameter read at
    // 100. Polls are left out by SentAfter.
    EXPECT_EQ(SentAfter(from), QStringList({"16 200", "3 100", "3 200"}));
    EXPECT_LT(statuses_.indexOf(QStringLiteral("下载所有定值成功!")), statuses_.indexOf(match));
    // The short turnaround lets the rest of the test run at normal speed.
    slow.TurnaroundMs = 5;
    sim_->SetFaults(slow);
    ASSERT_TRUE(WaitFor([&] { return window_->CheckArea()->toPlainText().contains(match); }));

    Edit(parameters, 10, QStringLiteral("77"));
    ASSERT_TRUE(Press(&SettingsManager::DownloadParameters, "下载所有参数成功!"));
    ASSERT_TRUE(Seen(QStringLiteral("回读核对：60 项参数与下载值一致。")));

    // The relay echoes the next write but keeps the setting's old value.
    sim_->WithDevice([](vkdsim::Device& d) {
        // The relay now keeps its old value at register 202, which is settings row 2 because
        // settings start at 200.
        d.SetWriteFault({vkdsim::WriteFaultKind::KeepOld, 202, 0});
    });
    Edit(settings, 2, QStringLiteral("15"));
    ASSERT_TRUE(Press(&SettingsManager::DownloadSettings, "下载所有定值成功!"));
    // The line gives the setting's name, the downloaded value 15.00 and the value read back,
    // 12.34.
    const QString mismatch =
        QStringLiteral("回读核对不符：%1 下载值 15.00，读回值 12.34。").arg(name);
    ASSERT_TRUE(Seen(mismatch));
    EXPECT_EQ(statuses_.count(match), 1); // no match claimed for this download
    // The relay still holds the value from the earlier download.
    EXPECT_EQ(Held(202), 1234);
    ASSERT_TRUE(WaitFor([&] { return window_->CheckArea()->toPlainText().contains(mismatch); }));

    // One row per changed value, with the relay's identity and the read-back's verdict.
    std::vector<QStringList> rows;
    QString error;
    // The change record lands in the program folder's export folder, under this fixed file name.
    const QString path = dir_.path() + QStringLiteral("/信息导出/定值修改记录_VKD2950_1.csv");
    // There are three downloads with changed values: setting row 2, parameter row 10, and the kept
    // setting row 2. Each yields one row, so the wait ends at exactly three.
    ASSERT_TRUE(WaitFor([&] {
        return records::ReadChangeRecord(path, &rows, &error) && rows.size() == 3;
    })) << error.toStdString()
        << " " << rows.size();
    // Columns 1 to 5 must be the same identity in every row; column 0 is not compared.
    const QStringList identity = {"companel", "VKD2950", "V1.640", "1", "000001240315103000012345"};
    for (const QStringList& row : rows)
        EXPECT_EQ(row.mid(1, 5), identity) << row.join(',').toStdString();
    // Columns from 6 on hold the kind, name, value before, value downloaded and the read-back
    // verdict.
    EXPECT_EQ(rows[0].mid(6), QStringList({"定值", name, uploaded, "12.34", "一致"}));
    EXPECT_EQ(rows[1].mid(6),
              QStringList({"参数", parameterName, parameterUploaded, "77", "一致"}));
    // The "before" value of the third row is 12.34, from the earlier download, not the first
    // upload.
    EXPECT_EQ(rows[2].mid(6), QStringList({"定值", name, "12.34", "15.00", "不符，读回 12.34"}));
}

TEST_F(SettingsSim, AfterAReadBackTheListShowsWhatTheRelayHoldsWithMismatchesMarked) {
    ASSERT_TRUE(Press(&SettingsManager::UploadSettings, "上装所有定值成功!"));
    const int settings = SettingsManager::kSettingListId;
    Edit(settings, 2, QStringLiteral("12.34"));
    ASSERT_TRUE(Press(&SettingsManager::DownloadSettings, "下载所有定值成功!"));
    ASSERT_TRUE(Seen(QStringLiteral("回读核对：44 项定值与下载值一致。")));

    // The relay echoes the write but keeps its old value.
    sim_->WithDevice([](vkdsim::Device& d) {
        d.SetWriteFault({vkdsim::WriteFaultKind::KeepOld, 202, 0});
    });
    Edit(settings, 2, QStringLiteral("15"));
    ASSERT_TRUE(Press(&SettingsManager::DownloadSettings, "下载所有定值成功!"));
    // The marked text is built from the value held (12.34) and the value typed (15.00), in that
    // order, by the same function the window uses.
    const QString marked =
        SettingsManager::MismatchText(QStringLiteral("12.34"), QStringLiteral("15.00"));
    ASSERT_TRUE(WaitFor([&] { return window_->SettingList()->CellText(2, 2) == marked; }))
        << window_->SettingList()->CellText(2, 2).toStdString() << " "
        << statuses_.join('|').toStdString();
    const QTableWidgetItem* cell = window_->SettingList()->item(2, 2);
    ASSERT_NE(cell, nullptr);
    // A mismatched cell gets a background different from that of row 1, whose value matched.
    EXPECT_NE(cell->background(), window_->SettingList()->item(1, 2)->background());
    // Values that matched are shown unmarked.
    EXPECT_FALSE(window_->SettingList()->CellText(1, 2).contains(QStringLiteral("不符")));
    // The shared table also holds the relay's 1234, not the 1500 typed.
    EXPECT_EQ(state_.Tables.Settings.RawValue[2], 1234);

    // A project saved now keeps the relay's value, not the one typed.
    window_->AskSavePath = [this](const QString&, const QString&, const QString&) {
        return dir_.path() + QStringLiteral("/held.prj");
    };
    // The path answer above makes SaveProject write into the temporary folder without a dialog.
    // The file is then read back into fresh tables.
    window_->SaveProject();
    auto saved = std::make_unique<SettingTable>();
    auto savedParameters = std::make_unique<ParameterTable>();
    QString error;
    ASSERT_TRUE(LoadProjectFile(dir_.path() + QStringLiteral("/held.prj"), *saved, *savedParameters,
                                &error))
        << error.toStdString();
    EXPECT_EQ(saved->RawValue[2], 1234);

    // The next upload clears the mark.
    ASSERT_TRUE(Press(&SettingsManager::UploadSettings, "上装所有定值成功!"));
    // The mark is gone: the cell shows only the uploaded value.
    EXPECT_EQ(window_->SettingList()->CellText(2, 2), QStringLiteral("12.34"));
}
