#pragma once
// One relay of a station: the values, templates, engine, settings check and live values that
// serve one relay, and what the station list shows of it. The station's core (LanCore) holds
// one per row of its list and the server hands each its own connection; nothing here knows of
// the other relays, so whatever one relay sends ends in its own row.

#include "common/trend/live_values.h"
#include "lanpanel/templates/shared_state.h"
#include "protocol_engine.h"
#include "settings_check.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace lanpanel {

class RelayLink;

// One row of the station list, as kept in 网口面板.ini.
struct StationEntry {
    std::array<std::uint8_t, 4> ip{};
    std::uint8_t station = 0; // 103 common address (RTU)

    bool operator==(const StationEntry& o) const { return ip == o.ip && station == o.station; }
};

enum class RelayState { Waiting, Connected, Lost }; // 等待连接 / 已连接 / 已断开

QString IpText(const std::array<std::uint8_t, 4>& ip);

class RelayCore : public QObject {
    Q_OBJECT
public:
    explicit RelayCore(const StationEntry& entry = {}, Timing timing = {},
                       QObject* parent = nullptr);
    ~RelayCore() override;

    SharedState& Shared() { return shared_; }
    const SharedState& Shared() const { return shared_; }
    ProtocolEngine& Engine() { return engine_; }
    const ProtocolEngine& Engine() const { return engine_; }
    SettingsCheck& Check() { return check_; }
    // Every value the relay's records carry, whatever page is shown (recording, trends).
    trend::LiveValues& Values() { return values_; }

    // The row as the values hold it now (callers of the station of one may set DeviceIp and
    // DeviceAddress in Shared() directly).
    const StationEntry& Entry() const;
    void SetEntry(const StationEntry& entry);
    QString AddressText() const; // "127.0.0.2"
    RelayState State() const { return state_; }
    QString ModelText() const; // trimmed; empty until identified
    QString VersionText() const;
    QDateTime LastGi() const { return When(lastGiMs_); } // last answer to a general interrogation
    QDateTime LastFrame() const { return When(lastFrameMs_); } // last read from the relay
    int UnseenSignalChanges() const {
        return unseen_;
    } // spontaneous signal changes since MarkSeen()
    void MarkSeen();

    // For views without pages of their own (a command line): the identified relay's settings
    // as `values` of a zone read give them, named from its template; its plates (value: the
    // plate's state); and a download of `values` (1-based entries) to `zone` at the next
    // settings cycle, read back by Check() afterwards. `units` receives each setting's unit. Empty,
    // or false, without a relay.
    std::vector<SettingSide> NamedSettings(const ZoneValues& values,
                                           QStringList* units = nullptr) const;
    std::vector<std::pair<QString, int>> Plates() const;
    bool QueueSettingsDownload(int zone, const ZoneValues& values);

    // A recording of this relay's values, the file named after its model (as it named itself)
    // and its address, so the recordings of relays of one model running at once stay apart.
    bool StartRecording(QString* error);

    // The connection the server keeps for this row (none before the server exists).
    void Attach(RelayLink* link);
    RelayLink* Link() const { return link_; }
    // The relay's connection as text, empty when none is open.
    QString ConnectedAddressText() const;
    // A line for the station's monitor, marked as this relay's.
    void Log(const QString& text);
    // What the core does when the relay is gone or the service stopped: the engine forgets it
    // and no template is selected any more.
    void Forget();
    // The service was stopped: a connected relay counts as lost, without DeviceLost.
    void ServiceStopped();

signals:
    void RowChanged();    // anything the station list shows of this relay changed
    void SignalChanged(); // a spontaneous signal change arrived
    void Identified();    // a template was selected for it
    void DeviceLost();    // it left; already forgotten

private:
    void OnTaken();
    void OnLost();
    void OnFrame();
    void OnRecords(std::uint8_t cot, int digitalPoints);

    // First in, last out: the engine publishes into it.
    trend::LiveValues values_;
    SharedState shared_;
    SettingsCheck check_;
    ProtocolEngine engine_;
    QPointer<RelayLink> link_;
    mutable StationEntry entry_;
    RelayState state_ = RelayState::Waiting;
    // Milliseconds since the epoch, 0: none yet. A read costs a clock reading, not a
    // conversion to local time.
    static QDateTime When(qint64 ms) {
        return ms ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime();
    }
    qint64 lastGiMs_ = 0;
    qint64 lastFrameMs_ = 0;
    int unseen_ = 0;
};

} // namespace lanpanel
