#pragma once
// The one thread that talks to the relay. In an endless loop it sends the request waiting in
// the command slot, else the address search, else a poll; waits for the answer; and hands it to
// the confirmation rules or the decoders. Windows only fill slots and read the tables.

#include "companel/link/serial_port.h"
#include "companel/polling/bus_scan.h"
#include "companel/polling/companel_reporter.h"
#include "companel/polling/companel_state.h"
#include "companel/polling/event_records.h"
#include "companel/polling/poll_schedule.h"
#include "companel/polling/relay_selection.h"

#include <QDateTime>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace companel {

// Every timing of the polling loop, in one place so tests can shorten them.
struct PollTiming {
    int startDelayMs = 100;       // before the first turn
    int turnPauseMs = 0;          // between two turns; every turn waits for an answer or
                                  // pauses by itself, so the loop never spins without it, and
                                  // any pause here is added to every poll
    int answerWaitMs = 2000;      // one wait for an answer (200 steps of 10 ms)
    int calibrationPauseMs = 500; // after a good poll, before the calibration coefficient
    int unusableRetryMs = 200;    // between two looks at a port that cannot be used
};

class ManagementThread {
public:
    ManagementThread(CompanelState& state, SerialPort& port, CompanelReporter& out,
                     PollTiming timing = PollTiming());
    // Stops the loop and waits for it (at most one answer wait).
    ~ManagementThread();
    ManagementThread(const ManagementThread&) = delete;
    ManagementThread& operator=(const ManagementThread&) = delete;

    // Starts the loop; false when the thread cannot be created.
    bool Start();
    // Sets StopRequested and cuts every wait short; the loop ends at its next stop test.
    void RequestStop();
    bool IsRunning() const { return running_.load(); }

    // Hands a bus scan to the loop: one address a turn, after commands and read-backs and in
    // place of searches and polls, until it is done or cancelled; then the status line tells
    // what it found. False when a scan is already running.
    bool StartScan(std::shared_ptr<BusScan> scan, ScanTiming timing = ScanTiming());
    bool Scanning() const;

    // Several relays on the line polled in turn: each poll turn asks the next address the
    // schedule gives, answering relays every round and silent ones in turn with back-off. Only
    // the selected relay's answers (SlaveAddress, always among them) are decoded and shown; the
    // others keep their link state for BusLinks. Empty (the default): the selected relay alone.
    void SetPolledAddresses(const std::vector<std::uint8_t>& addresses);
    struct BusLink {
        std::uint8_t address = 0;
        RelayLink link = RelayLink::Unknown;
        int misses = 0;
        std::optional<PollSchedule::Clock::time_point> lastAnswer;
        // From its last accepted answer; the version once, from its first.
        std::optional<std::uint16_t> version;
        RelayAlarms alarms;
    };
    std::vector<BusLink> BusLinks() const;

    // The main window's "网络方式" switch: a relayed poll may take two answer waits.
    void SetNetworkMode(bool on) { networkMode_ = on; }
    // Where event pages go; without one they are handed to the reporter. Set before Start.
    void SetEventUpload(EventUpload* upload) { events_ = upload; }

    // Consecutive turns without an answer.
    int FailureCount() const { return failures_.load(); }
    // Completed turns (for tests and measurements).
    std::uint64_t Turns() const { return turns_.load(); }

    // The clock the PC-clock field and nothing else shows; replaceable in tests.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

private:
    void Run();
    void Turn();
    bool StopWanted() const;
    // Sleeps, but wakes at once when a stop is requested. False when stopping.
    bool Pause(int ms);
    bool WaitAnswer(int waits);
    std::size_t TakeAnswer();
    // Takes and logs the waiting frame; says nothing about the link.
    std::size_t TakeFrame();
    // The address this poll turn asks, and whether the schedule chose it; nothing when every
    // polled relay is silent and none is due yet.
    std::optional<std::uint8_t> PollAddress(std::uint8_t selected, bool* bus);
    // `answer` of `length` bytes when the relay's poll answer was accepted, else null.
    void PolledOnBus(std::uint8_t address, bool answered, const std::uint8_t* answer = nullptr,
                     std::size_t length = 0);
    // Another relay selected since the last turn (the address field, the bus list, a search):
    // what was shown of the one before goes, on this thread, after its last decoded answer.
    void FollowSelection();
    void CountFailure();
    void CommandTurn(const Frame& request);
    // Reads back the block of a confirmed download and reports the comparison.
    void ReadBackTurn(const Frame& request);
    void ApplyReadBack(DownloadList list, const ListValues& read, const ListValues& meant);
    void SearchTurn(const Frame& request);
    std::shared_ptr<BusScan> ActiveScan() const;
    void ScanTurn(BusScan& scan);
    // Takes the waiting frame; the relay it is when it is a good poll answer from 1..247.
    std::optional<FoundRelay> TakeScanAnswer();
    void EndScan(bool cancelled);
    void PollTurn();
    void CalibrationStep();
    void Send(const Frame& frame);

    CompanelState& state_;
    SerialPort& port_;
    CompanelReporter& out_;
    const PollTiming timing_;

    std::uint8_t answer_[SerialPort::MaxFrame] = {};
    std::atomic<int> failures_{0};
    std::atomic<std::uint64_t> turns_{0};
    std::atomic<bool> networkMode_{false};
    EventUpload* events_ = nullptr;
    std::atomic<bool> running_{false};
    bool linkDownShown_ = false; // "串口错误" already shown for this spell of an unusable port

    mutable std::mutex busMutex_; // schedule_, watched_
    PollSchedule schedule_;
    struct Watched {
        std::optional<std::uint16_t> version;
        RelayAlarms alarms;
    };
    std::map<std::uint8_t, Watched> watched_;
    std::uint8_t followed_ = 0; // the selected relay as this thread last showed it; 0: none yet

    mutable std::mutex scanMutex_; // scan_, scanTiming_
    std::shared_ptr<BusScan> scan_;
    ScanTiming scanTiming_;

    std::mutex pauseMutex_;
    std::condition_variable pauseCv_;
    std::thread thread_;
};

} // namespace companel
