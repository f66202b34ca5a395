#pragma once
// Which relay of a shared line to poll next. The relays the engineer ticked are polled in turn,
// one round after another. A relay that did not answer its last poll costs a whole answer wait
// each time it is asked, so the silent ones take turns: each round asks at most one of them (the
// one that has waited longest for its retry), and each retries later after every further miss,
// up to a limit. A round of the answering relays is so never longer than theirs plus one wait.
//
// Pure bookkeeping: the caller passes the time in and does the polling.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace companel {

enum class RelayLink {
    Unknown, // not asked yet
    Ok,      // answered its last poll
    Missed,  // missed its last poll or polls, fewer than downAfterMisses in a row
    Down,    // silent: shown as such until it answers again
};

struct SupervisionTiming {
    int downAfterMisses = 3;
    // Retry delay after the second miss in a row; doubled after each further miss up to the
    // limit. After the first miss a relay may be asked again in the next round already, since
    // a single lost answer is usually noise.
    std::chrono::milliseconds firstBackoff{1000};
    std::chrono::milliseconds maxBackoff{30000};
};

class PollSchedule {
public:
    using Clock = std::chrono::steady_clock;

    explicit PollSchedule(SupervisionTiming timing = SupervisionTiming());

    // The ticked addresses in polling order. Addresses kept keep their state; a new round
    // begins.
    void SetAddresses(const std::vector<std::uint8_t>& addresses);
    const std::vector<std::uint8_t>& Addresses() const { return order_; }

    // The address to poll now; nothing when every relay is silent and none is due for a retry
    // (then ask again at NextDue()).
    std::optional<std::uint8_t> Next(Clock::time_point now);
    // The earliest moment a silent relay is due; now-ish when some relay answers.
    Clock::time_point NextDue(Clock::time_point now) const;

    void Answered(std::uint8_t address, Clock::time_point now);
    void Missed(std::uint8_t address, Clock::time_point now);

    RelayLink Link(std::uint8_t address) const;
    int Misses(std::uint8_t address) const;
    std::optional<Clock::time_point> LastAnswer(std::uint8_t address) const;
    // Rounds begun so far (for tests and the bus list's refresh).
    std::uint64_t Rounds() const { return rounds_; }

private:
    struct Relay {
        std::uint8_t address = 0;
        RelayLink link = RelayLink::Unknown;
        int misses = 0;
        Clock::time_point retryAt{};
        std::optional<Clock::time_point> lastAnswer;
    };
    Relay* Find(std::uint8_t address);
    const Relay* Find(std::uint8_t address) const;
    // This round's addresses: every relay that answered last time, and one silent relay due.
    void BeginRound(Clock::time_point now);

    SupervisionTiming timing_;
    std::vector<std::uint8_t> order_;
    std::vector<Relay> relays_; // in order_
    std::vector<std::uint8_t> round_;
    std::size_t cursor_ = 0;
    std::uint64_t rounds_ = 0;
};

} // namespace companel
