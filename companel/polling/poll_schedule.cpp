/*
 * Keeps the polling bookkeeping for the relays on one shared line and hands out the next address
 * to ask. SetAddresses builds the ordered list and drops duplicates. BeginRound then fills each
 * round with every relay that has no misses, plus at most one silent relay whose retry is due.
 * Next walks that round and starts a new one once it is used up. Answered and Missed set the link,
 * miss count and retry time that the following rounds read, and every time point comes from the
 * caller.
 */
#include "companel/polling/poll_schedule.h"

#include <algorithm>

namespace companel {

PollSchedule::PollSchedule(SupervisionTiming timing) : timing_(timing) {}

// Duplicates keep only their first position. Each state is copied from the old relays_ before that
// vector is replaced, so a kept address keeps its misses and back-off, while a dropped one loses
// its state. The round restarts, so a removed address is never handed out again.
void PollSchedule::SetAddresses(const std::vector<std::uint8_t>& addresses) {
    std::vector<Relay> relays;
    order_.clear();
    for (const std::uint8_t a : addresses) {
        if (std::find(order_.begin(), order_.end(), a) != order_.end())
            continue;
        order_.push_back(a);
        const Relay* old = Find(a);
        Relay r = old ? *old : Relay();
        r.address = a;
        relays.push_back(r);
    }
    relays_ = std::move(relays);
    round_.clear();
    cursor_ = 0;
}

PollSchedule::Relay* PollSchedule::Find(std::uint8_t address) {
    for (Relay& r : relays_)
        if (r.address == address)
            return &r;
    return nullptr;
}

const PollSchedule::Relay* PollSchedule::Find(std::uint8_t address) const {
    return const_cast<PollSchedule*>(this)->Find(address);
}

// Among the silent relays that are due, the one with the earliest retryAt wins; on a tie, the
// earlier one in order wins. Example: 1 answers, 2 retries at 5 s, 3 retries at 3 s, now is 4 s:
// the round is {1, 3}.
void PollSchedule::BeginRound(Clock::time_point now) {
    round_.clear();
    cursor_ = 0;
    const Relay* retry = nullptr;
    for (const Relay& r : relays_)
        if (r.misses > 0 && r.retryAt <= now && (!retry || r.retryAt < retry->retryAt))
            retry = &r;
    for (const Relay& r : relays_)
        if (r.misses == 0 || &r == retry)
            round_.push_back(r.address);
    ++rounds_;
}

std::optional<std::uint8_t> PollSchedule::Next(Clock::time_point now) {
    if (cursor_ >= round_.size())
        BeginRound(now);
    // An empty round leaves cursor_ at 0 and size 0, so the next call begins a fresh round and
    // looks at the retries again.
    if (round_.empty())
        return std::nullopt;
    return round_[cursor_++];
}

PollSchedule::Clock::time_point PollSchedule::NextDue(Clock::time_point now) const {
    if (cursor_ < round_.size())
        return now;
    Clock::time_point due = Clock::time_point::max();
    for (const Relay& r : relays_) {
        // A relay that was never asked also has zero misses, so it makes the answer "now". With no
        // relays at all, the answer is time_point::max().
        if (r.misses == 0)
            return now;
        due = std::min(due, std::max(r.retryAt, now));
    }
    return due;
}

void PollSchedule::Answered(std::uint8_t address, Clock::time_point now) {
    Relay* r = Find(address);
    if (!r)
        return;
    r->link = RelayLink::Ok;
    r->misses = 0;
    r->lastAnswer = now;
}

void PollSchedule::Missed(std::uint8_t address, Clock::time_point now) {
    Relay* r = Find(address);
    if (!r)
        return;
    // By default the third miss in a row marks the relay Down.
    ++r->misses;
    r->link = r->misses >= timing_.downAfterMisses ? RelayLink::Down : RelayLink::Missed;
    // First miss: due at once (in the next round). Then the back-off doubles up to its limit.
    auto backoff = std::chrono::milliseconds(0);
    if (r->misses >= 2) {
        backoff = timing_.firstBackoff;
        // This doubles misses minus two times. With 1000 ms and a 30000 ms limit: miss 2 gives
        // 1000, miss 3 gives 2000, miss 6 gives 16000, and miss 7 gives 32000, which is cut to
        // 30000.
        for (int k = 2; k < r->misses && backoff < timing_.maxBackoff; ++k)
            backoff *= 2;
        backoff = std::min(backoff, timing_.maxBackoff);
    }
    r->retryAt = now + backoff;
}

// An address outside the list reads as Unknown, with 0 misses and no last answer.
RelayLink PollSchedule::Link(std::uint8_t address) const {
    const Relay* r = Find(address);
    return r ? r->link : RelayLink::Unknown;
}

int PollSchedule::Misses(std::uint8_t address) const {
    const Relay* r = Find(address);
    return r ? r->misses : 0;
}

std::optional<PollSchedule::Clock::time_point>
PollSchedule::LastAnswer(std::uint8_t address) const {
    const Relay* r = Find(address);
    return r ? r->lastAnswer : std::nullopt;
}

} // namespace companel
