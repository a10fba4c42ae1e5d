#include "serve/hand_over.h"

#include <gtest/gtest.h>

#include <chrono>

namespace frg {
namespace {

using std::chrono::microseconds;

Clock::TimePoint at(long long us) {
    return Clock::TimePoint{} + microseconds(us);
}

TEST(HandOverLead, StartsOneByteEarlyUntilItHasSeenTheLoopWake) {
    HandOverLead lead;
    EXPECT_EQ(lead.lead(), HandOverLead::kMost);
    for (std::size_t i = 0; i + 1 < HandOverLead::kWakes; ++i) {
        lead.woke(at(0), at(20));
        EXPECT_EQ(lead.lead(), HandOverLead::kMost) << i;
    }
}

TEST(HandOverLead, ShrinksToTheLatestRecentWakePlusItsMarginAndGrowsAtOnce) {
    HandOverLead lead;
    for (std::size_t i = 0; i < HandOverLead::kWakes; ++i) {
        lead.woke(at(1000), at(1020));
    }
    EXPECT_EQ(lead.lead(), microseconds(20) + HandOverLead::kMargin);
    // One wake a millisecond late: that much earlier from the next hand-over on.
    lead.woke(at(2000), at(3000));
    EXPECT_EQ(lead.lead(), microseconds(1000) + HandOverLead::kMargin);
    // Never earlier than one byte time, whatever the lateness; a wake on time counts as none.
    lead.woke(at(4000), at(9000));
    EXPECT_EQ(lead.lead(), HandOverLead::kMost);
    for (std::size_t i = 0; i < HandOverLead::kWakes; ++i) {
        lead.woke(at(10000), at(9990));
    }
    EXPECT_EQ(lead.lead(), HandOverLead::kMargin);
}

}  // namespace
}  // namespace frg
