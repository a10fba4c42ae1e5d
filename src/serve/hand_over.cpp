/*
 * Keeps the latenesses of the last kWakes wakes in a ring and derives from them how far ahead of
 * the free line a command goes out.
 */
#include "serve/hand_over.h"

#include <algorithm>
#include <cstddef>

namespace frg {

HandOverLead::HandOverLead() {
    late_.fill(kMost);
}

void HandOverLead::woke(Clock::TimePoint intended, Clock::TimePoint now) {
    late_[next_] = std::max(now - intended, std::chrono::nanoseconds::zero());
    next_ = (next_ + 1) % kWakes;
    std::array<std::chrono::nanoseconds, kWakes> sorted = late_;
    // Index 8 of 32 in ascending order: 24 wakes were at least this late.
    const auto most = sorted.begin() + static_cast<std::ptrdiff_t>(kLessLateWakes);
    std::nth_element(sorted.begin(), most, sorted.end());
    lead_ = std::min(*most + kMargin, kMost);
}

HandOverLead::Turn HandOverLead::turn(Clock::TimePoint lineFreeAt, Clock::TimePoint now) const {
    const Clock::TimePoint due = lineFreeAt - lead_;
    return {due, due <= now};
}

}  // namespace frg
