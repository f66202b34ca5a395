#pragma once
// The relay link of lanpanel: the PC listens, one relay connects. Accepts one relay whose address
// passes the last-octet filter, hands every read to the engine at once, sends the engine's
// frames, notices when the relay leaves, and sends the UDP beacon to the relay's address while
// the service runs. Every event becomes a line of the monitor log.
//
// A second caller while a relay is connected is either that relay again after a reboot (its old
// connection is dead but not yet closed) or another relay at the same address. The caller is
// held, unread, for a trial: the connected relay proves it is alive by answering a request sent
// to it during the trial, and the caller is then refused; when the requests go unanswered, or
// the old connection fails (keepalive, reset), the caller takes its place. With no request to
// judge by, the connected relay keeps the link: a live relay is never dropped for a caller.

#include "device_link.h"
#include "lanpanel/templates/shared_state.h"
#include "monitor_log.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

namespace lanpanel {

inline const QString kTitleWaiting = QStringLiteral("服务开启/等待连接 - 运维终端V1.0");
inline const QString kTitleConnected = QStringLiteral("服务开启/连接成功 - 运维终端V1.0");
inline const QString kTitleClosed = QStringLiteral("服务关闭/连接断开 - 运维终端V1.0");
inline const QString kTitleStopped = QStringLiteral("服务终止/连接断开 - 运维终端V1.0");
inline const QString kTitleStartFailed = QStringLiteral("服务未开启/启动失败 - 运维终端V1.0");

constexpr int kReceiveBuffer = 0x6004;   // bytes taken by one read
constexpr int kLargestRead = 0x6000 - 1; // reads of more are neither logged nor passed on
constexpr int kBeaconSize = 20;
extern const std::uint8_t kBeacon[kBeaconSize];

// A peer is taken when its last octet equals that of DeviceIp, or DeviceIp ends in 255.
bool PassesAddressFilter(std::uint32_t peerIpv4, const std::array<std::uint8_t, 4>& deviceIp);

class CommServer : public QObject, public DeviceLink {
    Q_OBJECT
public:
    CommServer(SharedState& shared, LinkPorts ports = {}, Timing timing = {},
               QObject* parent = nullptr);
    ~CommServer() override;

    // Starts listening and, once it listens, the beacon. Returns whether the server listens;
    // after a failure it may be called again.
    bool Start();
    // Whether the beacon goes out (only while the service runs).
    bool BeaconRunning() const;
    // A caller held while the connected relay is on trial.
    bool CallerWaiting() const { return !caller_.isNull(); }
    // How long a caller waits for the connected relay to answer; derived from the poll period,
    // so that at least one poll goes out and can be answered within it.
    int TrialMs() const;
    // The monitor line of the last failed Start, empty after a good one.
    const QString& StartError() const { return startError_; }

    bool Connected() const { return connected_; }
    bool Refusing() const { return refusing_; }
    bool Listening() const;
    std::uint16_t ServerPort() const; // the port actually bound (tests bind port 0)

    bool DeviceConnected() const override { return connected_; }
    // The connected relay's IP address as text, empty when none is connected.
    QString DeviceAddressText() const;
    bool SendToDevice(const std::uint8_t* data, std::uint16_t count) override;

    bool StopService();
    bool ResumeService();

    void Log(const QString& text) { monitor_.Log(text); }
    MonitorLog& Monitor() { return monitor_; }

    // One read of the device socket: `n` bytes (or -1 for a failed read) in `data`.
    void HandleRead(const char* data, qint64 n);
    // One event of the beacon timer.
    void BeaconTick();

signals:
    // Delivered before the next read is taken; connect it directly. `moreWaiting`: the socket
    // already holds bytes that came after these (the relay sent faster than we read).
    void FrameArrived(const std::uint8_t* data, int count, bool moreWaiting);
    void DeviceLost();
    void TitleChanged(const QString& title);
    void PlaySound(const QString& resourceName);

private:
    void OnNewConnection();
    void OnReadyRead();
    void OnDisconnected();
    void DropDeviceSocket();
    void TakeDevice(QTcpSocket* socket);
    void HoldCaller(QTcpSocket* socket);
    void RefuseCaller(QTcpSocket* socket, const QString& peerText);
    void EndTrial();
    void ReplaceWithCaller();

    SharedState& shared_;
    LinkPorts ports_;
    Timing timing_;
    MonitorLog monitor_;
    QTcpServer* listener_;
    QPointer<QTcpSocket> device_;
    QTimer* beaconTimer_;
    QUdpSocket* udp_ = nullptr;
    QHostAddress udpDest_;
    bool connected_ = false;
    bool refusing_ = true;
    bool udpReady_ = false;
    // The trial of the connected relay while a caller waits.
    QPointer<QTcpSocket> caller_;
    QTimer* trialTimer_;
    QElapsedTimer trialStarted_;
    bool probeSent_ = false;     // a request went to the connected relay during the trial
    bool refusalLogged_ = false; // one line per connected relay, however often others call
    QString startError_;
    std::uint8_t rememberedOctet_ = 0;
    std::array<char, kReceiveBuffer> buffer_{};
};

} // namespace lanpanel
