/*
 * Links the relay model to a loopback TCP socket and can inject network faults into what it sends.
 * Incoming bytes collect in inbox_ and are cut into requests by RelayModel::NextRequest. Each
 * request is answered by RelayModel::Handle while modelMutex_ is held. Every outgoing frame then
 * passes through Queue, which may alter it, into outbox_. Pump drains outbox_ with a frameGapMs
 * pause after each paced frame. Timers drive spontaneous changes, random garbage and bursts. On
 * any drop, Connect is retried after retryMs. A second connection, when opened, replaces socket_
 * once it is established.
 */
#include "sim_client.h"

#include "lanpanel/engine/iec103_constants.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace pq4820sim {

using lanpanel::kSegment;

namespace {
// Each UDP datagram is compared byte for byte with this in OnBeacon; any other content is reported
// with its size.
const QByteArray kBeacon = QByteArray::fromHex("0202030405060708091011121314151617181920");
} // namespace

// The three timers are children of this object and only Start sets them running. model_ is guarded
// by modelMutex_ because Inspect and SetWriteFault may reach it from another thread.
SimClient::SimClient(RelayModel::Options relay, ClientOptions options, QObject* parent)
    : QObject(parent), model_(std::move(relay)), options_(options), spontaneous_(new QTimer(this)),
      garbage_(new QTimer(this)), burst_(new QTimer(this)) {
    connect(burst_, &QTimer::timeout, this, &SimClient::Burst);
    // The change is taken from the model under the lock and queued after the lock is released, so
    // Queue and Pump never run while the mutex is held.
    connect(spontaneous_, &QTimer::timeout, this, [this] {
        if (!IsConnected())
            return;
        QString report;
        Bytes change;
        {
            std::lock_guard<std::mutex> lock(modelMutex_);
            change = model_.SpontaneousChange(&report);
        }
        Queue(std::move(change));
        emit Report(report);
    });
    connect(garbage_, &QTimer::timeout, this, [this] {
        if (!IsConnected())
            return;
        // The length is 1 to 64 bytes; for example rng_() = 130 gives 130 % 64 = 2, so 3 bytes. It
        // is queued with garbage set, so it is never altered or counted as an answer.
        Bytes junk(1 + rng_() % 64);
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(rng_());
        emit Report(QStringLiteral("故障：发送 %1 字节乱码").arg(junk.size()));
        Queue(std::move(junk), true);
    });
}

// The socket is a child of this object, so its signals are cut here, before it is destroyed along
// with its parent, and none of them reaches this object's handlers.
SimClient::~SimClient() {
    if (socket_)
        socket_->disconnect(this);
}

// A null from or udpAddress means "not set" and passes the check. Each timer starts only when its
// period is positive, and a burst also needs burstFrames > 0.
bool SimClient::Start() {
    if (!options_.host.isLoopback() || (!options_.from.isNull() && !options_.from.isLoopback()) ||
        (!options_.udpAddress.isNull() && !options_.udpAddress.isLoopback())) {
        emit Report(QStringLiteral("只允许连接本机回环地址（127.0.0.0/8 或 ::1）"));
        return false;
    }
    if (options_.udpPort != 0) {
        udp_ = new QUdpSocket(this);
        // The listen address is udpAddress when set; otherwise it is the IPv6 loopback for an IPv6
        // host and the IPv4 loopback for any other.
        const QHostAddress listen = !options_.udpAddress.isNull() ? options_.udpAddress
                                    : options_.host.protocol() == QAbstractSocket::IPv6Protocol
                                        ? QHostAddress(QHostAddress::LocalHostIPv6)
                                        : QHostAddress(QHostAddress::LocalHost);
        // A failed bind is only reported; Start still connects over TCP and returns true.
        if (udp_->bind(listen, options_.udpPort)) {
            connect(udp_, &QUdpSocket::readyRead, this, &SimClient::OnBeacon);
            emit Report(
                QStringLiteral("在 UDP 端口 %1 等待服务器的广播报文").arg(udp_->localPort()));
        } else {
            emit Report(QStringLiteral("UDP 端口 %1 无法使用：%2")
                            .arg(options_.udpPort)
                            .arg(udp_->errorString()));
        }
    }
    if (options_.spontaneousSec > 0)
        spontaneous_->start(options_.spontaneousSec * 1000);
    if (options_.faults.garbageSec > 0)
        garbage_->start(options_.faults.garbageSec * 1000);
    if (options_.faults.burstMs > 0 && options_.faults.burstFrames > 0)
        burst_->start(options_.faults.burstMs);
    Connect();
    return true;
}

void SimClient::Quiet() {
    spontaneous_->stop();
    garbage_->stop();
    burst_->stop();
}

bool SimClient::IsConnected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

// Both the main and the second connection come from here. Each lambda captures its own socket, so
// a handler knows which connection fired.
QTcpSocket* SimClient::NewSocket() {
    auto* socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, this, [this, socket] { OnConnected(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnDisconnected(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        // The error handler acts only once the socket is unconnected and only when it is the
        // current socket_; errors on any other socket are ignored.
        if (socket->state() != QAbstractSocket::UnconnectedState || socket != socket_)
            return;
        emit Report(QStringLiteral("连接失败：%1，%2 毫秒后重试")
                        .arg(socket->errorString())
                        .arg(options_.retryMs));
        socket->deleteLater();
        socket_ = nullptr;
        QTimer::singleShot(options_.retryMs, this, &SimClient::Connect);
    });
    if (!options_.from.isNull())
        socket->bind(options_.from, 0);
    socket->connectToHost(options_.host, options_.port);
    return socket;
}

// Does nothing while a socket exists, so a retry that arrives after another call has already
// connected opens no extra connection.
void SimClient::Connect() {
    if (socket_)
        return;
    emit Report(QStringLiteral("连接 %1:%2 ...").arg(options_.host.toString()).arg(options_.port));
    socket_ = NewSocket();
}

void SimClient::OnConnected(QTcpSocket* socket) {
    if (socket == second_)
        second_ = nullptr;
    // The old socket stays open, but its readyRead is cut. inbox_ is cleared because bytes left
    // over from the old stream cannot complete a request on the new one.
    if (socket != socket_) { // the second connection of the fault: it takes over
        QTcpSocket* old = socket_;
        socket_ = socket;
        inbox_.clear();
        emit Report(QStringLiteral("故障：第二个连接已建立，原连接保持不关闭"));
        if (old) {
            disconnect(old, &QTcpSocket::readyRead, this, nullptr);
            connect(old, &QTcpSocket::disconnected, this, [this, old] {
                ++oldClosed_;
                emit Report(QStringLiteral("服务器关闭了原有连接"));
                old->deleteLater();
            });
        }
    }
    {
        // Taken under the lock because Inspect may read the model from another thread at the same
        // time.
        std::lock_guard<std::mutex> lock(modelMutex_);
        model_.NewConnection();
    }
    ++connections_;
    // UniqueConnection keeps the socket wired to OnReadyRead at most once.
    connect(socket, &QTcpSocket::readyRead, this, &SimClient::OnReadyRead, Qt::UniqueConnection);
    emit Report(QStringLiteral("已连接到 %1:%2（本地 %3）")
                    .arg(socket->peerAddress().toString())
                    .arg(socket->peerPort())
                    .arg(socket->localPort()));
    if (options_.faults.reconnectSec > 0) {
        // The QPointer turns the timer into a no-op if the socket has been deleted or another
        // socket has taken over. disconnectFromHost leads to OnDisconnected, which schedules the
        // next call.
        QPointer<QTcpSocket> guard = socket;
        QTimer::singleShot(options_.faults.reconnectSec * 1000, this, [this, guard] {
            if (guard && guard == socket_) {
                emit Report(QStringLiteral("故障：主动断开连接"));
                guard->disconnectFromHost();
            }
        });
    }
}

void SimClient::OnDisconnected(QTcpSocket* socket) {
    if (socket == second_)
        second_ = nullptr;
    if (socket != socket_)
        return;
    if (second_) {
        // The server dropped the first connection as soon as it took the second one, before
        // this side saw the second one established: that one takes over when it is.
        ++oldClosed_;
        emit Report(QStringLiteral("服务器关闭了原有连接"));
        socket_ = nullptr;
        socket->deleteLater();
        inbox_.clear();
        return;
    }
    // On an ordinary drop, queued frames and any partial request are discarded, and a new call
    // follows after retryMs.
    emit Report(QStringLiteral("连接已断开，%1 毫秒后重新连接").arg(options_.retryMs));
    socket_ = nullptr;
    socket->deleteLater();
    outbox_.clear();
    inbox_.clear();
    QTimer::singleShot(options_.retryMs, this, &SimClient::Connect);
}

void SimClient::OnReadyRead() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    // Data from any socket other than the current one is ignored.
    if (!socket || socket != socket_)
        return;
    inbox_ += socket->readAll();
    // Every complete request in the buffer is answered in turn; an incomplete tail stays in inbox_
    // until more bytes arrive.
    for (Bytes req = RelayModel::NextRequest(inbox_); !req.empty();
         req = RelayModel::NextRequest(inbox_)) {
        QString report;
        std::vector<Bytes> answers;
        {
            std::lock_guard<std::mutex> lock(modelMutex_);
            answers = model_.Handle(req, &report);
        }
        if (!report.isEmpty())
            emit Report(report);
        for (const Bytes& a : answers)
            Queue(a);
        // secondOpened_ is never reset, so this happens once in the client's life. It fires
        // frameGapMs * 4 after the first identification request, e.g. 200 ms with the 50 ms
        // default.
        if (req[lanpanel::kAtType] == lanpanel::kTypeIdentRequest &&
            options_.faults.secondConnection && !secondOpened_) {
            secondOpened_ = true;
            QTimer::singleShot(options_.frameGapMs * 4, this, &SimClient::OpenSecondConnection);
        }
    }
}

void SimClient::OpenSecondConnection() {
    emit Report(QStringLiteral("故障：打开第二个连接"));
    second_ = NewSocket();
}

void SimClient::Queue(Bytes frame, bool garbage) {
    if (frame.empty())
        return;
    using namespace lanpanel;
    // Only identification frames and generic-data frames longer than kAtCot count as answers; only
    // answers get the wrong address or are cut.
    const bool isAnswer =
        !garbage && (frame[kAtType] == kTypeIdentification ||
                     (frame.size() > kAtCot && frame[kAtType] == kTypeGenericData));
    if (isAnswer && options_.faults.wrongAddress && frame.size() > kAtAddress)
        frame[kAtAddress] = static_cast<std::uint8_t>(frame[kAtAddress] + 1);
    bool cut = false;
    // answers_ advances only while shortFrames is on, because of the short-circuit. The cut length
    // is 1 to size-1; e.g. a 100-byte frame with rng_() = 250 gives 250 % 99 = 52, so 53 bytes. A
    // cut frame is never left exactly kSegment long.
    if (isAnswer && options_.faults.shortFrames && ++answers_ % 3 == 0 && frame.size() > 1) {
        cut = true;
        frame.resize(1 + rng_() % (frame.size() - 1));
        if (frame.size() == kSegment)
            frame.pop_back();
        emit Report(QStringLiteral("故障：报文截短为 %1 字节").arg(frame.size()));
    }
    // What went out cut short or as random bytes is not a frame the far end can take whole.
    const bool whole = isAnswer && !cut;
    QByteArray bytes(reinterpret_cast<const char*>(frame.data()),
                     static_cast<qsizetype>(frame.size()));
    // Pacing is fixed when the frame is queued, so every frame queued during Burst goes out
    // without a pause.
    const bool paced = !bursting_;
    // A 2000-byte frame becomes 1460 + 540 bytes. Only the second piece carries the whole flag, so
    // the frame is counted once.
    if (options_.faults.split && bytes.size() > kSegment) {
        emit Report(QStringLiteral("故障：%1 字节的报文分为 1460 + %2 字节发送")
                        .arg(bytes.size())
                        .arg(bytes.size() - kSegment));
        outbox_.push_back({bytes.left(kSegment), false, paced});
        outbox_.push_back({bytes.mid(kSegment), whole, paced});
    } else {
        outbox_.push_back({bytes, whole, paced});
    }
    Pump();
}

void SimClient::Burst() {
    if (!IsConnected())
        return;
    // The relay's spontaneous changes written as fast as the socket takes them: the far end
    // finds several frames, or a frame's end, in one read.
    bursting_ = true;
    // Each Queue call pumps at once, and because these frames are unpaced they go straight out or
    // join the next write.
    for (int i = 0; i < options_.faults.burstFrames; ++i) {
        QString report;
        Bytes change;
        {
            std::lock_guard<std::mutex> lock(modelMutex_);
            change = model_.SpontaneousChange(&report);
        }
        Queue(std::move(change));
    }
    bursting_ = false;
}

void SimClient::Pump() {
    // pumping_ means a pause is pending, so new frames wait in outbox_. With no connection,
    // everything queued is dropped.
    if (pumping_ || outbox_.empty())
        return;
    if (!IsConnected()) {
        outbox_.clear();
        return;
    }
    // Back-to-back frames go out in one write; a paced frame is followed by the pause.
    QByteArray run;
    bool paced = false;
    // Frames are collected up to and including the first paced one. For example, [burst A, burst
    // B, answer C, answer D] writes A+B+C together, then D after frameGapMs.
    while (!outbox_.empty() && !paced) {
        const Outgoing& o = outbox_.front();
        run += o.bytes;
        paced = o.paced;
        if (o.wholeFrame)
            ++framesSent_;
        outbox_.pop_front();
    }
    socket_->write(run);
    socket_->flush();
    if (!paced)
        return;
    pumping_ = true;
    QTimer::singleShot(options_.frameGapMs, this, [this] {
        pumping_ = false;
        Pump();
    });
}

void SimClient::OnBeacon() {
    while (udp_->hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_->receiveDatagram();
        // Every datagram is counted, matching or not. A matching one is reported only when it is
        // the first datagram counted.
        ++beacons_;
        if (d.data() != kBeacon)
            emit Report(QStringLiteral("收到内容不符的UDP报文（%1 字节）").arg(d.data().size()));
        else if (beacons_ == 1)
            emit Report(QStringLiteral("收到服务器的UDP广播报文（20 字节，来自 %1）")
                            .arg(d.senderAddress().toString()));
    }
}

} // namespace pq4820sim
