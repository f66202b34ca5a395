#pragma once
// Looking for every relay on a shared RS-485 line. The address search cannot do it: every relay
// answers address 254, so with two on the line their answers collide. Instead each address of
// 1..247 gets the ordinary poll, and the management thread (the only one that talks on the line)
// carries the scan out one address per turn while commands still go first.
//
// Waiting the normal 2 s for each silent address would take eight minutes. A relay that is
// there starts its answer within its turnaround, so the scan waits only that long for the first
// byte and, once a byte is heard, for the rest of the frame and the silence that ends it.

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace companel {

struct ScanTiming {
    // From the end of the request to the first byte of an answer: the relay's turnaround (tens
    // of milliseconds at most for these relays) plus up to 16 ms that a USB serial adapter
    // holds received bytes before passing them on, with room to spare.
    int firstByteMs = 100;
    // Beyond the answer's own bytes and the silence that ends it, for the link thread to hand
    // the frame over.
    int frameMarginMs = 50;
};

// Milliseconds `bytes` take at 9600 bit/s (start, eight data bits, stop), rounded up.
int LineMs(std::size_t bytes);
// How long the scan waits for the first byte after sending an ordinary poll (8 bytes).
int ScanFirstByteMs(const ScanTiming& timing);
// How long the scan waits, after the first byte, for a poll answer of `askNumber` registers to
// be complete and ended by `idleGapMs` of silence.
int ScanFrameMs(const ScanTiming& timing, std::uint16_t askNumber, int idleGapMs);

struct FoundRelay {
    std::uint8_t address = 0;
    QString model;
    std::uint16_t version = 0; // the number at VersionPost, shown by VersionText
};

struct ScanProgress {
    int probed = 0; // addresses asked so far, of `total`
    int total = 0;
    std::vector<FoundRelay> found; // by address
    bool finished = false;
    bool cancelled = false; // by Cancel, or because the program is closing
};

// One scan: made by the caller, worked through by the management thread, read by anyone.
class BusScan {
public:
    // The addresses first..last (1..247 for the whole line). `onProgress` runs on the management
    // thread after every address and once at the end; it must not block.
    BusScan(std::uint8_t first, std::uint8_t last,
            std::function<void(const ScanProgress&)> onProgress = nullptr);

    // Stops the scan after the address being asked; what was found stays.
    void Cancel();
    bool Cancelled() const;
    ScanProgress Progress() const;
    // Blocks until the scan has finished or `limit` has passed; true when finished.
    bool WaitFinished(std::chrono::milliseconds limit);

    // The management thread's side.
    // The next address to ask: first every address in turn, then once more those where bytes
    // were heard but no clean answer came. Nothing when done or cancelled.
    std::optional<std::uint8_t> Next();
    // What asking `address` gave: a relay, nothing, or bytes that made no clean answer (line
    // noise, or a late answer colliding with this one; such an address is asked once more, and
    // so is the one before it when that one seemed silent).
    enum class Outcome { Found, Silent, Unclear };
    void Record(std::uint8_t address, Outcome outcome, const FoundRelay& relay = FoundRelay());
    // A relay that answered late, during the next address's wait: counted all the same.
    void Add(const FoundRelay& relay);
    void Finish(bool cancelled);

private:
    void Tell(); // calls onProgress with a copy, outside the lock

    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::uint8_t> queue_;
    std::vector<std::uint8_t> asked_again_;
    std::optional<std::uint8_t> previousSilent_; // the address just recorded, when silent
    ScanProgress progress_;
    bool cancel_ = false;
    std::function<void(const ScanProgress&)> onProgress_;
};

// "扫描总线完成，找到 2 台装置：地址 1、7" and its cancelled form, for the status line.
QString ScanResultText(const ScanProgress& progress);

} // namespace companel
