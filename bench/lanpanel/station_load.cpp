/*
 * Runs the relay side of the bench: MapBoard makes the shared board, and RunRelays, in the relay
 * process, waits for lanpanel's port, builds one BenchRelay per relay and steers them from the
 * board's command word, polled every 20 ms. Each BenchRelay answers requests through its relay
 * model and sends timed signal changes and measurements. Every frame passes through Send, which
 * stamps it in the relay's ring before writing it. ReadStamp reads a stamp back and rejects one
 * that is mid-write or overwritten. The flood relay runs on its own thread and keeps its socket
 * buffer topped up while flooding.
 */
#include "station_load.h"

#include "lanpanel/engine/iec103_constants.h"
#include "tools/pq4820-sim/lineup.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace stationbench {

Board* MapBoard(int relays, int floodRelay, int signalMs, int measureMs) {
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared across processes");
    static_assert(std::is_trivially_default_constructible_v<Board>, "zero pages are its state");
    void* p =
        mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto* board = new (p) Board; // default-initialised: the zeros stay untouched
    // Only these plain fields are written, so port and command stay zero: RunRelays keeps waiting
    // for a port, and the first command seen is kRun.
    board->relays = relays;
    board->floodRelay = floodRelay;
    board->signalMs = signalMs;
    board->measureMs = measureMs;
    return board;
}

std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // For example, 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool ReadStamp(const RelaySlot& slot, std::uint64_t seq, FrameKind* kind, std::int64_t* ns) {
    const Stamp& s = slot.ring[seq % kRing];
    const std::uint64_t before = s.seqKind.load(std::memory_order_acquire);
    *ns = s.ns.load(std::memory_order_acquire);
    const std::uint64_t after = s.seqKind.load(std::memory_order_acquire);
    // Send zeroes seqKind before writing ns, so a stamp caught mid-write shows as a zero or a
    // changed value. The second test catches overwrites: with kRing 4096, asking for seq 5 after
    // frame 4101 reused the entry finds 4102 in the upper bits instead of 6.
    if (before != after || (before >> 8) != seq + 1)
        return false;
    *kind = static_cast<FrameKind>(before & 0xFF);
    return true;
}

BenchRelay::BenchRelay(int index, const pq4820sim::RelayModel::Options& model, Board* board,
                       QObject* parent)
    : QObject(parent), index_(index), board_(board), slot_(board->slot[index]), model_(model),
      socket_(new QTcpSocket(this)), signal_(new QTimer(this)), measure_(new QTimer(this)) {
    connect(socket_, &QTcpSocket::readyRead, this, &BenchRelay::OnReadyRead);
    connect(socket_, &QTcpSocket::connected, this, [this] {
        slot_.connected.store(1);
        // Relays spread over the period, as bays of a real line-up are not in step.
        const int signalAt = (index_ * 7919) % board_->signalMs;
        const int measureAt = (index_ * 3571) % board_->measureMs;
        QTimer::singleShot(signalAt, signal_, [this] { signal_->start(board_->signalMs); });
        QTimer::singleShot(measureAt, measure_, [this] { measure_->start(board_->measureMs); });
    });
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        slot_.connected.store(0);
        if (board_->command.load() < kQuiet)
            std::fprintf(stderr, "relay %d: lanpanel closed the connection\n", index_ + 1);
    });
    // Retries only once the socket is back to UnconnectedState, because Start does nothing in any
    // other state.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            return;
        QTimer::singleShot(500, this, &BenchRelay::Start);
    });
    connect(signal_, &QTimer::timeout, this, [this] {
        QString report;
        Send(model_.SpontaneousChange(&report), FrameKind::Signal);
    });
    connect(measure_, &QTimer::timeout, this,
            [this] { Send(model_.Measurements(), FrameKind::Measurements); });
    // bytesWritten fires as the socket drains, so a flooding relay refills just as fast as
    // lanpanel reads.
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        if (flooding_)
            TopUp();
    });
}

void BenchRelay::Start() {
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        return;
    // Each relay binds its own loopback source address, LocalHost plus 1 plus index: relay 0 uses
    // 127.0.0.2. Port 0 leaves the local port to the system.
    const QHostAddress from(QHostAddress(QHostAddress::LocalHost).toIPv4Address() + 1 +
                            static_cast<quint32>(index_));
    socket_->bind(from, 0);
    socket_->connectToHost(QHostAddress(QHostAddress::LocalHost),
                           static_cast<quint16>(board_->port.load()));
}

void BenchRelay::Flood(bool on) {
    flooding_ = on;
    if (on)
        TopUp();
}

void BenchRelay::Quiet() {
    flooding_ = false;
    signal_->stop();
    measure_->stop();
}

void BenchRelay::OnReadyRead() {
    inbox_ += socket_->readAll();
    for (pq4820sim::Bytes req = pq4820sim::RelayModel::NextRequest(inbox_); !req.empty();
         req = pq4820sim::RelayModel::NextRequest(inbox_)) {
        QString report;
        // Every reply to a request is stamped with that request's kind, so answers to an
        // interrogation are counted as Interrogation.
        const FrameKind kind = req[lanpanel::kAtType] == lanpanel::kTypeInterrogation
                                   ? FrameKind::Interrogation
                                   : FrameKind::Other;
        for (const pq4820sim::Bytes& answer : model_.Handle(req, &report))
            Send(answer, kind);
    }
}

void BenchRelay::Send(const pq4820sim::Bytes& frame, FrameKind kind) {
    if (frame.empty() || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    // The order matters: clear seqKind, write the time, then publish the sequence and kind. A
    // reader never pairs a new time with an old sequence. For example, the first Signal frame
    // stores 1 << 8 | 2 = 258.
    Stamp& s = slot_.ring[seq_ % kRing];
    s.seqKind.store(0, std::memory_order_release);
    s.ns.store(NowNs(), std::memory_order_release);
    s.seqKind.store((seq_ + 1) << 8 | static_cast<std::uint64_t>(kind), std::memory_order_release);
    ++seq_;
    slot_.framesSent.fetch_add(1);
    if (kind == FrameKind::Flood)
        slot_.floodSent.fetch_add(1);
    // The stamp is taken just before the write, so it marks when the frame was handed to the
    // socket.
    socket_->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    socket_->flush();
}

void BenchRelay::TopUp() {
    // As fast as the far end reads: the socket's own buffer is kept from growing without end.
    QString report;
    // Stops once 256 KiB are waiting to be written; the bytesWritten handler resumes it.
    while (flooding_ && socket_->state() == QAbstractSocket::ConnectedState &&
           socket_->bytesToWrite() < 256 * 1024)
        Send(model_.SpontaneousChange(&report), FrameKind::Flood);
}

int RunRelays(Board* board, int argc, char** argv) {
    // The relay process gets SIGTERM if its parent dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (int waited = 0; board->port.load() == 0; waited += 10) {
        // Polls every 10 ms for up to 180 s. It also gives up once the parent is gone and the
        // process has been reparented to pid 1.
        if (waited > 180000 || getppid() == 1)
            return 1;
        usleep(10000);
    }
    if (board->port.load() < 0)
        return 1;
    QCoreApplication app(argc, argv);
    pq4820sim::LineupOptions lineup;
    lineup.relays = board->relays;
    lineup.from = QHostAddress(QStringLiteral("127.0.0.2"));
    std::vector<pq4820sim::LineupRelay> plan;
    QString reason;
    // The plan gives each relay its model options; plan[i] is read for every relay index below
    // board->relays.
    if (!pq4820sim::PlanLineup(lineup, {}, {}, &plan, &reason)) {
        std::fprintf(stderr, "relays: %s\n", reason.toLocal8Bit().constData());
        return 1;
    }
    std::vector<std::unique_ptr<BenchRelay>> relays;
    QThread floodThread;
    for (int i = 0; i < board->relays; ++i) {
        relays.push_back(
            std::make_unique<BenchRelay>(i, plan[static_cast<std::size_t>(i)].relay, board));
        // The object is moved before the thread starts and has no parent, which moveToThread
        // requires.
        if (i == board->floodRelay)
            relays.back()->moveToThread(&floodThread);
    }
    floodThread.start();
    for (auto& r : relays)
        QMetaObject::invokeMethod(r.get(), [p = r.get()] { p->Start(); });

    int seen = kRun;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int command = board->command.load();
        // Only a change of command acts, so each command is handed out once. A return to kRun
        // changes nothing in the relays.
        if (command == seen)
            return;
        seen = command;
        for (int i = 0; i < board->relays; ++i) {
            BenchRelay* r = relays[static_cast<std::size_t>(i)].get();
            // kFlood reaches only the flood relay; kQuiet stops every relay's timers and flooding.
            if (command == kFlood && i == board->floodRelay)
                QMetaObject::invokeMethod(r, [r] { r->Flood(true); });
            else if (command == kQuiet)
                QMetaObject::invokeMethod(r, [r] { r->Quiet(); });
        }
        if (command == kExit)
            app.quit();
    });
    watch.start(20);
    app.exec();
    // The flood relay is deleted on its own thread before that thread ends.
    if (board->floodRelay >= 0 && board->floodRelay < board->relays) {
        // The pointer is released so the vector does not delete this relay on the main thread. The
        // blocking call waits until the deletion has run on floodThread.
        BenchRelay* r = relays[static_cast<std::size_t>(board->floodRelay)].release();
        QMetaObject::invokeMethod(
            r, [r] { delete r; }, Qt::BlockingQueuedConnection);
    }
    // The thread is stopped only after its relay is gone, and waited for before the QThread goes
    // out of scope.
    floodThread.quit();
    floodThread.wait();
    return 0;
}

} // namespace stationbench
