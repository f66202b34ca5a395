#include "management_thread.h"

#include "common/support/gbk.h"
#include "companel/link/answer.h"
#include "companel/link/confirmation.h"
#include "companel/link/protocol.h"
#include "companel/link/requests.h"
#include "companel/polling/decoders.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace companel {

namespace {
constexpr int kMaxFailures = 10; // LinkOk drops on the turn after this many misses

QString PcClockText(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    return QString::asprintf("%02d-%02d-%02d %02d:%02d:%02d", d.year() - 2000, d.month(), d.day(),
                             t.hour(), t.minute(), t.second());
}
} // namespace

ManagementThread::ManagementThread(CompanelState& state, SerialPort& port, CompanelReporter& out,
                                   PollTiming timing)
    : state_(state), port_(port), out_(out), timing_(timing) {}

ManagementThread::~ManagementThread() {
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

bool ManagementThread::Start() {
    if (thread_.joinable())
        return false;
    try {
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void ManagementThread::RequestStop() {
    state_.StopRequested = 1;
    { std::lock_guard<std::mutex> lock(pauseMutex_); }
    pauseCv_.notify_all();
    port_.WakeWaiters();
}

bool ManagementThread::StopWanted() const {
    return state_.StopRequested.load() != 0;
}

bool ManagementThread::Pause(int ms) {
    if (ms <= 0)
        return !StopWanted();
    std::unique_lock<std::mutex> lock(pauseMutex_);
    pauseCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return StopWanted(); });
    return !StopWanted();
}

void ManagementThread::Run() {
    if (Pause(timing_.startDelayMs)) {
        while (Pause(timing_.turnPauseMs)) {
            Turn();
            ++turns_;
        }
    }
    // Whoever waits for a scan learns that it ends with the program.
    EndScan(true);
    running_ = false;
}

void ManagementThread::Send(const Frame& frame) {
    port_.Send(frame.data(), static_cast<int>(frame.size()), ExpectedAnswerLength(frame));
    out_.LogFrame(0, frame.data(), frame.size());
}

bool ManagementThread::WaitAnswer(int waits) {
    for (int i = 0; i < waits; ++i) {
        if (port_.WaitFrame(std::chrono::milliseconds(timing_.answerWaitMs)))
            return true;
        if (StopWanted())
            return false;
    }
    return false;
}

std::size_t ManagementThread::TakeFrame() {
    const int n = port_.TakeFrame(answer_);
    const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    out_.LogFrame(1, answer_, length);
    return length;
}

std::size_t ManagementThread::TakeAnswer() {
    const std::size_t length = TakeFrame();
    failures_ = 0;
    state_.LinkOk = 1;
    return length;
}

void ManagementThread::CountFailure() {
    if (++failures_ > kMaxFailures)
        state_.LinkOk = 0;
}

void ManagementThread::Turn() {
    out_.SetPcClock(PcClockText(Now()));
    FollowSelection();
    // A cancelled scan ends here, even while the port cannot be used and no scan turn comes.
    if (const std::shared_ptr<BusScan> scan = ActiveScan(); scan && scan->Cancelled())
        EndScan(true);

    if (!port_.IsUsable()) {
        // Shown once per spell; then the port is looked at again at a calm pace.
        if (!linkDownShown_)
            MarkLinkDown(state_, out_, QStringLiteral("串口错误"));
        linkDownShown_ = true;
        Pause(timing_.unusableRetryMs);
        return;
    }
    linkDownShown_ = false;

    const Frame command = state_.Downloads.TakeCommand(state_.CommandSlot);
    if (!command.empty()) {
        CommandTurn(command);
        return;
    }
    // A read-back goes out only when no command is waiting, so it never holds one up.
    const Frame readBack = state_.Downloads.NextReadBack();
    if (!readBack.empty()) {
        ReadBackTurn(readBack);
        return;
    }
    if (const std::shared_ptr<BusScan> scan = ActiveScan()) {
        ScanTurn(*scan);
        return;
    }
    const Frame search = state_.SearchSlot.Take();
    if (!search.empty()) {
        SearchTurn(search);
        return;
    }
    PollTurn();
}

void ManagementThread::CommandTurn(const Frame& request) {
    Send(request);
    const bool answered = WaitAnswer(1);
    if (StopWanted())
        return;
    if (!answered) {
        state_.Downloads.Unanswered();
        // The text names the request that went unanswered, even if a window has queued
        // another one meanwhile.
        const ConfirmationContext ctx = ConfirmationContextOf(state_);
        out_.ReportStatus(
            NoAnswerText(request.data(), request.size(), ctx.ParameterNumber, ctx.SettingNumber));
        CountFailure();
        return;
    }
    const std::size_t length = TakeAnswer();
    const Confirmation c = Confirm(answer_, length, ConfirmationContextOf(state_));
    std::vector<CheckOutcome> checks;
    if (state_.Downloads.DownloadInFlight())
        checks = state_.Downloads.Confirmed(c.Rule, RelayIdentityOf(state_, request[0]), Now());
    switch (c.Then) {
    case Confirmation::Call::DecodeParameterUpload:
        DecodeParameterUpload(state_, out_, answer_, length);
        break;
    case Confirmation::Call::DecodeSettingUpload:
        DecodeSettingUpload(state_, out_, answer_, length);
        break;
    case Confirmation::Call::EventPage: {
        // A page the window could not take (cut short, or no upload running) is not reported
        // as a batch uploaded.
        const int batches =
            events_ ? events_->OnEventPage(answer_, length) : out_.OnEventPage(answer_, length);
        out_.ReportStatus(batches >= 0 ? EventBatchText(batches)
                                       : QStringLiteral("上装事件记录失败：装置回答的记录不完整!"));
        break;
    }
    case Confirmation::Call::Nothing:
        break;
    }
    if (!c.Text.isEmpty())
        out_.ReportStatus(c.Text);
    // An earlier download's check that this one cut short, after the confirmation's text.
    for (const CheckOutcome& o : checks)
        state_.Downloads.Deliver(o, out_);
    if (c.Wave) {
        if (c.PauseBeforeWaveMs > 0 && !Pause(c.PauseBeforeWaveMs))
            return;
        out_.PlayWave(c.Wave);
    }
}

void ManagementThread::ReadBackTurn(const Frame& request) {
    Send(request);
    const bool answered = WaitAnswer(1);
    if (StopWanted())
        return; // finished as not read back when the program closes
    std::optional<CheckOutcome> outcome;
    if (answered) {
        const std::size_t length = TakeAnswer();
        outcome = state_.Downloads.ReadBackAnswered(answer_, length);
    } else {
        CountFailure();
        outcome = state_.Downloads.ReadBackUnanswered();
    }
    if (!outcome)
        return;
    // The tables first: once the outcome is reported, the list already holds it.
    if (outcome->Read)
        ApplyReadBack(outcome->List, *outcome->Read, outcome->Meant);
    state_.Downloads.Deliver(*outcome, out_);
    if (outcome->Read)
        out_.ReadBackApplied(outcome->List == DownloadList::Settings ? 0 : 1);
}

void ManagementThread::ApplyReadBack(DownloadList list, const ListValues& read,
                                     const ListValues& meant) {
    // The list shows what the relay holds, so a project saved now keeps the relay's values.
    // A value edited again since the download was queued is the engineer's next one: kept.
    state_.WithTables([&](PointTables& t) {
        if (list == DownloadList::Settings) {
            SettingTable& s = t.Settings;
            for (std::size_t i = 0; i < std::min<std::size_t>(s.Number, kTablePoints); ++i) {
                if (s.RawValue[i] != meant[i])
                    continue;
                s.RawValue[i] = read[i];
                s.Scaled[i] = s.CC2[i] == 0 ? std::numeric_limits<float>::infinity()
                                            : static_cast<float>(read[i]) / s.CC2[i];
            }
        } else {
            ParameterTable& p = t.Parameters;
            for (std::size_t i = 0; i < std::min<std::size_t>(p.Number, kTablePoints); ++i)
                if (p.RawValue[i] == meant[i])
                    p.RawValue[i] = read[i];
        }
    });
}

void ManagementThread::SearchTurn(const Frame& request) {
    Send(request);
    const bool answered = WaitAnswer(1);
    if (StopWanted() || !answered)
        return; // an unanswered search says nothing and is no failure
    const std::size_t length = TakeAnswer();
    const std::optional<std::uint8_t> found = SearchAnswerAddress(answer_, length);
    if (!found) {
        out_.ReportStatus(QStringLiteral("寻找地址收到CRC错误的报文!"));
        return;
    }
    if (*found != state_.SlaveAddress.load()) {
        state_.SlaveAddress = *found;
        out_.SetAddressField(*found);
        out_.ReportStatus(QStringLiteral("寻找地址成功，地址为：%1").arg(*found));
    }
}

bool ManagementThread::StartScan(std::shared_ptr<BusScan> scan, ScanTiming timing) {
    std::lock_guard<std::mutex> lock(scanMutex_);
    if (scan_ || !scan)
        return false;
    scan_ = std::move(scan);
    scanTiming_ = timing;
    return true;
}

bool ManagementThread::Scanning() const {
    return ActiveScan() != nullptr;
}

std::shared_ptr<BusScan> ManagementThread::ActiveScan() const {
    std::lock_guard<std::mutex> lock(scanMutex_);
    return scan_;
}

void ManagementThread::EndScan(bool cancelled) {
    std::shared_ptr<BusScan> scan;
    {
        std::lock_guard<std::mutex> lock(scanMutex_);
        scan.swap(scan_);
    }
    if (!scan)
        return;
    scan->Finish(cancelled);
    out_.ReportStatus(ScanResultText(scan->Progress()));
}

std::optional<FoundRelay> ManagementThread::TakeScanAnswer() {
    const std::size_t length = TakeFrame();
    if (length == 0 || answer_[0] < kFirstSlaveAddress || answer_[0] > kLastSlaveAddress ||
        !CheckPollAnswer(answer_, length, answer_[0]).Accepted())
        return std::nullopt;
    FoundRelay relay;
    relay.address = answer_[0];
    relay.model = RelayModel();
    relay.version = RegisterAt(answer_, length, state_.Tables.Telemetry.VersionPost).value_or(0);
    return relay;
}

void ManagementThread::ScanTurn(BusScan& scan) {
    const std::optional<std::uint8_t> next = scan.Next();
    if (!next) {
        EndScan(scan.Cancelled());
        return;
    }
    ScanTiming timing;
    {
        std::lock_guard<std::mutex> lock(scanMutex_);
        timing = scanTiming_;
    }
    const std::uint8_t address = *next;
    // An answer that came after its own wait belongs to the address it names, not to this one.
    if (port_.HasFrame())
        if (const auto late = TakeScanAnswer())
            scan.Add(*late);
    const std::uint16_t ask = state_.Tables.Telemetry.AskNumber;
    const std::uint64_t heard = port_.BytesHeard();
    Send(BuildPoll(address, ask));
    // Through a relay server the answer comes whole, with the server's own delays.
    const int firstMs = port_.IsRelayMode() ? timing_.answerWaitMs : ScanFirstByteMs(timing);
    const bool began = port_.WaitBytes(heard, std::chrono::milliseconds(firstMs));
    if (StopWanted())
        return;
    if (!began) {
        scan.Record(address, BusScan::Outcome::Silent);
        return;
    }
    const bool framed = port_.WaitFrame(
        std::chrono::milliseconds(ScanFrameMs(timing, ask, port_.Timing().idleGapMs)));
    if (StopWanted())
        return;
    const std::optional<FoundRelay> relay = framed ? TakeScanAnswer() : std::nullopt;
    if (relay && relay->address == address) {
        scan.Record(address, BusScan::Outcome::Found, *relay);
        return;
    }
    if (relay)
        scan.Add(*relay);
    scan.Record(address, BusScan::Outcome::Unclear);
}

void ManagementThread::SetPolledAddresses(const std::vector<std::uint8_t>& addresses) {
    std::lock_guard<std::mutex> lock(busMutex_);
    schedule_.SetAddresses(addresses);
}

std::vector<ManagementThread::BusLink> ManagementThread::BusLinks() const {
    std::lock_guard<std::mutex> lock(busMutex_);
    std::vector<BusLink> links;
    for (const std::uint8_t a : schedule_.Addresses()) {
        BusLink l{a, schedule_.Link(a), schedule_.Misses(a), schedule_.LastAnswer(a), {}, {}};
        if (const auto w = watched_.find(a); w != watched_.end()) {
            l.version = w->second.version;
            l.alarms = w->second.alarms;
        }
        links.push_back(l);
    }
    return links;
}

void ManagementThread::FollowSelection() {
    const std::uint8_t selected = state_.SlaveAddress.load();
    if (followed_ != 0 && followed_ != selected) {
        failures_ = 0;
        ForgetRelay(state_, out_, events_);
        linkDownShown_ = false; // a port still unusable says so again over "等待应答"
    }
    followed_ = selected;
}

std::optional<std::uint8_t> ManagementThread::PollAddress(std::uint8_t selected, bool* bus) {
    std::lock_guard<std::mutex> lock(busMutex_);
    std::vector<std::uint8_t> polled = schedule_.Addresses();
    *bus = !polled.empty();
    if (!*bus)
        return selected;
    // The engineer's relay is always among those polled, whatever its address became.
    if (std::find(polled.begin(), polled.end(), selected) == polled.end()) {
        polled.push_back(selected);
        schedule_.SetAddresses(polled);
    }
    return schedule_.Next(PollSchedule::Clock::now());
}

void ManagementThread::PolledOnBus(std::uint8_t address, bool answered, const std::uint8_t* answer,
                                   std::size_t length) {
    // Only the inputs the bus list shows, decoded outside the lock (the names do not change).
    std::optional<RelayAlarms> alarms;
    std::optional<std::uint16_t> version;
    if (answered && answer) {
        alarms = DecodeAlarms(state_.Tables, answer, length);
        version = RegisterAt(answer, length, state_.Tables.Telemetry.VersionPost);
    }
    std::lock_guard<std::mutex> lock(busMutex_);
    if (answered)
        schedule_.Answered(address, PollSchedule::Clock::now());
    else
        schedule_.Missed(address, PollSchedule::Clock::now());
    if (alarms) {
        Watched& w = watched_[address];
        w.alarms = *alarms;
        if (!w.version)
            w.version = version;
    }
}

void ManagementThread::PollTurn() {
    const std::uint8_t selected = state_.SlaveAddress.load();
    bool bus = false;
    const std::optional<std::uint8_t> next = PollAddress(selected, &bus);
    if (!next) {
        // Every relay silent and backing off: look again shortly (commands go first meanwhile).
        Pause(timing_.unusableRetryMs);
        return;
    }
    const std::uint8_t address = *next;
    Send(BuildPoll(address, state_.Tables.Telemetry.AskNumber));
    const bool answered = WaitAnswer(networkMode_.load() ? 2 : 1);
    if (StopWanted())
        return;
    // Another relay on the line, or the one selected before the engineer chose another during
    // the wait: only what the bus list shows is kept of its answer.
    if (address != selected || address != state_.SlaveAddress.load()) {
        const std::size_t length = answered ? TakeFrame() : 0;
        const bool accepted = answered && CheckPollAnswer(answer_, length, address).Accepted();
        if (bus)
            PolledOnBus(address, accepted, accepted ? answer_ : nullptr, length);
        return;
    }
    if (!answered) {
        if (bus)
            PolledOnBus(address, false);
        MarkLinkDown(state_, out_, QStringLiteral("通讯中断"));
        out_.ReportStatus(QStringLiteral("轮循回复超时!"));
        CountFailure();
        return;
    }
    const std::size_t length = TakeAnswer();
    const PollCheck check = CheckPollAnswer(answer_, length, address);
    if (bus)
        PolledOnBus(address, check.Accepted(), check.Accepted() ? answer_ : nullptr, length);
    if (!check.Accepted()) {
        out_.ReportStatus(check.Text);
        return;
    }
    DecodePoll(state_, out_, answer_, length);
    CalibrationStep();
}

void ManagementThread::CalibrationStep() {
    if (state_.CommandSlot.IsPending() || !state_.CalibrationSlot.IsPending())
        return;
    if (!Pause(timing_.calibrationPauseMs))
        return;
    Frame frame = state_.CalibrationSlot.Take();
    if (frame.empty())
        return; // a wheel step emptied the slot meanwhile
    const std::size_t index = state_.CalibrationIndex.load();
    if (index >= kTablePoints)
        return;
    const QString name = support::FieldText(state_.Tables.Telemetry.Name[index], kTextSize);
    const float value = state_.TelemetryValue(index);
    const std::uint16_t coefficient =
        CalibrationCoefficient(state_.CalibrationTarget.load(), value);
    // Without a reading under the default coefficient there is nothing to scale against: a
    // coefficient of 0 would silence the channel, so the calibration is dropped instead.
    if (value == kNoReading || coefficient == 0 || !FinishCalibrationFrame(frame, coefficient)) {
        out_.ReportStatus(QStringLiteral("%1 没有有效测量值，未下载设定参数!").arg(name));
        return;
    }
    state_.CommandSlot.Fill(frame);
    out_.ReportStatus(CalibrationSetText(name));
}

} // namespace companel
