// What the engineer reads after a command: the line on the operations and plates pages made from
// the relay's answer (or its silence), the output buttons' names, and the monitor's 报告 view.

#include "../engine/engine_fixture.h"
#include "common/widgets/flat_button.h"
#include "lanpanel/server/monitor_log.h"
#include "lanpanel/ui/control_pages.h"
#include "lanpanel/ui/control_pages_journal.h"
#include "lanpanel/ui/monitor_window.h"
#include "lanpanel/ui/monitor_window_report.h"
#include "lanpanel/ui/report_list.h"
#include "page_fixture.h"
#include "tools/pq4820-sim/relay_model.h"

#include <QLabel>
#include <QListView>

using namespace lanpanel;
using namespace lanpanel::ui;
using lanpanel::testing::Hex;
using lanpanel::testing::RecordingLink;
using lanpanel::testing::ScriptedPrompter;
using lanpanel::testing::SetName;

namespace {

class CommandOutcomes : public ::testing::Test {
protected:
    SharedState shared;
    RecordingLink link;
    ScriptedPrompter prompter;
    std::unique_ptr<ProtocolEngine> engine;
    pq4820sim::RelayModel relay{{}};
    QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(9, 7, 0));

    void SetUp() override {
        auto t = DeviceTemplate::Create();
        SetName(t->FileName, "AB123.xml");
        for (int i = 0; i < 3; ++i)
            SetName(t->Plate[i].Name, "压板");
        t->PlateCount = 3;
        shared.Templates.push_back(std::move(t));
        shared.DeviceAddress = 1; // the simulated relay's station
        Timing slow;
        slow.EngineTimerMs = 3600 * 1000;
        engine = std::make_unique<ProtocolEngine>(shared, slow);
        engine->SetLink(&link);
        CommandJournal::Of(*engine).SetClock([this] { return now; });
        const auto id = Hex("05 81 08 01 FE 00 00 41 42 31 32 33 56 31 2E 30 30 00 01 00");
        engine->FrameArrived(id.data(), static_cast<int>(id.size()));
        ASSERT_NE(engine->CurrentTemplate(), nullptr);
    }

    // The simulated relay answers every frame sent so far; `refuse` turns its answers into
    // refusals (the simulator itself always confirms).
    void RelayAnswers(bool refuse = false) {
        for (const Frame& f : link.sent) {
            QString report;
            for (auto answer : relay.Handle(f, &report)) {
                if (refuse && answer.size() > 2)
                    answer[2] = kCotWriteRefused;
                engine->FrameArrived(answer.data(), static_cast<int>(answer.size()));
            }
        }
        link.sent.clear();
    }
};

TEST_F(CommandOutcomes, OperationsListSaysWhatTheRelayAnswered) {
    OperationsPage page(shared, *engine, nullptr);
    page.resize(800, 500);
    ReportList* events = page.Events();

    page.OutputButton(3)->click();
    ASSERT_EQ(events->rowCount(), 1);
    EXPECT_EQ(events->Text(0, 0), QStringLiteral("1"));
    EXPECT_EQ(events->Text(0, 1), QStringLiteral("09:07:00"));
    EXPECT_EQ(events->Text(0, 2), QStringLiteral("开出传动"));
    EXPECT_EQ(events->Text(0, 3),
              QStringLiteral("开出传动 3：第2路开出 分 — 已发送，等待装置确认…"));
    RelayAnswers();
    EXPECT_EQ(events->Text(0, 3), QStringLiteral("开出传动 3：第2路开出 分 — 装置确认"));

    page.ResetButton()->click();
    RelayAnswers(true);
    EXPECT_EQ(events->Text(1, 3), QStringLiteral("信号复归 — 装置否定，未执行"));

    page.FixedClockButton()->click(); // the relay never answers a clock setting
    RelayAnswers();
    EXPECT_EQ(events->Text(2, 3),
              QStringLiteral("对时到 2008.08.08 08:08:08 — 已发送（装置对此命令不回答）"));

    // silence: the line turns to unanswered once the wait is over, not before
    page.OutputButton(10)->click();
    link.sent.clear();
    now = now.addMSecs(CommandJournal::kAnswerWaitMs - 1);
    CommandJournal::Of(*engine).CheckOverdue();
    EXPECT_TRUE(events->Text(3, 3).endsWith(QStringLiteral("等待装置确认…")));
    now = now.addMSecs(1);
    CommandJournal::Of(*engine).CheckOverdue();
    EXPECT_EQ(events->Text(3, 3), QStringLiteral("开出传动 10：第5路开出 合 — 未确认（超时）"));
    // a late answer does not make the timed-out command look confirmed
    engine->FrameArrived(Hex("0A 81 28 01 FE FA 11 00").data(), 8);
    EXPECT_TRUE(events->Text(3, 3).endsWith(QStringLiteral("未确认（超时）")));

    link.connected = false;
    page.OutputButton(1)->click();
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(events->Text(4, 3), QStringLiteral("开出传动 1：第1路开出 分 — 未发送：装置未连接"));

    // another relay chosen: the list starts over
    page.Reload();
    EXPECT_EQ(events->rowCount(), 0);
}

TEST_F(CommandOutcomes, AnswersCompleteTheOldestCommandOfTheirKind) {
    OperationsPage page(shared, *engine, nullptr);
    page.OutputButton(1)->click();
    page.OutputButton(2)->click();
    page.ResetButton()->click();
    // one confirmation of an output: the first output command only
    engine->FrameArrived(Hex("0A 81 28 01 FE FA 11 00").data(), 8);
    ReportList* events = page.Events();
    EXPECT_TRUE(events->Text(0, 3).endsWith(QStringLiteral("装置确认")));
    EXPECT_TRUE(events->Text(1, 3).endsWith(QStringLiteral("等待装置确认…")));
    EXPECT_TRUE(events->Text(2, 3).endsWith(QStringLiteral("等待装置确认…")));
    // an answer to a write the engine made itself (zone selection) touches none
    engine->FrameArrived(Hex("0A 81 28 01 FE FA 05 00").data(), 8);
    EXPECT_TRUE(events->Text(1, 3).endsWith(QStringLiteral("等待装置确认…")));
}

TEST_F(CommandOutcomes, OutputButtonsNameOutputAndAction) {
    OperationsPage page(shared, *engine, nullptr);
    const std::pair<int, const char*> cases[] = {
        {1, "第1路开出 分"}, {2, "第1路开出 合"}, {3, "第2路开出 分"}, {10, "第5路开出 合"}};
    for (const auto& [n, action] : cases) {
        widgets::FlatButton* b = page.OutputButton(n);
        EXPECT_TRUE(b->toolTip().contains(QString::fromUtf8(action))) << n;
        EXPECT_EQ(b->accessibleName(),
                  QStringLiteral("开出传动 %1：").arg(n) + QString::fromUtf8(action));
    }
}

TEST_F(CommandOutcomes, PlateSwitchOutcomeShownUnderThePlates) {
    OperationsPage operations(shared, *engine, nullptr);
    PlatesPage page(shared, *engine, prompter, nullptr);
    page.resize(800, 500);
    page.Update();
    EXPECT_TRUE(page.Outcome()->isHidden());
    page.CellClicked(1, 3); // plate 2, shown 退出: offered to put it in
    ASSERT_EQ(link.sent.size(), 1u);
    RelayAnswers();
    EXPECT_FALSE(page.Outcome()->isHidden());
    EXPECT_EQ(page.Outcome()->text(), QStringLiteral("最近操作 09:07:00  压板 2 投入 — 装置确认"));
    // the list makes room for the line
    EXPECT_LE(page.List()->geometry().bottom(), page.Outcome()->geometry().top());
    // and the operations page's record has it too
    EXPECT_EQ(operations.Events()->Text(0, 3), QStringLiteral("压板 2 投入 — 装置确认"));
}

TEST(MonitorReport, FramesSaidInWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"10:15:02 发 (007)：07 81 09 05 FE 00 04 ", "10:15:02 发 总召唤"},
        {"10:15:03 发 (015)：0A 81 28 05 FE FA 11 01 0B 02 01 09 01 01 01 ",
         "10:15:03 发 遥控：第2路开出 分"},
        {"10:15:03 发 (015)：0A 81 28 05 FE FA 07 01 0E 03 01 09 01 01 02 ",
         "10:15:03 发 压板 3 投入"},
        {"10:15:04 收 (008)：0A 81 28 05 FE FA 11 00 ", "10:15:04 收 装置确认：遥控开出"},
        {"10:15:04 收 (008)：0A 81 29 05 FE FA 07 00 ", "10:15:04 收 装置否定：压板投退"},
        {"10:15:05 发 (013)：06 81 08 05 FE 00 40 1F 08 08 08 08 08 ",
         "10:15:05 发 对时：2008-08-08 08:08:08.000"},
        {"10:15:06 收 (011)：15 81 2A 05 FE F1 07 01 0E 00 01 ", "10:15:06 收 类型 21 的报文"},
        {"10:15:07 服务器启动", "10:15:07 服务器启动"},             // not a frame: as it is
        {"10:15:08 收 (002)：0A 81 ", "10:15:08 收 (002)：0A 81 "}, // too short to say
    };
    for (const auto& [line, said] : cases)
        EXPECT_EQ(ReportLine(QString::fromUtf8(line)), QString::fromUtf8(said)) << line;
}

TEST(MonitorReport, MenuSwitchesWhatTheListShowsNotTheLog) {
    MonitorLog log;
    log.Log(MonitorLog::FrameText(false, Hex("07 81 09 05 FE 00 04").data(), 7));
    const QByteArray saved = log.LogText();
    MonitorWindow window(log);
    const QModelIndex row = window.Model()->index(0);
    EXPECT_TRUE(row.data().toString().contains(QStringLiteral("07 81 09")));
    window.ReportAction()->trigger();
    EXPECT_FALSE(window.FramesAction()->isChecked());
    EXPECT_TRUE(window.Model()->index(0).data().toString().endsWith(QStringLiteral("发 总召唤")));
    EXPECT_EQ(log.LogText(), saved);
    window.FramesAction()->trigger();
    EXPECT_FALSE(window.ReportAction()->isChecked());
    EXPECT_TRUE(window.Model()->index(0).data().toString().contains(QStringLiteral("07 81 09")));
}

} // namespace
