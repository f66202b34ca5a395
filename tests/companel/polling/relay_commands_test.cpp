// The write rules of the core's commands, without a relay: the question before a download, and
// the fine adjustment that writes only while armed, each write recorded.

#include "common/records/change_record.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "companel/polling/relay_commands.h"
#include "recording_reporter.h"

#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace companel {
namespace {

// Tests RelayCommands against a CompanelState loaded from the sample ini, with no relay attached.
// Each test calls a command and then checks three things: the command slot, the reporter's lines,
// and the change record CSV read back from the temporary program folder. SetUp points the program
// folder at that directory before loading tables, marks the link up and sets slave address 7. The
// record file name, the question text and the frame's first byte all depend on that address.
// Downloads go through an Asker that stands in for the user's answer.
QString SampleIni() {
    return QStringLiteral(RELAY_SOURCE_DIR "/resources/companel/配置文件/VKD2950.ini");
}

// Keeps every question it is given and answers with Answer, which starts false, so each download
// is declined until a test sets it to true.
class Asker : public DownloadAsker {
public:
    bool ConfirmDownload(const DownloadQuestion& question) override {
        Asked.push_back(question);
        return Answer;
    }
    std::vector<DownloadQuestion> Asked;
    bool Answer = false;
};

class RelayCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Commands write their change records under this folder, which is where Rows() reads them
        // back.
        support::SetAppDir(dir_.path());
        state_.LoadTables(SampleIni());
        // Address 7 is what the expected question text "地址 7", the record file name and the
        // frame's first byte rely on.
        state_.LinkOk = 1;
        state_.SlaveAddress = 7;
    }
    // The read error is ignored; tests look only at the rows returned, which start empty.
    std::vector<QStringList> Rows() const {
        std::vector<QStringList> rows;
        QString error;
        records::ReadChangeRecord(
            dir_.path() + QStringLiteral("/信息导出/定值修改记录_VKD2950_7.csv"), &rows, &error);
        return rows;
    }

    QTemporaryDir dir_;
    CompanelState state_;
    test::RecordingReporter out_;
    // Declared after state_ and out_, so both exist before RelayCommands is built with references
    // to them.
    RelayCommands commands_{state_, out_};
};

TEST_F(RelayCommandsTest, DownloadsAreAskedOnceNamingTheRelayAndWhatChanges) {
    // Both lists as last read from the relay, then one value of each edited.
    std::vector<std::uint16_t> settings(kTablePoints), parameters(kTablePoints);
    // Settings take their minimum and parameters take their own index, so parameter 10's value
    // before the edit reads "10".
    state_.WithTables([&](PointTables& t) {
        for (std::size_t i = 0; i < kTablePoints; ++i) {
            t.Settings.RawValue[i] = static_cast<std::uint16_t>(t.Settings.Min[i]);
            t.Settings.Scaled[i] = static_cast<float>(t.Settings.Min[i]) / t.Settings.CC2[i];
            t.Parameters.RawValue[i] = static_cast<std::uint16_t>(i);
            settings[i] = t.Settings.RawValue[i];
            parameters[i] = t.Parameters.RawValue[i];
        }
    });
    // Marks both lists as the values last read from the relay; the question compares edits against
    // these, which is why BeforeKnown is expected to be true.
    state_.Downloads.Uploaded(DownloadList::Settings, settings.data(), settings.size());
    state_.Downloads.Uploaded(DownloadList::Parameters, parameters.data(), parameters.size());
    // Captured before EditSetting changes setting 2, so it holds the old text for the question.
    const QString before = SettingValueText(state_.Tables.Settings, 2, settings[2]);
    ASSERT_TRUE(commands_.EditSetting(2, false, QStringLiteral("12.34")).Refusal.isEmpty());
    ASSERT_TRUE(commands_.EditParameter(10, QStringLiteral("77")).Refusal.isEmpty());

    struct Case {
        const char* name;
        // A member-function pointer lets the same checks run on both downloads.
        CommandOutcome (RelayCommands::*download)(DownloadAsker*);
        QString changed, old, now;
    };
    const Case cases[] = {
        {"settings", &RelayCommands::DownloadSettings, SettingNameOf(state_.Tables.Settings, 2),
         before, QStringLiteral("12.34")},
        {"parameters", &RelayCommands::DownloadParameters,
         ParameterNameOf(state_.Tables.Parameters, 10), QStringLiteral("10"), QStringLiteral("77")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Asker asker;
        // No: nothing is queued, nothing awaits a read-back.
        EXPECT_FALSE((commands_.*c.download)(&asker).Queued);
        EXPECT_FALSE(state_.CommandSlot.IsPending());
        EXPECT_FALSE(state_.Downloads.WriteInProgress(state_.CommandSlot));
        ASSERT_EQ(asker.Asked.size(), 1u);
        const DownloadQuestion& q = asker.Asked[0];
        EXPECT_EQ(q.Relay, QStringLiteral("VKD2950（地址 7）"));
        EXPECT_TRUE(q.BeforeKnown);
        ASSERT_EQ(q.Changes.size(), 1u);
        EXPECT_EQ(q.Changes[0].Name, c.changed);
        EXPECT_EQ(q.Changes[0].Before, c.old);
        EXPECT_EQ(q.Changes[0].After, c.now);
        EXPECT_TRUE(q.Text().contains(QStringLiteral("%1：%2 → %3").arg(c.changed, c.old, c.now)))
            << q.Text().toStdString();
        EXPECT_TRUE(q.Text().contains(QStringLiteral("VKD2950（地址 7）")));
        // Yes: the write is queued for the relay at address 7 and its read-back expected.
        asker.Answer = true;
        // Byte 1 is the function code; 16 is the Modbus write of multiple registers.
        EXPECT_TRUE((commands_.*c.download)(&asker).Queued);
        const Frame f = state_.CommandSlot.Peek();
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f[0], 7);
        EXPECT_EQ(f[1], 16);
        EXPECT_TRUE(state_.Downloads.WriteInProgress(state_.CommandSlot));
        // Emptied so the next case starts with no pending frame.
        state_.CommandSlot.Clear();
    }
}

TEST_F(RelayCommandsTest, WheelWritesOnlyWhileArmedAndEveryStepIsReportedAndRecorded) {
    state_.WithTables([](PointTables& t) {
        t.Telemetry.Value[0] = 12.5f;
        // The parameter at bCheckMemery[0] minus 100 holds channel 0's coefficient, as the status
        // line "系数 1024" below confirms.
        t.Parameters.RawValue[t.Telemetry.bCheckMemery[0] - 100] = 1024;
    });
    const QString name = support::FieldText(state_.Tables.Telemetry.Name[0], kTextSize);
    ASSERT_FALSE(commands_.WheelArmed()); // off from the start
    // While disarmed, a step queues nothing, sets no WheelAdjusted flag and prints nothing.
    EXPECT_EQ(commands_.WheelStep(0, 5, 120, false), WheelOutcome::NotArmed);
    EXPECT_FALSE(state_.CommandSlot.IsPending());
    EXPECT_FALSE(state_.WheelAdjusted);
    EXPECT_TRUE(out_.Lines.isEmpty());

    commands_.ArmWheel(true);
    // Here a +120 step raises the coefficient from 1024 to 1054, and the −120 step brings it back,
    // as the two status lines show.
    EXPECT_EQ(commands_.WheelStep(0, 5, 120, false), WheelOutcome::Stepped);
    EXPECT_TRUE(state_.CommandSlot.IsPending());
    EXPECT_EQ(commands_.WheelStep(0, 5, -120, false), WheelOutcome::Stepped);
    EXPECT_EQ(out_.Only("status "),
              QStringList({QStringLiteral("status 遥测微调：%1 系数 1024 → 1054").arg(name),
                           QStringLiteral("status 遥测微调：%1 系数 1054 → 1024").arg(name)}));
    const std::vector<QStringList> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // mid(6) skips the record's first six columns; on the second row, column 4 holds the relay
    // address.
    EXPECT_EQ(rows[0].mid(6), QStringList({"遥测微调", name, "1024", "1054", "未回读"}));
    EXPECT_EQ(rows[1][4], QStringLiteral("7"));

    // A channel without a reading is refused, armed or not, and nothing is recorded.
    state_.Tables.Telemetry.Value[0] = kNoReading;
    // Cleared so the pending check below reflects only the refused step.
    state_.CommandSlot.Clear();
    EXPECT_EQ(commands_.WheelStep(0, 5, 120, false), WheelOutcome::Refused);
    EXPECT_FALSE(state_.CommandSlot.IsPending());
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(RelayCommandsTest, ClickCalibrationIsRecordedWithTheChannel) {
    state_.WithTables([](PointTables& t) {
        t.Telemetry.Value[0] = 50.0f;
        t.Telemetry.Max[0] = 65535;
    });
    const QString name = support::FieldText(state_.Tables.Telemetry.Name[0], kTextSize);
    // Asks for a reading of 50 to be corrected to a standard value of 100; the record keeps both
    // numbers.
    EXPECT_TRUE(commands_.Calibrate(0, 100.0f).Queued);
    const std::vector<QStringList> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mid(6), QStringList({"遥测校正", name, "读数 50", "标准值 100", "未回读"}));
    // A refused calibration writes nothing and records nothing.
    EXPECT_FALSE(commands_.Calibrate(0, 0.0f).Queued);
    EXPECT_EQ(Rows().size(), 1u);
}

} // namespace
} // namespace companel
