/*
 * Ties the link, the shared state and the management thread together for the window. The
 * constructor routes the port's notices to the status line, and the state's values and relay
 * changes to the live values. Start creates the thread and opens the port. ScanBus needs that
 * thread running, while SetAddress and SetPolledAddresses hand their work to it when it exists.
 * Close marks the core closed, waits for writes, sends the closing notice, stops the thread and
 * settles pending read-backs; the destructor settles them again after the thread is gone.
 */
#include "companel/polling/companel_core.h"

#include "companel/config/basic_settings.h"
#include "companel/config/bus_list.h"
#include "companel/link/relay_link.h"
#include "companel/link/requests.h"
#include "companel/polling/decoders.h"
#include "companel/polling/link_control.h"
#include "companel/polling/relay_selection.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>
#include <thread>

namespace companel {

// The bus list keeps addresses the line can carry.
static_assert(kFirstBusAddress == kFirstSlaveAddress && kLastBusAddress == kLastSlaveAddress);

// CoreParts is the first base, so port_ and coreState_ exist before RelayCommands is given the
// state and a check of the port.
CompanelCore::CompanelCore(CompanelReporter& out, CoreOptions options)
    : CoreParts(options.serialTiming),
      RelayCommands(coreState_, out, [this] { return port_.IsUsable(); }),
      options_(std::move(options)), out_(out) {
    port_.SetNoticeHandler([this](const QString& line) { out_.ReportStatus(line); });
    coreState_.ValuesSink = [this](const records::SampleBatch& batch) { values_.Publish(batch); };
    coreState_.RelaySwitched = [this] { values_.PublishRelayChange(); };
}

CompanelCore::~CompanelCore() {
    // The thread uses the port and the state: it goes before them.
    thread_.reset();
    FinishDownloadChecks();
}

void CompanelCore::FinishDownloadChecks() {
    // Open download checks are abandoned against the frame still in the command slot, and each
    // outcome is delivered; then held records are retried.
    for (const CheckOutcome& o : coreState_.Downloads.Abandon(coreState_.CommandSlot.Peek()))
        coreState_.Downloads.Deliver(o, out_);
    coreState_.Downloads.RetryRecords(out_);
}

QString CompanelCore::SettingsPath() const {
    return options_.settingsPath.isEmpty() ? DefaultBasicSettingsPath() : options_.settingsPath;
}

StartOutcome CompanelCore::Start() {
    StartOutcome outcome;
    // Set first: from here on, SetAddress clears the old relay itself whenever no thread is
    // running, even if creating the thread fails below.
    started_ = true;
    out_.ReportStatus(QStringLiteral("欢迎使用青岚云测科技有限公司产品!"));
    out_.ReportStatus(QStringLiteral("串口面板版本号：V1.64!"));
    out_.ReportStatus(QStringLiteral("串口面板时间戳：15.04.02!"));
    for (const QString& note : coreState_.LoadNotes)
        out_.ReportStatus(note);

    if (options_.startManagement) {
        thread_ = std::make_unique<ManagementThread>(coreState_, port_, out_, options_.timing);
        thread_->SetNetworkMode(networkMode_);
        thread_->SetEventUpload(&events_);
        thread_->SetPolledAddresses(polled_);
        // On failure, the port stays closed and nothing is queued; threadStarted stays false.
        if (!thread_->Start()) {
            thread_.reset();
            return outcome;
        }
    }
    outcome.threadStarted = true;
    out_.SetPcClock(QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd hh:mm:ss")));

    outcome.portNumber = ReadPortSetting(SettingsPath());
    // The route follows the network mode set before Start.
    outcome.portOpened = networkMode_ ? port_.OpenRelay(outcome.portNumber)
                                      : port_.Open(outcome.portNumber, 9600, 8, 0, 0);
    out_.ReportStatus(outcome.portOpened ? QStringLiteral("打开串口成功!")
                                         : QStringLiteral("打开串口失败!"));
    ReportOpenFailure(outcome.portOpened);

    MarkLinkDown(coreState_, out_, QStringLiteral("程序启动"));
    // The parameter upload is queued whether or not the port opened.
    coreState_.CommandSlot.Fill(coreState_.WithTables([this](const PointTables& t) {
        return BuildParameterUpload(coreState_.SlaveAddress.load(), t.Parameters);
    }));
    return outcome;
}

bool CompanelCore::Reconnect(const QString& portFieldText) {
    // Qualified so the free function is called, not this member.
    const bool opened = companel::Reconnect(port_, portFieldText, networkMode_, SettingsPath());
    out_.ReportStatus(opened ? QStringLiteral("重新连接，打开串口成功!")
                             : QStringLiteral("重新连接，打开串口失败!"));
    ReportOpenFailure(opened);
    return opened;
}

void CompanelCore::ReportOpenFailure(bool opened) {
    // Which device and why, on a line of its own after the usual one.
    if (!opened && !networkMode_ && !port_.LastOpenError().isEmpty())
        out_.ReportStatus(port_.LastOpenError());
}

void CompanelCore::SearchAddress() {
    QueueAddressSearch(coreState_);
}

std::shared_ptr<BusScan> CompanelCore::ScanBus(std::function<void(const ScanProgress&)> onProgress,
                                               std::uint8_t first, std::uint8_t last) {
    // The range check keeps the scan within the slave addresses; these refusals are silent, unlike
    // an unusable port.
    if (!thread_ || !thread_->IsRunning() || closed_ || first < kFirstSlaveAddress ||
        last > kLastSlaveAddress || first > last)
        return nullptr;
    if (!port_.IsUsable()) {
        out_.ReportStatus(QStringLiteral("串口不可用，无法扫描总线!"));
        return nullptr;
    }
    if (thread_->Scanning())
        return nullptr;
    // Said before the thread can say what the scan found.
    out_.ReportStatus(QStringLiteral("正在扫描总线（地址 %1～%2）……").arg(first).arg(last));
    // Shared with the thread, so the scan lives as long as either side holds it.
    auto scan = std::make_shared<BusScan>(first, last, std::move(onProgress));
    if (!thread_->StartScan(scan, options_.scanTiming))
        return nullptr;
    return scan;
}

AddressOutcome CompanelCore::SetAddress(const QString& text) {
    const AddressOutcome outcome = RelayCommands::SetAddress(text);
    // A running thread follows the selection itself, after the answer it may be decoding.
    if (outcome.OtherRelay && started_ && !(thread_ && thread_->IsRunning()))
        ForgetRelay(coreState_, out_, &events_);
    return outcome;
}

void CompanelCore::SetPolledAddresses(const std::vector<std::uint8_t>& addresses) {
    polled_.clear();
    // Out-of-range and repeated addresses are dropped and the first order is kept: {5, 5, 9}
    // becomes {5, 9}. Without a thread, the list waits for Start.
    for (const std::uint8_t a : addresses)
        if (a >= kFirstSlaveAddress && a <= kLastSlaveAddress &&
            std::find(polled_.begin(), polled_.end(), a) == polled_.end())
            polled_.push_back(a);
    if (thread_)
        thread_->SetPolledAddresses(polled_);
}

std::vector<CompanelCore::BusRelay> CompanelCore::BusRelays() const {
    return thread_ ? thread_->BusLinks() : std::vector<BusRelay>();
}

QString CompanelCore::AboutRelay(const QString& question) const {
    return OnBus() ? QStringLiteral("装置：%1\n%2").arg(RelayName(), question) : question;
}

void CompanelCore::WaitForWrites(const std::function<void()>& whileWaiting) {
    // Returns at once when no thread runs or no write is under way.
    if (!thread_ || !thread_->IsRunning() ||
        !coreState_.Downloads.WriteInProgress(coreState_.CommandSlot))
        return;
    out_.ReportStatus(QStringLiteral("定值参数下载或回读尚未完成，等待其结束后关闭……"));
    // The thread finishes the write and its read-back on its own; closing only waits, and
    // what is still unfinished after the wait is recorded as such below.
    QDeadlineTimer deadline(options_.closeWaitMs);
    // Looks every 20 ms until the write ends, the thread stops or closeWaitMs passes; whileWaiting
    // lets the caller keep its window drawing.
    while (coreState_.Downloads.WriteInProgress(coreState_.CommandSlot) && thread_->IsRunning() &&
           !deadline.hasExpired()) {
        if (whileWaiting)
            whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CompanelCore::SetNetworkMode(bool on) {
    networkMode_ = on;
    if (thread_)
        thread_->SetNetworkMode(on);
}

void CompanelCore::Close(const std::function<void()>& whileWaiting) {
    if (closed_)
        return;
    // Set first: a second Close returns at once, and ScanBus refuses from now on.
    closed_ = true;
    WaitForWrites(whileWaiting);
    port_.OpenRelay(RelayClosingPort);
    if (thread_)
        thread_->RequestStop();
    else
        coreState_.StopRequested = 1;
    // Downloads whose read-back will not come any more are recorded as not read back.
    FinishDownloadChecks();
}

} // namespace companel
