/*
 * Keeps the station's relay list and its one server in step, and reads and writes that list in the
 * program's address file. Relay 0 always exists and owns the state the server is built on. Any
 * later relay gets its own link when the server exists, so link indices follow relay indices
 * through AddRelay and RemoveRelay. Start reads the file, StartService creates the server once and
 * attaches every relay, and Close writes the list back through WriteStationList. Every title
 * emitted is also kept in title_ for Title().
 */
#include "lan_core.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/support/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace lanpanel {

namespace {
const QByteArray kSection = "Device";
// The first relay's four octets, one key each, in section "Device"; relays 2 and on use
// IP<k>/RTU<k> under "Station" instead.
const std::array<QByteArray, 4> kIpKeys = {"LastDevIP1", "LastDevIP2", "LastDevIP3", "LastDevIP4"};
const QByteArray kRtuKey = "LastDevRTU";
const QByteArray kStation = "Station";
// More rows than any station has bays; a count beyond it is a damaged file, not a station.
constexpr int kMostRelays = 254;

// "a.b.c.d" with four decimal octets, nothing else.
bool ParseIp(const QByteArray& text, std::array<std::uint8_t, 4>& ip) {
    // Trimmed first, so surrounding blanks are allowed; "10.0.0" or "10.0.0.1.5" fail on the part
    // count.
    const QList<QByteArray> parts = text.trimmed().split('.');
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok);
        if (!ok || v > 255 || parts[i].isEmpty() || parts[i].size() > 3)
            return false;
        ip[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    return true;
}
} // namespace

std::vector<StationEntry> ReadStationEntries(const support::Profile& ini, QStringList* notes) {
    std::vector<StationEntry> out;
    // A missing Count reads as 1, so the loop below never runs and the list is just the "Device"
    // relay; a larger count is capped at kMostRelays.
    const int count =
        std::min<int>(static_cast<int>(ini.ReadInt(kStation, "Count", 1)), kMostRelays);
    // Numbering starts at 2 because entry 1 is the relay kept in section "Device": Count=3 reads
    // IP2/RTU2 and IP3/RTU3.
    for (int k = 2; k <= count; ++k) {
        const QByteArray ipKey = "IP" + QByteArray::number(k);
        const QByteArray rtuKey = "RTU" + QByteArray::number(k);
        const QByteArray ipText = ini.Value(kStation, ipKey).value_or(QByteArray());
        StationEntry entry;
        if (!ParseIp(ipText, entry.ip)) {
            if (notes)
                *notes << QStringLiteral("%1=%2 不是装置地址，已略去")
                              .arg(QString::fromLatin1(ipKey), support::FromGbk(ipText));
            continue;
        }
        // A missing RTU<k> reads as 0; RTU2=300 is noted with the file's text and stored as
        // station 0, but the entry is kept.
        const std::uint32_t rtu = ini.ReadInt(kStation, rtuKey, 0);
        if (rtu > 255 && notes)
            *notes << QStringLiteral("%1=%2 不在 0～255 之内，已改用 0")
                          .arg(QString::fromLatin1(rtuKey),
                               support::FromGbk(ini.Value(kStation, rtuKey).value_or("")));
        entry.station = rtu <= 255 ? static_cast<std::uint8_t>(rtu) : 0;
        out.push_back(entry);
    }
    return out;
}

// An empty list leaves the bytes untouched; otherwise the first entry goes into the "Device" keys
// octet by octet.
QByteArray WriteStationList(QByteArray content, const std::vector<StationEntry>& entries) {
    using support::Profile;
    if (entries.empty())
        return content;
    for (std::size_t i = 0; i < 4; ++i)
        content = Profile::WriteString(content, kSection, kIpKeys[i],
                                       QByteArray::number(entries[0].ip[i]));
    content =
        Profile::WriteString(content, kSection, kRtuKey, QByteArray::number(entries[0].station));
    // A station of one leaves the file as the single-relay program wrote it, unless an earlier
    // list is there to be shortened.
    const Profile before = Profile::FromBytes(content);
    if (entries.size() == 1 && !before.Value(kStation, "Count"))
        return content;
    // Only keys up to the new Count are written; ReadStationEntries reads no further than Count,
    // so a shortened list reads back shortened.
    content = Profile::WriteString(content, kStation, "Count",
                                   QByteArray::number(static_cast<int>(entries.size())));
    for (std::size_t k = 1; k < entries.size(); ++k) {
        // Vector index k is written as key number k+1, matching the numbering ReadStationEntries
        // expects.
        const QByteArray n = QByteArray::number(static_cast<int>(k + 1));
        content =
            Profile::WriteString(content, kStation, "IP" + n, IpText(entries[k].ip).toLatin1());
        content = Profile::WriteString(content, kStation, "RTU" + n,
                                       QByteArray::number(entries[k].station));
    }
    return content;
}

QStringList ReadAddressFile(const support::Profile& ini, std::array<std::uint8_t, 4>& ip,
                            std::uint8_t& station) {
    QStringList notes;
    // A missing key gives 0 with no note; a value above 255 gives 0 and one note quoting the file.
    auto read = [&](const QByteArray& key) -> std::uint8_t {
        const std::uint32_t v = ini.ReadInt(kSection, key, 0);
        if (v <= 255)
            return static_cast<std::uint8_t>(v);
        notes << QStringLiteral("%1=%2 不在 0～255 之内，已改用 0")
                     .arg(QString::fromLatin1(key),
                          support::FromGbk(ini.Value(kSection, key).value_or(QByteArray())));
        return 0;
    };
    for (std::size_t i = 0; i < 4; ++i)
        ip[i] = read(kIpKeys[i]);
    station = read(kRtuKey);
    return notes;
}

LanCore::LanCore(LinkPorts ports, Timing timing, QObject* parent)
    : QObject(parent), ports_(ports), timing_(timing) {
    // Every TitleChanged, whether emitted here or forwarded from the server, also updates title_,
    // so Title() matches the last title sent.
    connect(this, &LanCore::TitleChanged, this, [this](const QString& t) { title_ = t; });
    // Relay 0 is made here and never removed; no server exists yet, so its Attach does nothing.
    Make(StationEntry{});
}

LanCore::~LanCore() {
    // Rows still waiting for a read-back are written now, while the monitor still listens.
    for (auto& relay : relays_)
        relay->Check().DeviceGone(QStringLiteral("程序关闭"));
    // Links are detached from the relays before the server is reset, so no relay is left pointing
    // at a link that is gone.
    for (auto& relay : relays_)
        relay->Attach(nullptr);
    server_.reset();
}

RelayCore& LanCore::Make(const StationEntry& entry) {
    relays_.push_back(std::make_unique<RelayCore>(entry, timing_));
    RelayCore& relay = *relays_.back();
    // Each new relay starts from the catalogue as scanned, not from another relay's identified
    // copies.
    relay.Shared().Templates = catalogue_;
    RelayCore* r = &relay;
    connect(r, &RelayCore::RowChanged, this, [this, r] {
        // The index is looked up at signal time, since removals shift the relays after the removed
        // one.
        if (const int i = IndexOf(*r); i >= 0)
            emit RowChanged(i);
    });
    connect(r, &RelayCore::DeviceLost, this, [this, r] {
        // Only relay 0's loss is reported as DeviceLost; the other relays' losses show only
        // through their rows.
        if (IndexOf(*r) == 0)
            emit DeviceLost();
    });
    connect(&r->Engine(), &ProtocolEngine::ShowMessage, this,
            [this, r](const QString& text, const QString& title, MessageIcon icon) {
                // With several relays a message names the one it is about.
                emit ShowMessage(RelayCount() > 1
                                     ? QStringLiteral("装置 %1：\n").arg(r->AddressText()) + text
                                     : text,
                                 title, icon);
            });
    Attach(relay);
    return relay;
}

void LanCore::Attach(RelayCore& relay) {
    // Before the server exists there is nothing to attach to; StartService attaches every relay
    // once it creates the server.
    if (!server_)
        return;
    const int i = IndexOf(relay);
    // The server is built on relay 0's Shared(), so its link 0 already serves relay 0 and is
    // reused instead of adding a second link.
    if (i == 0 && server_->LinkCount() >= 1 && &server_->Link(0).Shared() == &relay.Shared()) {
        relay.Attach(&server_->Link(0));
        return;
    }
    relay.Attach(&server_->Link(server_->AddLink(relay.Shared())));
}

int LanCore::IndexOf(const RelayCore& relay) const {
    for (std::size_t i = 0; i < relays_.size(); ++i)
        if (relays_[i].get() == &relay)
            return static_cast<int>(i);
    return -1;
}

int LanCore::AddRelay(const StationEntry& entry) {
    // Duplicates are judged by IP only; two relays with the same station number but different IPs
    // are both accepted.
    for (const auto& relay : relays_)
        if (relay->Shared().DeviceIp == entry.ip)
            return -1;
    Make(entry);
    const int i = RelayCount() - 1;
    StationChanged();
    emit RelayAdded(i);
    return i;
}

bool LanCore::RemoveRelay(int i) {
    // Refused for relay 0, an out-of-range index, or a relay still connected either by its own
    // state or by its link.
    if (i <= 0 || i >= RelayCount() || Relay(i).State() == RelayState::Connected ||
        (Relay(i).Link() && Relay(i).Link()->Connected()))
        return false;
    Relay(i).Check().DeviceGone(QStringLiteral("装置已从站内列表删除"));
    Relay(i).Attach(nullptr);
    // Link i is removed at the same index as the relay, keeping the two lists aligned.
    if (server_)
        server_->RemoveLink(i);
    relays_.erase(relays_.begin() + i);
    // The shown index is valid again before anyone hears of the removal.
    const bool shownMoved = shown_ >= i;
    if (shown_ > i || shown_ >= RelayCount())
        shown_ = std::max(0, shown_ - 1);
    StationChanged();
    emit RelayRemoved(i);
    if (shownMoved)
        emit ShownChanged(shown_);
    return true;
}

bool LanCore::SetEntry(int i, const StationEntry& entry) {
    if (i < 0 || i >= RelayCount() || (Relay(i).Link() && Relay(i).Link()->Connected()))
        return false;
    // The row being edited is skipped, so re-entering its own IP with a new station number is
    // allowed.
    for (int k = 0; k < RelayCount(); ++k)
        if (k != i && Relay(k).Shared().DeviceIp == entry.ip)
            return false;
    Relay(i).SetEntry(entry);
    // The server's tags are refreshed so they carry the edited address.
    if (server_)
        server_->UpdateTags();
    emit RowChanged(i);
    return true;
}

void LanCore::Show(int i) {
    if (i < 0 || i >= RelayCount())
        return;
    shown_ = i;
    emit ShownChanged(i);
}

MonitorLog* LanCore::Monitor() {
    return server_ ? &server_->Monitor() : nullptr;
}

QString LanCore::WaitingTitle() const {
    // A station of one, or no server yet, shows the plain waiting title; otherwise the title
    // counts connected relays out of all.
    if (RelayCount() == 1 || !server_)
        return kTitleWaiting;
    return StationTitle(server_->ConnectedCount(), RelayCount());
}

void LanCore::StationChanged() {
    // The count in the title follows the list while the service runs.
    if (server_ && server_->Listening() && !server_->Refusing())
        emit TitleChanged(RelayCount() == 1
                              ? (server_->Connected() ? kTitleConnected : kTitleWaiting)
                              : StationTitle(server_->ConnectedCount(), RelayCount()));
}

bool LanCore::ScanTemplates(const QString& folder) {
    // The scan appends to catalogue_, so only the templates past the old size are handed to the
    // relays, and each relay keeps its earlier entries, including any identified copies.
    const std::size_t before = catalogue_.size();
    const bool found = lanpanel::ScanTemplates(
        catalogue_, folder.isEmpty() ? TemplateFolder() : folder, [this](const QString& text) {
            emit ShowMessage(text, QString(), MessageIcon::Information);
        });
    for (auto& relay : relays_)
        relay->Shared().Templates.insert(relay->Shared().Templates.end(),
                                         catalogue_.begin() + static_cast<std::ptrdiff_t>(before),
                                         catalogue_.end());
    return found;
}

bool LanCore::Start(const QString& templateFolder) {
    const bool found = ScanTemplates(templateFolder);
    if (!found)
        emit ShowMessage(QStringLiteral("没有换到设备模板，初始化失败！"), QString(),
                         MessageIcon::Information);
    for (auto& relay : relays_)
        relay->Shared().SelectedTemplateIndex = kNoTemplate;
    const support::Profile ini = support::Profile::Load(AddressFilePath());
    SharedState& first = Shared();
    // Relay 0 takes the "Device" address straight into its state; the other entries go through
    // AddRelay, so one repeating relay 0's IP or an earlier entry is dropped and noted.
    QStringList notes = ReadAddressFile(ini, first.DeviceIp, first.DeviceAddress);
    for (const StationEntry& entry : ReadStationEntries(ini, &notes))
        if (AddRelay(entry) < 0)
            notes << QStringLiteral("装置地址 %1 重复，已略去").arg(IpText(entry.ip));
    // All problems from both sections are reported together in one message.
    if (!notes.isEmpty())
        emit ShowMessage(QStringLiteral("配置文件 网口面板.ini 中的装置地址有误：\r\n") +
                             notes.join(QStringLiteral("\r\n")) +
                             QStringLiteral("\r\n请检查设备地址和 RTU 后再启动。"),
                         QStringLiteral("提示"), MessageIcon::Information);
    return found;
}

void LanCore::Close() {
    // Only the first call writes the file; later calls do nothing.
    if (closed_)
        return;
    closed_ = true;
    WriteAddressFile();
}

QString LanCore::AddressFilePath() {
    return support::AppPath(QStringLiteral("配置文件/网口面板.ini"));
}

void LanCore::WriteAddressFile() const {
    // The folder is AppDir's: a file dialog that moved the current folder must not move the
    // relay's address with it.
    const QString path = AddressFilePath();
    QByteArray content;
    // The existing bytes are kept so that keys and sections this code does not write survive; a
    // missing file starts from empty content.
    if (QFile in(path); in.open(QIODevice::ReadOnly))
        content = in.readAll();
    std::vector<StationEntry> entries;
    for (const auto& relay : relays_)
        entries.push_back(relay->Entry());
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file; if it cannot open, nothing is written.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(WriteStationList(content, entries));
        out.commit();
    }
}

void LanCore::SetStationAddress(const QString& text) {
    // The cast keeps the low 8 bits: "300" gives 44, text without a leading number gives 0.
    Shared().DeviceAddress =
        static_cast<std::uint8_t>(support::Profile::ParseInt(text.toLatin1(), 0));
}

bool LanCore::StartService(const std::array<std::uint8_t, 4>& ip) {
    // Stored before the server exists or starts, so the server sees the typed address from its
    // first link.
    Shared().DeviceIp = ip;
    if (server_)
        server_->UpdateTags();
    return StartService();
}

bool LanCore::StartService() {
    // Once listening, a further call changes nothing and reports false.
    if (server_ && server_->Listening())
        return false;
    if (!server_) {
        // Made once; a server that failed to listen is kept, and the next call only retries
        // Listen.
        server_ = std::make_unique<CommServer>(Shared(), ports_, timing_);
        connect(server_.get(), &CommServer::TitleChanged, this, &LanCore::TitleChanged);
        connect(server_.get(), &CommServer::PlaySound, this, &LanCore::PlaySound);
        for (auto& relay : relays_)
            Attach(*relay);
        // The session file is decided when the server is made; KeepSessionLog set afterwards has
        // no effect on this server.
        if (keepSessionLog_) {
            connect(
                &server_->Monitor(), &MonitorLog::WriteFailed, this, [this](const QString& text) {
                    emit ShowMessage(text, QStringLiteral("通讯管理"), MessageIcon::Exclamation);
                });
            server_->Monitor().StartSessionFile(MonitorLog::SaveFolder());
        }
    }
    return Listen();
}

bool LanCore::Listen() {
    // Expects server_ to exist; StartService and ResumeService call it only after checking that.
    if (server_->Start()) {
        emit TitleChanged(WaitingTitle());
        return true;
    }
    // A server that does not listen will never see the relay: saying "waiting" would be a lie.
    emit TitleChanged(kTitleStartFailed);
    const QString reason =
        server_->StartError() == QStringLiteral("无法绑定服务器。")
            ? QStringLiteral("无法绑定服务器：TCP端口%1已被其他程序占用。").arg(ports_.TcpPort)
            : server_->StartError();
    emit ShowMessage(reason + QStringLiteral("\n网络服务没有启动，装置无法连接。\n"
                                             "请关闭占用该端口的程序后，再次点击“启动服务”。"),
                     QStringLiteral("失败提示!"), MessageIcon::Exclamation);
    return false;
}

bool LanCore::Listening() const {
    return server_ && server_->Listening();
}

bool LanCore::StopService() {
    if (!server_)
        return false;
    server_->StopService();
    // The server is stopped first, then each relay is told the service stopped.
    for (auto& relay : relays_)
        relay->ServiceStopped();
    emit TitleChanged(kTitleStopped);
    return true;
}

bool LanCore::ResumeService() {
    if (!server_)
        return false;
    // A server that never listened gets another listen attempt instead of a resume.
    if (!server_->Listening())
        return Listen();
    server_->ResumeService();
    emit TitleChanged(WaitingTitle());
    return true;
}

void LanCore::ForgetDevice() {
    // Like the next three calls, this acts only on relay 0, whatever relay is shown.
    Relay(0).Forget();
}

std::vector<SettingSide> LanCore::NamedSettings(const ZoneValues& values,
                                                QStringList* units) const {
    return Relay(0).NamedSettings(values, units);
}

std::vector<std::pair<QString, int>> LanCore::Plates() const {
    return Relay(0).Plates();
}

bool LanCore::QueueSettingsDownload(int zone, const ZoneValues& values) {
    return Relay(0).QueueSettingsDownload(zone, values);
}

} // namespace lanpanel
