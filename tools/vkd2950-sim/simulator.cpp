/*
 * Runs a simulated line with one or more devices, called relays here, and answers requests on it.
 * OpenPty or OpenDevice must pick the line before Start, and LinkAs needs one of them first
 * because it links to slavePath_. Start launches Run on its own thread and blocks until the line
 * is open or has failed. Run frames incoming bytes with RequestFramer, lets every device answer
 * through Answer, and writes the result with Deliver. mutex_ guards the relays, their faults, rng_
 * and the logger, while sleepMutex_ with sleepWake_ guards the line state and the stop flag that
 * Stop sets before joining the thread.
 */
#include "tools/vkd2950-sim/simulator.h"

#include "tools/vkd2950-sim/request_framer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vkdsim {

// What the line thread reads from and writes to.
class ByteLink {
public:
    // The virtual destructor lets Run's unique_ptr<ByteLink> delete a SerialLink through the base
    // type.
    virtual ~ByteLink() = default;
    // Bytes read (> 0), 0 when nothing came within timeoutMs, -1 when the line is broken.
    virtual long Read(std::uint8_t* buffer, std::size_t size, int timeoutMs) = 0;
    // True only when all n bytes went out.
    virtual bool Write(const std::uint8_t* bytes, std::size_t n) = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// The master side of a pseudo-terminal. The simulator keeps the slave side open as well, so
// the master never sees a hang-up while no program has the port open.
class PtyLink : public ByteLink {
public:
    // Closes whichever descriptors Open got, so an Open that failed halfway is still cleaned up.
    ~PtyLink() override {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }
    bool Open(QString* error, QString* slavePath) {
        // Non-blocking, so read and write return EAGAIN instead of hanging; Read waits with poll
        // instead.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            *error = QStringLiteral("cannot create a pseudo-terminal: %1")
                         .arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        char name[128] = {};
        // The reentrant form writes the slave's path into name, which is then opened and reported
        // as slavePath.
        if (ptsname_r(master_, name, sizeof name) != 0) {
            *error = QStringLiteral("cannot name the pseudo-terminal");
            return false;
        }
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slave_ < 0) {
            *error = QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(name));
            return false;
        }
        // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
        termios t{};
        if (tcgetattr(slave_, &t) == 0) {
            cfmakeraw(&t);
            cfsetispeed(&t, B9600);
            cfsetospeed(&t, B9600);
            // Failure to read the settings is not fatal; the line then keeps whatever mode the
            // system gave it.
            tcsetattr(slave_, TCSANOW, &t);
        }
        *slavePath = QString::fromLocal8Bit(name);
        return true;
    }
    long Read(std::uint8_t* buffer, std::size_t size, int timeoutMs) override {
        pollfd p{master_, POLLIN, 0};
        // A timeout gives 0. EINTR also gives 0, so a signal is not taken for a broken line; any
        // other poll error gives -1.
        const int r = ::poll(&p, 1, timeoutMs);
        if (r <= 0)
            return r < 0 && errno != EINTR ? -1 : 0;
        const ssize_t n = ::read(master_, buffer, size);
        if (n > 0)
            return static_cast<long>(n);
        // read returning 0 or a non-EAGAIN error means the line is broken (-1). Run logs this once
        // and retries every 50 ms.
        return n < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    }
    bool Write(const std::uint8_t* bytes, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            // Partial writes are continued from where they stopped.
            const ssize_t w = ::write(master_, bytes + done, n - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            // Nobody drains the line: wait a little, then drop the rest as a real line would.
            pollfd p{master_, POLLOUT, 0};
            // Waits up to 100 ms for room. If there is none, the rest is dropped and false
            // returned.
            if (::poll(&p, 1, 100) <= 0)
                return false;
        }
        return true;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

class SerialLink : public ByteLink {
public:
    // Opened twice per device line: once as a probe in OpenDevice and once in Run, on the line
    // thread.
    bool Open(const QString& path, QString* error) {
        port_.setPortName(path);
        if (!port_.open(QIODevice::ReadWrite)) {
            *error = QStringLiteral("cannot open %1: %2").arg(path, port_.errorString());
            return false;
        }
        // 9600 baud, 8 data bits, no parity, one stop bit, no flow control, set after the port is
        // open.
        port_.setBaudRate(QSerialPort::Baud9600);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        // Discards whatever the port had buffered before the simulator took it.
        port_.clear();
        return true;
    }
    long Read(std::uint8_t* buffer, std::size_t size, int timeoutMs) override {
        if (!port_.isOpen())
            return -1;
        // A timeout or no error counts as silence (0); any other port error counts as a broken
        // line (-1).
        if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(timeoutMs))
            return port_.error() == QSerialPort::TimeoutError ||
                           port_.error() == QSerialPort::NoError
                       ? 0
                       : -1;
        const qint64 n = port_.read(reinterpret_cast<char*>(buffer), static_cast<qint64>(size));
        return n < 0 ? -1 : static_cast<long>(n);
    }
    bool Write(const std::uint8_t* bytes, std::size_t n) override {
        if (port_.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(n)) !=
            static_cast<qint64>(n))
            return false;
        // Blocks up to 2 s for the bytes to leave the port.
        return port_.waitForBytesWritten(2000);
    }

private:
    QSerialPort port_;
};

} // namespace

// Formats bytes as upper-case hex pairs separated by spaces: {0x01, 0xAB} gives "01 AB". Three
// characters per byte are reserved.
QString Hex(const std::uint8_t* bytes, std::size_t n) {
    QString s;
    s.reserve(static_cast<int>(n * 3));
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            s += QLatin1Char(' ');
        s += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return s;
}

// rng_ is seeded from the caller, so the same seed gives the same fault decisions for the same
// traffic.
Simulator::Simulator(std::unique_ptr<Device> device, const FaultSettings& faults,
                     std::uint32_t seed)
    : rng_(seed) {
    relays_.push_back({std::move(device), faults});
}

Simulator::Simulator(std::vector<std::unique_ptr<Device>> devices, const FaultSettings& faults,
                     std::uint32_t seed)
    : rng_(seed) {
    for (auto& device : devices)
        relays_.push_back({std::move(device), faults});
    // With no devices, a relay with a null device keeps relays_.front() valid for Faults() and
    // Answer's pacing. Every loop over devices skips it.
    if (relays_.empty())
        relays_.push_back({nullptr, faults});
}

Simulator::~Simulator() {
    Stop();
}

qint64 Simulator::NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Success replaces any earlier line and clears devicePath_, so Run uses the pty.
bool Simulator::OpenPty(QString* error) {
    auto pty = std::make_unique<PtyLink>();
    QString path;
    if (!pty->Open(error, &path))
        return false;
    // Assigned only after Open succeeded, so a failed call leaves the earlier line in place.
    link_ = std::move(pty);
    slavePath_ = path;
    devicePath_.clear();
    return true;
}

bool Simulator::OpenDevice(const QString& path, QString* error) {
    // Tried here to report a failure at once; the line thread opens the port for its own use,
    // since a serial port object belongs to the thread that made it.
    SerialLink probe;
    // probe closes the port again when it goes out of scope.
    if (!probe.Open(path, error))
        return false;
    devicePath_ = path;
    // The device path doubles as the link target, so LinkAs can point a symlink at the real port.
    slavePath_ = path;
    // With no link_, Run opens a SerialLink itself on devicePath_.
    link_.reset();
    return true;
}

bool Simulator::LinkAs(const QString& path, QString* error) {
    if (slavePath_.isEmpty()) {
        *error = QStringLiteral("no line to link to");
        return false;
    }
    // companel looks in AppDir/ports, which a fresh build tree does not have yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray target = QFile::encodeName(slavePath_);
    const QByteArray where = QFile::encodeName(path);
    QFileInfo info(path);
    // exists() is false for a dangling symlink, so isSymLink is checked as well; whatever sits at
    // path is replaced.
    if (info.exists() || info.isSymLink())
        ::unlink(where.constData());
    if (::symlink(target.constData(), where.constData()) != 0) {
        *error = QStringLiteral("cannot link %1 to %2: %3")
                     .arg(path, slavePath_, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    linkPath_ = path;
    return true;
}

bool Simulator::Start() {
    // Refuses when already running or when no line has been chosen.
    if (running_ || (!link_ && devicePath_.isEmpty()))
        return false;
    stop_ = false;
    running_ = true;
    lineState_ = LineState::Opening;
    thread_.reset(QThread::create([this] { Run(); }));
    thread_->start();
    // Requests written before the port is open would be purged with its buffers.
    std::unique_lock<std::mutex> lock(sleepMutex_);
    // Run moves lineState_ to Open or Failed through SetLineState, whose notify wakes this wait.
    sleepWake_.wait(lock, [this] { return lineState_ != LineState::Opening; });
    const bool open = lineState_ == LineState::Open;
    lock.unlock();
    // On failure Run has already returned; Stop joins the thread and removes any link made by
    // LinkAs.
    if (!open)
        Stop();
    return open;
}

void Simulator::Stop() {
    {
        std::lock_guard<std::mutex> lock(sleepMutex_);
        // Set under sleepMutex_ so a SleepMs waiting on its predicate cannot miss the change.
        stop_ = true;
    }
    sleepWake_.notify_all();
    if (thread_) {
        // Run sees stop_ within one read timeout of at most 100 ms; Deliver checks it before every
        // paced byte.
        thread_->wait();
        thread_.reset();
    }
    running_ = false;
    if (!linkPath_.isEmpty()) {
        // Only our own link goes; a file put there meanwhile stays.
        const QFileInfo info(linkPath_);
        if (info.isSymLink() && info.symLinkTarget() == slavePath_)
            ::unlink(QFile::encodeName(linkPath_).constData());
        linkPath_.clear();
    }
}

void Simulator::SetFaults(const FaultSettings& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Includes the placeholder relay, so Faults() reflects the change even with no devices.
    for (Relay& relay : relays_)
        relay.faults = faults;
}

FaultSettings Simulator::Faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first relay's settings stand for the whole line.
    return relays_.front().faults;
}

bool Simulator::SetFaults(std::uint8_t address, const FaultSettings& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    // RelayAt returns the first relay with that address; later relays sharing it are never reached
    // here.
    Relay* relay = RelayAt(address);
    if (relay == nullptr)
        return false;
    relay->faults = faults;
    return true;
}

std::optional<FaultSettings> Simulator::Faults(std::uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Relay* relay = RelayAt(address);
    if (relay == nullptr)
        return std::nullopt;
    return relay->faults;
}

std::vector<std::uint8_t> Simulator::Addresses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint8_t> out;
    // The placeholder relay has no device, so a simulator without devices reports no addresses.
    for (const Relay& relay : relays_)
        if (relay.device)
            out.push_back(relay.device->Address());
    return out;
}

Simulator::Relay* Simulator::RelayAt(std::uint8_t address) {
    for (Relay& relay : relays_)
        if (relay.device && relay.device->Address() == address)
            return &relay;
    return nullptr;
}

const Simulator::Relay* Simulator::RelayAt(std::uint8_t address) const {
    // Reuses the non-const search, which only reads.
    return const_cast<Simulator*>(this)->RelayAt(address);
}

Delivery Simulator::Answer(const std::vector<std::uint8_t>& request, bool* pacing) {
    std::lock_guard<std::mutex> lock(mutex_);
    // One timestamp serves every device for this request.
    const qint64 now = NowMs();
    // The line's pace is one setting for all; the console changes it on every relay at once.
    *pacing = relays_.front().faults.Pacing;
    const bool several = relays_.size() > 1;
    std::vector<Delivery> spoken;
    QStringList notes;
    QStringList speakers;
    for (Relay& relay : relays_) {
        if (!relay.device)
            continue;
        // Every relay hears every request, so each one's own life goes on whoever is asked.
        const Bytes answer = relay.device->Handle(request.data(), request.size(), now);
        // rng_ is shared by all relays and used only under mutex_, so fault draws stay in a fixed
        // order for a given seed.
        Delivery d = PlanDelivery(answer, relay.faults, rng_);
        const QString who =
            several ? QStringLiteral("relay %1: ").arg(relay.device->Address()) : QString();
        if (!d.Note.isEmpty())
            notes << who + d.Note;
        // Only relays that actually send bytes take part in a collision.
        if (!d.Bursts.empty()) {
            speakers << QString::number(relay.device->Address());
            spoken.push_back(std::move(d));
        }
    }
    Delivery out;
    if (spoken.size() == 1) {
        out = std::move(spoken.front());
    } else if (spoken.size() > 1) {
        // Drivers fighting on a shared pair: a 0 bit from any of them wins, and the line
        // idles at 1 where a shorter answer has ended.
        std::vector<Bytes> streams;
        // Every delivery in spoken has at least one burst, so front() is valid here.
        int delay = spoken.front().Bursts.front().DelayMs;
        std::size_t longest = 0;
        for (const Delivery& d : spoken) {
            Bytes all;
            for (const Burst& b : d.Bursts)
                all.insert(all.end(), b.Bytes.begin(), b.Bytes.end());
            longest = std::max(longest, all.size());
            // The merged answer starts when the earliest relay starts.
            delay = std::min(delay, d.Bursts.front().DelayMs);
            streams.push_back(std::move(all));
        }
        Burst mixed;
        mixed.DelayMs = delay;
        // Bytes are ANDed position by position: 0x41 against 0x0F gives 0x01. Past a shorter
        // stream's end, the longer one's bytes meet 0xFF and pass unchanged.
        mixed.Bytes.assign(longest, 0xFF);
        for (const Bytes& stream : streams)
            for (std::size_t k = 0; k < stream.size(); ++k)
                mixed.Bytes[k] &= stream[k];
        out.Bursts.push_back(std::move(mixed));
        notes << QStringLiteral("collision: relays %1 answer at once").arg(speakers.join(", "));
        ++collisions_;
    }
    // Empty when no relay and no collision added a note.
    out.Note = notes.join(QStringLiteral("; "));
    return out;
}

void Simulator::SetLogger(std::function<void(const QString&)> logger) {
    std::lock_guard<std::mutex> lock(mutex_);
    logger_ = std::move(logger);
}

void Simulator::Log(const QString& line) {
    std::function<void(const QString&)> logger;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The logger is copied under the lock and called outside it, so a logger that calls back
        // into SetLogger or another locked method does not deadlock.
        logger = logger_;
    }
    if (logger)
        logger(line);
}

bool Simulator::SleepMs(int ms) {
    std::unique_lock<std::mutex> lock(sleepMutex_);
    // With a predicate, wait_for returns true only if stop_ became true; the result is true when
    // the full time passed without a stop request.
    return !sleepWake_.wait_for(lock, std::chrono::milliseconds(ms),
                                [this] { return stop_.load(); });
}

void Simulator::SetLineState(LineState state) {
    {
        std::lock_guard<std::mutex> lock(sleepMutex_);
        lineState_ = state;
    }
    sleepWake_.notify_all();
}

void Simulator::Run() {
    std::unique_ptr<ByteLink> own;
    // A pty link is built in OpenPty; otherwise the serial port is opened here, on the thread that
    // will use it.
    ByteLink* link = link_.get();
    if (!link) {
        auto serial = std::make_unique<SerialLink>();
        QString error;
        const bool opened = serial->Open(devicePath_, &error);
        if (!opened) {
            Log(error);
            // Failed wakes Start, which then calls Stop.
            SetLineState(LineState::Failed);
            return;
        }
        own = std::move(serial);
        link = own.get();
    }
    SetLineState(LineState::Open);
    // A request's bytes follow each other closely; a pause this long ends whatever came.
    constexpr auto kRequestGap = std::chrono::milliseconds(50);
    RequestFramer framer;
    auto lastByte = Clock::now();
    std::uint8_t buffer[512];
    bool lineLost = false;
    while (!stop_) {
        // Short waits only while a request is being assembled, to notice the pause after it.
        const long n = link->Read(buffer, sizeof buffer, framer.Pending() > 0 ? 10 : 100);
        std::vector<std::vector<std::uint8_t>> requests;
        if (n > 0) {
            lastByte = Clock::now();
            requests = framer.Feed(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            // After 50 ms of silence, Idle drops leading bytes one at a time and rescans, so a
            // valid request behind junk still comes out.
            if (framer.Pending() > 0 && Clock::now() - lastByte > kRequestGap) {
                // Read before Idle, which empties the buffer.
                const std::size_t dropped = framer.Pending();
                requests = framer.Idle();
                if (requests.empty())
                    Log(QStringLiteral("dropped %1 bytes that form no request").arg(dropped));
            }
        } else {
            if (!lineLost) {
                Log(QStringLiteral("the line reports an error; still listening"));
                lineLost = true;
            }
            // SleepMs returns false only when a stop was requested.
            if (!SleepMs(50))
                break;
            continue;
        }
        // Any read that was not an error rearms the error message for the next failure.
        lineLost = false;
        for (const auto& request : requests) {
            ++requests_;
            bool pacing = true;
            const Delivery delivery = Answer(request, &pacing);
            Log(QStringLiteral("<- %1").arg(Hex(request.data(), request.size())));
            if (!delivery.Note.isEmpty())
                Log(QStringLiteral("   %1").arg(delivery.Note));
            if (delivery.Bursts.empty()) {
                if (delivery.Note.isEmpty())
                    Log(QStringLiteral("   (no answer)"));
                continue;
            }
            // Deliver fails only when a stop was requested, so the thread ends.
            if (!Deliver(*link, delivery, pacing))
                return;
            ++answers_;
        }
    }
}

bool Simulator::Deliver(ByteLink& link, const Delivery& delivery, bool pacing) {
    for (const Burst& burst : delivery.Bursts) {
        // The delay is cut short by Stop.
        if (burst.DelayMs > 0 && !SleepMs(burst.DelayMs))
            return false;
        Log(QStringLiteral("-> %1").arg(Hex(burst.Bytes.data(), burst.Bytes.size())));
        if (!pacing) {
            // Unpaced, the burst is written in one call.
            link.Write(burst.Bytes.data(), burst.Bytes.size());
            continue;
        }
        // One byte per character time, measured from the first byte so the pace does not
        // drift with the sleeps.
        const auto begin = Clock::now();
        for (std::size_t k = 0; k < burst.Bytes.size(); ++k) {
            if (stop_)
                return false;
            link.Write(&burst.Bytes[k], 1);
            // Byte k is due at begin plus (k+1) byte times, so the third byte leaves three byte
            // times after begin no matter how long the earlier writes took.
            std::this_thread::sleep_until(
                begin + std::chrono::microseconds(kByteTimeMicros * static_cast<long>(k + 1)));
        }
    }
    return true;
}

} // namespace vkdsim
