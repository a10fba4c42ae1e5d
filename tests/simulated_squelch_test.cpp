/*
 * Checks a squelch simulated from a text list of busy frequencies, by passing in made-up time
 * points instead of waiting. One test follows a single squelch through three tunings; the other
 * pairs malformed lists with the exact error expected.
 */
#include <gtest/gtest.h>

#include <utility>

#include "squelch.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

TEST(SimulatedSquelch, OpensOnABusyFrequencyOnceSettledWhileItsPeriodLasts) {
    auto [squelch, error] = Squelch::read("# busy\n145.5\n145.5125 1 2\n145.5125 3.5 4\n\n");
    ASSERT_TRUE(squelch) << error;
    const Squelch::Clock::time_point t0{};
    EXPECT_FALSE(squelch->isOpen(t0));
    // Frequencies are tuned in units of 10 Hz, so 14550000 is the list's 145.5 MHz.
    squelch->tuned(14550000, t0);
    EXPECT_FALSE(squelch->isOpen(t0 + milliseconds(9)));
    EXPECT_TRUE(squelch->isOpen(t0 + milliseconds(10)));
    EXPECT_FALSE(squelch->nextChange(t0 + milliseconds(10)));  // busy all the time
    // Periods count from t0, not from this retune: FROM 1 opens at 1000 ms, and TO 2 is already
    // closed at exactly 2000 ms.
    squelch->tuned(14551250, t0 + milliseconds(500));
    EXPECT_FALSE(squelch->isOpen(t0 + milliseconds(600)));
    EXPECT_EQ(squelch->nextChange(t0 + milliseconds(600)), t0 + milliseconds(1000));
    EXPECT_TRUE(squelch->isOpen(t0 + milliseconds(1000)));
    EXPECT_EQ(squelch->nextChange(t0 + milliseconds(1000)), t0 + milliseconds(2000));
    EXPECT_FALSE(squelch->isOpen(t0 + milliseconds(2000)));
    EXPECT_EQ(squelch->nextChange(t0 + milliseconds(2000)), t0 + milliseconds(3500));
    // 145.6 MHz is unlisted, so it stays closed although 3700 ms lies within 145.5125's second
    // period.
    squelch->tuned(14560000, t0 + milliseconds(3600));
    EXPECT_FALSE(squelch->isOpen(t0 + milliseconds(3700)));
    EXPECT_FALSE(squelch->nextChange(t0 + milliseconds(3700)));
}

TEST(SimulatedSquelch, BadBusyLists) {
    // Blank lines count towards the reported line number.
    for (const auto& [text, error] :
         {std::pair{"145.5 1\n", "line 1: want MHZ, or MHZ FROM TO (seconds)"},
          std::pair{"\nabc\n", "line 2: want MHZ, or MHZ FROM TO (seconds)"},
          std::pair{"145.5 2 1\n", "line 1: FROM and TO are seconds, FROM before TO"},
          // An empty period, FROM equal to TO, is refused as one that ends before it starts.
          std::pair{"145.5 1 1\n", "line 1: FROM and TO are seconds, FROM before TO"},
          std::pair{"145.5 x 1\n", "line 1: FROM and TO are seconds, FROM before TO"}}) {
        EXPECT_EQ(Squelch::read(text).second, error) << text;
    }
}

}  // namespace
}  // namespace sim
