// Which clients a pass of serve's loop visits, and in what order.
#include "serve/due_clients.h"

#include <gtest/gtest.h>

#include <vector>

namespace frg {
namespace {

std::vector<ClientId> pass(DueClients& due,
                           const std::vector<std::pair<ClientId, ClientId>>& markWhenVisited = {}) {
    std::vector<ClientId> visited;
    due.startPass();
    while (const std::optional<ClientId> id = due.next()) {
        visited.push_back(*id);
        for (const auto& [at, marked] : markWhenVisited) {
            if (at == *id) {
                due.mark(marked);
            }
        }
    }
    return visited;
}

TEST(DueClients, APassVisitsTheMarkedInTheOrderOfTheirIdsEachOnce) {
    DueClients due;
    for (const ClientId id : {7U, 3U, 9U, 3U, 7U}) {
        due.mark(id);
    }
    EXPECT_EQ(pass(due), (std::vector<ClientId>{3, 7, 9}));
    EXPECT_TRUE(due.marked().empty());
    EXPECT_TRUE(pass(due).empty());
}

// As a visit of every client in the order of their ids would: one marked above the client
// being visited is visited in the same pass, one at or below it in the next.
TEST(DueClients, AClientMarkedDuringAPassIsVisitedInItOnlyWhenItComesLater) {
    DueClients due;
    due.mark(2);
    due.mark(5);
    EXPECT_EQ(pass(due, {{2, 4}, {5, 1}, {5, 5}}), (std::vector<ClientId>{2, 4, 5}));
    EXPECT_EQ(due.marked(), (std::vector<ClientId>{1, 5}));
    EXPECT_EQ(pass(due), (std::vector<ClientId>{1, 5}));
}

TEST(DueClients, KeepOnlyDropsTheOthers) {
    DueClients due;
    for (const ClientId id : {1U, 2U, 3U, 4U}) {
        due.mark(id);
    }
    due.keepOnly([](ClientId id) { return id % 2 == 0; });
    EXPECT_EQ(due.marked(), (std::vector<ClientId>{2, 4}));
}

}  // namespace
}  // namespace frg
