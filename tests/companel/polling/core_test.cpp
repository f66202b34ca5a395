// The companel core without a window: the start of a run, every operation on the relay,
// reconnect and the closing steps, against the relay simulator on a pseudo-terminal reachable
// as port 3.

#include "common/records/change_record.h"
#include "common/support/appdir.h"
#include "companel/config/basic_settings.h"
#include "companel/link/port_name.h"
#include "companel/link/relay_link.h"
#include "companel/link/requests.h"
#include "companel/polling/companel_core.h"
#include "companel/polling/event_records.h"
#include "core_folder.h"
#include "locked_recorder.h"
#include "tools/vkd2950-sim/simulator.h"

#include "tests/companel/wait_until.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <thread>

using namespace companel;
using namespace companel::test;
using namespace std::chrono_literals;

namespace {

// The sample relay description, loaded both by the simulator as its device and by the core as its
// point tables, so both sides agree on where each value sits. RELAY_SOURCE_DIR is joined to the
// path by string-literal concatenation.
QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}

// Answers every download question, keeping what it was asked (as a script told to write would).
class Answering : public DownloadAsker {
public:
    // Keeps each question before giving the fixed answer, so a test can count the questions. The
    // full run expects two, one per download. Setting Answer to false makes every download be
    // refused.
    bool ConfirmDownload(const DownloadQuestion& question) override {
        Asked.push_back(question);
        return Answer;
    }
    std::vector<DownloadQuestion> Asked;
    bool Answer = true;
};

// Reads the change record the core writes under the test folder for this model and address 1. The
// error text is dropped, so a missing file yields no rows and the row-count assertions fail
// instead.
std::vector<QStringList> ChangeRows(const QString& folder) {
    std::vector<QStringList> rows;
    QString error;
    records::ReadChangeRecord(folder + QStringLiteral("/信息导出/定值修改记录_VKD2950_1.csv"),
                              &rows, &error);
    return rows;
}

class CoreTest : public ::testing::Test {
protected:
    // Each test gets a new temporary program folder with port 3 stored, and a simulator started on
    // a pseudo-terminal. A failing ASSERT here ends SetUp, and gtest then skips the test body.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(PrepareCoreFolder(dir_.path()));
        vkdsim::DeviceOptions options;
        options.SignalPeriodSeconds = 0;
        QString error;
        auto device = vkdsim::LoadDevice(SampleIni(), options, vkdsim::Simulator::NowMs(), &error);
        ASSERT_TRUE(device) << error.toStdString();
        vkdsim::FaultSettings faults;
        faults.Pacing = false;
        sim_ = std::make_unique<vkdsim::Simulator>(std::move(device), faults);
        ASSERT_TRUE(sim_->OpenPty(&error)) << error.toStdString();
        ASSERT_TRUE(sim_->Start());
    }
    // The core is ended first, so its polling thread stops while the simulator on the other end of
    // the port still exists.
    void TearDown() override {
        core_.reset();
        sim_.reset();
    }
    // Makes the pseudo-terminal reachable as COM<port> in the ports folder the core opens. A test
    // that never calls this has no port 3, which is what the missing-port test relies on.
    void LinkSimulatorAs(int port) {
        QString error;
        ASSERT_TRUE(sim_->LinkAs(PortLinkFolder() + QStringLiteral("/COM%1").arg(port), &error))
            << error.toStdString();
    }
    // options_ must be changed before this call. The tables are loaded between construction and
    // Start, so the first upload has point positions to decode into.
    CompanelCore& MakeCore() {
        core_ = std::make_unique<CompanelCore>(out_, options_);
        core_->State().LoadTables(SampleIni());
        return *core_;
    }
    QStringList Statuses() const { return Only("status "); }
    // Keeps the recorded lines that start with prefix, in order, with the prefix cut off. For
    // example, "status 打开串口成功!" becomes "打开串口成功!" for the prefix "status ".
    QStringList Only(const QString& prefix) const {
        QStringList out;
        for (const QString& l : out_.Lines())
            if (l.startsWith(prefix))
                out << l.mid(prefix.size());
        return out;
    }

    // The program folder of one test; it is declared first, so it is removed only after the other
    // members are gone.
    QTemporaryDir dir_;
    std::unique_ptr<vkdsim::Simulator> sim_;
    // Collects every report the core makes; tests read it through Lines, Has and Count.
    LockedRecorder out_;
    CoreOptions options_;
    std::unique_ptr<CompanelCore> core_;
};

TEST_F(CoreTest, StartReportsInOrderOpensThePortAndReadsTheParametersFirst) {
    LinkSimulatorAs(3);
    CompanelCore& core = MakeCore();
    const StartOutcome outcome = core.Start();
    EXPECT_TRUE(outcome.threadStarted);
    EXPECT_TRUE(outcome.portOpened);
    EXPECT_EQ(outcome.portNumber, 3);
    ASSERT_NE(core.Thread(), nullptr);
    EXPECT_TRUE(core.Thread()->IsRunning());

    // Start returns before the relay answers; the upload status comes later from the polling
    // thread, so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("status 上装所有参数成功!"); }));
    const QStringList status = Statuses();
    // Start reports the first three statuses itself, then the port-open result, and the polling
    // thread adds the upload status. Only these first five are fixed.
    ASSERT_GE(status.size(), 5);
    EXPECT_EQ(status.mid(0, 5),
              (QStringList{"欢迎使用青岚云测科技有限公司产品!", "串口面板版本号：V1.64!",
                           "串口面板时间戳：15.04.02!", "打开串口成功!", "上装所有参数成功!"}));
    // The link is marked down before any answer; the parameter upload is the first request.
    const QStringList lines = out_.Lines();
    EXPECT_LT(lines.indexOf("clock 程序启动"), lines.indexOf("frame 0 8"));
    // The remote-mode value the simulator holds must equal what the upload decoded at
    // kRemoteModeIndex, which shows the upload read the relay's real registers.
    EXPECT_EQ(sim_->WithDevice([](vkdsim::Device& d) { return d.RemoteMode(); }),
              core.State().ParameterValue(kRemoteModeIndex));
    // The version line comes from a later poll, not from the start, so it is waited for
    // separately.
    EXPECT_TRUE(WaitUntil([&] { return out_.Has("version V1.640"); }));
}

TEST_F(CoreTest, StartWithThePortMissingSaysSoAndKeepsPolling) {
    // No link is made, so COM3 does not exist. The thread still starts, and the open failure is
    // reported by Start itself: it is checked without waiting.
    CompanelCore& core = MakeCore();
    const StartOutcome outcome = core.Start();
    EXPECT_TRUE(outcome.threadStarted);
    EXPECT_FALSE(outcome.portOpened);
    EXPECT_EQ(outcome.portNumber, 3);
    EXPECT_TRUE(out_.Has("status 打开串口失败!"));
    // The polling thread marks the link down with the port-error clock text once it finds no port.
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("clock 串口错误"); }));
    // The parameter upload waits in its slot for the port.
    EXPECT_TRUE(core.State().CommandSlot.IsPending());
}

TEST_F(CoreTest, ReconnectStoresThePortOpensItAndTheSearchFindsTheRelay) {
    // The relay now answers only at address 5, while the core starts at address 1, so ordinary
    // polls go unanswered until the search.
    sim_->WithDevice([](vkdsim::Device& d) { d.SetAddress(5); });
    options_.timing.answerWaitMs = 5000; // the search answer must land inside its own wait
    CompanelCore& core = MakeCore();
    ASSERT_TRUE(core.Start().threadStarted);
    ASSERT_TRUE(out_.Has("status 打开串口失败!"));

    // A port that does not exist: said with the device and why, and not stored.
    EXPECT_FALSE(core.Reconnect(QStringLiteral("4")));
    ASSERT_GE(Statuses().size(), 2);
    EXPECT_EQ(Statuses().at(Statuses().size() - 2), QStringLiteral("重新连接，打开串口失败!"));
    EXPECT_TRUE(Statuses().last().startsWith(QStringLiteral("串口COM4")));
    EXPECT_TRUE(Statuses().last().contains(QStringLiteral("打开失败：设备不存在")));
    EXPECT_EQ(ReadPortSetting(), 3);

    // Once COM4 exists, the same reconnect succeeds.
    LinkSimulatorAs(4);
    EXPECT_TRUE(core.Reconnect(QStringLiteral("4")));
    EXPECT_EQ(Statuses().last(), QStringLiteral("重新连接，打开串口成功!"));
    // The search runs on the polling thread. It is waited for, and on failure every recorded line
    // is printed to help diagnosis.
    core.SearchAddress();
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("status 寻找地址成功，地址为：5"); }))
        << out_.Lines().join("\n").toStdString();
    EXPECT_EQ(core.State().SlaveAddress.load(), 5);
    EXPECT_TRUE(out_.Has("address 5"));
    // Polls now reach the relay at its address.
    EXPECT_TRUE(WaitUntil([&] { return out_.Has("model VKD2950"); }));
}

TEST_F(CoreTest, ReconnectInNetworkModeWithoutARelayServerFails) {
    CompanelCore& core = MakeCore();
    ASSERT_TRUE(core.Start().threadStarted);
    // With network mode set and no relay server running, the reconnect fails, yet the port stays
    // in relay mode.
    core.SetNetworkMode(true);
    EXPECT_FALSE(core.Reconnect(QStringLiteral("3")));
    EXPECT_EQ(Statuses().last(), QStringLiteral("重新连接，打开串口失败!"));
    EXPECT_TRUE(core.Port().IsRelayMode());
}

TEST_F(CoreTest, CloseSendsTheClosingNoticeAndTheAnswerOfAWaitingCommandIsNeverReported) {
    LinkSimulatorAs(3);
    CompanelCore& core = MakeCore();
    ASSERT_TRUE(core.Start().threadStarted);
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("status 上装所有参数成功!"); }));

    // The relay takes its time over the reset; the program closes meanwhile.
    vkdsim::FaultSettings late = sim_->Faults();
    late.Kind = vkdsim::FaultKind::Late;
    late.Remaining = 1;
    late.LateMs = 600;
    const std::size_t before = sim_->Requests();
    sim_->SetFaults(late);
    // Fills the command slot directly, as an operation would; the slot empties once the polling
    // thread takes the command.
    core.State().CommandSlot.Fill(BuildOperation(1, Operation::SignalReset));
    ASSERT_TRUE(WaitUntil([&] { return !core.State().CommandSlot.IsPending(); }));
    ASSERT_TRUE(WaitUntil([&] { return sim_->Requests() > before; }));
    // Close sets StopRequested and switches the port to relay mode at RelayClosingPort.
    core.Close();
    EXPECT_TRUE(core.Closed());
    EXPECT_EQ(core.State().StopRequested.load(), 1);
    EXPECT_TRUE(core.Port().IsRelayMode());
    EXPECT_EQ(core.Port().PortNumber(), RelayClosingPort);
    ASSERT_TRUE(WaitUntil([&] { return !core.Thread()->IsRunning(); }, 3s));
    // The wait of 800 ms is longer than the 600 ms delay, so the late answer has arrived. Neither
    // its success nor its failure status may appear.
    std::this_thread::sleep_for(800ms);
    for (const char* never : {"status 复归成功!", "status 操作失败!"})
        EXPECT_FALSE(out_.Has(never)) << never;

    // A second close changes nothing.
    core.Close();
    EXPECT_EQ(core.Port().PortNumber(), RelayClosingPort);
}

TEST_F(CoreTest, ClosingBeforeADownloadIsReadBackRecordsItsRowsAsNotReadBack) {
    LinkSimulatorAs(3);
    // With no close wait, the close cannot wait for the read-back of the download below.
    options_.closeWaitMs = 0; // the wait for the read-back runs out at once
    CompanelCore& core = MakeCore();
    ASSERT_TRUE(core.Start().threadStarted);
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("status 上装所有参数成功!"); }));
    CompanelState& state = core.State();
    // The settings are first uploaded so the table holds the relay's values before one of them is
    // changed.
    state.CommandSlot.Fill(BuildSettingUpload(1, state.Tables.Settings));
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("status 上装所有定值成功!"); }));

    // Every answer now takes 900 ms: the program closes while the read-back is on its way.
    vkdsim::FaultSettings late = sim_->Faults();
    late.Kind = vkdsim::FaultKind::Late;
    late.LateMs = 900;
    sim_->SetFaults(late);
    // The copy is taken inside WithTables, after the raw value at index 2 is raised by one. The
    // cast wraps 0xFFFF to 0, so the edit always stays 16-bit.
    auto table = std::make_unique<SettingTable>();
    state.WithTables([&](PointTables& t) {
        t.Settings.RawValue[2] = static_cast<std::uint16_t>(t.Settings.RawValue[2] + 1);
        *table = t.Settings;
    });
    const FrameResult download = BuildSettingDownload(1, *table);
    ASSERT_TRUE(download.Ok());
    // The expected table is registered before the request is queued, so the later read-back has
    // something to compare against.
    state.Downloads.Expect(download.Request, *table);
    state.CommandSlot.Fill(download.Request);
    // Each answer is 900 ms late, so the wait is extended to 5 s.
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("status 下载所有定值成功!"); }, 5s));
    core.Close();
    // Closing with no wait records the download row as not read back, in column 10.
    EXPECT_TRUE(out_.Has("status 回读核对未完成：程序关闭时定值尚未读回。"));
    std::vector<QStringList> rows;
    QString error;
    ASSERT_TRUE(records::ReadChangeRecord(
        dir_.path() + QStringLiteral("/信息导出/定值修改记录_VKD2950_1.csv"), &rows, &error))
        << error.toStdString();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][10], QStringLiteral("未回读"));
    // The answer that comes after the close changes nothing.
    ASSERT_TRUE(WaitUntil([&] { return !core.Thread()->IsRunning(); }, 3s));
    // The wait of 1000 ms is longer than the 900 ms delay, so the read-back answer has arrived,
    // and it must not produce a match status.
    std::this_thread::sleep_for(1000ms);
    EXPECT_FALSE(out_.Has("status 回读核对：44 项定值与下载值一致。"));
}

TEST_F(CoreTest, ClosingDuringADownloadWaitsForItsReadBackAndRecordsIt) {
    LinkSimulatorAs(3);
    CompanelCore& core = MakeCore();
    ASSERT_TRUE(core.Start().threadStarted);
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("status 上装所有参数成功!"); }));
    core.UploadSettings();
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("status 上装所有定值成功!"); }));

    // The relay is slow: the download and its read-back are both on their way at the close.
    vkdsim::FaultSettings slow = sim_->Faults();
    // A turnaround of 400 ms keeps both the download and its read-back outstanding when Close is
    // called.
    slow.TurnaroundMs = 400;
    sim_->SetFaults(slow);
    // An empty refusal means the edit of setting 2 was accepted.
    EXPECT_TRUE(core.EditSetting(2, false, QStringLiteral("12.34")).Refusal.isEmpty());
    Answering yes;
    ASSERT_TRUE(core.DownloadSettings(&yes).Queued);
    // With the default close wait, Close reports that it is waiting, and it returns only after the
    // download and the read-back of all 44 settings have finished.
    core.Close();
    EXPECT_TRUE(out_.Has("status 定值参数下载或回读尚未完成，等待其结束后关闭……"));
    EXPECT_TRUE(out_.Has("status 下载所有定值成功!"));
    EXPECT_TRUE(out_.Has("status 回读核对：44 项定值与下载值一致。"));
    const std::vector<QStringList> rows = ChangeRows(dir_.path());
    ASSERT_EQ(rows.size(), 1u);
    // Columns 9 and 10 of the row hold the value written and the read-back result.
    EXPECT_EQ(rows[0].mid(9), QStringList({"12.34", "一致"}));
}

TEST_F(CoreTest, EveryOperationReachesTheRelayWithoutAWindow) {
    LinkSimulatorAs(3);
    CompanelCore& core = MakeCore();
    ASSERT_TRUE(core.Start().threadStarted);
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("status 上装所有参数成功!"); }));
    // The polled values reach the core's live values (trends, recording) with no window.
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return core.Values().Store().ChannelCount() > 0;
    }));
    // Reads a register straight from the simulated device. A register the device does not give
    // back comes out as 0xDEAD.
    const auto held = [this](std::uint16_t reg) {
        return sim_->WithDevice([reg](vkdsim::Device& d) {
            return d.ReadRegister(reg, vkdsim::Simulator::NowMs()).value_or(0xDEAD);
        });
    };
    const auto done = [&](const char* line) {
        return WaitUntil([&] { return out_.Has(QString::fromUtf8(line)); });
    };

    // Uploads, and downloads with their question and read-back.
    EXPECT_TRUE(core.UploadSettings().Queued);
    ASSERT_TRUE(done("status 上装所有定值成功!"));
    EXPECT_TRUE(core.UploadParameters().Queued);
    // The upload at the start counts as the first success line, so the second upload makes two.
    ASSERT_TRUE(WaitUntil([&] { return out_.Count("status 上装所有参数成功!") == 2; }));
    Answering yes;
    EXPECT_TRUE(core.EditSetting(2, false, QStringLiteral("12.34")).Refusal.isEmpty());
    EXPECT_TRUE(core.DownloadSettings(&yes).Queued);
    EXPECT_TRUE(done("status 回读核对：44 项定值与下载值一致。"));
    // Register 202 holds 1234 for the entered 12.34.
    EXPECT_EQ(held(202), 1234);
    EXPECT_TRUE(core.EditParameter(10, QStringLiteral("77")).Refusal.isEmpty());
    EXPECT_TRUE(core.DownloadParameters(&yes).Queued);
    EXPECT_TRUE(done("status 回读核对：60 项参数与下载值一致。"));
    EXPECT_EQ(held(110), 77);
    // Each of the two downloads asked its question exactly once.
    EXPECT_EQ(yes.Asked.size(), 2u);

    // Hardware ID: read with a parameter upload, then a new one written.
    EXPECT_TRUE(core.ReadHardwareId().Queued);
    ASSERT_TRUE(WaitUntil([&] { return out_.Count("status 上装所有参数成功!") == 3; }));
    EXPECT_TRUE(HardwareIdCrcValid(core.State().HardwareInfoCopy()));
    HardwareId id;
    ASSERT_TRUE(ParseHardwareId(QStringLiteral("000001250315103000054321"), id).isEmpty());
    EXPECT_TRUE(core.WriteHardwareId(id));
    ASSERT_TRUE(WaitUntil([&] { return !core.Busy(); }));
    // Register 151 holds bytes 2 and 3 of the new ID, high byte first.
    EXPECT_TRUE(WaitUntil([&] { return held(151) == ((id[2] << 8) | id[3]); }));

    // Events: the core's upload takes the pages itself; no window is there to hand them on.
    core.UploadEvents();
    // The core takes the event pages itself. The wait ends once a batch status line appears and
    // the batch counter has moved.
    EXPECT_TRUE(WaitUntil([&] {
        for (const QString& l : Statuses())
            if (l.startsWith(QStringLiteral("分批上装事件记录成功：")))
                return core.Events().BatchCounter() > 0;
        return false;
    }));
    // The whole upload (20 batches) runs in the core, and the next command waits behind it.
    ASSERT_TRUE(WaitUntil([&] { return !core.Events().Uploading(); }));
    EXPECT_GE(core.Events().Text().count(QLatin1Char('\n')), 500);

    // Click calibration and an armed wheel step, each recorded.
    ASSERT_TRUE(WaitUntil([&] {
        const float v = core.State().TelemetryValue(0);
        return v != kNoReading && v != 0.0f;
    }));
    EXPECT_TRUE(core.CalibrationRefusal(0).isEmpty());
    EXPECT_TRUE(core.Calibrate(0, core.State().TelemetryValue(0)).Queued);
    EXPECT_TRUE(done("status 下载遥测检验默认参数成功!"));
    ASSERT_TRUE(WaitUntil([&] { return !core.Busy(); }));
    // A wheel step before ArmWheel is refused as NotArmed. Once the wheel is armed, the same step
    // goes out.
    EXPECT_EQ(core.WheelStep(0, 0, 120, false), WheelOutcome::NotArmed);
    core.ArmWheel(true);
    EXPECT_EQ(core.WheelStep(0, 0, 120, false), WheelOutcome::Stepped);
    ASSERT_TRUE(WaitUntil([&] { return !core.Busy(); }));
    const std::vector<QStringList> rows = ChangeRows(dir_.path());
    // There are four change rows. Rows 2 and 3 hold the calibration and the wheel step, and column
    // 6 names the kind of change.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2][6], QStringLiteral("遥测校正"));
    EXPECT_EQ(rows[3][6], QStringLiteral("遥测微调"));

    // Clock, signal reset and the ten outputs.
    EXPECT_TRUE(core.SetClock(QDateTime::currentDateTime()));
    EXPECT_TRUE(done("status 校时成功!"));
    EXPECT_TRUE(core.Operate(Operation::SignalReset));
    EXPECT_TRUE(done("status 复归成功!"));
    // Each operation from HighSideClose onward is reached by adding to the enum: n = 1 gives
    // HighSideClose, and n = 10 gives HighSideClose + 9. Before each send the core must be idle,
    // so each request counts on its own.
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(WaitUntil([&] { return !core.Busy(); }));
        const std::size_t before = sim_->Requests();
        const Operation op =
            static_cast<Operation>(static_cast<int>(Operation::HighSideClose) + (n - 1));
        EXPECT_TRUE(core.Operate(op));
        EXPECT_TRUE(WaitUntil([&] { return !core.Busy() && sim_->Requests() > before; }));
    }

    // Another address is another relay; out of range is refused and changes nothing.
    EXPECT_EQ(core.SetAddress(QStringLiteral("0")).Refusal,
              QStringLiteral("“请填入一个在1和247之间的整数。”"));
    EXPECT_EQ(core.SetAddress(QStringLiteral("300")).Refusal,
              QStringLiteral("“请填入一个在0和255之间的整数。”"));
    EXPECT_FALSE(core.SetAddress(QString()).Set);
    EXPECT_EQ(core.Address(), 1);
    // Surrounding spaces are trimmed. Moving to 5 is another relay, but setting 5 again is not.
    const AddressOutcome five = core.SetAddress(QStringLiteral(" 5 "));
    EXPECT_TRUE(five.Set && five.OtherRelay);
    EXPECT_EQ(core.Address(), 5);
    EXPECT_FALSE(core.SetAddress(QStringLiteral("5")).OtherRelay);
}

} // namespace
