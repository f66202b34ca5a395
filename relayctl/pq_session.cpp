/*
 * Drives one network relay through a LanCore without a window. ReadPqTarget turns the options into
 * a PqTarget. Open builds the core with those ports and that poll timing, connects the core's
 * signals to the session's buffers, and blocks in Wait until the relay is identified and its clock
 * synced. After that, Values, ReadZone, Download and Plates each steer the core by poll page, zone
 * request or queued download, then pump the Qt event loop until the buffers show an answer.
 * checkLines_, batches_ and lost_ are filled only by the handlers connected in Open, so every
 * other method relies on Open having run.
 */
#include "pq_session.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "lanpanel/ui/settings_workbook.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>

namespace relayctl {

using namespace lanpanel;

// seconds starts from the current timeoutMs (the default 30000 gives 30) and is written back in
// milliseconds, so --timeout 5 becomes 5000. The chain stops at the first option out of its range
// and leaves the later fields as they were.
bool ReadPqTarget(const Parsed& p, PqTarget* target) {
    int seconds = target->timeoutMs / 1000;
    if (!p.Number(QStringLiteral("listen"), 1, 65535, &target->listenPort) ||
        !p.Number(QStringLiteral("beacon-port"), 0, 65535, &target->beaconPort) ||
        !p.Number(QStringLiteral("address"), 0, 255, &target->address) ||
        !p.Number(QStringLiteral("timeout"), 1, 3600, &seconds) ||
        !p.Number(QStringLiteral("poll"), 50, 60000, &target->pollMs))
        return false;
    target->timeoutMs = seconds * 1000;
    target->localOnly = p.Has(QStringLiteral("local-only"));
    if (p.Has(QStringLiteral("relay"))) {
        const QHostAddress ip(p.Value(QStringLiteral("relay")));
        bool ok = false;
        const quint32 v = ip.toIPv4Address(&ok);
        if (!ok) {
            Message(T("--relay 须为 IPv4 地址：%1", "--relay must be an IPv4 address: %1")
                        .arg(p.Value(QStringLiteral("relay"))));
            return false;
        }
        target->relay = std::array<std::uint8_t, 4>{
            static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
    return true;
}

// The workbook's i-th side becomes entry i + 1, so ZoneValues entries count from 1. A side without
// a value leaves its entry in values as it was.
bool ReadPqWorkbook(const QString& path, ZoneValues* values, QString* error) {
    std::vector<SettingSide> sides;
    if (!ui::ReadSettingsWorkbook(path, &sides, error))
        return false;
    for (std::size_t i = 0; i < sides.size(); ++i)
        if (sides[i].value)
            (*values)[static_cast<int>(i) + 1] = *sides[i].value;
    return true;
}

PqSession::PqSession() = default;

PqSession::~PqSession() {
    // The address file is lanpanel's memory of its relay: a command line leaves it alone.
    core_.reset();
}

// The deadline is built on each call, so every wait gets the full timeout. processEvents blocks
// for at most 50 ms, so done is tested again at least that often. The handlers connected in Open
// run inside this loop, and they are what make done change.
bool PqSession::Wait(const std::function<bool()>& done) {
    QDeadlineTimer deadline(target_.timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

int PqSession::Open(const PqTarget& target) {
    target_ = target;
    LinkPorts ports;
    ports.TcpPort = static_cast<std::uint16_t>(target.listenPort);
    ports.UdpPort = static_cast<std::uint16_t>(target.beaconPort);
    ports.LoopbackOnly = target.localOnly;
    Timing timing;
    if (target.pollMs > 0) {
        // With --poll the engine timer is cut to a quarter of the poll, but to no less than 10 ms
        // and never above its default. The tick count then rebuilds the poll period. Example:
        // pollMs 1000 asks for 250 ms, and if the default is at least 250 that gives 4 ticks per
        // poll.
        timing.EngineTimerMs = std::min(timing.EngineTimerMs, std::max(10, target.pollMs / 4));
        timing.TicksPerPoll = std::max(1, target.pollMs / timing.EngineTimerMs);
    }
    core_ = std::make_unique<LanCore>(ports, timing);
    // Collects the core's messages while Start runs. They are reported as errors if Start fails
    // and as progress if it succeeds.
    QStringList messages;
    QObject::connect(core_.get(), &LanCore::ShowMessage, core_.get(),
                     [&messages](const QString& text) { messages << text; });
    // checkLines_ keeps every check line for the whole session. Download reads only the lines
    // added after the point where it started.
    QObject::connect(&core_->Check(), &SettingsCheck::Line, core_.get(), [this](const QString& l) {
        checkLines_ << l;
        Progress(l);
    });
    QObject::connect(&core_->Engine(), &ProtocolEngine::ValuesDecoded, core_.get(),
                     [this](const records::SampleBatch& b) { batches_.push_back(b); });
    QObject::connect(core_.get(), &LanCore::DeviceLost, core_.get(), [this] { ++lost_; });
    const QString templates = support::AppPath(QStringLiteral("模板文件"));
    if (!core_->Start(templates)) {
        for (const QString& m : messages)
            Message(m);
        Message(T("%1 中没有设备模板（用 --dir 指定网口面板的程序文件夹）",
                  "no relay templates in %1 (point --dir at lanpanel's program folder)")
                    .arg(templates));
        return kUsage;
    }
    for (const QString& m : messages)
        Progress(m);
    // Cleared so that a listen failure reports only the messages raised by StartService.
    messages.clear();
    // -1 leaves the station address to the core.
    if (target.address >= 0)
        core_->SetStationAddress(QString::number(target.address));
    const bool listening =
        target.relay ? core_->StartService(*target.relay) : core_->StartService();
    if (!listening) {
        for (const QString& m : messages)
            Message(m);
        Message(T("无法在端口 %1 上监听", "cannot listen on port %1").arg(target.listenPort));
        return kLinkFailure;
    }
    Progress(T("在端口 %1 上等待装置……", "waiting for the relay on port %1 ...")
                 .arg(core_->Server()->ServerPort()));
    ProtocolEngine& engine = core_->Engine();
    // Identified means a template was matched and the clock was taken. The failure message tells a
    // relay that never reported a model apart from one that connected but was not matched or not
    // synced.
    if (!Wait([&] { return engine.CurrentTemplate() != nullptr && engine.TimeSynced(); })) {
        Message(engine.ModelText().isEmpty()
                    ? T("装置没有连接", "the relay did not connect")
                    : T("装置 %1 没有匹配的模板或没有完成对时",
                        "relay %1 has no matching template or did not take the clock")
                          .arg(Model()));
        return kLinkFailure;
    }
    Progress(T("已识别 %1 %2", "identified %1 %2").arg(Model(), Version()));
    return kOk;
}

QString PqSession::Model() const {
    return support::FromGbk(core_->Engine().ModelText()).trimmed();
}

QString PqSession::Version() const {
    return support::FromGbk(core_->Engine().VersionText()).trimmed();
}

// Waits for one batch beyond those already held, then appends the samples of later batches. A
// batch that repeats any channel already taken is dropped whole and ends the gathering. Gathering
// also ends after 400 ms without a new batch or when the device is lost. Every case after the
// first wait returns true.
bool PqSession::Values(records::SampleBatch* values) {
    const std::size_t first = batches_.size();
    if (!Wait([&] { return batches_.size() > first; }))
        return false;
    // One interrogation is answered in several frames, back to back: they are taken until the
    // line is quiet for a moment or a channel comes again (the next cycle began).
    QMap<QString, int> at;
    std::size_t next = first;
    QElapsedTimer quiet;
    quiet.start();
    // quiet is restarted after each batch taken, so the 400 ms counts from the last batch, not
    // from the start.
    while (quiet.elapsed() < 400 && lost_ == 0) {
        for (; next < batches_.size(); ++next) {
            for (const records::Sample& s : batches_[next])
                if (at.contains(s.channel))
                    return true;
            for (const records::Sample& s : batches_[next]) {
                at.insert(s.channel, static_cast<int>(values->size()));
                values->push_back(s);
            }
            quiet.restart();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The handler ignores other zones, and it is disconnected before return so that it can never write
// through this call's references later. The result is true only when the zone arrived with an
// empty reason. A zone that arrives with a reason returns false with that reason.
bool PqSession::ReadZone(int zone, ZoneValues* values, QString* failure) {
    bool arrived = false;
    const auto connection =
        QObject::connect(&core_->Check(), &SettingsCheck::ZoneArrived, core_.get(),
                         [&](int z, const ZoneValues& v, const QString& why) {
                             if (z != zone)
                                 return;
                             arrived = true;
                             *values = v;
                             *failure = why;
                         });
    core_->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Settings);
    core_->Check().RequestZone(zone);
    const bool ok = Wait([&] { return arrived || lost_ > 0; });
    QObject::disconnect(connection);
    // If the device was lost, the disconnect message wins, even when the wait itself timed out.
    if (!ok || !arrived) {
        *failure =
            lost_ > 0
                ? T("装置断开了连接", "the relay disconnected")
                : T("装置没有回答第%1区定值的读取", "no answer to the read of zone %1").arg(zone);
        return false;
    }
    return failure->isEmpty();
}

int PqSession::Download(int zone, const ZoneValues& held, const ZoneValues& values,
                        QStringList* notKept) {
    const int from = checkLines_.size();
    ZoneValues sent = values;
    const std::vector<SettingSide> kinds = core_->NamedSettings(held);
    // kinds is indexed by entry - 1, so entry 1 uses kinds[0]. Entries with no held value, or
    // beyond kinds, are sent as the workbook gives them.
    for (auto& [entry, value] : sent) {
        const auto was = held.find(entry);
        const std::size_t i = static_cast<std::size_t>(entry - 1);
        if (was != held.end() && i < kinds.size() &&
            SameSetting(was->second, value, kinds[i].dataType, kinds[i].factor, ui::kWorkbookSlack))
            value = was->second;
    }
    if (!core_->QueueSettingsDownload(zone, sent)) {
        Message(T("装置未识别，不能下载定值", "the relay is not identified: no download"));
        return kLinkFailure;
    }
    QString verdict;
    // Scans the lines added since from for the first one that closes a download: a read-back
    // verdict, an unfinished read-back, or a 定值下载 line. That line becomes the verdict.
    const auto done = [&] {
        for (int i = from; i < checkLines_.size(); ++i) {
            const QString& l = checkLines_[i];
            if (l.startsWith(QStringLiteral("回读核对：")) ||
                l.startsWith(QStringLiteral("回读核对未完成")) ||
                l.startsWith(QStringLiteral("定值下载"))) {
                verdict = l;
                return true;
            }
        }
        return false;
    };
    // A lost device ends the wait while verdict may still be empty. That counts as the same
    // failure as a timeout.
    if (!Wait([&] { return done() || lost_ > 0; }) || verdict.isEmpty()) {
        Message(T("没有等到下载的确认和回读", "no confirmation and read-back of the download"));
        return kLinkFailure;
    }
    // Every mismatch line since from is listed without its prefix. Any such line gives kDiffers,
    // whatever the verdict says.
    const QString differs = QStringLiteral("回读核对不符：");
    for (int i = from; i < checkLines_.size(); ++i)
        if (checkLines_[i].startsWith(differs))
            notKept->append(checkLines_[i].mid(differs.size()));
    if (!notKept->isEmpty())
        return kDiffers;
    if (verdict.startsWith(QStringLiteral("回读核对：")))
        return kOk;
    // A closing line that is not a read-back result is reported. If it contains 否定 the result is
    // kDiffers, otherwise kLinkFailure.
    Message(verdict);
    return verdict.contains(QStringLiteral("否定")) ? kDiffers : kLinkFailure;
}

bool PqSession::Plates(std::vector<std::pair<QString, int>>* plates) {
    // The flag is cleared first so that a listing from an earlier call cannot end the wait at
    // once. Switching the poll page to Plates is what starts the new listing. A lost device
    // returns false even if the list had arrived.
    core_->Engine().SetPlatesListed(false);
    core_->Shared().CurrentPage = static_cast<std::uint16_t>(PollPage::Plates);
    if (!Wait([&] { return core_->Engine().PlatesListed() || lost_ > 0; }) || lost_ > 0)
        return false;
    *plates = core_->Plates();
    return true;
}

} // namespace relayctl
