#include "serve/hand_over.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "link/receiver_link.h"

namespace frg {
namespace {

using std::chrono::microseconds;

Clock::TimePoint at(long long us) {
    return Clock::TimePoint{} + microseconds(us);
}

TEST(HandOverLead, StartsOneByteEarlyUntilItHasSeenTheLoopWake) {
    HandOverLead lead;
    EXPECT_EQ(lead.lead(), HandOverLead::kMost);
    for (std::size_t i = 0; i < HandOverLead::kLessLateWakes; ++i) {
        lead.woke(at(0), at(20));
        EXPECT_EQ(lead.lead(), HandOverLead::kMost) << i;
    }
    lead.woke(at(0), at(20));
    EXPECT_EQ(lead.lead(), microseconds(20) + HandOverLead::kMargin);
}

TEST(HandOverLead, FollowsTheLatenessMostRecentWakesHadNotTheOddLateOne) {
    HandOverLead lead;
    for (std::size_t i = 0; i < HandOverLead::kWakes; ++i) {
        lead.woke(at(1000), at(1020));
    }
    EXPECT_EQ(lead.lead(), microseconds(20) + HandOverLead::kMargin);
    // One wake a millisecond late, as a quiet machine has now and then: no mark.
    lead.woke(at(2000), at(3000));
    EXPECT_EQ(lead.lead(), microseconds(20) + HandOverLead::kMargin);
    // Wakes late as a rule (three in four of the last ones): that much earlier from then on.
    for (std::size_t i = 0; i + HandOverLead::kLessLateWakes < HandOverLead::kWakes; ++i) {
        lead.woke(at(4000), at(5000));
    }
    EXPECT_EQ(lead.lead(), microseconds(1000) + HandOverLead::kMargin);
    // Never earlier than one byte time, whatever the lateness; a wake on time counts as none.
    for (std::size_t i = 0; i < HandOverLead::kWakes; ++i) {
        lead.woke(at(6000), at(11000));
    }
    EXPECT_EQ(lead.lead(), HandOverLead::kMost);
    for (std::size_t i = 0; i < HandOverLead::kWakes; ++i) {
        lead.woke(at(12000), at(11990));
    }
    EXPECT_EQ(lead.lead(), HandOverLead::kMargin);
}

// The loop's hand-overs over one simulated second while requests keep a command waiting: each
// wake comes `lateness` after the instant asked for, a command takes the line for five byte
// times. Every hand-over must come before the line frees (no gap between commands) and no more
// than one byte time before it; the loop sleeps at most once per command before it can hand
// over (no spin).
struct Pacing {
    std::vector<std::chrono::nanoseconds> aheadOfFree;  // how long before the line freed
    std::size_t waits = 0;
};

Pacing paceOneSecond(std::chrono::nanoseconds lateness) {
    HandOverLead lead;
    const auto command = ReceiverLink::lineTime(5);
    Clock::TimePoint now = at(0);
    Clock::TimePoint lineFreeAt = now + command;  // one command is on the line
    Pacing pacing;
    while (now < at(1'000'000) && pacing.waits < 100'000) {
        const HandOverLead::Turn turn = lead.turn(lineFreeAt, now);
        if (!turn.handOver) {
            ++pacing.waits;
            const Clock::TimePoint asked = std::max(turn.wake, now);
            now = asked + lateness;
            if (lead.turn(lineFreeAt, now).handOver) {
                lead.woke(turn.wake, now);
            }
            continue;
        }
        pacing.aheadOfFree.push_back(lineFreeAt - now);
        lineFreeAt = std::max(lineFreeAt, now) + command;
    }
    return pacing;
}

TEST(HandOverLead, HandsOverBeforeTheLineFreesWithoutAGapAndWithoutSpinning) {
    for (const auto lateness :
         {microseconds(0), microseconds(20), microseconds(500), microseconds(2000)}) {
        const Pacing pacing = paceOneSecond(lateness);
        // 1 s of 5-byte commands at 4800 baud: about 87.
        EXPECT_GE(pacing.aheadOfFree.size(), 80U) << lateness.count();
        for (std::size_t i = 0; i < pacing.aheadOfFree.size(); ++i) {
            EXPECT_GT(pacing.aheadOfFree[i], std::chrono::nanoseconds::zero())
                << "a gap before command " << i << ", wakes " << lateness.count() << " us late";
            EXPECT_LE(pacing.aheadOfFree[i], HandOverLead::kMost) << i;
        }
        // One sleep for each hand-over, and one more for the command waiting as the second ends.
        EXPECT_LE(pacing.waits, pacing.aheadOfFree.size() + 2)
            << "the loop woke before it could hand over, " << lateness.count() << " us late";
    }
}

}  // namespace
}  // namespace frg
