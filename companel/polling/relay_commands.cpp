/*
 * Turns the window's actions on the selected relay into request frames and puts them in the
 * state's command slot, where the polling loop picks them up. Every request uses the SlaveAddress
 * current when it is built, and reads the tables inside WithTables. A download first stores the
 * table it means to write with Downloads.Expect, so the later read-back has something to compare
 * with. Coefficient changes become change rows through Downloads.Deliver. Uploads and downloads
 * replace a waiting command and say so. Clock sets and operations are refused while the port is
 * unusable or a slot is still pending.
 */
#include "companel/polling/relay_commands.h"

#include "common/support/gbk.h"
#include "companel/polling/state_requests.h"

#include <algorithm>
#include <memory>

namespace companel {

namespace {

// A declared count above kTablePoints is cut, so the loops stay inside the value arrays.
std::size_t Rows(std::uint16_t number) {
    return std::min<std::size_t>(number, kTablePoints);
}

bool SameFrame(const Frame& a, const Frame& b) {
    return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}

QString ReadingText(float value) {
    return QString::number(static_cast<double>(value), 'g', 6);
}

} // namespace

// The lead line depends on whether the old values are known and whether anything differs. An empty
// value shows as "无". Example: with 25 changes, 20 lines are listed, followed by "另有 5 项".
QString DownloadQuestion::Text() const {
    const QString list = ListNameOf(List);
    QString text = QStringLiteral("将向装置 %1 下载%2。").arg(Relay, list);
    if (!BeforeKnown)
        text += QStringLiteral("\n本次运行尚未从装置上装%1，原值未知，全部 %2 项都将写入。")
                    .arg(list)
                    .arg(Changes.size());
    else if (Changes.empty())
        text += QStringLiteral("\n列表中的%1与上次从装置读取的值相同。").arg(list);
    else
        text += QStringLiteral("\n以下 %1 项将被修改（原值 → 新值）：").arg(Changes.size());
    // A long list is cut: the question must fit on the screen.
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < Changes.size() && i < kShown; ++i)
        text += QStringLiteral("\n%1：%2 → %3")
                    .arg(Changes[i].Name,
                         Changes[i].Before.isEmpty() ? QStringLiteral("无") : Changes[i].Before,
                         Changes[i].After.isEmpty() ? QStringLiteral("无") : Changes[i].After);
    if (Changes.size() > kShown)
        text += QStringLiteral("\n……另有 %1 项").arg(Changes.size() - kShown);
    return text + QStringLiteral("\n\n是否下载？");
}

RelayCommands::RelayCommands(CompanelState& state, CompanelReporter& out,
                             std::function<bool()> portUsable)
    : state_(state), out_(out), portUsable_(std::move(portUsable)) {}

std::uint8_t RelayCommands::Address() const {
    return state_.SlaveAddress.load();
}

QString RelayCommands::RelayName() const {
    return QStringLiteral("VKD2950（地址 %1）").arg(Address());
}

bool RelayCommands::LinkUp() const {
    return state_.LinkOk.load() != 0;
}

// With no check function given, the port counts as usable.
bool RelayCommands::PortUsable() const {
    return !portUsable_ || portUsable_();
}

bool RelayCommands::Busy() const {
    return state_.CommandSlot.IsPending() || state_.CalibrationSlot.IsPending();
}

AddressOutcome RelayCommands::SetAddress(const QString& text) {
    AddressOutcome out;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return out;
    bool ok = false;
    const int value = trimmed.toInt(&ok, 10);
    if (!ok || value < 0 || value > 255) {
        out.Refusal = QStringLiteral("“请填入一个在0和255之间的整数。”");
        return out;
    }
    if (value < 1 || value > 247) {
        out.Refusal = QStringLiteral("“请填入一个在%1和%2之间的整数。”").arg(1).arg(247);
        return out;
    }
    out.Set = true;
    out.OtherRelay = state_.SlaveAddress.exchange(static_cast<std::uint8_t>(value)) != value;
    return out;
}

EntryOutcome RelayCommands::EditSetting(std::size_t i, bool optionCell, const QString& text) {
    return state_.WithTables(
        [&](PointTables& t) { return EnterSetting(t.Settings, i, optionCell, text); });
}

EntryOutcome RelayCommands::EditParameter(std::size_t i, const QString& text) {
    return state_.WithTables([&](PointTables& t) { return EnterParameter(t.Parameters, i, text); });
}

// The slot holds one frame, so a different waiting frame is overwritten and the loss is reported.
// Putting in the same frame again says nothing.
void RelayCommands::QueueReplacing(const Frame& frame) {
    const Frame waiting = state_.CommandSlot.Peek();
    state_.CommandSlot.Fill(frame);
    if (!waiting.empty() && !SameFrame(waiting, frame))
        out_.ReportStatus(QStringLiteral("上一条命令尚未发出，已被本次命令取代!"));
}

CommandOutcome RelayCommands::UploadSettings() {
    CommandOutcome out;
    // A link that is down only adds a notice; the upload is still queued.
    if (!LinkUp())
        out.Notice = QStringLiteral("通讯错误，暂时不能上装定值");
    QueueReplacing(state_.WithTables(
        [this](const PointTables& t) { return BuildSettingUpload(Address(), t.Settings); }));
    out.Queued = true;
    return out;
}

CommandOutcome RelayCommands::UploadParameters() {
    CommandOutcome out;
    if (!LinkUp())
        out.Notice = QStringLiteral("通讯错误，暂时不能上装参数");
    QueueReplacing(state_.WithTables(
        [this](const PointTables& t) { return BuildParameterUpload(Address(), t.Parameters); }));
    out.Queued = true;
    return out;
}

namespace {

std::vector<ValueDifference> Differences(const SettingTable& before, const SettingTable& after) {
    return SettingDifferences(before, after);
}

std::vector<ValueDifference> Differences(const ParameterTable& before,
                                         const ParameterTable& after) {
    return ParameterDifferences(before, after);
}

} // namespace

template <typename Table>
CommandOutcome RelayCommands::AskAndQueue(DownloadList list, CommandOutcome out,
                                          const FrameResult& frame, const Table& meant,
                                          DownloadAsker* asker) {
    if (!frame.Ok()) {
        out.Notice = frame.Refusal;
        return out;
    }
    DownloadQuestion question;
    question.List = list;
    question.Relay = RelayName();
    // The values last read from the relay, in the list's own table so both sides are shown
    // with the same divisors and option texts; unknown ones show as missing.
    auto before = std::make_unique<Table>(meant);
    const std::optional<ListValues> last = state_.Downloads.LastRead(list);
    question.BeforeKnown = last.has_value();
    if (last)
        std::copy(last->begin(), last->end(), before->RawValue);
    else
        std::fill(std::begin(before->RawValue), std::end(before->RawValue), kNoValue);
    question.Changes = Differences(*before, meant);
    // With no asker, the download is queued without a question. When the question is declined,
    // Queued stays unset, but any notice passed in is still returned.
    if (asker && !asker->ConfirmDownload(question))
        return out;
    // Expect comes before the frame is queued, so the expected values are already there when the
    // loop sends it.
    state_.Downloads.Expect(frame.Request, meant);
    QueueReplacing(frame.Request);
    out.Queued = true;
    return out;
}

CommandOutcome RelayCommands::DownloadSettings(DownloadAsker* asker) {
    CommandOutcome out;
    if (!LinkUp())
        out.Notice = QStringLiteral("通讯错误，暂时不能下载定值");
    auto meant = std::make_unique<SettingTable>();
    const std::uint8_t address = Address();
    // The table is copied while it is held, so the question and Expect use the same snapshot even
    // if the window edits the table later.
    const auto [missing, frame] = state_.WithTables([&](const PointTables& t) {
        const SettingTable& s = t.Settings;
        for (std::size_t i = 0; i < Rows(s.Number); ++i)
            if (s.RawValue[i] == kNoValue)
                return std::pair{true, FrameResult()};
        *meant = s;
        return std::pair{false, BuildSettingDownload(address, s)};
    });
    // A single missing setting blocks the download. Unlike DownloadParameters, a link that is down
    // does not stop it.
    if (missing) {
        out.UploadFirst = QStringLiteral("系统未检测有效参数，是否先上装定值？");
        return out;
    }
    return AskAndQueue(DownloadList::Settings, out, frame, *meant, asker);
}

CommandOutcome RelayCommands::DownloadParameters(DownloadAsker* asker) {
    CommandOutcome out;
    if (!LinkUp()) {
        out.Notice = QStringLiteral("通讯错误，暂时不能下载参数！");
        return out;
    }
    auto meant = std::make_unique<ParameterTable>();
    const std::uint8_t address = Address();
    const auto [missing, frame] = state_.WithTables([&](const PointTables& t) {
        const ParameterTable& p = t.Parameters;
        int count = 0;
        for (std::size_t i = 0; i < Rows(p.Number); ++i)
            count += p.RawValue[i] == kNoValue ? 1 : 0;
        // Exactly kMaxMissingParameters missing values still download; only more than that asks
        // for an upload first.
        if (count > kMaxMissingParameters)
            return std::pair{true, FrameResult()};
        *meant = p;
        return std::pair{false, BuildParameterDownload(address, p)};
    });
    if (missing) {
        out.UploadFirst = QStringLiteral("系统未检测有效参数，是否先上装参数？");
        return out;
    }
    return AskAndQueue(DownloadList::Parameters, out, frame, *meant, asker);
}

CommandOutcome RelayCommands::ReadHardwareId() {
    CommandOutcome out;
    HardwareId info;
    // What is shown of the hardware id is blanked to all 0xFF before the parameter upload is
    // queued. This fill replaces any waiting command without a notice, and no Expect is stored.
    info.fill(0xFF);
    state_.SetHardwareInfo(info);
    if (!LinkUp())
        out.Notice = hardware_id_text::LinkDown();
    state_.CommandSlot.Fill(state_.WithTables(
        [this](const PointTables& t) { return BuildParameterUpload(Address(), t.Parameters); }));
    out.Queued = true;
    return out;
}

bool RelayCommands::WriteHardwareId(const HardwareId& id) {
    // The id is stored even when the download frame is refused.
    state_.SetHardwareInfo(id);
    std::uint8_t bytes[kHardwareInfoSize];
    std::copy(id.begin(), id.end(), bytes);
    const FrameResult download = state_.WithTables([&](const PointTables& t) {
        return BuildHardwareInfoDownload(Address(), t.Parameters, bytes);
    });
    if (!download.Ok()) {
        out_.ReportStatus(download.Refusal);
        return false;
    }
    state_.CommandSlot.Fill(download.Request);
    out_.ReportStatus(hardware_id_text::Downloading());
    return true;
}

QString RelayCommands::CalibrationRefusal(std::size_t point) const {
    return CalibrationPrecheck(state_, point);
}

CalibrationOutcome RelayCommands::Calibrate(std::size_t point, float target) {
    // The reading is taken before queueing, so the record shows the value from before calibration.
    // A row is recorded only when the request was queued.
    const float reading = state_.TelemetryValue(point);
    const CalibrationOutcome outcome = QueueCalibration(state_, PortUsable(), point, target);
    out_.ReportStatus(outcome.Text);
    if (outcome.Queued) {
        const QString name = state_.WithTables([point](const PointTables& t) {
            return support::FieldText(t.Telemetry.Name[point], kTextSize);
        });
        Record(QStringLiteral("遥测校正"), name, QStringLiteral("读数 ") + ReadingText(reading),
               QStringLiteral("标准值 ") + ReadingText(target));
    }
    return outcome;
}

WheelOutcome RelayCommands::WheelStep(std::size_t point, int x, int delta, bool ctrl) {
    // Wheel steps are ignored until wheelArmed_ is set. Each coefficient that changed is both
    // reported and recorded.
    if (!wheelArmed_)
        return WheelOutcome::NotArmed;
    std::vector<CoefficientChange> changes;
    switch (QueueCoefficientStep(state_, point, x, delta, ctrl, &changes)) {
    case WheelStep::Kind::SendStep:
        for (const CoefficientChange& c : changes) {
            out_.ReportStatus(
                QStringLiteral("遥测微调：%1 系数 %2 → %3").arg(c.Name).arg(c.Before).arg(c.After));
            Record(QStringLiteral("遥测微调"), c.Name, QString::number(c.Before),
                   QString::number(c.After));
        }
        return WheelOutcome::Stepped;
    case WheelStep::Kind::QueueParameterUpload:
        return WheelOutcome::Uploading;
    case WheelStep::Kind::Refused:
        break;
    }
    return WheelOutcome::Refused;
}

void RelayCommands::Record(const QString& zone, const QString& name, const QString& before,
                           const QString& after) {
    records::ChangeRow row;
    row.when = QDateTime::currentDateTime();
    row.program = QStringLiteral("companel");
    row.relay = RelayIdentityOf(state_, Address());
    row.zone = zone;
    row.name = name;
    row.old_value = before;
    row.new_value = after;
    // The relay's echo is all there is: a coefficient is not read back.
    row.readback = QStringLiteral("未回读");
    CheckOutcome outcome;
    outcome.Rows.push_back(std::move(row));
    // Each call delivers an outcome with exactly one row, stamped with the PC's current time.
    state_.Downloads.Deliver(outcome, out_);
}

bool RelayCommands::MayQueue(const QString& portFailureText) {
    // The port is checked before the slots, so an unusable port is reported even while a command
    // is pending.
    if (!PortUsable()) {
        out_.ReportStatus(portFailureText);
        return false;
    }
    if (Busy()) {
        out_.ReportStatus(QStringLiteral("已经下发操作命令，请等待本次操作结束后重试!"));
        return false;
    }
    return true;
}

bool RelayCommands::SetClock(const QDateTime& now) {
    if (!MayQueue(TimeSetPortFailureText()))
        return false;
    // The time-set frame needs TimePost from the telemetry table.
    const std::uint16_t timePost =
        state_.WithTables([](const PointTables& t) { return t.Telemetry.TimePost; });
    state_.CommandSlot.Fill(BuildTimeSet(Address(), timePost, now));
    out_.ReportStatus(TimeSetProgressText());
    return true;
}

bool RelayCommands::MayOperate(Operation op) {
    return MayQueue(QString::fromUtf8(InfoOf(op).PortFailure));
}

bool RelayCommands::Operate(Operation op) {
    const OperationInfo& info = InfoOf(op);
    // MayOperate looks up the same InfoOf entry again, for its port-failure text.
    if (!MayOperate(op))
        return false;
    state_.CommandSlot.Fill(BuildOperation(Address(), op));
    out_.ReportStatus(QString::fromUtf8(info.Progress));
    return true;
}

} // namespace companel
