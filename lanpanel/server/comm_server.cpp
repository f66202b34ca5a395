#include "comm_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cstring>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace lanpanel {

const std::uint8_t kBeacon[kBeaconSize] = {0x02, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                           0x08, 0x09, 0x10, 0x11, 0x12, 0x13, 0x14,
                                           0x15, 0x16, 0x17, 0x18, 0x19, 0x20};

namespace {
// Probes of the kernel carry no data: nothing reaches the relay's application. A relay that
// rebooted answers the first probe with a reset, one that is gone fails three of them, and
// either way its connection ends within about half a minute, also while nothing is polled.
void KeepAlive(QTcpSocket* socket) {
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0)
        return;
    const int idle = 10, interval = 5, count = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
}

// Whether bytes that came after the last read are already here: in the socket's buffer, or
// still in the kernel's when the buffer was full (a relay sending faster than we read). Only
// the buffer counts would cut a frame whenever a read empties a full buffer mid-frame.
bool MoreWaiting(QTcpSocket* socket) {
    if (socket->bytesAvailable() > 0)
        return true;
#ifdef Q_OS_LINUX
    int pending = 0;
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd >= 0 && ioctl(fd, FIONREAD, &pending) == 0)
        return pending > 0;
#endif
    return false;
}

QString IpTextOf(const std::array<std::uint8_t, 4>& ip) {
    return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
}

QString PeerText(const QTcpSocket* socket) {
    bool v4 = false;
    const quint32 ip = socket->peerAddress().toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : socket->peerAddress().toString();
}
} // namespace

bool PassesAddressFilter(std::uint32_t peerIpv4, const std::array<std::uint8_t, 4>& deviceIp) {
    return deviceIp[3] == 255 || (peerIpv4 & 0xFF) == deviceIp[3];
}

QString StationTitle(int connected, int relays) {
    return QStringLiteral("服务开启/已连接 %1/%2 - 运维终端V1.0").arg(connected).arg(relays);
}

namespace {
quint32 Ipv4Of(const std::array<std::uint8_t, 4>& ip) {
    return quint32(ip[0]) << 24 | quint32(ip[1]) << 16 | quint32(ip[2]) << 8 | ip[3];
}
} // namespace

// ---- one row -------------------------------------------------------------------------------

RelayLink::RelayLink(CommServer& server, SharedState& shared)
    : QObject(&server), server_(server), shared_(shared), trialTimer_(new QTimer(this)) {
    trialTimer_->setSingleShot(true);
    connect(trialTimer_, &QTimer::timeout, this, &RelayLink::EndTrial);
}

RelayLink::~RelayLink() {
    DropCaller();
    DropDeviceSocket();
}

void RelayLink::Log(const QString& text) {
    server_.Log(text, index_);
}

void RelayLink::TakeDevice(QTcpSocket* socket) {
    device_ = socket;
    refusalLogged_ = false;
    socket->disconnect(this);
    socket->disconnect(&server_);
    Log(QStringLiteral("地址：") + PeerText(socket) + QStringLiteral(" 的设备连接上了程序。"));
    socket->setReadBufferSize(kReceiveBuffer);
    KeepAlive(socket);
    connect(socket, &QTcpSocket::readyRead, this, &RelayLink::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &RelayLink::OnDisconnected);
    connected_ = true;
    server_.TitleAfterChange(true);
    emit server_.PlaySound(QStringLiteral("IDR_WAVE_RING"));
    emit DeviceTaken();
    // A caller held during a trial may have spoken already.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &RelayLink::OnReadyRead, Qt::QueuedConnection);
}

void RelayLink::HoldCaller(QTcpSocket* socket) {
    caller_ = socket;
    probeSent_ = false;
    trialStarted_.start();
    // A caller that gives up ends the trial; the connected relay stays.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (caller_ != socket)
            return;
        trialTimer_->stop();
        caller_ = nullptr;
        socket->deleteLater();
    });
    trialTimer_->start(server_.TrialMs());
}

void RelayLink::RefuseCaller(QTcpSocket* socket, const QString& peerText) {
    if (!refusalLogged_) {
        refusalLogged_ = true;
        Log(QStringLiteral("地址：") + peerText +
            QStringLiteral(" 的设备请求连接，但已有设备（%1）在线，拒绝新的连接。")
                .arg(DeviceAddressText()));
    }
    if (socket == caller_) {
        trialTimer_->stop();
        caller_ = nullptr;
    }
    Close(socket);
}

void RelayLink::Close(QTcpSocket* socket) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void RelayLink::DropCaller() {
    trialTimer_->stop();
    if (!caller_)
        return;
    QTcpSocket* socket = caller_;
    caller_ = nullptr;
    Close(socket);
}

void RelayLink::EndTrial() {
    if (!caller_)
        return;
    // Unanswered requests mean the old connection is dead; without any, nothing says so.
    if (probeSent_ && device_)
        ReplaceWithCaller();
    else
        RefuseCaller(caller_, PeerText(caller_));
}

void RelayLink::ReplaceWithCaller() {
    QTcpSocket* socket = caller_;
    caller_ = nullptr;
    trialTimer_->stop();
    if (device_) {
        // A relay that rebooted calls again before its old connection times out; the new
        // connection is the live one, and the old one would otherwise stay open unread.
        DropDeviceSocket();
        connected_ = false;
        Log(QStringLiteral("地址：") + PeerText(socket) +
            QStringLiteral(" 的设备重新连接，原有连接已关闭。"));
        emit DeviceLost();
    }
    TakeDevice(socket);
}

void RelayLink::OnReadyRead() {
    // One buffer's worth per event: a relay that floods gets no more than one read before the
    // event loop serves the others' sockets and timers; what is left waits in its socket.
    // The engine may drop the connection while handling a frame; the guard notices.
    QPointer<QTcpSocket> socket = device_;
    if (!socket || socket->bytesAvailable() <= 0)
        return;
    std::memset(buffer_.data(), 0, 0x6000);
    // No more than the engine takes in one read: what is left waits in the socket for the
    // next read instead of being thrown away with it.
    const qint64 n = socket->read(buffer_.data(), kLargestRead);
    HandleRead(buffer_.data(), n);
    if (n > 0 && socket && socket == device_ && socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &RelayLink::OnReadyRead, Qt::QueuedConnection);
}

void RelayLink::HandleRead(const char* data, qint64 n) {
    if (!connected_)
        Log(QStringLiteral("有数据到达，但是没有设备连接。"));
    if (n < 0) {
        Log(QStringLiteral("接收数据发生错误。"));
        return;
    }
    if (n < 1 || n > kLargestRead)
        return;
    // An answer to a request sent a while after the caller came: the connected relay lives.
    if (caller_ && probeSent_)
        RefuseCaller(caller_, PeerText(caller_));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    const int count = static_cast<int>(n);
    Log(MonitorLog::FrameText(true, bytes, count));
    emit FrameArrived(bytes, count, device_ && MoreWaiting(device_));
}

void RelayLink::OnDisconnected() {
    // What the relay sent before it left is still the relay's: all of it goes to the engine.
    while (device_ && device_->bytesAvailable() > 0) {
        std::memset(buffer_.data(), 0, 0x6000);
        const qint64 n = device_->read(buffer_.data(), kLargestRead);
        HandleRead(buffer_.data(), n);
        if (n <= 0)
            break;
    }
    Log(QStringLiteral("程序检测到设备已退出连接。"));
    DropDeviceSocket();
    connected_ = false;
    server_.TitleAfterChange(false);
    emit DeviceLost();
    // The old connection of a relay that called again has ended: the caller is the relay.
    if (caller_)
        ReplaceWithCaller();
}

void RelayLink::DropDeviceSocket() {
    if (!device_)
        return;
    QTcpSocket* socket = device_;
    device_ = nullptr;
    Close(socket);
}

bool RelayLink::SendToDevice(const std::uint8_t* data, std::uint16_t count) {
    if (!connected_ || !device_) {
        Log(QStringLiteral("还没有设备连接或服务器未初始化成功。"));
        return false;
    }
    const qint64 sent = device_->write(reinterpret_cast<const char*>(data), count);
    if (sent != count) {
        Log(QStringLiteral("发送出错，命令下发失败。"));
        return false;
    }
    if (count >= 1 && count <= kLargestRead)
        Log(MonitorLog::FrameText(false, data, count));
    // Bytes already on their way when the caller came prove nothing; give them time to land.
    if (caller_ && trialStarted_.elapsed() >= std::min(250, server_.TrialMs() / 4))
        probeSent_ = true;
    return true;
}

QString RelayLink::DeviceAddressText() const {
    if (!connected_ || !device_)
        return QString();
    return PeerText(device_);
}

quint32 RelayLink::DeviceIpv4() const {
    if (!connected_ || !device_)
        return 0;
    bool v4 = false;
    const quint32 ip = device_->peerAddress().toIPv4Address(&v4);
    return v4 ? ip : 0;
}

void RelayLink::Beacon(QUdpSocket* udp) {
    const auto& ip = shared_.DeviceIp;
    if (ip[3] != rememberedOctet_) {
        udpReady_ = false;
        rememberedOctet_ = ip[3];
    }
    if (udpReady_) {
        udp->writeDatagram(reinterpret_cast<const char*>(kBeacon), kBeaconSize, udpDest_,
                           server_.ports_.UdpPort);
        return;
    }
    const QString text = IpTextOf(ip);
    const QHostAddress dest(text);
    if (dest.isNull())
        return;
    udpDest_ = dest;
    udp->writeDatagram(reinterpret_cast<const char*>(kBeacon), kBeaconSize, dest,
                       server_.ports_.UdpPort);
    udpReady_ = true;
    Log(QStringLiteral("服务器UDP端口%1初始化成功，发UDP报文至：").arg(server_.ports_.UdpPort) +
        text + QStringLiteral("。"));
    Log(QStringLiteral("设备IP被设定为 %1，程序将接受此IP的连接。").arg(text));
}

// ---- the station ---------------------------------------------------------------------------

CommServer::CommServer(SharedState& shared, LinkPorts ports, Timing timing, QObject* parent)
    : QObject(parent), ports_(ports), timing_(timing), listener_(new QTcpServer(this)),
      beaconTimer_(new QTimer(this)) {
    connect(listener_, &QTcpServer::newConnection, this, &CommServer::OnNewConnection);
    connect(listener_, &QTcpServer::acceptError, this,
            [this] { Log(QStringLiteral("接收客户端请求连接失败。")); });
    connect(beaconTimer_, &QTimer::timeout, this, &CommServer::BeaconTick);
    AddLink(shared);
    // The first row speaks for a station of one.
    connect(links_[0].get(), &RelayLink::FrameArrived, this, &CommServer::FrameArrived,
            Qt::DirectConnection);
    connect(links_[0].get(), &RelayLink::DeviceLost, this, &CommServer::DeviceLost,
            Qt::DirectConnection);
}

CommServer::~CommServer() {
    // The rows go first: their sockets' last signals must not reach a server half destroyed.
    for (auto& link : links_)
        link->disconnect();
    links_.clear();
}

int CommServer::AddLink(SharedState& shared) {
    links_.push_back(std::make_unique<RelayLink>(*this, shared));
    links_.back()->index_ = LinkCount() - 1;
    UpdateTags();
    return LinkCount() - 1;
}

bool CommServer::RemoveLink(int i) {
    if (i <= 0 || i >= LinkCount())
        return false;
    links_[static_cast<std::size_t>(i)]->disconnect();
    links_.erase(links_.begin() + i);
    for (int k = i; k < LinkCount(); ++k)
        links_[static_cast<std::size_t>(k)]->index_ = k;
    monitor_.RelayRemoved(i);
    UpdateTags();
    return true;
}

int CommServer::ConnectedCount() const {
    int n = 0;
    for (const auto& link : links_)
        n += link->Connected();
    return n;
}

void CommServer::UpdateTags() {
    QStringList tags;
    for (const auto& link : links_)
        tags << IpTextOf(link->Shared().DeviceIp);
    monitor_.SetRelayTags(tags);
}

void CommServer::TitleAfterChange(bool connectedNow) {
    if (LinkCount() == 1)
        emit TitleChanged(connectedNow ? kTitleConnected : kTitleWaiting);
    else
        emit TitleChanged(StationTitle(ConnectedCount(), LinkCount()));
}

bool CommServer::Start() {
    for (auto& link : links_)
        link->connected_ = false;
    refusing_ = true;
    Log(QStringLiteral("服务器开始创建TCP/IP套接口。"));
    // A relay that finds the PC busy must retry rather than queue behind another relay.
    listener_->setListenBacklogSize(1);
    const QHostAddress address = ports_.LoopbackOnly ? QHostAddress(QHostAddress::LocalHost)
                                                     : QHostAddress(QHostAddress::AnyIPv4);
    bool listening = listener_->isListening() || listener_->listen(address, ports_.TcpPort);
    startError_.clear();
    if (!listening) {
        const auto error = listener_->serverError();
        if (error == QAbstractSocket::AddressInUseError ||
            error == QAbstractSocket::SocketAccessError ||
            error == QAbstractSocket::SocketAddressNotAvailableError)
            startError_ = QStringLiteral("无法绑定服务器。");
        else
            startError_ = QStringLiteral("服务器TCP/IP监听失败。");
        Log(startError_);
    } else {
        Log(QStringLiteral("服务器TCP/IP套接口创建成功，端口号为%1。").arg(ports_.TcpPort));
        Log(QStringLiteral("服务器TCP/IP绑定成功，开始监听。"));
        refusing_ = false;
        // No beacon calls a relay to a server that cannot take its call.
        beaconTimer_->start(timing_.BeaconMs);
    }
    return listening;
}

bool CommServer::Listening() const {
    return listener_->isListening();
}

bool CommServer::BeaconRunning() const {
    return beaconTimer_->isActive();
}

int CommServer::TrialMs() const {
    return 2 * timing_.EngineTimerMs * timing_.TicksPerPoll + 1000;
}

std::uint16_t CommServer::ServerPort() const {
    return listener_->serverPort();
}

RelayLink* CommServer::RowFor(quint32 peer) const {
    for (const auto& link : links_)
        if (Ipv4Of(link->Shared().DeviceIp) == peer)
            return link.get();
    RelayLink* live = nullptr;
    for (const auto& link : links_) {
        if (!PassesAddressFilter(peer, link->Shared().DeviceIp))
            continue;
        if (!link->device_)
            return link.get();
        // A relay calling again from the address it is connected from is judged by its own row.
        if (!live || link->DeviceIpv4() == peer)
            live = link.get();
    }
    return live;
}

void CommServer::OnNewConnection() {
    bool first = true;
    while (true) {
        QTcpSocket* socket = listener_->nextPendingConnection();
        if (!socket) {
            if (first)
                Log(QStringLiteral("没有可用的套接口去接受设备的请求了。"));
            return;
        }
        first = false;
        if (refusing_) {
            Log(QStringLiteral("有连接到达，但需要强制关闭。"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        bool ok = false;
        const quint32 peer = socket->peerAddress().toIPv4Address(&ok);
        RelayLink* row = ok ? RowFor(peer) : nullptr;
        if (!row) {
            // A station of one turns strangers away silently, as it always has; a station of
            // several says once per address that a relay outside its list calls.
            if (LinkCount() > 1 && ok && !strangersLogged_.contains(peer)) {
                strangersLogged_.insert(peer);
                Log(QStringLiteral("地址：") + QHostAddress(peer).toString() +
                    QStringLiteral(" 的设备不在站内装置列表中，拒绝连接。"));
            }
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const QString peerText = QHostAddress(peer).toString();
        if (row->device_) {
            if (row->caller_)
                row->RefuseCaller(socket, peerText); // one trial at a time
            else
                row->HoldCaller(socket);
            continue;
        }
        row->TakeDevice(socket);
    }
}

bool CommServer::StopService() {
    beaconTimer_->stop();
    refusing_ = true;
    Log(QStringLiteral("程序经手动停止了下发 UDP报文。"));
    Log(QStringLiteral("程序经手动退出了和设备的连接。"));
    for (auto& link : links_) {
        link->DropCaller();
        link->DropDeviceSocket();
        link->connected_ = false;
    }
    return true;
}

bool CommServer::ResumeService() {
    if (Listening())
        beaconTimer_->start(timing_.BeaconMs);
    refusing_ = false;
    strangersLogged_.clear();
    Log(QStringLiteral("程序经手动继续下发UDP报文!"));
    return true;
}

void CommServer::BeaconTick() {
    // One socket serves every destination.
    if (!udp_)
        udp_ = new QUdpSocket(this);
    for (auto& link : links_)
        link->Beacon(udp_);
}

} // namespace lanpanel
