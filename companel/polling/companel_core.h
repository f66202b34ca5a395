#pragma once
// The object companel makes at start-up: it owns the shared state, the link and the management
// thread, and carries out the sequences that are not drawing: the start of a run, reconnect,
// every operation on the relay (the RelayCommands it is) and the closing steps. What the user
// must see goes out through the reporter it is given (the window reporter in the program, a
// recorder in tests); the main window is a view over it.

#include "common/trend/live_values.h"
#include "companel/link/protocol.h"
#include "companel/link/serial_port.h"
#include "companel/polling/bus_scan.h"
#include "companel/polling/companel_reporter.h"
#include "companel/polling/companel_state.h"
#include "companel/polling/event_records.h"
#include "companel/polling/management_thread.h"
#include "companel/polling/relay_commands.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace companel {

struct CoreOptions {
    PollTiming timing;
    SerialTiming serialTiming;
    // Tests that only look at what is queued leave the polling thread out.
    bool startManagement = true;
    // The basic settings file; empty means the program's own.
    QString settingsPath;
    // How long closing waits for a download or read-back on its way.
    int closeWaitMs = 5000;
    ScanTiming scanTiming;
};

namespace detail {
// What the core owns before its commands can refer to it. The link comes first and goes last:
// its thread idles until a port is opened.
struct CoreParts {
    explicit CoreParts(const SerialTiming& timing) : port_(timing) {}
    SerialPort port_;
    CompanelState coreState_;
};
} // namespace detail

// What the window shows after the start.
struct StartOutcome {
    bool threadStarted = false; // false: nothing else was done
    bool portOpened = false;
    int portNumber = 0; // the port the settings named, for the port field
};

class CompanelCore : private detail::CoreParts, public RelayCommands {
public:
    explicit CompanelCore(CompanelReporter& out, CoreOptions options = CoreOptions());
    // Stops the management thread (cutting its waits short) before the link goes.
    ~CompanelCore();
    CompanelCore(const CompanelCore&) = delete;
    CompanelCore& operator=(const CompanelCore&) = delete;

    SerialPort& Port() { return port_; }
    // The relay's live values for recording and trends (fed with what the reporter is given).
    trend::LiveValues& Values() { return values_; }
    // 事件查询: the relay's 500 event records, read in batches by the management thread into
    // the text the event window shows.
    EventUpload& Events() { return events_; }
    // "上装记录": starts the upload over.
    void UploadEvents() { events_.Start(); }
    // None before Start, when the thread was left out, or when it could not be created.
    ManagementThread* Thread() { return thread_.get(); }
    QString SettingsPath() const;

    // The start of a run, in the window's order: the welcome lines and what the point-table
    // loader clipped, the management thread, the PC clock once, the port from the basic
    // settings, "打开串口成功!" or "打开串口失败!", the link marked down with "程序启动", and a
    // parameter upload queued as the first request. When the thread cannot be created the
    // start stops there (threadStarted false); the caller tells the user and ends.
    StartOutcome Start();

    // 重新连接: stores the port field's text, reopens the link (relay route in network mode)
    // and reports the outcome. True when the link opened; the caller then offers the search.
    bool Reconnect(const QString& portFieldText);
    // Queues the search for the relay's address.
    void SearchAddress();

    // Looks for every relay answering on the line at addresses first..last (the whole line by
    // default) with one ordinary poll per address. The management thread does it, in place of
    // the polls and searches while commands still go first; the polled address and link state
    // are left as they are. The returned scan gives the progress (also to `onProgress`, on the
    // management thread, after every address), takes Cancel and can be waited for; its found
    // list has address, model and version by address. Null when the management thread is not
    // running, the port cannot be used or a scan is already under way.
    std::shared_ptr<BusScan> ScanBus(std::function<void(const ScanProgress&)> onProgress = nullptr,
                                     std::uint8_t first = kFirstSlaveAddress,
                                     std::uint8_t last = kLastSlaveAddress);

    // The address field's text (see RelayCommands): another relay's values, settings, events
    // and hardware ID are shown only once they were read from it; until then what was shown
    // of the relay before is gone (on the management thread, after its last answer, while it
    // runs).
    AddressOutcome SetAddress(const QString& text);
    // The relay the main window and every operation act on, chosen in the bus list.
    bool SelectRelay(std::uint8_t address) { return SetAddress(QString::number(address)).Set; }

    // The relays of the line polled in turn (the selected one always among them); empty: the
    // selected relay alone, as with one relay on the line. Kept until the thread starts.
    using BusRelay = ManagementThread::BusLink;
    void SetPolledAddresses(const std::vector<std::uint8_t>& addresses);
    const std::vector<std::uint8_t>& PolledAddresses() const { return polled_; }
    bool OnBus() const { return !polled_.empty(); }
    // Link state, last answer, version and accident/trip inputs of every polled relay.
    std::vector<BusRelay> BusRelays() const;
    // A question before a write, naming the relay it goes to where several share the line.
    QString AboutRelay(const QString& question) const;

    // The "网络方式" box: a relayed poll may wait twice, and the next start or reconnect takes
    // the relay route.
    void SetNetworkMode(bool on);
    bool NetworkMode() const { return networkMode_; }

    // The closing steps: a download or read-back on its way is waited for (at most
    // closeWaitMs, saying so), then the closing notice to a relay server, then the thread is
    // told to stop. The thread is not waited for here; once only. Downloads still waiting for
    // their read-back are written to the change record as not read back, with any rows held
    // from a failed write. `whileWaiting` runs between looks during the wait (a window keeps
    // drawing the lines that arrive meanwhile).
    void Close(const std::function<void()>& whileWaiting = nullptr);
    bool Closed() const { return closed_; }

private:
    void FinishDownloadChecks();
    void ReportOpenFailure(bool opened);

    void WaitForWrites(const std::function<void()>& whileWaiting);

    CoreOptions options_;
    CompanelReporter& out_;
    trend::LiveValues values_;
    // Before the thread, which hands it the pages until it stops.
    EventUpload events_{coreState_};
    std::unique_ptr<ManagementThread> thread_;
    bool networkMode_ = false;
    bool closed_ = false;
    std::vector<std::uint8_t> polled_;
    bool started_ = false; // before the start nothing of a relay is shown yet
};

} // namespace companel
