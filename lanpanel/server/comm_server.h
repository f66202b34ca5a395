#pragma once
// The relay links of lanpanel: the PC listens, the relays of the station connect. Each caller
// goes to the row of the station list it belongs to (its exact address, else a row whose
// last-octet filter it passes), every read is handed to that row's engine at once, the engine's
// frames go out on that row's connection only, and a relay leaving ends only its own row. The
// UDP beacon goes to every row's address while the service runs. Every event becomes a line of
// the one monitor log, marked with its relay.
//
// A second caller for a row whose relay is connected is either that relay again after a reboot (its
// old connection is dead but not yet closed) or another relay at the same address. The caller is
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
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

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

class CommServer;

// Title of a station of several relays: how many of them are connected.
QString StationTitle(int connected, int relays);

// One row of the station at the server: the relay's connection, a caller held for a trial
// against it, and the read buffer its reads land in.
class RelayLink : public QObject, public DeviceLink {
    Q_OBJECT
public:
    RelayLink(CommServer& server, SharedState& shared);
    ~RelayLink() override;

    SharedState& Shared() const { return shared_; }
    // The row of the station this link serves (kept up to date as rows go).
    int Index() const { return index_; }

    bool Connected() const { return connected_; }
    bool CallerWaiting() const { return !caller_.isNull(); }
    bool DeviceConnected() const override { return connected_; }
    // The connected relay's IP address as text, empty when none is connected.
    QString DeviceAddressText() const;
    // The connected relay's IPv4 address, 0 when none.
    quint32 DeviceIpv4() const;
    bool SendToDevice(const std::uint8_t* data, std::uint16_t count) override;

    // A line of the station's monitor marked as this relay's.
    void Log(const QString& text);

    // One read of the device socket: `n` bytes (or -1 for a failed read) in `data`.
    void HandleRead(const char* data, qint64 n);

signals:
    // Delivered before the next read is taken; connect it directly. `moreWaiting`: bytes that
    // came after these are already here, in the socket's buffer or still in the kernel's (the
    // relay sent faster than we read).
    void FrameArrived(const std::uint8_t* data, int count, bool moreWaiting);
    void DeviceTaken();
    void DeviceLost();

private:
    friend class CommServer;
    void OnReadyRead();
    void OnDisconnected();
    void DropDeviceSocket();
    void DropCaller();
    // Closes a socket of this row for good: none of its last signals reaches the row.
    void Close(QTcpSocket* socket);
    void TakeDevice(QTcpSocket* socket);
    void HoldCaller(QTcpSocket* socket);
    void RefuseCaller(QTcpSocket* socket, const QString& peerText);
    void EndTrial();
    void ReplaceWithCaller();
    void Beacon(QUdpSocket* udp);

    CommServer& server_;
    SharedState& shared_;
    int index_ = 0;
    QPointer<QTcpSocket> device_;
    bool connected_ = false;
    // The trial of the connected relay while a caller waits.
    QPointer<QTcpSocket> caller_;
    QTimer* trialTimer_;
    QElapsedTimer trialStarted_;
    bool probeSent_ = false;     // a request went to the connected relay during the trial
    bool refusalLogged_ = false; // one line per connected relay, however often others call
    // The beacon's destination, set up again when the last octet of the address moves.
    QHostAddress udpDest_;
    bool udpReady_ = false;
    std::uint8_t rememberedOctet_ = 0;
    // Bytes of one read; each relay has its own, so that whatever runs while one relay's read
    // is handled cannot overwrite it with another relay's bytes.
    std::array<char, kReceiveBuffer> buffer_{};
};

// The server of the station: one listener, one beacon timer, one monitor log, and one
// RelayLink per row. Made with the first row; the calls that name no row (Connected,
// SendToDevice, HandleRead, FrameArrived, DeviceLost...) are the first row's, which is all a
// station of one has.
class CommServer : public QObject, public DeviceLink {
    Q_OBJECT
public:
    CommServer(SharedState& shared, LinkPorts ports = {}, Timing timing = {},
               QObject* parent = nullptr);
    ~CommServer() override;

    // Another row; its index is returned.
    int AddLink(SharedState& shared);
    // Drops row `i` (its relay, if connected, with it). The first row stays: it speaks for
    // the server.
    bool RemoveLink(int i);
    int LinkCount() const { return static_cast<int>(links_.size()); }
    RelayLink& Link(int i) { return *links_[static_cast<std::size_t>(i)]; }
    int ConnectedCount() const;
    // The monitor marks each line with its relay's address once the station has several.
    void UpdateTags();

    // Starts listening and, once it listens, the beacon. Returns whether the server listens;
    // after a failure it may be called again.
    bool Start();
    // Whether the beacon goes out (only while the service runs).
    bool BeaconRunning() const;
    // A caller held while the first row's relay is on trial.
    bool CallerWaiting() const { return Link(0).CallerWaiting(); }
    // How long a caller waits for the connected relay to answer; derived from the poll period,
    // so that at least one poll goes out and can be answered within it.
    int TrialMs() const;
    // The monitor line of the last failed Start, empty after a good one.
    const QString& StartError() const { return startError_; }

    bool Connected() const { return Link(0).Connected(); }
    bool Refusing() const { return refusing_; }
    bool Listening() const;
    std::uint16_t ServerPort() const; // the port actually bound (tests bind port 0)

    bool DeviceConnected() const override { return Connected(); }
    QString DeviceAddressText() const { return Link(0).DeviceAddressText(); }
    bool SendToDevice(const std::uint8_t* data, std::uint16_t count) override {
        return Link(0).SendToDevice(data, count);
    }

    bool StopService();
    bool ResumeService();

    void Log(const QString& text) { monitor_.Log(text); }
    void Log(const QString& text, int relay) { monitor_.Log(text, relay); }
    MonitorLog& Monitor() { return monitor_; }

    void HandleRead(const char* data, qint64 n) { Link(0).HandleRead(data, n); }
    // One event of the beacon timer: the beacon to every row.
    void BeaconTick();

signals:
    // The first row's: see RelayLink.
    void FrameArrived(const std::uint8_t* data, int count, bool moreWaiting);
    void DeviceLost();
    void TitleChanged(const QString& title);
    void PlaySound(const QString& resourceName);

private:
    friend class RelayLink;
    const RelayLink& Link(int i) const { return *links_[static_cast<std::size_t>(i)]; }
    void OnNewConnection();
    // Where a caller from `peer` belongs: the row of its address, else a row whose filter it
    // passes and that has no relay, else a row whose filter it passes (its relay then stands a
    // trial); null when none.
    RelayLink* RowFor(quint32 peer) const;
    void TitleAfterChange(bool connectedNow);

    LinkPorts ports_;
    Timing timing_;
    MonitorLog monitor_;
    QTcpServer* listener_;
    QTimer* beaconTimer_;
    QUdpSocket* udp_ = nullptr;
    std::vector<std::unique_ptr<RelayLink>> links_;
    bool refusing_ = true;
    QString startError_;
    // Callers of no row: one line per address, however often they call.
    QSet<quint32> strangersLogged_;
};

} // namespace lanpanel
