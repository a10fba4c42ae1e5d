// The receiver link on the in-memory device: opening, the handshake, the transmit queue, the
// failures and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "base/failure.h"
#include "doubles/manual_clock.h"
#include "doubles/simulated_device.h"
#include "failure_of.h"
#include "link/receiver_link.h"

namespace frg {
namespace {

using testing::failureOf;

using Bytes = std::vector<std::uint8_t>;

// Gives each test a closed link over an in-memory device. Tests steer the device through its
// shared State and read from it what reached the line, while time moves only on the manual clock,
// so waits of seconds cost no real time.
class LinkTest : public ::testing::Test {
  protected:
    ManualClock clock;
    std::shared_ptr<SimulatedDevice::State> device = std::make_shared<SimulatedDevice::State>();
    // The opener records here the paths it was asked for, which shows whether and where an open
    // was tried.
    std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
    // Declared last because its initialiser uses the three members above, and members are
    // initialised in order of declaration.
    ReceiverLink link{clock, simulatedOpener(device, opened),
                      PortPaths{"/dev/first", "/dev/second"}};
};

TEST(PortMapping, EnvironmentOverridesTheDefaults) {
    std::map<std::string, const char*> env;
    // Stands in for the process environment and returns null for a name that is not set, so the
    // test neither reads nor changes real variables.
    auto lookup = [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second;
    };
    EXPECT_EQ(portPathsFromEnvironment(lookup).com1, "/dev/ttyS0");
    EXPECT_EQ(portPathsFromEnvironment(lookup).com2, "/dev/ttyS1");
    env["FRG9600_COM1"] = "/dev/ttyUSB0";
    // An empty value counts as not set, so COM2 keeps its default path.
    env["FRG9600_COM2"] = "";
    EXPECT_EQ(portPathsFromEnvironment(lookup).com1, "/dev/ttyUSB0");
    EXPECT_EQ(portPathsFromEnvironment(lookup).com2, "/dev/ttyS1");
}

TEST(PortSpecification, OnlyTheTwoTextsAreKnown) {
    EXPECT_EQ(portOfSpecification("COM1:4800,N,8,2"), 1);
    EXPECT_EQ(portOfSpecification("COM2:4800,N,8,2"), 2);
    // The text has to match as a whole: another port number, another speed, missing parameters, an
    // empty text and lower case are all refused.
    for (const char* other :
         {"COM3:4800,N,8,2", "COM1:9600,N,8,2", "COM1", "", "com1:4800,N,8,2"}) {
        EXPECT_EQ(portOfSpecification(other), std::nullopt) << other;
    }
}

// A command is five bytes. A mode is chosen by the first byte alone and the other four are 1,
// while tuning starts with 0x0A and carries its digits in the rest.
TEST(Commands, BytesOfEveryModeAndOfTuning) {
    EXPECT_EQ(modeCommand(ReceiverMode::Usb), (ReceiverCommand{0x11, 1, 1, 1, 1}));
    EXPECT_EQ(modeCommand(ReceiverMode::Lsb), (ReceiverCommand{0x10, 1, 1, 1, 1}));
    EXPECT_EQ(modeCommand(ReceiverMode::AmNarrow), (ReceiverCommand{0x14, 1, 1, 1, 1}));
    EXPECT_EQ(modeCommand(ReceiverMode::AmWide), (ReceiverCommand{0x15, 1, 1, 1, 1}));
    EXPECT_EQ(modeCommand(ReceiverMode::FmNarrow), (ReceiverCommand{0x16, 1, 1, 1, 1}));
    EXPECT_EQ(modeCommand(ReceiverMode::FmWide), (ReceiverCommand{0x17, 1, 1, 1, 1}));
    // Eight digits are packed two to a byte, so that the hex form of a byte reads like the digits:
    // 14 55 00 00 becomes 0x14, 0x55, 0x00, 0x00.
    EXPECT_EQ(tuningCommand("14550000"), (ReceiverCommand{0x0A, 0x14, 0x55, 0x00, 0x00}));
    EXPECT_EQ(tuningCommand("06000000"), (ReceiverCommand{0x0A, 0x06, 0x00, 0x00, 0x00}));
    EXPECT_EQ(tuningCommand("09000000"), (ReceiverCommand{0x0A, 0x09, 0x00, 0x00, 0x00}));
    EXPECT_EQ(tuningCommand("98765432"), (ReceiverCommand{0x0A, 0x98, 0x76, 0x54, 0x32}));
    // One digit too few, one too many, a letter among the digits and an empty text.
    for (const char* digits : {"1455000", "145500000", "1455000x", ""}) {
        EXPECT_EQ(failureOf([&] { tuningCommand(digits); }), "Illegal function call") << digits;
    }
}

TEST_F(LinkTest, OpensTheMappedPortInOrderAndSendsNothing) {
    link.openLink("COM2:4800,N,8,2");
    EXPECT_EQ(*opened, std::vector<std::string>{"/dev/second"});
    // The order matters: DTR goes up with RTS still off, the port is configured and old input
    // discarded, and only then is RTS raised.
    EXPECT_EQ(device->events, (std::vector<std::string>{"open", "DTR on, RTS off", "configure",
                                                        "discard input", "DTR on, RTS on"}));
    EXPECT_TRUE(device->line.empty());
    EXPECT_TRUE(link.isOpen());
}

TEST_F(LinkTest, OtherSpecificationsAreBadFileNames) {
    EXPECT_EQ(failureOf([&] { link.openLink("COM3:4800,N,8,2"); }), "Bad file name");
    // The specification is checked before the opener is called, so a bad one touches no device.
    EXPECT_TRUE(opened->empty());
}

TEST_F(LinkTest, OpenerFailuresPassThrough) {
    // The opener itself throws, so the link never gets a device and must stay closed.
    ReceiverLink missing(clock,
                         [](const std::string&) -> std::unique_ptr<SerialDevice> {
                             throw Failure(message::kDeviceUnavailable, "openLink");
                         },
                         {});
    EXPECT_EQ(failureOf([&] { missing.openLink("COM1:4800,N,8,2"); }), "Device unavailable");
    EXPECT_FALSE(missing.isOpen());
}

// The failed opening has to undo what it began: DTR and RTS, raised before the wait, are dropped
// again and the device is closed.
TEST_F(LinkTest, WithoutDsrOpeningWaitsTenSecondsThenTimesOutAndDropsTheLines) {
    device->dsr = false;
    const auto start = clock.now();
    EXPECT_EQ(failureOf([&] { link.openLink("COM1:4800,N,8,2"); }), "Device timeout");
    const auto waited = clock.now() - start;
    EXPECT_GE(waited, Milliseconds(10000));
    // The upper bound leaves 100 ms for the step between two looks at the lines.
    EXPECT_LT(waited, Milliseconds(10100));
    EXPECT_FALSE(device->dtr);
    EXPECT_FALSE(device->rts);
    EXPECT_FALSE(device->open);
    EXPECT_FALSE(link.isOpen());
}

TEST_F(LinkTest, DsrArrivingLateIsWaitedForButCtsIsNot) {
    device->dsr = false;
    device->cts = false;
    // The hook runs when the link looks at the lines. DSR comes up at 9000 ms, inside the ten
    // second limit, while CTS stays off throughout and must not hold up the opening.
    device->onLook = [&] { device->dsr = clock.now() >= Clock::TimePoint{} + Milliseconds(9000); };
    link.openLink("COM1:4800,N,8,2");
    EXPECT_TRUE(link.isOpen());
}

TEST_F(LinkTest, OpeningTellsTheSecondsLeftWhileItWaitsForDsr) {
    // One change of the countdown as the observer saw it, with the clock time at which it came.
    struct Told {
        std::string path;
        int port;
        int secondsLeft;
        long long atMs;
        bool operator==(const Told&) const = default;
    };
    struct Case {
        std::optional<int> dsrAtMs;  // never, without a value
        std::vector<Told> told;
    };
    // With DSR at 2500 ms the observer hears 10, 9 and 8; the 7 due at 3000 ms never comes.
    // Without DSR the countdown runs to 0 at 10000 ms, and with DSR there from the start nothing
    // is told at all.
    const Case cases[] = {
        {0, {}},
        {2500,
         {{"/dev/second", 2, 10, 0}, {"/dev/second", 2, 9, 1000}, {"/dev/second", 2, 8, 2000}}},
        {std::nullopt,
         {{"/dev/second", 2, 10, 0},
          {"/dev/second", 2, 9, 1000},
          {"/dev/second", 2, 8, 2000},
          {"/dev/second", 2, 7, 3000},
          {"/dev/second", 2, 6, 4000},
          {"/dev/second", 2, 5, 5000},
          {"/dev/second", 2, 4, 6000},
          {"/dev/second", 2, 3, 7000},
          {"/dev/second", 2, 2, 8000},
          {"/dev/second", 2, 1, 9000},
          {"/dev/second", 2, 0, 10000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dsrAtMs.value_or(-1));
        ManualClock manual;
        auto state = std::make_shared<SimulatedDevice::State>();
        ReceiverLink l{manual, simulatedOpener(state), PortPaths{"/dev/first", "/dev/second"}};
        const auto millis = [&] {
            return std::chrono::duration_cast<Milliseconds>(manual.now() - Clock::TimePoint{})
                .count();
        };
        // Without a value in dsrAtMs the left side of the && is false, so DSR stays off for the
        // whole wait.
        state->onLook = [&] { state->dsr = c.dsrAtMs && millis() >= *c.dsrAtMs; };
        std::vector<Told> told;  // each time the seconds left change
        int looks = 0;
        const std::string failure = failureOf([&] {
            l.openLink("COM2:4800,N,8,2", [&](const OpenWait& w) {
                ++looks;
                // The observer is called far more often than the number changes, so only the first
                // call with a new number is recorded.
                if (told.empty() || told.back().secondsLeft != w.secondsLeft) {
                    // The path is copied into a string of its own, so the record does not lean on
                    // the OpenWait after the callback has returned.
                    told.push_back({std::string(w.path), w.port, w.secondsLeft, millis()});
                }
            });
        });
        EXPECT_EQ(failure, c.dsrAtMs ? "no failure" : "Device timeout");
        EXPECT_EQ(told, c.told);
        // Told at every look, 10 ms apart, so that the observer can act at once.
        EXPECT_EQ(looks, c.dsrAtMs ? *c.dsrAtMs / 10 : 1001);
    }
}

TEST(LinkWithoutHandshake, OpensAtOnceAndSendsWithDsrAndCtsNeverAsserted) {
    ManualClock clock;
    auto device = std::make_shared<SimulatedDevice::State>();
    device->dsr = false;
    device->cts = false;
    ReceiverLink link{clock, simulatedOpener(device), PortPaths{"/dev/first", "/dev/second"},
                      Handshake::None};
    bool told = false;
    link.openLink("COM1:4800,N,8,2", [&](const OpenWait&) { told = true; });
    // The clock has not moved at all, which proves that opening did not wait, not even for one
    // look interval.
    EXPECT_EQ(clock.now(), Clock::TimePoint{});
    EXPECT_FALSE(told);
    EXPECT_EQ(device->events,
              (std::vector<std::string>{"open", "DTR on, RTS off", "configure without handshake",
                                        "discard input", "DTR on, RTS on"}));
    link.sendModeCommand(ReceiverMode::Usb);
    link.sendTuningCommand("14550000");
    EXPECT_EQ(clock.now(), Clock::TimePoint{});
    EXPECT_EQ(device->line, (Bytes{0x11, 1, 1, 1, 1, 0x0A, 0x14, 0x55, 0x00, 0x00}));
    link.closeLink();
    EXPECT_FALSE(device->dtr);
    EXPECT_FALSE(device->rts);
    EXPECT_FALSE(device->open);
}

TEST_F(LinkTest, WithCtsHeldOffTheFirstByteTimesOutAfterOneSecond) {
    device->cts = false;
    // Opening succeeds with CTS off because it waits for DSR only. CTS first matters when a byte
    // is to be written.
    link.openLink("COM1:4800,N,8,2");
    const auto start = clock.now();
    EXPECT_EQ(failureOf([&] { link.sendModeCommand(ReceiverMode::Usb); }), "Device timeout");
    EXPECT_GE(clock.now() - start, Milliseconds(1000));
    EXPECT_LT(clock.now() - start, Milliseconds(1100));
    EXPECT_TRUE(device->line.empty());
    // The byte that timed out must not linger in the device's queue, where it would go out once
    // CTS returned.
    EXPECT_TRUE(device->queued.empty());
}

TEST_F(LinkTest, DsrDroppingMidCommandCutsItShort) {
    link.openLink("COM1:4800,N,8,2");
    int looks = 0;
    // Set after opening so that only the looks made for the command are counted. The first two
    // find DSR on and let one byte each pass; the third finds it off.
    device->onLook = [&] { device->dsr = ++looks <= 2; };
    EXPECT_EQ(failureOf([&] { link.sendTuningCommand("14550000"); }), "Device timeout");
    // The two bytes already written stay on the line. The command is not completed or taken back,
    // so the far end sees a fragment.
    EXPECT_EQ(device->line, (Bytes{0x0A, 0x14}));
}

TEST_F(LinkTest, ShortHandshakeGapsAreWaitedThrough) {
    link.openLink("COM1:4800,N,8,2");
    device->cts = false;
    // CTS returns at 900 ms, just inside the one second a byte may wait, so the command goes out
    // whole.
    device->onLook = [&] { device->cts = clock.now() >= Clock::TimePoint{} + Milliseconds(900); };
    link.sendModeCommand(ReceiverMode::FmWide);
    EXPECT_EQ(device->line, (Bytes{0x17, 1, 1, 1, 1}));
}

// The 300 rounds of two commands make 3000 bytes, several times what the queue holds. The test
// would catch bytes that are lost, repeated, reordered or slipped in between commands.
TEST_F(LinkTest, HundredsOfCommandsGoOutWithNothingAdded) {
    link.openLink("COM1:4800,N,8,2");
    Bytes expected;
    for (int i = 0; i < 300; ++i) {
        const std::string digits = (i % 2 == 0) ? "09000000" : "00000000";
        link.sendTuningCommand(digits);
        link.sendModeCommand(ReceiverMode::Lsb);
        for (auto b : tuningCommand(digits))
            expected.push_back(b);
        for (auto b : modeCommand(ReceiverMode::Lsb))
            expected.push_back(b);
    }
    // Closing first lets everything still queued reach the line before the comparison.
    link.closeLink();
    EXPECT_EQ(device->line, expected);
}

TEST_F(LinkTest, AFullQueueWaitsForRoomAndTimesOutWhenItNeverMoves) {
    link.openLink("COM1:4800,N,8,2");
    // Bytes are still accepted but stay in the queue instead of moving to the line.
    device->holdOutput = true;
    for (std::size_t i = 0; i < ReceiverLink::kQueueBytes; ++i) {
        // The cast wraps the counter at 256, so the bytes differ from their neighbours and the
        // content stays within a byte.
        link.writeByte(static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(device->queued.size(), ReceiverLink::kQueueBytes);
    // Room appears after a while: the byte is taken.
    device->onLook = [&] {
        if (clock.now() >= Clock::TimePoint{} + Milliseconds(500))
            device->holdOutput = false;
    };
    // The queue is full, so this call has to wait. The hook frees the output at 500 ms, before the
    // wait runs out.
    link.writeByte(0xEE);
    // Stops the test here if the line is short, since back() on an empty container is undefined.
    ASSERT_EQ(device->line.size(), ReceiverLink::kQueueBytes + 1);
    EXPECT_EQ(device->line.back(), 0xEE);
    // A queue that never moves fails after the handshake wait.
    device->onLook = nullptr;
    // The hook had to be removed first: the clock is already past 500 ms, so the next look would
    // have released the output again.
    device->holdOutput = true;
    for (std::size_t i = 0; i < ReceiverLink::kQueueBytes; ++i) {
        link.writeByte(1);
    }
    EXPECT_EQ(failureOf([&] { link.writeByte(2); }), "Device timeout");
}

TEST_F(LinkTest, CloseWithCtsHeldOffDropsTheQueueAfterOneSecond) {
    link.openLink("COM1:4800,N,8,2");
    link.sendModeCommand(ReceiverMode::Usb);
    device->cts = false;
    device->holdOutput = true;
    // Puts three bytes of an unfinished command into the queue by hand, as if the line had stopped
    // in the middle of it. The earlier command had already reached the line before the output was
    // held.
    device->queued = {0x15, 1, 1};
    const auto start = clock.now();
    link.closeLink();
    EXPECT_GE(clock.now() - start, Milliseconds(1000));
    EXPECT_LT(clock.now() - start, Milliseconds(1200));
    // Only the earlier command is on the line; the three queued bytes were discarded and not sent
    // late.
    EXPECT_EQ(device->line, (Bytes{0x11, 1, 1, 1, 1}));
    EXPECT_TRUE(device->queued.empty());
    EXPECT_FALSE(device->dtr);
    EXPECT_FALSE(device->rts);
    EXPECT_FALSE(device->open);
    EXPECT_FALSE(link.isOpen());
    link.closeLink();  // closing twice is harmless
}

TEST_F(LinkTest, CloseDrainsTheQueueAndAddsNoByte) {
    link.openLink("COM1:4800,N,8,2");
    device->holdOutput = true;
    link.sendModeCommand(ReceiverMode::AmWide);
    // Releases the output at the first look, so the command goes out only if closing looks at the
    // device while it waits.
    device->onLook = [&] { device->holdOutput = false; };
    link.closeLink();
    EXPECT_EQ(device->line, (Bytes{0x15, 1, 1, 1, 1}));
    // Guards the index below, which would wrap around for fewer than two events.
    ASSERT_GE(device->events.size(), 2u);
    EXPECT_EQ(device->events.back(), "release");
    // The lines are dropped before the device is released, because afterwards there is nothing
    // left to drop them through.
    EXPECT_EQ(device->events[device->events.size() - 2], "DTR off, RTS off");
}

TEST(LinkFailures, NameTheLinksOperationThePortAndTheDevicesReason) {
    using State = SimulatedDevice::State;
    // One fault and the Failure it must produce. The location names the link's own operation, so a
    // fault met while sending a mode command is reported as writeByte. A timeout carries system
    // error 0, as no system call failed, while the device's I/O errors keep their EIO.
    struct Case {
        const char* what;
        // Prepares the fault before opening. A hook set here may refer to the State that holds it,
        // as both go away together. In the case of a look while writing, the counter lets the
        // opening's single look succeed and fails from the second look on.
        std::function<void(State&)> arrange;
        bool sends;  // opens, then sends a command
        const char* message;
        const char* location;
        int systemError;
    };
    const std::vector<Case> cases = {
        {"a look at the lines while opening", [](State& d) { d.failLooks = true; }, false,
         "Device I/O error", "openLink", EIO},
        // At once, not as a DSR that never comes.
        {"raising DTR while opening", [](State& d) { d.failOutputs = true; }, false,
         "Device I/O error", "openLink", EIO},
        {"DSR never asserted", [](State& d) { d.dsr = false; }, false, "Device timeout", "openLink",
         0},
        {"a look at the lines while writing",
         [](State& d) { d.onLook = [&d, looks = 0]() mutable { d.failLooks = ++looks > 1; }; },
         true, "Device I/O error", "writeByte", EIO},
        {"a write", [](State& d) { d.failWrites = true; }, true, "Device I/O error", "writeByte",
         EIO},
        {"CTS never asserted", [](State& d) { d.cts = false; }, true, "Device timeout", "writeByte",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        auto device = std::make_shared<State>();
        c.arrange(*device);
        ReceiverLink link{clock, simulatedOpener(device), PortPaths{"/dev/first", "/dev/second"}};
        try {
            link.openLink("COM1:4800,N,8,2");
            if (c.sends) {
                link.sendModeCommand(ReceiverMode::Usb);
            }
            // Reached only when nothing was thrown; without it such a row would pass unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), c.message);
            EXPECT_EQ(f.location(), c.location);
            EXPECT_EQ(f.device(), "/dev/first");
            EXPECT_EQ(f.port(), "COM1");
            EXPECT_EQ(f.systemError(), c.systemError);
        }
    }
}

TEST_F(LinkTest, ModemInputsAreTheDevicesLinesAndItsFailuresNameThePort) {
    device->dcd = true;
    device->ri = true;
    link.openLink("COM1:4800,N,8,2");
    const ModemInputs in = link.modemInputs();
    EXPECT_TRUE(in.dcd && in.ri && in.dsr && in.cts && in.hasLines);
    // The value is read from the device at each call and not remembered from opening, so a change
    // shows at once.
    device->hasLines = false;
    EXPECT_FALSE(link.modemInputs().hasLines);
    device->failLooks = true;
    try {
        link.modemInputs();
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.location(), "modemInputs");
        EXPECT_EQ(f.device(), "/dev/first");
        EXPECT_EQ(f.port(), "COM1");
    }
    // Cleared so that the last check meets a closed link and not a failing device.
    device->failLooks = false;
    link.closeLink();
    EXPECT_EQ(failureOf([&] { link.modemInputs(); }), "Illegal function call");
}

TEST_F(LinkTest, AnOpenersFailureIsReportedByOpenLinkWithThePort) {
    ReceiverLink refused(clock,
                         [](const std::string& path) -> std::unique_ptr<SerialDevice> {
                             // The opener knows the path and the system error but not the
                             // operation or the port, so it leaves the location empty. openLink
                             // has to fill in both and keep the rest.
                             throw Failure(message::kPermissionDenied, "", path, EACCES);
                         },
                         {"/dev/ttyUSB0", "/dev/ttyUSB1"});
    try {
        refused.openLink("COM2:4800,N,8,2");
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.location(), "openLink");
        EXPECT_EQ(f.device(), "/dev/ttyUSB1");
        EXPECT_EQ(f.port(), "COM2");
        EXPECT_EQ(f.reason(), "Permission denied");
    }
}

TEST_F(LinkTest, ReceivedBytesAreDroppedAtEveryLookAndNeverMatter) {
    // The far end talks all the time: every look finds 300 new bytes.
    std::size_t peak = 0;
    device->dsr = false;
    device->onLook = [&] {
        // Adds to whatever was left over. Had the link not emptied the input since the last look,
        // the total would be 600 and the peak would show it.
        device->received += 300;
        peak = std::max(peak, device->received);
        // Once on, DSR stays on: the wait of 500 ms applies to the opening only.
        device->dsr = device->dsr || clock.now() >= Clock::TimePoint{} + Milliseconds(500);
    };
    link.openLink("COM1:4800,N,8,2");
    for (int i = 0; i < 200; ++i) {
        link.sendModeCommand(ReceiverMode::AmNarrow);
    }
    device->holdOutput = true;
    link.sendModeCommand(ReceiverMode::Usb);
    // The capture copies the old hook before the assignment replaces it, so the far end goes on
    // talking while the new hook also controls the output.
    device->onLook = [&, inner = device->onLook] {
        inner();
        // Keeps the last command in the queue until 1500 ms, which forces closing to look many
        // times while input keeps coming.
        device->holdOutput = clock.now() < Clock::TimePoint{} + Milliseconds(1500);
    };
    link.closeLink();
    EXPECT_EQ(peak, 300u);
    // The 200 commands and the one sent while the output was held make 201, five bytes each.
    EXPECT_EQ(device->line.size(), 201u * 5);
}

// Without the handshake there is no waiting on the lines, yet input must still be emptied, or it
// would pile up unread.
TEST(LinkWithoutHandshake, DropsReceivedBytesWhenOpeningAndBeforeEveryByte) {
    ManualClock clock;
    auto device = std::make_shared<SimulatedDevice::State>();
    ReceiverLink link{clock, simulatedOpener(device), PortPaths{"/dev/first", "/dev/second"},
                      Handshake::None};
    device->received = 1000;
    link.openLink("COM1:4800,N,8,2");
    EXPECT_EQ(device->received, 0u);
    device->received = 1000;
    link.writeByte(0x11);
    EXPECT_EQ(device->received, 0u);
}

TEST_F(LinkTest, ClosingWaitsAsLongAsTheFarEndKeepsTakingBytes) {
    link.openLink("COM1:4800,N,8,2");
    device->holdOutput = true;
    link.sendTuningCommand("14550000");
    // A slow far end: one byte every 900 ms, 3.6 s for the five.
    Clock::TimePoint lastTaken = clock.now();
    device->onLook = [&] {
        // A byte is moved by hand since holdOutput stays on. The gap of 900 ms is under the one
        // second a stuck queue is given, and every byte taken starts that second anew, so the
        // whole wait may be longer than it.
        if (clock.now() - lastTaken >= Milliseconds(900) && !device->queued.empty()) {
            device->line.push_back(device->queued.front());
            device->queued.pop_front();
            lastTaken = clock.now();
        }
    };
    link.closeLink();
    EXPECT_EQ(device->line, (Bytes{0x0A, 0x14, 0x55, 0x00, 0x00}));
    EXPECT_EQ(device->events.back(), "release");
}

TEST_F(LinkTest, AVanishedDeviceIsAnIoErrorAndStillClosesQuietly) {
    link.openLink("COM1:4800,N,8,2");
    device->failWrites = true;
    EXPECT_EQ(failureOf([&] { link.sendModeCommand(ReceiverMode::Usb); }), "Device I/O error");
    // Writes still fail at this point. Closing must not throw over it and must close the device
    // all the same.
    link.closeLink();
    EXPECT_FALSE(device->open);
}

}  // namespace
}  // namespace frg
