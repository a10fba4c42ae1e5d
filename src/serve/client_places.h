// Who keeps a place among serve's protocol clients: a bounded number of places, a line that
// never ends, and a client that only holds its place.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "serve/serve_core.h"

namespace frg {

// The times of each client that decide whether it keeps its place: when it last made a
// request (or connected), and since when bytes of a line not yet ended have waited.
//
// A line must end within kLineTime of its first byte, however many bytes follow: a client
// that trickles a line byte by byte, or sends half a line and stops, is closed (overdue).
// When every place is taken, a new client takes the place of the client idle longest, if it
// has made no request for kIdleTime (a tracker polling once a second never has); otherwise
// the new client is refused.
class ClientPlaces {
  public:
    static constexpr Milliseconds kLineTime{10'000};
    static constexpr Milliseconds kIdleTime{60'000};

    explicit ClientPlaces(std::size_t places) : places_(places) {}

    void joined(ClientId client, Clock::TimePoint now);
    void left(ClientId client);
    // A whole request from `client`.
    void requested(ClientId client, Clock::TimePoint now);
    // Whether bytes of a line without its end wait from `client` now; the first time they do,
    // the line's time starts.
    void partialLine(ClientId client, bool waiting, Clock::TimePoint now);

    bool full() const { return clients_.size() >= places_; }
    // For a new client when every place is taken: the client whose place it takes, or
    // nothing, when none has been idle long enough (the new client is refused).
    std::optional<ClientId> placeFor(Clock::TimePoint now) const;
    // The clients whose line has not ended within kLineTime.
    std::vector<ClientId> overdue(Clock::TimePoint now) const;
    // When the next line's time runs out: the loop wakes then.
    std::optional<Clock::TimePoint> nextDeadline() const;

  private:
    struct Times {
        Clock::TimePoint lastRequest;
        std::optional<Clock::TimePoint> lineSince;
    };
    std::size_t places_;
    std::map<ClientId, Times> clients_;
    std::size_t partialLines_ = 0;  // clients whose lineSince is set: none, no search
};

}  // namespace frg
