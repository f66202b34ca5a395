// Round-robin polling of several relays with silent ones skipped and retried later: a line
// simulated on a made-up clock, where a poll costs its answer time or the whole answer wait.

#include "companel/polling/poll_schedule.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace companel;
using namespace std::chrono_literals;
using Clock = PollSchedule::Clock;

namespace {

constexpr auto kAnswer = 330ms;   // a poll answered: wire time and the 200 ms silence
constexpr auto kTimeout = 2000ms; // a poll unanswered

struct Line {
    PollSchedule schedule;
    std::set<int> silent;
    Clock::time_point now{};
    std::map<int, int> asked;
    // Runs until `until`; returns the time every complete round spent polling (waiting with
    // nothing due is no round's cost).
    std::vector<Clock::duration> Run(Clock::duration until) {
        std::vector<Clock::duration> rounds;
        const Clock::time_point end = now + until;
        std::uint64_t round = schedule.Rounds();
        Clock::duration busy{};
        while (now < end) {
            const auto a = schedule.Next(now);
            if (schedule.Rounds() != round) {
                if (busy > Clock::duration::zero())
                    rounds.push_back(busy);
                round = schedule.Rounds();
                busy = {};
            }
            if (!a) {
                now = schedule.NextDue(now);
                continue;
            }
            ++asked[*a];
            const bool answers = silent.count(*a) == 0;
            const auto cost = answers ? Clock::duration(kAnswer) : Clock::duration(kTimeout);
            now += cost;
            busy += cost;
            if (answers)
                schedule.Answered(*a, now);
            else
                schedule.Missed(*a, now);
        }
        return rounds;
    }
};

std::vector<std::uint8_t> Relays(int n) {
    std::vector<std::uint8_t> out;
    for (int a = 1; a <= n; ++a)
        out.push_back(static_cast<std::uint8_t>(a));
    return out;
}

TEST(PollSchedule, SilentRelaysCostAtMostOneWaitARoundAndAreStillRetried) {
    struct Case {
        int relays;
        std::set<int> silent;
    } cases[] = {{1, {}}, {4, {3}}, {4, {1, 2}}, {16, {2, 5, 9, 11, 16}}, {4, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.relays << " relays, " << c.silent.size() << " silent");
        Line line;
        line.schedule.SetAddresses(Relays(c.relays));
        line.silent = c.silent;
        const auto rounds = line.Run(10min);
        ASSERT_GT(rounds.size(), 2u);
        const int answering = c.relays - static_cast<int>(c.silent.size());
        // The first round finds out who is silent; after it, one wait a round at most.
        for (std::size_t k = 1; k < rounds.size(); ++k)
            ASSERT_LE(rounds[k], answering * kAnswer + kTimeout) << "round " << k;
        for (int a = 1; a <= c.relays; ++a) {
            if (c.silent.count(a)) // retried at least every back-off limit
                EXPECT_GE(line.asked[a], 10 * 60 / 30 / static_cast<int>(c.silent.size())) << a;
            else // every round (the last one may be cut short by the end of the run)
                EXPECT_GE(line.asked[a], static_cast<int>(rounds.size())) << a;
        }
    }
}

TEST(PollSchedule, ARelayGoesDownBacksOffAndComesBackWhenItAnswers) {
    Line line;
    line.schedule.SetAddresses({1, 7, 9});
    EXPECT_EQ(line.schedule.Link(7), RelayLink::Unknown);
    line.Run(2s);
    EXPECT_EQ(line.schedule.Link(7), RelayLink::Ok);

    line.silent = {7};
    // The misses in a row and the delays before each retry: next round, 1 s, 2 s, 4 s ... 30 s.
    std::vector<Clock::time_point> tries;
    std::vector<RelayLink> states;
    for (int i = 0; i < 1000 && tries.size() < 7; ++i) {
        const auto a = line.schedule.Next(line.now);
        ASSERT_TRUE(a.has_value());
        if (*a == 7) {
            tries.push_back(line.now);
            line.now += kTimeout;
            line.schedule.Missed(7, line.now);
            states.push_back(line.schedule.Link(7));
        } else {
            line.now += kAnswer;
            line.schedule.Answered(*a, line.now);
        }
    }
    ASSERT_GE(tries.size(), 7u);
    EXPECT_EQ(states[0], RelayLink::Missed);
    EXPECT_EQ(states[1], RelayLink::Missed);
    EXPECT_EQ(states[2], RelayLink::Down);
    const Clock::duration least[] = {0s, 1s, 2s, 4s, 8s, 16s};
    for (std::size_t k = 1; k < std::min<std::size_t>(tries.size(), 7); ++k) {
        const Clock::duration gap = tries[k] - (tries[k - 1] + kTimeout);
        EXPECT_GE(gap, least[k - 1]) << "retry " << k;
        // no later than its due time, the round under way and relay 1 before it in the next
        EXPECT_LE(gap, least[k - 1] + 3 * kAnswer) << "retry " << k;
    }
    EXPECT_EQ(line.schedule.Misses(7), static_cast<int>(tries.size()));

    // It answers again: back in every round, and its last answer is kept.
    line.silent.clear();
    const auto back = line.now;
    line.Run(40s);
    EXPECT_EQ(line.schedule.Link(7), RelayLink::Ok);
    EXPECT_EQ(line.schedule.Misses(7), 0);
    ASSERT_TRUE(line.schedule.LastAnswer(7).has_value());
    EXPECT_GT(*line.schedule.LastAnswer(7), back);

    // The list changes: the kept relay keeps its state, the new one starts unknown.
    line.schedule.SetAddresses({9, 7, 7, 12});
    EXPECT_EQ(line.schedule.Addresses(), (std::vector<std::uint8_t>{9, 7, 12}));
    EXPECT_EQ(line.schedule.Link(7), RelayLink::Ok);
    EXPECT_EQ(line.schedule.Link(12), RelayLink::Unknown);
    EXPECT_EQ(line.schedule.Link(1), RelayLink::Unknown);
    EXPECT_EQ(line.schedule.Next(line.now), std::uint8_t{9});
}

} // namespace
