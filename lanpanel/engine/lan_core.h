#pragma once
// The object lanpanel makes at start-up: the station. It owns the scanned templates, one
// RelayCore per relay of the station list (each with its own values, template copies, engine,
// settings check and live values) and (from the first 启动服务) the server with one link per
// relay, and wires them together. It runs the whole life of the service: the template scan and
// the station list of the address file at start, start, stop and resume, the loss of a relay,
// and the address file again at close. It needs no window: the main dialog only shows what it
// reports and passes on what the engineer asks. The dialog and the pages get it by reference;
// tests make a fresh one each.
//
// The calls that name no relay (Shared, Engine, Check, Values, NamedSettings...) are the first
// relay's: a station of one is today's single-relay program.

#include "common/trend/live_values.h"
#include "lanpanel/server/comm_server.h"
#include "lanpanel/templates/shared_state.h"
#include "protocol_engine.h"
#include "relay_core.h"
#include "settings_check.h"

#include <QObject>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

namespace support {
class Profile;
}

namespace lanpanel {

class LanCore : public QObject {
    Q_OBJECT
public:
    explicit LanCore(LinkPorts ports = {}, Timing timing = {}, QObject* parent = nullptr);
    ~LanCore() override;

    SharedState& Shared() { return Relay(0).Shared(); }
    ProtocolEngine& Engine() { return Relay(0).Engine(); }
    // Every value the relay's records carry, whatever page is shown (recording, trends).
    trend::LiveValues& Values() { return Relay(0).Values(); }
    SettingsCheck& Check() { return Relay(0).Check(); }
    // None before the first StartService.
    CommServer* Server() { return server_.get(); }

    // Scans the template folder (AppDir\模板文件 unless given); messages go out as ShowMessage.
    // Every relay gets the templates found, shared until it is identified as one of them.
    bool ScanTemplates(const QString& folder = QString());
    // The templates as scanned, untouched by any relay (the model list).
    const TemplateList& Templates() const { return catalogue_; }

    // The station: relay 0 is the first entry of the list and always exists.
    int RelayCount() const { return static_cast<int>(relays_.size()); }
    RelayCore& Relay(int i) { return *relays_[static_cast<std::size_t>(i)]; }
    const RelayCore& Relay(int i) const { return *relays_[static_cast<std::size_t>(i)]; }
    // -1 when it is none of this station's.
    int IndexOf(const RelayCore& relay) const;
    // Returns its index; -1 if that IP is listed already.
    int AddRelay(const StationEntry& entry);
    // Refused (false) while it is connected, and for the first row: every call that names no
    // relay means it, and views made at start-up hold its values; it is edited, not removed.
    bool RemoveRelay(int i);
    // Edits a row's IP/station; refused while connected or when another row has that IP.
    bool SetEntry(int i, const StationEntry& entry);
    // The relay the window shows; commands from pages go to it.
    int ShownIndex() const { return shown_; }
    RelayCore& Shown() { return Relay(shown_); }
    void Show(int i);
    // The station's one monitor log (null before the server exists).
    MonitorLog* Monitor();

    // Start-up: the templates (a folder without any is reported), no template selected, and the
    // station list from the address file: the first relay's address and station, then any
    // further entries (values it holds that are no octet are reported with the file's text).
    // Returns whether templates were found.
    bool Start(const QString& templateFolder = QString());
    // Closing: the address file keeps the address of the last start and the station address,
    // and the further entries of the station list.
    void Close();
    // 配置文件\网口面板.ini beside the program (AppDir's, whatever folder is current).
    static QString AddressFilePath();
    void WriteAddressFile() const;

    // RTU： as typed: the low 8 bits of its leading number, 0 when it has none.
    void SetStationAddress(const QString& text);
    // What the title says of the service and the link now.
    const QString& Title() const { return title_; }

    // Whether the server's monitor log also goes to a file of its own in 报文存档 (AppDir's at
    // the time the server is made). The program keeps one; tests and benches leave it off.
    void KeepSessionLog(bool keep) { keepSessionLog_ = keep; }

    // Creates the server the first time and starts it: true and the title "waiting" when it
    // listens. When it cannot listen (the port taken), the title and a message say so, false is
    // returned and a later call tries again. Once it listens, later calls change nothing and
    // return false (the main dialog then only shows the monitor).
    bool StartService();
    // The same, for the relay at `ip` (the address the engineer typed is taken only here).
    bool StartService(const std::array<std::uint8_t, 4>& ip);
    // 停止服务 confirmed: no beacon, the relay dropped, arrivals refused, the device forgotten
    // (no DeviceLost follows), title: stopped. False when no server exists.
    bool StopService();
    // 重启服务: beacon and arrivals again, title: waiting (a server that never listened tries
    // again first). False when no server exists or it still cannot listen.
    bool ResumeService();
    // Whether the server exists and listens.
    bool Listening() const;
    // Whether 启动服务 has made the server (whether or not it could listen).
    bool ServiceCreated() const { return server_ != nullptr; }
    // Stopped by 停止服务 (or never listening): callers are turned away.
    bool Stopped() const { return server_ && server_->Refusing(); }

    // For views without pages of their own (a command line): the identified relay's settings
    // as `values` of a zone read give them, named from its template; its plates (value: the
    // plate's state); and a download of `values` (1-based entries) to `zone` at the next
    // settings cycle, read back by Check() afterwards. `units` receives each setting's unit. Empty,
    // or false, without a relay.
    std::vector<SettingSide> NamedSettings(const ZoneValues& values,
                                           QStringList* units = nullptr) const;
    std::vector<std::pair<QString, int>> Plates() const;
    bool QueueSettingsDownload(int zone, const ZoneValues& values);

    // What the core does when the first relay is gone: the engine forgets it and no template
    // is selected any more. Done by the core itself before DeviceLost goes out.
    void ForgetDevice();

signals:
    void ShowMessage(const QString& text, const QString& title, lanpanel::MessageIcon icon);
    void TitleChanged(const QString& title);
    // The first relay left (the core has forgotten it already).
    void DeviceLost();
    void PlaySound(const QString& resourceName);
    void RelayAdded(int i);
    void RelayRemoved(int i);
    void ShownChanged(int i);
    // Forwards RelayCore::RowChanged with its index.
    void RowChanged(int i);

private:
    bool Listen();
    RelayCore& Make(const StationEntry& entry);
    void Attach(RelayCore& relay);
    QString WaitingTitle() const;
    void StationChanged();

    LinkPorts ports_;
    Timing timing_;
    TemplateList catalogue_;
    std::vector<std::unique_ptr<RelayCore>> relays_;
    int shown_ = 0;
    // Last: its links refer to the relays' values.
    std::unique_ptr<CommServer> server_;
    QString title_ = kTitleClosed;
    bool closed_ = false;
    bool keepSessionLog_ = false;
};

// The relay's address as the address file gives it (section "Device"). A value outside 0..255
// (which a plain integer reading would wrap: 999 would become 231) is not taken: that field
// keeps 0, and the returned notes, one per refused value, quote what the file says.
QStringList ReadAddressFile(const support::Profile& ini, std::array<std::uint8_t, 4>& ip,
                            std::uint8_t& station);
// The further entries of the station list (section "Station": Count=N, IP<k>=a.b.c.d and
// RTU<k>=n for k = 2..N). An entry whose address is not four octets is left out and noted.
std::vector<StationEntry> ReadStationEntries(const support::Profile& ini, QStringList* notes);
// `content` (the file's bytes) with the station list written into it: the first entry in
// section "Device", the others in section "Station" (not written for a station of one that
// never had more).
QByteArray WriteStationList(QByteArray content, const std::vector<StationEntry>& entries);

} // namespace lanpanel
