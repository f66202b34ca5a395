#include "lan_core.h"

#include "common/support/gbk.h"

namespace lanpanel {

LanCore::LanCore(LinkPorts ports, Timing timing, QObject* parent)
    : QObject(parent), ports_(ports), timing_(timing), engine_(shared_, timing) {
    connect(&engine_, &ProtocolEngine::ShowMessage, this, &LanCore::ShowMessage);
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

bool LanCore::StartService() {
    if (server_ && server_->Listening())
        return false;
    if (!server_) {
        server_ = std::make_unique<CommServer>(shared_, ports_, timing_);
        connect(server_.get(), &CommServer::FrameArrived, &engine_, &ProtocolEngine::FrameArrived,
                Qt::DirectConnection);
        connect(server_.get(), &CommServer::TitleChanged, this, &LanCore::TitleChanged);
        connect(server_.get(), &CommServer::DeviceLost, this, &LanCore::DeviceLost);
        connect(server_.get(), &CommServer::PlaySound, this, &LanCore::PlaySound);
        connect(&engine_, &ProtocolEngine::Note, server_.get(), &CommServer::Log);
        connect(&check_, &SettingsCheck::Line, server_.get(), &CommServer::Log);
        engine_.SetLink(server_.get());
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

void LanCore::ForgetDevice() {
    // Bytes held for joining belong to the connection that ended; the next relay starts afresh.
    engine_.DropHeld();
    engine_.ResetEngine();
    shared_.SelectedTemplateIndex = kNoTemplate;
}

} // namespace lanpanel
