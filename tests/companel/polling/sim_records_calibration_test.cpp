// The event upload and a telemetry calibration against the relay simulator, through the
// management thread, as the windows drive them.

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "companel/link/port_name.h"
#include "companel/polling/calibration.h"
#include "companel/polling/event_records.h"
#include "companel/polling/management_thread.h"
#include "locked_recorder.h"
#include "tools/vkd2950-sim/simulator.h"

#include "tests/companel/wait_until.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace companel;
using namespace companel::test;
using namespace std::chrono_literals;

namespace {

QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}

// The recorder, with the function-17 answers going to the upload as the event window takes them.
class UploadRecorder : public LockedRecorder {
public:
    explicit UploadRecorder(EventUpload& upload) : upload_(upload) {}
    int OnEventPage(const std::uint8_t* b, std::size_t n) override {
        return upload_.OnEventPage(b, n);
    }

private:
    EventUpload& upload_;
};

class SimRecords : public ::testing::Test {
protected:
    void Start(vkdsim::DeviceOptions options) {
        ASSERT_TRUE(dir_.isValid());
        support::SetAppDir(dir_.path());
        ASSERT_TRUE(QDir().mkpath(PortLinkFolder()));
        state_.LoadTables(SampleIni());
        options.SignalPeriodSeconds = 0;
        QString error;
        auto device = vkdsim::LoadDevice(SampleIni(), options, vkdsim::Simulator::NowMs(), &error);
        ASSERT_TRUE(device) << error.toStdString();
        vkdsim::FaultSettings faults;
        faults.Pacing = false;
        sim_ = std::make_unique<vkdsim::Simulator>(std::move(device), faults);
        ASSERT_TRUE(sim_->OpenPty(&error)) << error.toStdString();
        ASSERT_TRUE(sim_->LinkAs(PortLinkFolder() + "/COM4", &error)) << error.toStdString();
        ASSERT_TRUE(sim_->Start());
        ASSERT_TRUE(port_.Open(4));
        thread_ = std::make_unique<ManagementThread>(state_, port_, out_);
        ASSERT_TRUE(thread_->Start());
        ASSERT_TRUE(WaitUntil([&] { return state_.LinkOk.load() == 1; }));
    }
    void TearDown() override {
        thread_.reset();
        sim_.reset();
    }

    QTemporaryDir dir_;
    CompanelState state_;
    EventUpload upload_{state_};
    UploadRecorder out_{upload_};
    std::unique_ptr<vkdsim::Simulator> sim_;
    SerialPort port_;
    std::unique_ptr<ManagementThread> thread_;
};

// The line the relay's record should give, written out here from the record's fields.
QString ExpectedLine(int n, const vkdsim::EventRecord& r) {
    const int ms = r[1] | r[2] << 8;
    const bool valid =
        r[3] <= 60 && r[4] <= 24 && r[5] >= 1 && r[5] <= 31 && r[6] >= 1 && r[6] <= 12 && r[7] != 0;
    if (!valid)
        return QString::asprintf("%03d", n) + QStringLiteral("、无记录");
    return QString::asprintf("%03d", n) + QStringLiteral("、") +
           QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", 2000 + r[7], r[6], r[5], r[4],
                             r[3], ms / 1000, ms % 1000) +
           QStringLiteral("，") + EventText(r[0]) + QStringLiteral("。");
}

TEST_F(SimRecords, FullEventUploadGivesTheRelaysFiveHundredRecords) {
    vkdsim::DeviceOptions options;
    options.Events = 480; // the last 20 slots were never written: "无记录"
    Start(options);
    QString expected = EventHeading();
    sim_->WithDevice([&](vkdsim::Device& d) {
        for (std::size_t k = 0; k < kEventRecords; ++k)
            expected += ExpectedLine(static_cast<int>(k) + 1, d.Events().Record(k)) +
                        QStringLiteral("\r\n");
    });
    upload_.Start();
    ASSERT_TRUE(WaitUntil([&] { return upload_.BatchCounter() == 20; }, 60s))
        << out_.Lines().join("\n").toStdString();
    EXPECT_FALSE(upload_.Uploading());
    EXPECT_EQ(upload_.Text(), expected);
    EXPECT_EQ(upload_.Text().count(QStringLiteral("无记录")), 20);

    // The thread reports a page's status line after the page is decoded: the last one may
    // still be on its way when the counter reaches 20.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return out_.Lines().contains(QStringLiteral("status 分批上装事件记录成功：500/500"));
        },
        10s));
    QStringList batches;
    for (const QString& l : out_.Lines())
        if (l.startsWith(QStringLiteral("status 分批上装事件记录")))
            batches << l;
    QStringList want;
    for (int b = 1; b <= 20; ++b)
        want << QString::asprintf("%02d/500", b * 25)
                    .prepend(QStringLiteral("status 分批上装事件记录成功："));
    EXPECT_EQ(batches, want);

    // No 21st request: the thread goes back to polling, and a poll answered after the last
    // batch shows it did.
    const int polls = out_.Count("model VKD2950");
    ASSERT_TRUE(WaitUntil([&] { return out_.Count("model VKD2950") > polls; }));
    EXPECT_FALSE(state_.CommandSlot.IsPending());
    EXPECT_EQ(upload_.BatchCounter(), 20);

    const QString path = dir_.filePath(QStringLiteral("events.txt"));
    ASSERT_EQ(SaveEventText(path, upload_.Text()), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(support::FromGbk(f.readAll()), expected);
}

TEST_F(SimRecords, CalibrationBringsTheReadingToTheTestSetsValue) {
    vkdsim::DeviceOptions options;
    options.MovingTelemetry = false;
    Start(options);
    const std::size_t point = 0; // clickable, coefficient register 120
    ASSERT_NE(state_.Tables.Telemetry.bCanBeClick[point], 0);
    const double applied = sim_->WithDevice(
        [&](vkdsim::Device& d) { return d.AppliedValue(point, vkdsim::Simulator::NowMs()); });
    // Spoil the coefficient so the channel reads well off. A channel reading 0 (as a poll may
    // give before the relay's first measurement) is no reading to calibrate from: only the
    // neutral coefficient would be written.
    sim_->WithDevice([&](vkdsim::Device& d) { d.SetStoredRegister(120, 900); });
    ASSERT_TRUE(WaitUntil([&] {
        const float v = state_.TelemetryValue(point);
        return v != 65535.0f && v > 0.0f && std::abs(v - applied) > applied * 0.05;
    }));

    ASSERT_EQ(CalibrationPrecheck(state_, point), QString());
    const CalibrationOutcome outcome =
        QueueCalibration(state_, port_.IsUsable(), point, static_cast<float>(applied));
    ASSERT_TRUE(outcome.Queued) << outcome.Text.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return out_.Has("status 下载遥测检验设定参数成功!"); }))
        << out_.Lines().join("\n").toStdString();
    const QStringList lines = out_.Lines();
    const auto first = lines.indexOf("status 下载遥测检验默认参数成功!");
    const auto set = lines.indexOf(
        QString("status ") +
        CalibrationSetText(support::FieldText(state_.Tables.Telemetry.Name[point], kTextSize)));
    EXPECT_GE(first, 0);
    EXPECT_GT(set, first) << lines.join("\n").toStdString();

    const double resolution = 1.0 / std::max<int>(1, state_.Tables.Telemetry.CC2[point]);
    const double tolerance = applied * 0.002 + 2 * resolution;
    EXPECT_TRUE(WaitUntil([&] {
        return std::abs(state_.TelemetryValue(point) - applied) <= tolerance;
    })) << "reads "
        << state_.TelemetryValue(point) << ", test set applies " << applied;
    const double relay = sim_->WithDevice(
        [&](vkdsim::Device& d) { return d.ReportedValue(point, vkdsim::Simulator::NowMs()); });
    QStringList status;
    for (const QString& l : out_.Lines())
        if (l.startsWith(QStringLiteral("status ")) || l.startsWith(QStringLiteral("frame 0")))
            status << l;
    EXPECT_NEAR(relay, applied, tolerance)
        << "coefficient " << sim_->WithDevice([](vkdsim::Device& d) {
               return d.ReadRegister(120, vkdsim::Simulator::NowMs()).value_or(0);
           })
        << " state " << state_.TelemetryValue(point) << "\n"
        << status.join("\n").toStdString();
}

} // namespace
