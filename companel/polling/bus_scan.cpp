/*
 * Keeps the state of one scan of the line and its wait times. The constructor queues first..last.
 * The management thread takes addresses with Next, reports each with Record (or Add for a late
 * answer) and ends with Finish, while other threads call Cancel, Progress or WaitFinished. One
 * mutex guards all of it, and Tell hands the callback a copy outside the lock.
 */
#include "companel/polling/bus_scan.h"

#include <QStringList>
#include <algorithm>

namespace companel {

namespace {
constexpr std::size_t kPollRequestBytes = 8;
} // namespace

// Integer ceiling division: the 8-byte poll takes 8.33 ms, and (80 000 + 9599) / 9600 gives 9.
int LineMs(std::size_t bytes) {
    // 10 bits a byte at 9600 bit/s: 1.0417 ms, rounded up for the whole count.
    return static_cast<int>((bytes * 10 * 1000 + 9599) / 9600);
}

int ScanFirstByteMs(const ScanTiming& timing) {
    // With the default 100 ms turnaround allowance this is 9 + 100 = 109 ms.
    return LineMs(kPollRequestBytes) + timing.firstByteMs;
}

int ScanFrameMs(const ScanTiming& timing, std::uint16_t askNumber, int idleGapMs) {
    // The answer is taken as 5 bytes plus two per register: 10 registers give 25 bytes, or 27 ms,
    // before the idle gap and margin are added.
    return LineMs(5 + 2 * std::size_t{askNumber}) + idleGapMs + timing.frameMarginMs;
}

BusScan::BusScan(std::uint8_t first, std::uint8_t last,
                 std::function<void(const ScanProgress&)> onProgress)
    : onProgress_(std::move(onProgress)) {
    // An int counter lets a range ending at 255 stop instead of wrapping; first > last leaves the
    // queue empty and total 0.
    for (int a = first; a <= last; ++a)
        queue_.push_back(static_cast<std::uint8_t>(a));
    progress_.total = static_cast<int>(queue_.size());
}

void BusScan::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only marks the scan: Next gives nothing after this, and WaitFinished still waits for Finish.
    cancel_ = true;
}

bool BusScan::Cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancel_;
}

ScanProgress BusScan::Progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

bool BusScan::WaitFinished(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, limit, [this] { return progress_.finished; });
}

std::optional<std::uint8_t> BusScan::Next() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancel_ || queue_.empty() || progress_.finished)
        return std::nullopt;
    // Re-asks are pushed to the back, so they come only after the first pass.
    const std::uint8_t a = queue_.front();
    queue_.pop_front();
    return a;
}

void BusScan::Record(std::uint8_t address, Outcome outcome, const FoundRelay& relay) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto askedAgain = [this](std::uint8_t a) {
            return std::find(asked_again_.begin(), asked_again_.end(), a) != asked_again_.end();
        };
        // A re-asked address was already counted on its first ask.
        if (!askedAgain(address))
            ++progress_.probed;
        if (outcome == Outcome::Unclear) {
            // What was heard may be the previous relay answering late, its answer run together
            // with this one's: the previous address is asked again as well.
            for (const std::uint8_t a : {previousSilent_.value_or(0), address})
                if (a != 0 && !askedAgain(a)) {
                    // Each address is re-asked at most once; the a != 0 test drops the value_or
                    // placeholder.
                    asked_again_.push_back(a);
                    queue_.push_back(a);
                }
        }
        // Only the address recorded just before counts as the previous one; any other outcome
        // clears it.
        previousSilent_ =
            outcome == Outcome::Silent ? std::optional<std::uint8_t>(address) : std::nullopt;
    }
    // The lock is released first because Add and Tell take the same non-recursive mutex.
    if (outcome == Outcome::Found)
        Add(relay);
    else
        Tell();
}

void BusScan::Add(const FoundRelay& relay) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& found = progress_.found;
        // Keeps found sorted by address: with 1 and 7 found, 3 goes between them, and 7 found
        // again replaces its entry instead of adding a second one.
        const auto at =
            std::lower_bound(found.begin(), found.end(), relay.address,
                             [](const FoundRelay& f, std::uint8_t a) { return f.address < a; });
        if (at != found.end() && at->address == relay.address)
            *at = relay;
        else
            found.insert(at, relay);
    }
    Tell();
}

void BusScan::Finish(bool cancelled) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call changes nothing and reports nothing.
        if (progress_.finished)
            return;
        progress_.finished = true;
        // A Cancel that came earlier is reported as cancelled even when the caller passes false.
        progress_.cancelled = cancelled || cancel_;
    }
    Tell();
    done_.notify_all();
}

void BusScan::Tell() {
    if (!onProgress_)
        return;
    // Progress copies under the lock, so the callback runs unlocked and may call Progress or
    // Cancel.
    onProgress_(Progress());
}

QString ScanResultText(const ScanProgress& progress) {
    QStringList addresses;
    for (const FoundRelay& f : progress.found)
        addresses << QString::number(f.address);
    const QString found = progress.found.empty() ? QStringLiteral("未找到装置")
                                                 : QStringLiteral("找到 %1 台装置：地址 %2")
                                                       .arg(progress.found.size())
                                                       .arg(addresses.join(QStringLiteral("、")));
    return progress.cancelled ? QStringLiteral("扫描总线已取消（已扫描 %1/%2 个地址），%3")
                                    .arg(progress.probed)
                                    .arg(progress.total)
                                    .arg(found)
                              : QStringLiteral("扫描总线完成，%1").arg(found);
}

} // namespace companel
