// The link's transmit side at the line's real pace: the in-memory device's line model sends one
// byte every 11 bit times on the manual clock.
#include <gtest/gtest.h>

#include "doubles/manual_clock.h"
#include "doubles/simulated_device.h"
#include "failure_of.h"
#include "link/receiver_link.h"

namespace frg {
namespace {

using testing::failureOf;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::nanoseconds;

// One start bit, eight data bits and two stop bits make 11 bits, which at 4800 baud take about
// 2.29 ms.
constexpr nanoseconds kByte = ReceiverLink::kByteTime;

// An open link whose device sends at line speed. The members are initialised as clock, device,
// link, the order the constructor relies on, since the link is built from the other two.
struct LineModel {
    explicit LineModel(Handshake handshake = Handshake::Hardware)
        : link{clock, simulatedOpener(device), PortPaths{"/dev/first", "/dev/second"}, handshake} {
        // Giving the device a clock switches its line timing on; without one, bytes reach the line
        // at once. It is set before opening so that the link works with a timed device from the
        // start.
        device->clock = &clock;
        link.openLink("COM1:4800,N,8,2");
    }
    Clock::TimePoint at(nanoseconds since) const { return Clock::TimePoint{} + since; }
    nanoseconds elapsed() const { return clock.now() - Clock::TimePoint{}; }
    // Runs the link's pump at each of its deadlines until `done` or `limit` has passed.
    template <typename Done>
    void pumpUntil(Done done, Milliseconds limit) {
        // The limit counts from this call and not from the start of the clock. A Failure thrown by
        // pump() passes through to the caller, which is how tests see timeouts.
        const Clock::TimePoint end = clock.now() + limit;
        while (!done() && clock.now() < end) {
            const std::optional<Clock::TimePoint> due = link.pumpDeadline();
            // While the condition is unmet the link must name a next deadline, or the loop could
            // never move on. A failed ASSERT leaves this helper only, not the test that called it.
            ASSERT_TRUE(due.has_value()) << "nothing to wait for";
            if (*due > clock.now()) {
                // Rounds up to whole milliseconds: a deadline 2.29 ms away advances the clock by
                // 3. Rounding down would stop short of it, and with less than 1 ms to go the clock
                // would not move at all.
                clock.advance(std::chrono::ceil<Milliseconds>(*due - clock.now()));
            }
            link.pump();
        }
    }

    ManualClock clock;
    std::shared_ptr<SimulatedDevice::State> device = std::make_shared<SimulatedDevice::State>();
    ReceiverLink link;
};

Bytes bytesOf(const std::vector<ReceiverCommand>& commands) {
    Bytes bytes;
    for (const ReceiverCommand& c : commands) {
        bytes.insert(bytes.end(), c.begin(), c.end());
    }
    return bytes;
}

TEST(LinkTransmit, HandingOverNeverWaitsAndTheQueueHoldsAtMost512Bytes) {
    LineModel m;
    std::vector<ReceiverCommand> sent;
    while (m.link.hasRoomFor(5)) {
        sent.push_back(modeCommand(sent.size() % 2 == 0 ? ReceiverMode::Usb : ReceiverMode::Lsb));
        m.link.handOver(sent.back());
    }
    EXPECT_EQ(m.clock.now(), Clock::TimePoint{});
    // Whole commands were added until five bytes no longer fit, so at most four places can be
    // unused.
    EXPECT_GT(m.link.bytesBehind(), ReceiverLink::kQueueBytes - 5);
    EXPECT_LE(m.link.bytesBehind(), ReceiverLink::kQueueBytes);
    // Passed means given to the device, not gone from the line: it holds here although the queue
    // is nearly full.
    EXPECT_TRUE(m.link.allPassed());
    // Handing over without room is refused at once instead of waiting, so callers have to ask
    // hasRoomFor first.
    EXPECT_EQ(failureOf([&] { m.link.handOver(modeCommand(ReceiverMode::AmWide)); }),
              "Illegal function call");
    // Room comes as bytes leave, one every 11 bit times.
    const std::optional<Clock::TimePoint> due = m.link.pumpDeadline();
    ASSERT_TRUE(due.has_value());
    EXPECT_GT(*due, m.clock.now());
    m.pumpUntil([&] { return m.link.hasRoomFor(5); }, Milliseconds(100));
    EXPECT_TRUE(m.link.hasRoomFor(5));
    // Needs only a few bytes to leave, so room must be there within six byte times, about 14 ms,
    // plus the rounding to whole milliseconds.
    EXPECT_LT(m.elapsed(), kByte * 6 + Milliseconds(1));
    m.link.handOver(modeCommand(ReceiverMode::FmWide));
    sent.push_back(modeCommand(ReceiverMode::FmWide));
    // More than enough to empty the queue: 512 bytes take about 1.2 s.
    m.clock.advance(Milliseconds(2000));
    EXPECT_EQ(m.link.bytesBehind(), 0u);
    EXPECT_EQ(m.device->line, bytesOf(sent));
    // Compares neighbours, hence the start at 1. A gap shorter than one byte time would mean two
    // bytes overlapping on the line.
    for (std::size_t i = 1; i < m.device->leftAt.size(); ++i) {
        ASSERT_GE(m.device->leftAt[i] - m.device->leftAt[i - 1], kByte) << i;
    }
}

TEST(LinkTransmit, WithoutHandshakeEachCommandIsOneWrite) {
    ManualClock clock;
    auto device = std::make_shared<SimulatedDevice::State>();
    ReceiverLink link{clock, simulatedOpener(device), PortPaths{"/dev/first", "/dev/second"},
                      Handshake::None};
    link.openLink("COM1:4800,N,8,2");
    link.handOver(modeCommand(ReceiverMode::Usb));
    link.sendTuningCommand("14550000");
    link.sendModeCommand(ReceiverMode::Lsb);
    // Three commands, three writes: with no lines to check between bytes, all five go to the
    // device together, whether handed over or sent.
    EXPECT_EQ(device->writes, 3u);
    EXPECT_EQ(device->line, (Bytes{0x11, 1, 1, 1, 1, 0x0A, 0x14, 0x55, 0, 0, 0x10, 1, 1, 1, 1}));
}

// A device without modem-status lines (a pseudo-terminal) has no DSR and CTS to wait for: each
// command is one write with the handshake on too.
TEST(LinkTransmit, WithoutModemLinesEachCommandIsOneWrite) {
    LineModel m;
    // Taken away after opening, so the link has to notice it when it writes and not only when it
    // opens.
    m.device->hasLines = false;
    m.link.handOver(modeCommand(ReceiverMode::Usb));
    m.link.sendTuningCommand("14550000");
    EXPECT_EQ(m.device->writes, 2u);
    m.clock.advance(Milliseconds(100));
    EXPECT_EQ(m.link.bytesBehind(), 0u);
    EXPECT_EQ(m.device->line, (Bytes{0x11, 1, 1, 1, 1, 0x0A, 0x14, 0x55, 0, 0}));
}

TEST(LinkTransmit, WithTheHandshakeEveryByteWaitsForDsrAndCtsWithoutHoldingTheCaller) {
    LineModel m;
    int looks = 0;
    m.device->onLook = [&] { ++looks; };
    m.device->cts = false;
    m.link.handOver(modeCommand(ReceiverMode::Usb));
    EXPECT_EQ(m.clock.now(), Clock::TimePoint{});
    EXPECT_FALSE(m.link.allPassed());
    // One look finds CTS off and the call returns; the waiting is left to later calls of pump().
    EXPECT_EQ(looks, 1);
    // CTS comes back after 500 ms: the five bytes pass, one look each.
    m.device->onLook = [&] {
        ++looks;
        // Well inside the one second a byte may wait, so this first command must not fail.
        m.device->cts = m.clock.now() >= m.at(Milliseconds(500));
    };
    looks = 0;
    m.pumpUntil([&] { return m.link.allPassed(); }, Milliseconds(900));
    EXPECT_TRUE(m.link.allPassed());
    // One write per byte, because the lines are checked anew before each of them.
    EXPECT_EQ(m.device->writes, 5u);
    // Looks 10 ms apart over 500 ms make 50, and one more for each of the five bytes gives the
    // bound. A link that looked without pausing would exceed it.
    EXPECT_LE(looks, 50 + 5);
    // A second command with the handshake gone for good fails after 1000 ms, cut short.
    m.device->onLook = nullptr;
    m.device->cts = false;
    m.link.handOver(modeCommand(ReceiverMode::Lsb));
    const Clock::TimePoint start = m.clock.now();
    // The condition is never true, so the loop ends by the failure at 1000 ms or, if none comes,
    // by the limit of 1200 ms.
    EXPECT_EQ(failureOf([&] { m.pumpUntil([] { return false; }, Milliseconds(1200)); }),
              "Device timeout");
    EXPECT_GE(m.clock.now() - start, Milliseconds(1000));
    EXPECT_LT(m.clock.now() - start, Milliseconds(1020));
    // The failure also discards the rest of the command, so nothing is waiting and the link has no
    // further deadline.
    EXPECT_TRUE(m.link.allPassed());
    EXPECT_EQ(m.link.pumpDeadline(), std::nullopt);
}

TEST(LinkTransmit, WaitingForRoomFailsWhenTheQueueStopsMoving) {
    LineModel m;
    while (m.link.hasRoomFor(5)) {
        m.link.handOver(modeCommand(ReceiverMode::Usb));
    }
    m.device->holdOutput = true;
    const Clock::TimePoint start = m.clock.now();
    try {
        m.pumpUntil([&] { return m.link.hasRoomFor(5); }, Milliseconds(2000));
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "Device timeout");
        // A stall noticed by pump() carries the same location as one met in a blocking write.
        EXPECT_EQ(f.location(), "writeByte");
        EXPECT_EQ(f.port(), "COM1");
    }
    EXPECT_GE(m.clock.now() - start, Milliseconds(1000));
    EXPECT_LT(m.clock.now() - start, Milliseconds(1020));
}

// A driver with no room that never takes a byte again (a far end that stopped reading a
// pseudo-terminal): the write fails after one second, with or without the handshake, as a
// queue that does not move.
TEST(LinkTransmit, ADeviceThatTakesNothingFailsAfterOneSecond) {
    for (const Handshake handshake : {Handshake::Hardware, Handshake::None}) {
        LineModel m(handshake);
        m.device->refuseWrites = true;
        m.link.handOver(modeCommand(ReceiverMode::Usb));
        const Clock::TimePoint start = m.clock.now();
        EXPECT_EQ(failureOf([&] { m.pumpUntil([] { return false; }, Milliseconds(1500)); }),
                  "Device timeout");
        EXPECT_GE(m.clock.now() - start, Milliseconds(1000));
        EXPECT_LT(m.clock.now() - start, Milliseconds(1010));
        m.device->refuseWrites = false;
        // The earlier timeout leaves the link open and usable: once the device takes bytes again,
        // the next command passes.
        EXPECT_EQ(failureOf([&] { m.link.sendModeCommand(ReceiverMode::Lsb); }), "no failure");
    }
}

TEST(LinkTransmit, TheLineIsFreeWhenTheLastByteHandedOverHasLeft) {
    LineModel m;
    // Lets the line idle first, so the estimate must count from the hand-over and not from the
    // opening. Ten bytes take about 22.9 ms, which puts the end near 29.9 ms.
    m.clock.advance(Milliseconds(7));
    m.link.handOver(tuningCommand("14550000"));
    m.link.handOver(modeCommand(ReceiverMode::FmNarrow));
    EXPECT_EQ(m.link.lineFreeAt(), m.at(Milliseconds(7) + kByte * 10));
    m.clock.advance(Milliseconds(100));
    EXPECT_EQ(m.link.bytesBehind(), 0u);
    ASSERT_EQ(m.device->leftAt.size(), 10u);
    EXPECT_EQ(m.device->leftAt.back(), m.link.lineFreeAt());
    // Held back by CTS, a look at the count moves the estimate on.
    m.device->cts = false;
    m.link.handOver(modeCommand(ReceiverMode::Usb));
    // Shorter than the one second limit, so the held command is delayed and does not fail.
    m.clock.advance(Milliseconds(300));
    m.device->cts = true;
    m.link.pump();
    // None of the five bytes could leave in the 300 ms, so all five byte times still lie ahead of
    // now.
    EXPECT_GE(m.link.lineFreeAt(), m.clock.now() + kByte * 5);
}

struct CloseCase {
    const char* what;
    Handshake handshake;
    int commands;
    bool ctsStuck;
};

TEST(LinkTransmit, ClosingWaitsForTheLastByteOnTheLineThenDropsDtrAndRts) {
    for (const CloseCase c :
         {CloseCase{"a queue that drains", Handshake::Hardware, 60, false},
          CloseCase{"without handshake", Handshake::None, 60, false},
          CloseCase{"one command", Handshake::Hardware, 1, false},
          CloseCase{"a queue stuck behind CTS", Handshake::Hardware, 60, true}}) {
        SCOPED_TRACE(c.what);
        LineModel m(c.handshake);
        for (int i = 0; i < c.commands; ++i) {
            m.link.handOver(modeCommand(ReceiverMode::AmNarrow));
        }
        // Closing starts in the middle of the queue: about 8 of 300 bytes have left after 20 ms.
        // The single command of five bytes needs only 11.5 ms and is already gone by then.
        m.clock.advance(Milliseconds(20));
        if (c.ctsStuck) {
            m.device->cts = false;
        }
        const Clock::TimePoint start = m.clock.now();
        m.link.closeLink();
        ASSERT_TRUE(m.device->outputsDroppedAt.has_value());
        EXPECT_FALSE(m.device->open);
        if (c.ctsStuck) {
            // Given up after one second; what the queue held is dropped.
            EXPECT_GE(*m.device->outputsDroppedAt - start, Milliseconds(1000));
            EXPECT_LT(*m.device->outputsDroppedAt - start, Milliseconds(1100));
            // Some bytes left before CTS went off, but fewer than the 300 handed over.
            EXPECT_LT(m.device->line.size(), 5u * 60);
            EXPECT_TRUE(m.device->queued.empty());
            // The checks below expect a complete line, which a stuck queue does not give.
            continue;
        }
        ASSERT_EQ(m.device->line.size(), 5u * static_cast<std::size_t>(c.commands));
        // DTR and RTS drop after the last byte has left, with no pause beyond it.
        EXPECT_GE(*m.device->outputsDroppedAt, m.device->leftAt.back());
        // For the single command the last byte left before closing began, so the delay is measured
        // from the later of the two times.
        EXPECT_LT(*m.device->outputsDroppedAt - std::max(start, m.device->leftAt.back()),
                  kByte + Milliseconds(1));
    }
}

// The device gets no clock here, so its bytes are on the line as soon as they are written and
// closing must not add a wait of its own.
TEST(LinkTransmit, ClosingADeviceWithoutLineTimeWaitsForNothing) {
    ManualClock clock;
    auto device = std::make_shared<SimulatedDevice::State>();
    ReceiverLink link{clock, simulatedOpener(device), PortPaths{"/dev/first", "/dev/second"}};
    link.openLink("COM1:4800,N,8,2");
    link.sendModeCommand(ReceiverMode::Usb);
    link.closeLink();
    EXPECT_EQ(clock.now(), Clock::TimePoint{});
    EXPECT_EQ(device->line, (Bytes{0x11, 1, 1, 1, 1}));
    EXPECT_FALSE(device->dtr);
}

}  // namespace
}  // namespace frg
