/*
 * Holds two times for each client, its last request and the start of an unfinished line, and
 * judges them against the `now` passed in, so no clock is read here. The queries only name
 * clients; dropping one is left to the caller, through left. partialLines_ must equal the number
 * of entries with lineSince set, because overdue and nextDeadline return without a search when it
 * is zero.
 */
#include "serve/client_places.h"

namespace frg {

void ClientPlaces::joined(ClientId client, Clock::TimePoint now) {
    // An id still listed is taken out first: overwriting an entry whose lineSince is set would
    // leave partialLines_ one too high.
    left(client);
    clients_[client] = Times{now, std::nullopt};
}

void ClientPlaces::left(ClientId client) {
    if (const auto it = clients_.find(client); it != clients_.end()) {
        if (it->second.lineSince) {
            --partialLines_;
        }
        clients_.erase(it);
    }
}

void ClientPlaces::requested(ClientId client, Clock::TimePoint now) {
    if (const auto it = clients_.find(client); it != clients_.end()) {
        it->second.lastRequest = now;
    }
}

void ClientPlaces::partialLine(ClientId client, bool waiting, Clock::TimePoint now) {
    const auto it = clients_.find(client);
    if (it == clients_.end()) {
        return;
    }
    if (!waiting) {
        if (it->second.lineSince) {
            --partialLines_;
        }
        it->second.lineSince.reset();
    } else if (!it->second.lineSince) {
        it->second.lineSince = now;
        ++partialLines_;
    }
}

std::optional<ClientId> ClientPlaces::placeFor(Clock::TimePoint now) const {
    std::optional<ClientId> idlest;
    Clock::TimePoint since = now;
    for (const auto& [client, times] : clients_) {
        // Strictly earlier, so of clients equally idle the lowest id is chosen, the map being in
        // id order.
        if (times.lastRequest < since) {
            since = times.lastRequest;
            idlest = client;
        }
    }
    if (!idlest || now - since < kIdleTime) {
        return std::nullopt;
    }
    return idlest;
}

std::vector<ClientId> ClientPlaces::overdue(Clock::TimePoint now) const {
    std::vector<ClientId> late;
    if (partialLines_ == 0) {
        return late;
    }
    for (const auto& [client, times] : clients_) {
        // Exactly kLineTime counts as late, so a wake at nextDeadline's instant finds its client
        // here.
        if (times.lineSince && now - *times.lineSince >= kLineTime) {
            late.push_back(client);
        }
    }
    return late;
}

std::optional<Clock::TimePoint> ClientPlaces::nextDeadline() const {
    std::optional<Clock::TimePoint> next;
    if (partialLines_ == 0) {
        return next;
    }
    for (const auto& [client, times] : clients_) {
        if (times.lineSince && (!next || *times.lineSince + kLineTime < *next)) {
            next = *times.lineSince + kLineTime;
        }
    }
    return next;
}

}  // namespace frg
