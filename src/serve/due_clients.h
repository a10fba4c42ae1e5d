// Which of serve's protocol clients a turn of the loop visits: only those with something that
// may have changed (an event on the socket, a reply, a new connection), in the order of their
// ids, so that 64 connected clients cost a turn no more than the one that spoke.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "serve/serve_core.h"

namespace frg {

// The clients marked since they were last visited, each once. A pass visits them in the order
// of their ids, as a visit of every client in that order would: a client marked during the
// pass above the last one visited is visited in the same pass, one marked at or below it waits
// for the next pass (which the loop then runs at once, if the client has work).
class DueClients {
  public:
    void mark(ClientId client) {
        const auto at = std::lower_bound(marked_.begin(), marked_.end(), client);
        if (at == marked_.end() || *at != client) {
            marked_.insert(at, client);
        }
    }

    void startPass() { visited_.reset(); }
    // The next client of this pass, taken off: the lowest marked above the last one visited.
    std::optional<ClientId> next() {
        const auto at = visited_ ? std::upper_bound(marked_.begin(), marked_.end(), *visited_)
                                 : marked_.begin();
        if (at == marked_.end()) {
            return std::nullopt;
        }
        visited_ = *at;
        marked_.erase(at);
        return visited_;
    }

    // Those still marked: for the next pass.
    const std::vector<ClientId>& marked() const { return marked_; }
    // Keeps marked only the clients for which `keep` holds.
    template <typename Keep>
    void keepOnly(const Keep& keep) {
        std::erase_if(marked_, [&keep](ClientId client) { return !keep(client); });
    }

  private:
    std::vector<ClientId> marked_;  // in ascending order
    std::optional<ClientId> visited_;
};

}  // namespace frg
