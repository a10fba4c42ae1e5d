#include "serve/client_places.h"

#include <gtest/gtest.h>

#include "doubles/manual_clock.h"

namespace frg {
namespace {

using std::chrono::seconds;

// A line that trickles in never gets more than ten seconds from its first byte; a line that
// ends starts the count anew for the next.
TEST(ClientPlaces, ALineMustEndWithinTenSecondsOfItsFirstByte) {
    ManualClock clock;
    ClientPlaces places(4);
    places.joined(1, clock.now());
    places.joined(2, clock.now());
    EXPECT_EQ(places.nextDeadline(), std::nullopt);
    places.partialLine(1, true, clock.now());
    for (int i = 0; i < 9; ++i) {
        clock.advance(seconds(1));
        places.partialLine(1, true, clock.now());  // one more byte each second
        places.partialLine(2, false, clock.now());
        EXPECT_TRUE(places.overdue(clock.now()).empty()) << i;
    }
    EXPECT_EQ(places.nextDeadline(), clock.now() + seconds(1));
    clock.advance(Milliseconds(999));
    EXPECT_TRUE(places.overdue(clock.now()).empty());
    clock.advance(Milliseconds(1));
    EXPECT_EQ(places.overdue(clock.now()), std::vector<ClientId>{1});

    places.partialLine(2, true, clock.now());
    clock.advance(seconds(9));
    places.partialLine(2, false, clock.now());  // the line ended
    places.partialLine(2, true, clock.now());   // and the next began
    clock.advance(seconds(9));
    EXPECT_EQ(places.overdue(clock.now()), std::vector<ClientId>{1});
    places.left(1);
    EXPECT_EQ(places.nextDeadline(), clock.now() + seconds(1));
}

// Every place taken: a new client takes the place of the one idle longest, once it has been
// idle a minute; a tracker that polls each second keeps its place for ever.
TEST(ClientPlaces, ANewClientTakesThePlaceOfOneIdleAMinute) {
    ManualClock clock;
    ClientPlaces places(3);
    EXPECT_FALSE(places.full());
    places.joined(1, clock.now());  // a tracker
    clock.advance(seconds(1));
    places.joined(2, clock.now());  // a program that leaked its connection
    clock.advance(seconds(1));
    places.joined(3, clock.now());  // another
    EXPECT_TRUE(places.full());
    // Client 2 has been idle 59 s at the end of this.
    for (int i = 0; i < 58; ++i) {
        clock.advance(seconds(1));
        places.requested(1, clock.now());
        EXPECT_EQ(places.placeFor(clock.now()), std::nullopt) << i;
    }
    clock.advance(seconds(1));
    places.requested(1, clock.now());
    EXPECT_EQ(places.placeFor(clock.now()), ClientId{2});
    places.left(2);
    places.joined(4, clock.now());
    clock.advance(seconds(1));
    EXPECT_EQ(places.placeFor(clock.now()), ClientId{3});
    places.requested(3, clock.now());
    EXPECT_EQ(places.placeFor(clock.now()), std::nullopt);
}

}  // namespace
}  // namespace frg
