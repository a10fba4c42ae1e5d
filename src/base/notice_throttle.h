// Notices about what clients do (a refused connection, a web page at the protocol port) on
// standard error, where a client that keeps doing it must not fill the log.
#pragma once

#include "base/clock.h"

namespace frg {

// Lets a notice through at most once per interval.
class NoticeThrottle {
  public:
    explicit NoticeThrottle(Clock::TimePoint::duration interval) : interval_(interval) {}

    // Whether a notice may be said at `now`: the first one, then the first once `interval`
    // has passed since the last one said.
    bool allows(Clock::TimePoint now) {
        if (said_ && now - last_ < interval_) {
            return false;
        }
        said_ = true;
        last_ = now;
        return true;
    }

  private:
    Clock::TimePoint::duration interval_;
    Clock::TimePoint last_{};
    bool said_ = false;
};

}  // namespace frg
