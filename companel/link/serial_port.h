#pragma once
// The one link of companel: a COM port, or relay mode through a communication server.
//
// A link thread owns the port (or the relay socket), listens on it and assembles answers; a
// sender writes a whole request straight onto an open port under a lock that keeps the port
// from closing meanwhile (in relay mode the link thread sends it). The thread waiting for an
// answer is woken by the link thread once the frame is whole, not for every byte. An answer
// frame is the set of bytes received until the line has been silent for the idle gap
// (200 ms). Frames longer than MaxFrame bytes are cut into frames of MaxFrame bytes.

#include "companel/link/line_wait.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace companel {

struct SerialTiming {
    int idleGapMs = 200;          // silence that ends a frame
    int writeWaitMs = 1000;       // a write still pending after this is abandoned
    int sliceMs = 5;              // where the line cannot be waited on with a wake-up: longest
                                  // the link thread stays deaf to new requests
    int relayRetryMs = 500;       // least time between two attempts to reach the relay server
    int relayConnectWaitMs = 200; // how long one attempt may take
    int reopenFirstMs = 1000;     // a port that went away is tried again after this, then
    int reopenLastMs = 10000;     // after twice as long each time, up to this
};

// Why a port could not be opened, in the words the engineer reads.
enum class OpenFailure { Missing, NoPermission, Busy, Other };
// `exists` and `accessible`: whether the device node is there and may be read and written by
// this user. The driver reports a lock held by another program and a refused open alike.
OpenFailure ClassifyOpenFailure(int driverError, bool exists, bool accessible);
// "COM5（/dev/ttyUSB4）": the port and the device it leads to, a link in the program's ports
// folder named from the program folder.
QString PortShown(int portNumber, const QString& device);
// "串口COM5（/dev/ttyUSB4）打开失败：<reason>"; `detail` is the driver's own text for Other.
QString OpenFailureLine(int portNumber, const QString& device, OpenFailure why,
                        const QString& detail);

class SerialPort {
public:
    static constexpr int MaxFrame = 1024;

    explicit SerialPort(SerialTiming timing = SerialTiming());
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Leaves relay mode, opens (or keeps) the port and applies the line settings. stopCode:
    // 0 one, 1 one and a half, 2 two stop bits; parityCode: 0 none, 1 odd, 2 even, 3 mark,
    // 4 space.
    bool Open(int portNumber, int bitRate = 9600, int dataBits = 8, int stopCode = 0,
              int parityCode = 0);
    bool Close();
    // Serial mode: the port is open and the driver has not reported it gone. Relay mode: the
    // relay server is reachable (asking also starts a new attempt to reach it when it is not).
    bool IsUsable();
    // Writes the bytes to the open port at once (the link thread is already listening for the
    // answer), or queues them for the link thread in relay mode; false when nothing can carry
    // them now. `expectedAnswer`: how long the answer should be, when the request says so (0:
    // unknown). It only lets the link thread sleep while the answer streams in instead of
    // waking for every byte; where a frame ends is still decided by the silence alone.
    bool Send(const std::uint8_t* bytes, int count, int expectedAnswer = 0);
    bool HasFrame() const;
    // Copies the waiting frame (at most MaxFrame bytes) and clears it; 0 when none waits.
    int TakeFrame(std::uint8_t* destination);
    // Blocks until a frame waits, the time is up or WakeWaiters is called. True when a frame
    // waits.
    bool WaitFrame(std::chrono::milliseconds limit);
    void WakeWaiters();
    // Bytes heard on the line since the port object was made, frames and noise alike.
    std::uint64_t BytesHeard() const;
    // Blocks until more than `seen` bytes have been heard, the time is up or WakeWaiters is
    // called. True when they have: an answer has begun, long before its silence ends it.
    bool WaitBytes(std::uint64_t seen, std::chrono::milliseconds limit);
    // When the latest frame began and ended on the line and when it was handed over (its
    // silence then over): where a poll's time goes.
    struct FrameTimes {
        std::chrono::steady_clock::time_point firstByte, lastByte, handedOver;
    };
    FrameTimes LastFrameTimes() const;
    // Enters relay mode with this port number and announces us to the relay server with an
    // empty message. Returns whether the server was reached; relay mode holds either way.
    bool OpenRelay(int portNumber);

    // What the last failed open of a serial port said (device and reason); empty after an
    // open that succeeded.
    QString LastOpenError() const;
    // Receives, on the link thread, a line when an open port goes away (with the reason) and
    // when it has been opened again by itself. A lost port is tried again, waiting longer each
    // time, until it opens or another port, the relay route or a close is asked for.
    void SetNoticeHandler(std::function<void(const QString&)> handler);

    bool IsRelayMode() const { return relayMode_.load(); }
    int PortNumber() const { return portNumber_.load(); }
    bool IsOpen() const { return openFlag_.load(); }
    const SerialTiming& Timing() const { return timing_; }

private:
    struct Command;
    struct LineSettings;
    struct LinkState;
    bool Execute(std::shared_ptr<Command> command);
    // Opens (or keeps) the port and applies the line settings; false with the reason kept.
    bool OpenLine(LinkState& link, const LineSettings& settings);
    void Reopen(LinkState& link);
    void LoseLine(LinkState& link, const QString& reason);
    void Notify(const QString& line);
    void Run();
    void RunCommand(LinkState& link, Command& command);
    void ServeSerial(LinkState& link);
    void ServeRelay(LinkState& link);
    void Deliver(const QByteArray& frame, std::chrono::steady_clock::time_point firstByte,
                 std::chrono::steady_clock::time_point lastByte);
    void Heard(std::size_t count);
    void MarkClosed();
    // The descriptor senders write to: set once the port is configured, withdrawn before it
    // closes.
    void ShowLine(qintptr handle);
    void CloseLine(LinkState& link);

    const SerialTiming timing_;

    mutable std::mutex mutex_; // guards commands_, outbox_, wakeRelay_, stop_
    std::condition_variable workCv_;
    WakeSignal wake_; // cuts the link thread's wait on the line short
    std::deque<std::shared_ptr<Command>> commands_;
    std::deque<QByteArray> outbox_;
    bool wakeRelay_ = false;
    bool stop_ = false;

    // Held while a sender writes and while the link thread changes the port, so a write never
    // meets a descriptor being closed or reused.
    std::mutex lineMutex_;
    qintptr lineHandle_ = -1;

    mutable std::mutex frameMutex_; // guards frame_, frameReady_, frameTimes_, wakeUp_, heard_,
                                    // byteWaiters_
    std::condition_variable frameCv_;
    QByteArray frame_;
    bool frameReady_ = false;
    FrameTimes frameTimes_;
    bool wakeUp_ = false;
    std::uint64_t heard_ = 0;
    int byteWaiters_ = 0; // only these want a wake-up per read; a frame waiter wants the frame

    std::atomic<int> expected_{0}; // the last request's answer length, taken by the next frame
    std::atomic<bool> relayMode_{false};
    std::atomic<bool> relayConnected_{false};
    std::atomic<bool> openFlag_{false};
    std::atomic<int> portNumber_{0};

    mutable std::mutex noticeMutex_; // guards notice_, lastOpenError_
    std::function<void(const QString&)> notice_;
    QString lastOpenError_;

    // A QThread so that the port may use the platform's socket notifiers inside it.
    std::unique_ptr<QThread> thread_;
};

} // namespace companel
