#include "serial_port.h"

#include "port_name.h"

#include "common/support/appdir.h"
#include "relay_link.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <future>
#include <optional>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace companel {

using Clock = std::chrono::steady_clock;

namespace {
constexpr std::chrono::milliseconds kFinalWait(1);
}

struct SerialPort::LineSettings {
    int portNumber = 0;
    int bitRate = 9600;
    int dataBits = 8;
    int stopCode = 0;
    int parityCode = 0;
};

struct SerialPort::Command {
    enum Kind { Open, Close, OpenRelay } kind = Close;
    LineSettings line;
    std::promise<bool> result;
};

// Everything only the link thread touches.
struct SerialPort::LinkState {
    std::unique_ptr<QSerialPort> port;
    QString device;    // the path the port was opened by
    LineSettings line; // and its settings
    std::unique_ptr<QLocalSocket> relay;
    RelayMessageReader relayReader;
    int relayPort = 0;
    Clock::time_point lastRelayAttempt{};
    QByteArray assembly;
    Clock::time_point firstByte{};
    Clock::time_point lastByte{};
    int expected = 0;                  // how long the frame being assembled should become
    Clock::duration byteTime{1041667}; // one character on the line
    // A port that went away while open, tried again until it opens or something else is asked.
    std::optional<LineSettings> lost;
    Clock::time_point nextReopen{};
    int reopenDelayMs = 0;
    QString lastReopenError;
};

namespace {

QSerialPort::StopBits StopBitsOf(int code) {
    switch (code) {
    case 1:
        return QSerialPort::OneAndHalfStop;
    case 2:
        return QSerialPort::TwoStop;
    default:
        return QSerialPort::OneStop;
    }
}

QSerialPort::Parity ParityOf(int code) {
    switch (code) {
    case 1:
        return QSerialPort::OddParity;
    case 2:
        return QSerialPort::EvenParity;
    case 3:
        return QSerialPort::MarkParity;
    case 4:
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

QSerialPort::DataBits DataBitsOf(int bits) {
    switch (bits) {
    case 5:
        return QSerialPort::Data5;
    case 6:
        return QSerialPort::Data6;
    case 7:
        return QSerialPort::Data7;
    default:
        return QSerialPort::Data8;
    }
}

bool TryReachRelay(QLocalSocket& socket, int waitMs) {
    if (socket.state() == QLocalSocket::ConnectedState)
        return true;
    socket.abort();
    socket.connectToServer(RelayServerName());
    return socket.waitForConnected(waitMs);
}

bool MayReadAndWrite(const QString& device) {
#ifdef Q_OS_WIN
    Q_UNUSED(device);
    return true;
#else
    return ::access(QFileInfo(device).absoluteFilePath().toLocal8Bit().constData(), R_OK | W_OK) ==
           0;
#endif
}

} // namespace

QString PortShown(int portNumber, const QString& device) {
    const QString name = QStringLiteral("COM%1").arg(portNumber);
    if (device.isEmpty() || device == name || device.endsWith(QLatin1Char('\\') + name))
        return name;
    // A link in the program's ports folder is named from the program folder: the whole path
    // would not fit the status box.
    const QString appDir = support::AppDir();
    const QString shown = !appDir.isEmpty() && device.startsWith(appDir + QLatin1Char('/'))
                              ? device.mid(appDir.size() + 1)
                              : device;
    return QStringLiteral("%1（%2）").arg(name, shown);
}

OpenFailure ClassifyOpenFailure(int driverError, bool exists, bool accessible) {
    if (!exists || driverError == QSerialPort::DeviceNotFoundError)
        return OpenFailure::Missing;
    if (driverError == QSerialPort::PermissionError)
        return accessible ? OpenFailure::Busy : OpenFailure::NoPermission;
    return OpenFailure::Other;
}

QString OpenFailureLine(int portNumber, const QString& device, OpenFailure why,
                        const QString& detail) {
    QString reason;
    switch (why) {
    case OpenFailure::Missing:
        reason = QStringLiteral("设备不存在（未接入或已拔出）");
        break;
    case OpenFailure::NoPermission:
#ifdef Q_OS_WIN
        reason = QStringLiteral("没有访问权限");
#else
        reason = QStringLiteral("没有读写权限（请将当前用户加入 dialout 组，重新登录后再试）");
#endif
        break;
    case OpenFailure::Busy:
        reason = QStringLiteral("已被其他程序占用");
        break;
    case OpenFailure::Other:
        reason = detail.isEmpty() ? QStringLiteral("未知错误")
                                  : QStringLiteral("驱动报告错误（%1）").arg(detail);
        break;
    }
    return QStringLiteral("串口%1打开失败：%2").arg(PortShown(portNumber, device), reason);
}

SerialPort::SerialPort(SerialTiming timing) : timing_(timing) {
    thread_.reset(QThread::create([this] { Run(); }));
    thread_->start();
}

SerialPort::~SerialPort() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    workCv_.notify_all();
    wake_.Wake();
    WakeWaiters();
    thread_->wait();
    // Pairs with the end of Run(): the link thread's last use of the members is ordered before
    // their destruction in a way the thread checker sees.
    std::lock_guard<std::mutex> joined(mutex_);
}

bool SerialPort::Execute(std::shared_ptr<Command> command) {
    std::future<bool> done = command->result.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_)
            return false;
        commands_.push_back(std::move(command));
    }
    workCv_.notify_all();
    wake_.Wake();
    return done.get();
}

bool SerialPort::Open(int portNumber, int bitRate, int dataBits, int stopCode, int parityCode) {
    auto c = std::make_shared<Command>();
    c->kind = Command::Open;
    c->line = LineSettings{portNumber, bitRate, dataBits, stopCode, parityCode};
    return Execute(std::move(c));
}

bool SerialPort::Close() {
    auto c = std::make_shared<Command>();
    c->kind = Command::Close;
    return Execute(std::move(c));
}

bool SerialPort::OpenRelay(int portNumber) {
    auto c = std::make_shared<Command>();
    c->kind = Command::OpenRelay;
    c->line.portNumber = portNumber;
    return Execute(std::move(c));
}

bool SerialPort::IsUsable() {
    if (relayMode_.load()) {
        if (!relayConnected_.load()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                wakeRelay_ = true;
            }
            workCv_.notify_all();
            wake_.Wake();
        }
        return relayConnected_.load();
    }
    return openFlag_.load();
}

bool SerialPort::Send(const std::uint8_t* bytes, int count, int expectedAnswer) {
    if (count <= 0 || bytes == nullptr)
        return false;
    if (relayMode_.load() ? !relayConnected_.load() : !openFlag_.load())
        return false;
    if (!relayMode_.load()) {
        std::lock_guard<std::mutex> line(lineMutex_);
        if (lineHandle_ >= 0) {
            expected_ = std::max(expectedAnswer, 0);
            // Straight onto the line: no hand-over to the link thread, which already listens
            // for the answer. A line that refused the bytes is found broken by its next read.
            WriteAll(lineHandle_, reinterpret_cast<const char*>(bytes), count, timing_.writeWaitMs);
            return true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outbox_.emplace_back(reinterpret_cast<const char*>(bytes), count);
    }
    workCv_.notify_all();
    wake_.Wake();
    return true;
}

bool SerialPort::HasFrame() const {
    std::lock_guard<std::mutex> lock(frameMutex_);
    return frameReady_;
}

int SerialPort::TakeFrame(std::uint8_t* destination) {
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (!frameReady_)
        return 0;
    frameReady_ = false;
    const int n = static_cast<int>(std::min<qsizetype>(frame_.size(), MaxFrame));
    std::copy_n(reinterpret_cast<const std::uint8_t*>(frame_.constData()), n, destination);
    return n;
}

bool SerialPort::WaitFrame(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(frameMutex_);
    frameCv_.wait_for(lock, limit, [this] { return frameReady_ || wakeUp_; });
    wakeUp_ = false;
    return frameReady_;
}

void SerialPort::WakeWaiters() {
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        wakeUp_ = true;
    }
    frameCv_.notify_all();
}

std::uint64_t SerialPort::BytesHeard() const {
    std::lock_guard<std::mutex> lock(frameMutex_);
    return heard_;
}

bool SerialPort::WaitBytes(std::uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(frameMutex_);
    ++byteWaiters_;
    frameCv_.wait_for(lock, limit, [&] { return heard_ > seen || wakeUp_; });
    --byteWaiters_;
    wakeUp_ = false;
    return heard_ > seen;
}

void SerialPort::Heard(std::size_t count) {
    bool wanted = false;
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        heard_ += count;
        wanted = byteWaiters_ > 0;
    }
    // An answer arrives a byte at a time: waking a frame waiter for each would only send it
    // back to sleep.
    if (wanted)
        frameCv_.notify_all();
}

void SerialPort::Deliver(const QByteArray& frame, Clock::time_point firstByte,
                         Clock::time_point lastByte) {
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        frame_ = frame.left(MaxFrame);
        frameReady_ = true;
        frameTimes_ = {firstByte, lastByte, Clock::now()};
    }
    frameCv_.notify_all();
}

SerialPort::FrameTimes SerialPort::LastFrameTimes() const {
    std::lock_guard<std::mutex> lock(frameMutex_);
    return frameTimes_;
}

QString SerialPort::LastOpenError() const {
    std::lock_guard<std::mutex> lock(noticeMutex_);
    return lastOpenError_;
}

void SerialPort::SetNoticeHandler(std::function<void(const QString&)> handler) {
    std::lock_guard<std::mutex> lock(noticeMutex_);
    notice_ = std::move(handler);
}

void SerialPort::Notify(const QString& line) {
    std::function<void(const QString&)> handler;
    {
        std::lock_guard<std::mutex> lock(noticeMutex_);
        handler = notice_;
    }
    if (handler)
        handler(line);
}

void SerialPort::MarkClosed() {
    openFlag_ = false;
    portNumber_ = 0;
}

void SerialPort::ShowLine(qintptr handle) {
    std::lock_guard<std::mutex> line(lineMutex_);
    lineHandle_ = handle;
}

void SerialPort::CloseLine(LinkState& link) {
    {
        std::lock_guard<std::mutex> line(lineMutex_);
        lineHandle_ = -1;
        if (link.port)
            link.port->close();
    }
    link.port.reset();
}

void SerialPort::Run() {
#ifdef Q_OS_LINUX
    // The end of a silence is a timer: let it fire when asked, not up to 50 µs later.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    LinkState link;
    for (;;) {
        std::deque<std::shared_ptr<Command>> commands;
        std::deque<QByteArray> outbox;
        bool wakeRelay = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const bool idle = !(link.port && link.port->isOpen() && !relayMode_.load()) &&
                              !(relayMode_.load() && relayConnected_.load());
            if (idle) {
                // Nothing to listen to: sleep until somebody wants something.
                workCv_.wait_for(lock, std::chrono::milliseconds(50), [this] {
                    return stop_ || !commands_.empty() || !outbox_.empty() || wakeRelay_;
                });
            }
            if (stop_)
                break;
            commands.swap(commands_);
            outbox.swap(outbox_);
            wakeRelay = wakeRelay_;
            wakeRelay_ = false;
        }
        for (auto& c : commands)
            RunCommand(link, *c);

        if (relayMode_.load()) {
            if (!link.relay)
                link.relay = std::make_unique<QLocalSocket>();
            if (!relayConnected_.load() && wakeRelay &&
                Clock::now() - link.lastRelayAttempt >=
                    std::chrono::milliseconds(timing_.relayRetryMs)) {
                link.lastRelayAttempt = Clock::now();
                link.relayReader.Reset();
                relayConnected_ = TryReachRelay(*link.relay, timing_.relayConnectWaitMs);
            }
            for (const QByteArray& bytes : outbox) {
                if (!relayConnected_.load())
                    break;
                link.relay->write(
                    EncodeRelayMessage(static_cast<std::uint32_t>(link.relayPort), bytes));
                link.relay->waitForBytesWritten(timing_.writeWaitMs);
            }
            if (relayConnected_.load())
                ServeRelay(link);
        } else if (link.port && link.port->isOpen()) {
            for (const QByteArray& bytes : outbox) {
                link.port->write(bytes);
                link.port->waitForBytesWritten(timing_.writeWaitMs);
            }
            ServeSerial(link);
        } else if (link.lost && Clock::now() >= link.nextReopen) {
            Reopen(link);
        }
    }
    CloseLine(link);
    if (link.relay)
        link.relay->abort();
    MarkClosed();
    // The last touch of the members, released under the mutex the destructor takes after the
    // join: QThread's own join is invisible to the thread checker.
    std::lock_guard<std::mutex> done(mutex_);
}

void SerialPort::RunCommand(LinkState& link, Command& c) {
    switch (c.kind) {
    case Command::Open:
        relayMode_ = false;
        link.lost.reset();
        c.result.set_value(OpenLine(link, c.line));
        return;
    case Command::Close:
        link.lost.reset();
        CloseLine(link);
        link.assembly.clear();
        MarkClosed();
        c.result.set_value(true);
        return;
    case Command::OpenRelay: {
        // A serial port that is open stays open; only the route of the frames changes.
        relayMode_ = true;
        link.lost.reset();
        link.relayPort = c.line.portNumber;
        portNumber_ = c.line.portNumber;
        if (!link.relay)
            link.relay = std::make_unique<QLocalSocket>();
        link.relayReader.Reset();
        link.lastRelayAttempt = Clock::now();
        relayConnected_ = TryReachRelay(*link.relay, timing_.relayConnectWaitMs);
        if (relayConnected_.load()) {
            link.relay->write(
                EncodeRelayMessage(static_cast<std::uint32_t>(c.line.portNumber), QByteArray()));
            link.relay->waitForBytesWritten(timing_.writeWaitMs);
        }
        c.result.set_value(relayConnected_.load());
        return;
    }
    }
}

bool SerialPort::OpenLine(LinkState& link, const LineSettings& s) {
    const auto fail = [&](const QString& device, int error, const QString& detail) {
        CloseLine(link);
        link.assembly.clear();
        MarkClosed();
        const OpenFailure why =
            ClassifyOpenFailure(error, QFileInfo::exists(device), MayReadAndWrite(device));
        std::lock_guard<std::mutex> lock(noticeMutex_);
        lastOpenError_ = OpenFailureLine(s.portNumber, device, why, detail);
        return false;
    };
    if (!link.port || !link.port->isOpen() || s.portNumber != portNumber_.load()) {
        CloseLine(link);
        link.port = std::make_unique<QSerialPort>();
        // A lost port is tried again at the path it was opened by (a link in the ports folder
        // then leads to the device a restarted simulator made); a port that was never open or
        // is asked for anew is looked up.
        const QString device = link.lost ? link.device : PortDeviceName(s.portNumber);
        link.port->setPortName(device);
        link.device = device;
        if (!link.port->open(QIODevice::ReadWrite))
            return fail(device, link.port->error(), link.port->errorString());
        portNumber_ = s.portNumber;
        openFlag_ = true;
    }
    QSerialPort& p = *link.port;
    const bool configured = p.setBaudRate(s.bitRate) && p.setDataBits(DataBitsOf(s.dataBits)) &&
                            p.setStopBits(StopBitsOf(s.stopCode)) &&
                            p.setParity(ParityOf(s.parityCode)) &&
                            p.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured)
        return fail(link.device, p.error(), p.errorString());
    p.setReadBufferSize(0);
    p.clear(QSerialPort::AllDirections);
    // Some drivers refuse optional requests made while opening; only later errors count.
    p.clearError();
    link.assembly.clear();
    link.line = s;
    // Start bit, data bits, parity bit, stop bits.
    const double bits = 1 + s.dataBits + (s.parityCode != 0 ? 1 : 0) +
                        (s.stopCode == 1   ? 1.5
                         : s.stopCode == 2 ? 2
                                           : 1);
    link.byteTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(bits / std::max(s.bitRate, 1)));
    // Where the line can be waited on, it can be written directly too.
    if (wake_.Valid())
        ShowLine(p.handle());
    {
        std::lock_guard<std::mutex> lock(noticeMutex_);
        lastOpenError_.clear();
    }
    return true;
}

void SerialPort::LoseLine(LinkState& link, const QString& reason) {
    const int number = portNumber_.load();
    const QString device = link.device;
    CloseLine(link);
    link.assembly.clear();
    MarkClosed();
    link.lost = link.line;
    link.reopenDelayMs = std::max(timing_.reopenFirstMs, 1);
    link.nextReopen = Clock::now() + std::chrono::milliseconds(link.reopenDelayMs);
    link.lastReopenError.clear();
    Notify(QStringLiteral("串口%1断开：%2；自动重新打开中（每隔%3至%4秒）")
               .arg(PortShown(number, device), reason)
               .arg(link.reopenDelayMs / 1000.0)
               .arg(std::max(timing_.reopenLastMs, link.reopenDelayMs) / 1000.0));
}

void SerialPort::Reopen(LinkState& link) {
    const LineSettings settings = *link.lost;
    if (OpenLine(link, settings)) {
        link.lost.reset();
        Notify(QStringLiteral("串口%1已重新打开，通讯恢复")
                   .arg(PortShown(settings.portNumber, link.device)));
        return;
    }
    // The first reason after the loss, and every change of it (unplugged, then busy), is said
    // once; the same failure again is not.
    const QString error = LastOpenError();
    if (error != link.lastReopenError)
        Notify(error);
    link.lastReopenError = error;
    link.reopenDelayMs = std::min(link.reopenDelayMs * 2, std::max(timing_.reopenLastMs, 1));
    link.nextReopen = Clock::now() + std::chrono::milliseconds(link.reopenDelayMs);
}

void SerialPort::ServeSerial(LinkState& link) {
    QSerialPort& p = *link.port;
    const auto idleGap = std::chrono::milliseconds(timing_.idleGapMs);
    // Until the next byte or the end of the silence, to the microsecond; with nothing
    // assembled, until woken. Bytes are taken as they come, so the silence is measured from
    // the moment the last one arrived and the frame goes out the moment it ends.
    std::chrono::nanoseconds wait(-1);
    bool gathering = false;
    if (!link.assembly.isEmpty()) {
        const auto now = Clock::now();
        const auto frameEnd = link.lastByte + idleGap;
        wait = std::max<std::chrono::nanoseconds>(frameEnd - now, std::chrono::nanoseconds::zero());
        // The kernel lets a wait on descriptors end up to a thousandth of its length late
        // (0.2 ms of a 200 ms silence): the last millisecond is waited for on its own.
        if (wait > kFinalWait)
            wait -= kFinalWait;
        // An answer of known length streams in at the line's pace: its bytes are left in the
        // driver until just before the last one is due, which is then taken as it comes. A
        // shorter answer is only stamped late (its frame ends late, never early), and by at
        // most a quarter of the silence.
        const qsizetype left = link.expected - link.assembly.size();
        if (left >= 2) {
            const Clock::time_point due =
                link.lastByte + link.byteTime * static_cast<long>(left - 1) - link.byteTime / 2;
            const Clock::time_point until = std::min<Clock::time_point>(
                due, now + std::chrono::duration_cast<Clock::duration>(idleGap / 4));
            if (until > now && until < frameEnd) {
                wait = until - now;
                gathering = true;
            }
        }
    }
    QByteArray bytes;
    LineRead read = LineRead::Nothing;
    if (wake_.Valid() && p.handle() >= 0) {
        // While gathering, only a wake-up ends the wait early.
        switch (WaitForLine(gathering ? -1 : p.handle(), wake_, wait)) {
        case LineReadable:
            read = ReadWaiting(p.handle(), bytes);
            break;
        case LineWoken:
            wake_.Drain();
            return; // new work first; the silence is measured from the last byte anyway
        case LineTimeout:
            if (gathering)
                read = ReadWaiting(p.handle(), bytes);
            break;
        }
    } else {
        const int waitMs = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(wait < wait.zero() ? idleGap : wait)
                .count());
        if (p.bytesAvailable() > 0 || p.waitForReadyRead(std::min(waitMs, timing_.sliceMs)))
            bytes = p.readAll();
        // An unplugged adapter reports a resource error, a pseudo-terminal whose far end
        // closed a read error.
        read = !bytes.isEmpty()                          ? LineRead::Bytes
               : p.error() == QSerialPort::ResourceError ? LineRead::HungUp
               : p.error() == QSerialPort::ReadError     ? LineRead::Broken
                                                         : LineRead::Nothing;
    }
    switch (read) {
    case LineRead::Bytes:
        link.lastByte = Clock::now();
        if (link.assembly.isEmpty()) {
            link.expected = expected_.exchange(0);
            link.firstByte = link.lastByte;
        }
        Heard(static_cast<std::size_t>(bytes.size()));
        link.assembly.append(bytes);
        while (link.assembly.size() >= MaxFrame) {
            Deliver(link.assembly.left(MaxFrame), link.firstByte, link.lastByte);
            link.assembly.remove(0, MaxFrame);
            link.firstByte = link.lastByte;
        }
        break;
    case LineRead::HungUp:
        LoseLine(link, QStringLiteral("设备已移除或不再响应"));
        return;
    case LineRead::Broken:
        LoseLine(link, QStringLiteral("读取出错，设备已断开"));
        return;
    case LineRead::Nothing:
        break;
    }
    if (!link.assembly.isEmpty() && Clock::now() - link.lastByte >= idleGap) {
        p.clear(QSerialPort::Input);
        Deliver(link.assembly, link.firstByte, link.lastByte);
        link.assembly.clear();
    }
}

void SerialPort::ServeRelay(LinkState& link) {
    QLocalSocket& s = *link.relay;
    bool arrived = s.bytesAvailable() > 0;
    if (!arrived) {
        if (wake_.Valid() && s.socketDescriptor() >= 0) {
            switch (WaitForLine(s.socketDescriptor(), wake_, std::chrono::nanoseconds(-1))) {
            case LineReadable:
                arrived = s.waitForReadyRead(0);
                break;
            case LineWoken:
                wake_.Drain();
                return;
            case LineTimeout:
                break;
            }
        } else {
            arrived = s.waitForReadyRead(timing_.sliceMs);
        }
    }
    if (arrived)
        link.relayReader.Append(s.readAll());
    while (auto message = link.relayReader.Next()) {
        Heard(static_cast<std::size_t>(message->payload.size()));
        const Clock::time_point now = Clock::now();
        Deliver(message->payload, now, now);
    }
    if (link.relayReader.Failed() || s.state() != QLocalSocket::ConnectedState) {
        s.abort();
        link.relayReader.Reset();
        relayConnected_ = false;
    }
}

} // namespace companel
