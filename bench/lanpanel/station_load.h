#pragma once
// The load side of the station bench: simulated relays in a process of their own (so their CPU
// and memory are not lanpanel's), and the board both processes share. Every whole frame a relay
// writes is stamped on the board with its number and the monotonic time it went to the socket;
// TCP keeps a relay's frames in order, so lanpanel's n-th frame taken from that relay is the
// relay's n-th frame and its stamp says when it left.

#include "tools/pq4820-sim/relay_model.h"

#include <QObject>
#include <atomic>
#include <cstdint>

class QTcpSocket;
class QTimer;

namespace stationbench {

constexpr int kMaxRelays = 64;
constexpr int kRing = 4096; // stamps kept per relay; a flood overwrites its own older ones

enum class FrameKind : std::uint8_t { Other, Interrogation, Signal, Measurements, Flood };

enum Command : int { kRun = 0, kFlood = 1, kQuiet = 2, kExit = 3 };

// The board lives in an anonymous shared mapping made before the fork, which starts as zeros:
// nothing here is initialised by a constructor, so the stamps of relays that are not there
// never become resident. Plain lock-free atomics.
struct Stamp {
    std::atomic<std::uint64_t> seqKind; // (sequence + 1) << 8 | kind; 0: never written
    std::atomic<std::int64_t> ns;
};

struct RelaySlot {
    std::atomic<std::uint64_t> framesSent; // whole frames written
    std::atomic<std::uint64_t> floodSent;
    std::atomic<int> connected;
    Stamp ring[kRing];
};

struct Board {
    std::atomic<int> port; // lanpanel's TCP port once it listens; -1: it never will
    std::atomic<int> command;
    int relays;
    int floodRelay; // the relay that floods on kFlood, -1: none
    int signalMs;   // a signal change every so often, per relay
    int measureMs;  // the cyclic measurements
    RelaySlot slot[kMaxRelays];
};

// A zeroed board for `relays` relays at the rates given.
Board* MapBoard(int relays, int floodRelay, int signalMs, int measureMs);
std::int64_t NowNs(); // CLOCK_MONOTONIC, the same clock in both processes

// What a stamp said: the frame's kind and when it left, or false when the ring no longer holds
// frame `seq` (overwritten by a flood).
bool ReadStamp(const RelaySlot& slot, std::uint64_t seq, FrameKind* kind, std::int64_t* ns);

// One relay: answers lanpanel through the simulator's relay model, and on its own sends a
// signal change and the cyclic measurements at the board's rates; on kFlood the flood relay
// writes signal changes as fast as the socket takes them.
class BenchRelay : public QObject {
    Q_OBJECT
public:
    BenchRelay(int index, const pq4820sim::RelayModel::Options& model, Board* board,
               QObject* parent = nullptr);
    void Start();
    void Flood(bool on);
    void Quiet();

private:
    void OnReadyRead();
    void Send(const pq4820sim::Bytes& frame, FrameKind kind);
    void TopUp();

    int index_;
    Board* board_;
    RelaySlot& slot_;
    pq4820sim::RelayModel model_;
    QTcpSocket* socket_;
    QTimer* signal_;
    QTimer* measure_;
    QByteArray inbox_;
    std::uint64_t seq_ = 0;
    bool flooding_ = false;
};

// The relay process: waits for the port, runs board->relays relays (the flood relay on a thread
// of its own, so its writing does not hold up the others) until kExit. Returns the exit code.
int RunRelays(Board* board, int argc, char** argv);

} // namespace stationbench
