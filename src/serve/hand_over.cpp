#include "serve/hand_over.h"

#include <algorithm>

namespace frg {

HandOverLead::HandOverLead() {
    late_.fill(kMost);
}

void HandOverLead::woke(Clock::TimePoint intended, Clock::TimePoint now) {
    late_[next_] = std::max(now - intended, std::chrono::nanoseconds::zero());
    next_ = (next_ + 1) % kWakes;
    const std::chrono::nanoseconds latest = *std::max_element(late_.begin(), late_.end());
    lead_ = std::min(latest + kMargin, kMost);
}

HandOverLead::Turn HandOverLead::turn(Clock::TimePoint lineFreeAt, Clock::TimePoint now) const {
    const Clock::TimePoint due = lineFreeAt - lead_;
    return {due, due <= now};
}

}  // namespace frg
