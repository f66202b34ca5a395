#include "lan_core.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"
#include "common/support/profile.h"

namespace lanpanel {

namespace {
const QByteArray kSection = "Device";
const std::array<QByteArray, 4> kIpKeys = {"LastDevIP1", "LastDevIP2", "LastDevIP3", "LastDevIP4"};
const QByteArray kRtuKey = "LastDevRTU";
} // namespace

QStringList ReadAddressFile(const support::Profile& ini, std::array<std::uint8_t, 4>& ip,
                            std::uint8_t& station) {
    QStringList notes;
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
    : QObject(parent), ports_(ports), timing_(timing), engine_(shared_, timing) {
    connect(&engine_, &ProtocolEngine::ShowMessage, this, &LanCore::ShowMessage);
    connect(this, &LanCore::TitleChanged, this, [this](const QString& t) { title_ = t; });
    connect(&engine_, &ProtocolEngine::ValuesDecoded, &values_, &trend::LiveValues::Publish);
    connect(&values_, &trend::LiveValues::ValuesWantedChanged, &engine_,
            &ProtocolEngine::SetValuesWanted);
    engine_.SetSettingsCheck(&check_);
    check_.SetIdentity([this] {
        records::RelayIdentity relay;
        relay.model = support::FromGbk(engine_.ModelText()).trimmed();
        relay.version = support::FromGbk(engine_.VersionText()).trimmed();
        relay.address = server_ ? server_->DeviceAddressText() : QString();
        if (engine_.SeriesSent())
            relay.serial = QString::number(engine_.SeriesNumber(), 16);
        return relay;
    });
}

LanCore::~LanCore() {
    // Rows still waiting for a read-back are written now, while the monitor still listens.
    check_.DeviceGone(QStringLiteral("程序关闭"));
    engine_.SetSettingsCheck(nullptr);
    engine_.SetLink(nullptr);
}

bool LanCore::ScanTemplates(const QString& folder) {
    return lanpanel::ScanTemplates(shared_.Templates, folder.isEmpty() ? TemplateFolder() : folder,
                                   [this](const QString& text) {
                                       emit ShowMessage(text, QString(), MessageIcon::Information);
                                   });
}

bool LanCore::Start(const QString& templateFolder) {
    const bool found = ScanTemplates(templateFolder);
    if (!found)
        emit ShowMessage(QStringLiteral("没有换到设备模板，初始化失败！"), QString(),
                         MessageIcon::Information);
    shared_.SelectedTemplateIndex = kNoTemplate;
    const support::Profile ini = support::Profile::Load(AddressFilePath());
    const QStringList notes = ReadAddressFile(ini, shared_.DeviceIp, shared_.DeviceAddress);
    if (!notes.isEmpty())
        emit ShowMessage(QStringLiteral("配置文件 网口面板.ini 中的装置地址有误：\r\n") +
                             notes.join(QStringLiteral("\r\n")) +
                             QStringLiteral("\r\n请检查设备地址和 RTU 后再启动。"),
                         QStringLiteral("提示"), MessageIcon::Information);
    return found;
}

void LanCore::Close() {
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
    for (std::size_t i = 0; i < 4; ++i)
        support::Profile::WriteString(path, kSection, kIpKeys[i],
                                      QByteArray::number(shared_.DeviceIp[i]));
    support::Profile::WriteString(path, kSection, kRtuKey,
                                  QByteArray::number(shared_.DeviceAddress));
}

void LanCore::SetStationAddress(const QString& text) {
    shared_.DeviceAddress =
        static_cast<std::uint8_t>(support::Profile::ParseInt(text.toLatin1(), 0));
}

bool LanCore::StartService(const std::array<std::uint8_t, 4>& ip) {
    shared_.DeviceIp = ip;
    return StartService();
}

bool LanCore::StartService() {
    if (server_ && server_->Listening())
        return false;
    if (!server_) {
        server_ = std::make_unique<CommServer>(shared_, ports_, timing_);
        connect(server_.get(), &CommServer::FrameArrived, &engine_, &ProtocolEngine::FrameArrived,
                Qt::DirectConnection);
        connect(server_.get(), &CommServer::TitleChanged, this, &LanCore::TitleChanged);
        connect(server_.get(), &CommServer::DeviceLost, this, &LanCore::OnDeviceLost);
        connect(server_.get(), &CommServer::PlaySound, this, &LanCore::PlaySound);
        connect(&engine_, &ProtocolEngine::Note, server_.get(), &CommServer::Log);
        connect(&check_, &SettingsCheck::Line, server_.get(), &CommServer::Log);
        engine_.SetLink(server_.get());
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
    if (server_->Start()) {
        emit TitleChanged(kTitleWaiting);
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
    ForgetDevice();
    emit TitleChanged(kTitleStopped);
    return true;
}

bool LanCore::ResumeService() {
    if (!server_)
        return false;
    if (!server_->Listening())
        return Listen();
    server_->ResumeService();
    emit TitleChanged(kTitleWaiting);
    return true;
}

void LanCore::OnDeviceLost() {
    // Without a window the relay is forgotten all the same; a relay that calls again starts
    // afresh.
    ForgetDevice();
    emit DeviceLost();
}

void LanCore::ForgetDevice() {
    // Bytes held for joining belong to the connection that ended; the next relay starts afresh.
    engine_.DropHeld();
    engine_.ResetEngine();
    shared_.SelectedTemplateIndex = kNoTemplate;
}

} // namespace lanpanel

namespace lanpanel {

std::vector<SettingSide> LanCore::NamedSettings(const ZoneValues& values,
                                                QStringList* units) const {
    std::vector<SettingSide> out;
    const DeviceTemplate* tpl = engine_.CurrentTemplate();
    if (!tpl)
        return out;
    for (int i = 0; i < tpl->SettingCount && i < kListSize; ++i) {
        SettingSide side;
        side.name = support::FieldText(tpl->Setting[i].Name, kTextField).trimmed();
        side.dataType = tpl->Setting[i].DataType;
        side.factor = tpl->Setting[i].Factor;
        if (const auto it = values.find(i + 1); it != values.end())
            side.value = it->second;
        out.push_back(side);
        if (units)
            *units << support::FieldText(tpl->Setting[i].Unit, kTextField).trimmed();
    }
    return out;
}

std::vector<std::pair<QString, int>> LanCore::Plates() const {
    std::vector<std::pair<QString, int>> out;
    if (const DeviceTemplate* tpl = engine_.CurrentTemplate())
        for (int i = 0; i < tpl->PlateCount && i < kListSize; ++i)
            out.emplace_back(support::FieldText(tpl->Plate[i].Name, kTextField).trimmed(),
                             tpl->Plate[i].State);
    return out;
}

bool LanCore::QueueSettingsDownload(int zone, const ZoneValues& values) {
    DeviceTemplate* tpl = engine_.CurrentTemplate();
    if (!tpl || zone < 0 || zone > 255)
        return false;
    tpl->ViewZone = static_cast<std::uint8_t>(zone);
    for (const auto& [entry, value] : values)
        if (entry >= 1 && entry <= tpl->SettingCount && entry <= kListSize)
            tpl->Setting[entry - 1].Value = value;
    shared_.CurrentPage = static_cast<std::uint16_t>(PollPage::Settings);
    engine_.SetDownloadPending(true);
    return true;
}

} // namespace lanpanel
