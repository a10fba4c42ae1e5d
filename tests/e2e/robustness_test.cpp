// Signals, hang-ups, lost devices, resizes and a second instance, through the real program.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "../frame_check.h"
#include "harness.h"

namespace frg::e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The terminal as the shell had it: the modes the program found (line editing, echo, signals
// from keys, carriage return translated), the cursor shown, the keypad in its normal mode, and
// meta mode never switched on.
::testing::AssertionResult restored(ProgramRun& run) {
    const termios modes = run.terminalModes();
    const tcflag_t local = ICANON | ECHO | ISIG;
    if ((modes.c_lflag & local) != local || (modes.c_iflag & ICRNL) == 0 ||
        (modes.c_oflag & ONLCR) == 0) {
        return ::testing::AssertionFailure()
               << "the terminal's modes are not back: lflag " << std::hex << modes.c_lflag
               << " iflag " << modes.c_iflag << " oflag " << modes.c_oflag;
    }
    if (!run.cursorVisible()) {
        return ::testing::AssertionFailure() << "the cursor is hidden";
    }
    const std::string& out = run.output();
    if (out.rfind("\x1b[?1h") != std::string::npos &&
        (out.rfind("\x1b[?1l") == std::string::npos ||
         out.rfind("\x1b[?1l") < out.rfind("\x1b[?1h"))) {
        return ::testing::AssertionFailure() << "the keypad is left in application mode";
    }
    if (out.find("\x1b[?1034h") != std::string::npos) {
        return ::testing::AssertionFailure() << "meta mode was switched on";
    }
    return ::testing::AssertionSuccess();
}

class Robustness : public ::testing::Test {
  protected:
    SerialFarEnd farEnd;

    ProgramRun::Options options(const std::string& term = "xterm-256color-norep") {
        return optionsOn(farEnd, term);
    }

    // The port was released: another run opens it and reaches the range menu.
    void expectPortFree() {
        ProgramRun next(options());
        ASSERT_TRUE(next.waitForText(10, 26, "WHICH COM"));
        next.send("1");
        EXPECT_TRUE(next.waitForText(22, 20, "Select a Frequency Range")) << next.screenText();
    }
};

// At the line's real pace (the simulator taking 4800 baud, the program's queue counted as a
// UART's driver counts it): a stop signal while a backlog of typed-ahead keys drains ends the
// program at once; closing sends what the queue holds, whole commands in order, and the
// terminal and the port are given back.
TEST(LineModel, AStopSignalDuringABacklogClosesThePortAndRestoresTheTerminal) {
    TemporaryDirectory dir;
    const std::string line = dir.path() + "/com1";
    const std::string count = dir.path() + "/taken";
    SimulatorRun receiver({"--link", line, "--baud", "4800", "--count-file", count});
    ASSERT_TRUE(receiver.waitForOutput("4800 baud"));
    ProgramRun::Options o;
    o.environment = {{"FRG9600_COM1", line},
                     {"LD_PRELOAD", FRG9600_UART_QUEUE},
                     {"FRG9600_UART_LINE", line},
                     {"FRG9600_UART_COUNT_FILE", count}};
    {
        ProgramRun run(o);
        ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
        run.send("11");
        ASSERT_TRUE(run.waitForText(22, 10, "{Q} Quit"));
        run.send(std::string(1000, 'u'));  // 11.5 s of commands
        ASSERT_TRUE(receiver.waitForOutput("mode USB  at "));
        // The screen lives meanwhile: the label is up while the backlog drains.
        ASSERT_TRUE(run.waitForText(13, 53, "USB")) << run.screenText();
        run.signal(SIGTERM);
        EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
        EXPECT_TRUE(restored(run));
    }
    // What the queue held has left: nothing arrives afterwards but whole commands.
    receiver.waitForOutput("never", milliseconds(300));
    const std::string report = receiver.output();
    EXPECT_EQ(report.find("invalid"), std::string::npos) << report;
    const auto commands =
        static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n') - 1);
    EXPECT_GT(commands, 0u);
    EXPECT_LT(commands, 1000u);
    // The port is free again.
    ProgramRun next(o);
    ASSERT_TRUE(next.waitForText(10, 26, "WHICH COM"));
    next.send("1");
    EXPECT_TRUE(next.waitForText(22, 20, "Select a Frequency Range")) << next.screenText();
}

TEST_F(Robustness, StopSignalsRestoreTheTerminalAndReleaseThePort) {
    std::size_t sent = 0;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        {
            ProgramRun run(options());
            ASSERT_TRUE(toControlScreen(run)) << run.screenText();
            run.send("u");
            sent += 5;
            ASSERT_TRUE(farEnd.waitForBytes(sent));
            run.signal(signal);
            EXPECT_EQ(run.waitExit(), 128 + signal);
            // Ended by the signal itself, so that a shell loop around the program stops.
            EXPECT_EQ(run.endingSignal(), signal);
            EXPECT_TRUE(run.cursorVisible());
        }
        expectPortFree();
    }
    EXPECT_EQ(farEnd.bytes().size(), 15u);
}

// Ctrl+C ends the program as SIGINT does, wherever it is: at the questions, in a pause, in the
// frequency entry.
TEST_F(Robustness, CtrlCEndsTheProgramAsSigintDoes) {
    struct Case {
        const char* what;
        const char* keys;
        int row, column;
        const char* shows;
        bool portOpen;
    };
    for (const Case& c : {Case{"port question", "", 10, 26, "WHICH COM", false},
                          Case{"range menu", "1", 22, 20, "Select a Frequency Range", true},
                          Case{"converter reminder", "12", 10, 25, "TURN ON FC-965DX", true},
                          Case{"frequency entry", "11e14", 7, 32, "14 .", true}}) {
        SCOPED_TRACE(c.what);
        {
            ProgramRun run(options());
            ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
            run.send(c.keys);
            ASSERT_TRUE(run.waitForText(c.row, c.column, c.shows)) << run.screenText();
            run.send("\x03");
            EXPECT_EQ(run.waitExit(), 128 + SIGINT);
            EXPECT_EQ(run.endingSignal(), SIGINT);
            EXPECT_TRUE(restored(run));
        }
        if (c.portOpen) {
            expectPortFree();
        }
    }
    EXPECT_TRUE(farEnd.bytes().empty());
}

TEST_F(Robustness, OtherControlKeysAreKeysNotSignals) {
    ProgramRun run(options());
    ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
    // Ctrl+\, Ctrl+], Ctrl+Q, Ctrl+S, Ctrl+V, Ctrl+O: none acts on the terminal or the program.
    run.send(
        "\x1c\x1d\x11\x13\x16\x0f"
        "1");
    ASSERT_TRUE(run.waitForText(22, 20, "Select a Frequency Range"));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
}

// Ctrl+Z (and SIGTSTP) suspend the program's job with the terminal restored for the shell; "fg"
// brings back the screen as it was, and a key typed before the stop is still acted on.
TEST_F(Robustness, CtrlZSuspendsAndFgRepaintsTheScreen) {
    ProgramRun::Options o = options();
    o.jobControl = true;
    ProgramRun run(o);
    ASSERT_TRUE(toControlScreen(run)) << run.screenText();
    run.send("ue14");
    ASSERT_TRUE(run.waitForText(7, 32, "14 ."));
    ASSERT_TRUE(run.waitForText(13, 52, " USB   "));
    std::string before = withoutClock(run.screenText());
    for (const char* stop : {"ctrl+z", "SIGTSTP"}) {
        SCOPED_TRACE(stop);
        if (std::string(stop) == "ctrl+z") {
            run.send(
                "\x1a"
                "2");
            before.replace(6 * 81 + 31, 4, "142.");
        } else {
            run.signal(SIGTSTP);
        }
        ASSERT_TRUE(run.waitFor([&] {
            return run.processState() == 'T' &&
                   run.screenText().find("[1]+  Stopped") != std::string::npos;
        })) << run.screenText();
        EXPECT_TRUE(restored(run));
        run.send("fg\r");
        ASSERT_TRUE(run.waitFor([&] {
            return run.processState() != 'T' && !run.cursorVisible() &&
                   withoutClock(run.screenText()) == before;
        })) << run.screenText()
            << "\nbefore:\n"
            << before;
        EXPECT_EQ(run.terminalModes().c_lflag & (ICANON | ECHO), 0u);
    }
    // The "2" typed with Ctrl+Z went on with the entry.
    run.send("345\r");
    ASSERT_TRUE(farEnd.waitForBytes(10));
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x11, 1, 1, 1, 1, 0x0A, 0x14, 0x23, 0x45, 0x00}));
    run.send("q");
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_TRUE(restored(run));
}

// Every other signal whose default action ends a process ends the program the same way.
TEST_F(Robustness, OtherEndingSignalsRestoreTheTerminalAndReleaseThePort) {
    for (int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                       SIGPIPE, SIGRTMIN + 1}) {
        SCOPED_TRACE(signal);
        {
            ProgramRun run(options());
            ASSERT_TRUE(toControlScreen(run)) << run.screenText();
            run.signal(signal);
            EXPECT_EQ(run.waitExit(), 128 + signal);
            EXPECT_EQ(run.endingSignal(), signal);  // SIGQUIT dumps core where that is allowed
            EXPECT_TRUE(restored(run));
        }
        expectPortFree();
    }
}

// A crash still leaves the terminal usable: the cursor shows and the modes are back before
// the signal's own action ends the process.
TEST_F(Robustness, CrashSignalsRestoreTheTerminal) {
    for (int signal : {SIGSEGV, SIGBUS, SIGABRT}) {
        SCOPED_TRACE(signal);
        ProgramRun run(options());
        ASSERT_TRUE(toControlScreen(run)) << run.screenText();
        run.signal(signal);
        EXPECT_EQ(run.waitExit(), 128 + signal);
        EXPECT_TRUE(restored(run));
    }
}

// A stop signal ends the program within a second even when the terminal has stopped reading
// its output and the program is blocked writing to it.
TEST_F(Robustness, SigtermEndsTheProgramWhileTheTerminalDoesNotRead) {
    {
        ProgramRun run(options());
        ASSERT_TRUE(toControlScreen(run)) << run.screenText();
        // Every reported resize repaints the whole screen; nothing reads it any more.
        auto blockedInWrite = [&] {
            std::ifstream syscall("/proc/" + std::to_string(run.pid()) + "/syscall");
            int number = -1;
            syscall >> number;
            return number == 1;  // write
        };
        for (int i = 0; i < 2000 && !blockedInWrite(); ++i) {
            run.reportSize(25 + i % 2, 80);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(blockedInWrite());
        run.signal(SIGTERM);
        EXPECT_EQ(run.waitExitUnread(std::chrono::milliseconds(1000)), 128 + SIGTERM);
        run.pump(std::chrono::milliseconds(100));
        EXPECT_TRUE(restored(run));
    }
    expectPortFree();
}

// Escape and a key typed while the program was not reading (here during the converter
// reminder) are two keys; a terminal's Alt and a key, read while the program waits for keys,
// stay one key that no screen takes.
TEST_F(Robustness, EscapeThenAKeyTypedAheadAreTwoKeys) {
    ProgramRun run(options());
    ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
    run.send("12");
    ASSERT_TRUE(run.waitForText(10, 25, "TURN ON FC-965DX"));
    run.send("\x1bu");
    ASSERT_TRUE(run.waitForText(13, 52, " USB   ", std::chrono::milliseconds(8000)))
        << run.screenText();
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x11, 1, 1, 1, 1}));
    // Right after a clock tick the loop waits for keys for a second.
    const std::string clock = run.rowText(5);
    ASSERT_TRUE(run.waitFor([&] { return run.rowText(5) != clock; }));
    run.send("\x1bw");
    run.pump(std::chrono::milliseconds(300));
    run.send("l");
    ASSERT_TRUE(run.waitForText(13, 52, " LSB   "));
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x11, 1, 1, 1, 1, 0x10, 1, 1, 1, 1}));
}

// A paste of 1 MB: every key is taken in order, none lost, while the program reads only as
// much of it as its bounded key queue holds.
TEST_F(Robustness, AMegabytePasteKeepsEveryKeyInBoundedMemory) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run)) << run.screenText();
    std::string paste;
    const std::string ignored = "xyz0123456789 \r\b";
    for (std::size_t i = 0; paste.size() < 1'000'000; ++i) {
        paste += i % 50'000 == 49'999 ? 'w' : ignored[i % ignored.size()];
    }
    paste += 'u';
    run.send(paste);
    ASSERT_TRUE(run.waitForText(13, 52, " USB   ", std::chrono::milliseconds(60000)));
    Bytes expected;
    for (int i = 0; i < 20; ++i) {
        expected.insert(expected.end(), {0x17, 1, 1, 1, 1});
    }
    expected.insert(expected.end(), {0x11, 1, 1, 1, 1});
    ASSERT_TRUE(farEnd.waitForBytes(expected.size()));
    EXPECT_EQ(farEnd.bytes(), expected);
    EXPECT_LT(run.peakMemoryKiB(), 8 * 1024);
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
}

// While a paste keeps keys coming, the clock line runs on and a stop signal ends the program
// at once, not once the paste has been taken.
TEST_F(Robustness, DuringALongPasteTheClockRunsAndAStopActs) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run)) << run.screenText();
    std::atomic<bool> done{false};
    std::atomic<std::size_t> pasted{0};
    // Ignored keys, far more than the program takes in the test's time, written straight to
    // the terminal as a terminal emulator pastes.
    std::thread paster([&] {
        const std::string block(4096, 'x');
        while (!done && pasted < (64u << 20)) {
            const ssize_t n = ::write(run.fd(), block.data(), block.size());
            if (n > 0) {
                pasted += static_cast<std::size_t>(n);
            } else {
                pollfd room{run.fd(), POLLOUT, 0};
                poll(&room, 1, 10);
            }
        }
    });
    run.pump(std::chrono::milliseconds(200));
    // Range 1's clock line is row 4.
    const std::string clock = run.rowText(4).substr(26, 20);
    EXPECT_TRUE(
        run.waitFor([&] { return run.rowText(4).substr(26, 20) != clock; }, milliseconds(3000)))
        << "the clock line stood still at " << clock;
    const std::size_t before = pasted;
    run.signal(SIGTERM);
    const std::optional<int> status = run.waitExit(milliseconds(3000));
    const std::size_t after = pasted;
    done = true;
    paster.join();
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_LT(after - before, 4u << 20) << "the paste went on being taken after the stop";
}

// While the terminal is smaller than 80 x 25 only the notice shows and keys do nothing; they
// wait, and act once the screen is back.
TEST_F(Robustness, KeysWaitWhileTheTerminalIsTooSmall) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run)) << run.screenText();
    run.resize(24, 80);
    ASSERT_TRUE(run.waitFor([&] {
        return run.screenText().find("at least 80 columns by 25 rows") != std::string::npos;
    })) << run.screenText();
    run.send("ue14");
    run.pump(std::chrono::milliseconds(300));
    EXPECT_TRUE(farEnd.bytes().empty());
    EXPECT_EQ(run.screenText().find("USB   "), std::string::npos);
    run.resize(25, 80);
    ASSERT_TRUE(run.waitForText(7, 32, "14 .")) << run.screenText();
    ASSERT_TRUE(run.waitForText(13, 52, " USB   ")) << run.screenText();
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x11, 1, 1, 1, 1}));
    // Ctrl+C still ends the program while the terminal is too small.
    run.resize(20, 40);
    ASSERT_TRUE(run.waitFor([&] {
        return run.screenText().find("at least 80 columns") != std::string::npos;
    })) << run.screenText();
    run.send("\x03");
    EXPECT_EQ(run.waitExit(), 128 + SIGINT);
}

// The failure report drops every key typed before it asks for one, even a paste larger than the
// key queue, and waits for a key typed after it.
TEST_F(Robustness, TheReportWaitsForAKeyTypedAfterIt) {
    ProgramRun run(options());
    ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
    run.send("2" + std::string(20'000, 'x'));
    ASSERT_TRUE(run.waitFor([&] {
        return run.screenText().find("Hit any key to return to system") != std::string::npos;
    })) << run.screenText();
    EXPECT_FALSE(run.waitExit(std::chrono::milliseconds(1500)).has_value());
    run.send("k");
    EXPECT_EQ(run.waitExit(), 1);
}

// Any size from 1 x 1 to 65535 x 65535: no crash, bounded memory, the screens where the
// terminal is large enough and the notice where it is not.
TEST_F(Robustness, AnySizeFromOneByOneToTheLargest) {
    auto alive = [](const ProgramRun& run) {
        const char state = run.processState();
        return state != 0 && state != 'Z';
    };
    {
        ProgramRun::Options o = options();
        o.reportedSize = std::make_pair(65535, 65535);
        ProgramRun run(o);
        ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM: PORT ? ( 1 or 2 )")) << run.screenText();
        EXPECT_LT(run.peakMemoryKiB(), 8 * 1024);
        for (const auto& [rows, columns] : std::vector<std::pair<int, int>>{
                 {40000, 40000}, {1, 1}, {65535, 1}, {1, 65535}, {24, 65535}, {65535, 79}}) {
            run.reportSize(rows, columns);
            run.pump(std::chrono::milliseconds(50));
            ASSERT_TRUE(alive(run)) << rows << " x " << columns;
        }
        run.reportSize(25, 80);
        ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM: PORT ? ( 1 or 2 )")) << run.screenText();
        EXPECT_LT(run.peakMemoryKiB(), 8 * 1024);
        run.send("11");
        ASSERT_TRUE(run.waitForText(22, 10, "{Q} Quit")) << run.screenText();
        run.send("q");
        EXPECT_EQ(run.waitExit(), 0);
        EXPECT_TRUE(restored(run));
    }
    ProgramRun::Options o = options();
    o.rows = 1;
    o.columns = 1;
    ProgramRun run(o);
    run.pump(std::chrono::milliseconds(200));
    ASSERT_TRUE(alive(run));
    run.resize(25, 80);
    ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM: PORT ? ( 1 or 2 )")) << run.screenText();
    run.resize(25, 79);
    ASSERT_TRUE(run.waitFor([&] {
        return run.rowText(1).find("The terminal must be at least 80 columns by 25 rows") == 0;
    })) << run.screenText();
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
}

TEST_F(Robustness, AClosedTerminalEndsTheProgramWithTheLinkClosed) {
    {
        ProgramRun run(options());
        ASSERT_TRUE(toControlScreen(run)) << run.screenText();
        run.send("e14");
        ASSERT_TRUE(run.waitForText(7, 32, "14 ."));
        run.hangUp();
        EXPECT_TRUE(run.waitExit(std::chrono::milliseconds(1500)).has_value());
    }
    expectPortFree();
}

TEST_F(Robustness, ALostSerialDeviceEndsWithTheIoErrorReport) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run)) << run.screenText();
    farEnd.close();
    run.send("u");
    // The report stands over the control screen's row 14 ("Mode" at column 53) and row 15,
    // each row reading exactly the report's text.
    const std::string report =
        "Device I/O error in module frg9600 at address writeByte " + farEnd.path();
    const std::string hit = "Hit any key to return to system";
    ASSERT_TRUE(run.waitFor([&] {
        return run.rowText(14) == report + std::string(80 - report.size(), ' ') &&
               run.rowText(15) == hit + std::string(80 - hit.size(), ' ');
    })) << run.screenText();
    EXPECT_EQ(run.rowText(13).substr(51, 3), "   ");  // no label for a command that failed
    EXPECT_EQ(pressKeysUntilItEnds(run), 1);
    EXPECT_TRUE(run.cursorVisible());
}

TEST_F(Robustness, ResizeRoundTripShowsTheScreenExactlyAsBefore) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run)) << run.screenText();
    run.send("ue");
    run.send("14");
    ASSERT_TRUE(run.waitForText(7, 32, "14 ."));
    ASSERT_TRUE(run.waitForText(13, 52, " USB   "));
    std::string before = run.screenText();
    run.resize(20, 60);
    ASSERT_TRUE(run.waitFor([&] {
        return run.screenText().find("at least 80 columns by 25 rows") != std::string::npos;
    })) << run.screenText();
    run.resize(25, 80);
    // The clock line may have moved on meanwhile; everything else is as it was.
    auto withoutClock = [](std::string screen) {
        const std::size_t row4 = 3 * 81;
        screen.replace(row4, 80, std::string(80, ' '));
        return screen;
    };
    EXPECT_TRUE(run.waitFor([&] { return withoutClock(run.screenText()) == withoutClock(before); }))
        << run.screenText() << "\nbefore:\n"
        << before;
    // The open entry goes on where it was.
    run.send("2345\r");
    ASSERT_TRUE(farEnd.waitForBytes(10));
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x11, 1, 1, 1, 1, 0x0A, 0x14, 0x23, 0x45, 0x00}));
}

TEST_F(Robustness, ASecondInstanceOnTheSamePortIsRefusedAndTheFirstGoesOn) {
    ProgramRun first(options());
    ASSERT_TRUE(toControlScreen(first)) << first.screenText();
    {
        ProgramRun second(options());
        ASSERT_TRUE(second.waitForText(10, 26, "WHICH COM"));
        second.send("1");
        ASSERT_TRUE(second.waitFor([&] {
            return second.rowText(1).find("Device in use in module frg9600") == 0;
        })) << second.screenText();
        EXPECT_EQ(pressKeysUntilItEnds(second), 1);
    }
    first.send("w");
    ASSERT_TRUE(farEnd.waitForBytes(5));
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x17, 1, 1, 1, 1}));
    ASSERT_TRUE(first.waitForText(13, 52, "FM - W"));
}

// The far end stops reading while the program sends and quits, and reads on within half a
// second: every byte handed over reaches it, though the program has closed the port by then.
TEST_F(Robustness, AStalledFarEndThatResumesGetsEveryByteSentBeforeQuit) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run)) << run.screenText();
    // 10000 bytes: more than the far end's terminal takes in (4095), less than the
    // pseudo-terminal holds for it without making the program wait.
    run.send(std::string(2000, 'u') + "q");
    run.waitFor(
        [&] { return run.rowText(10).find("FRG-9600 control program") != std::string::npos; },
        milliseconds(500));
    EXPECT_TRUE(farEnd.waitForBytes(10000)) << farEnd.bytes().size() << " bytes arrived";
    EXPECT_EQ(farEnd.bytes().size(), 10000u);
    EXPECT_EQ(testing::invalidFrames(farEnd.bytes()), "");
    EXPECT_EQ(run.waitExit(milliseconds(8000)), 0);
}

// A receiver or a cable that echoes: what arrives is read and dropped, and the program goes
// on as if nothing had come. The pseudo-terminal takes only a few KiB for the program, so
// the far end gets all 64 KiB in only if the program keeps taking them.
TEST_F(Robustness, AChatteringFarEndIsDroppedAndChangesNothing) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run)) << run.screenText();
    const Bytes chatter(4096, 0x11);
    std::size_t talked = 0;
    std::size_t commands = 0;
    while (talked < 64 * 1024 && commands < 100) {
        talked += farEnd.offer(chatter);
        run.send(commands % 2 == 0 ? "w" : "f");
        ++commands;
        ASSERT_TRUE(farEnd.waitForBytes(5 * commands)) << "command " << commands;
    }
    EXPECT_GE(talked, 64u * 1024) << "after " << commands << " commands";
    Bytes expected;
    for (std::size_t i = 0; i < commands; ++i) {
        const Bytes command{static_cast<std::uint8_t>(i % 2 == 0 ? 0x17 : 0x16), 1, 1, 1, 1};
        expected.insert(expected.end(), command.begin(), command.end());
    }
    EXPECT_EQ(farEnd.bytes(), expected);
    ASSERT_TRUE(run.waitForText(13, 52, commands % 2 == 1 ? "FM - W" : "FM - N"));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM) << run.screenText();
}

// The same while the program only waits for keys: what arrives is still taken and dropped.
TEST_F(Robustness, AFarEndTalkingWhileTheProgramIdlesIsDropped) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run)) << run.screenText();
    const Bytes chatter(4096, 0x11);
    std::size_t talked = 0;
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(3000);
    while (talked < 64 * 1024 && std::chrono::steady_clock::now() < deadline) {
        talked += farEnd.offer(chatter);
        run.pump(milliseconds(5));
    }
    EXPECT_GE(talked, 64u * 1024);
    run.send("u");
    ASSERT_TRUE(farEnd.waitForBytes(5));
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x11, 1, 1, 1, 1}));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
}

// The simulator suspended (as by Ctrl+Z) while the program sends more than its terminal takes in,
// tunes and quits; then continued.
TEST_F(Robustness, APausedSimulatorStillGetsTheLastCommand) {
    TemporaryDirectory dir;
    const std::string link = dir.path() + "/com1";
    SimulatorRun simulator({"--link", link});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    ProgramRun::Options o = options();
    o.environment["FRG9600_COM1"] = link;
    ProgramRun run(o);
    ASSERT_TRUE(toControlScreen(run)) << run.screenText();
    run.send("u");
    ASSERT_TRUE(simulator.waitForOutput("mode USB"));
    simulator.signal(SIGSTOP);
    run.send(std::string(900, 'l') + "e145525q");
    ASSERT_TRUE(run.waitFor([&] {
        return run.rowText(10).find("FRG-9600 control program") != std::string::npos;
    })) << run.screenText();
    simulator.signal(SIGCONT);
    EXPECT_TRUE(simulator.waitForOutput("0A 14 55 25 00")) << simulator.output();
    EXPECT_EQ(run.waitExit(milliseconds(8000)), 0);
}

class Pastes : public Robustness, public ::testing::WithParamInterface<char> {};

TEST_P(Pastes, OfEveryKindOfByteLeaveOnlyValidCommands) {
    {
        const char range = GetParam();
        SerialFarEnd line;
        ProgramRun::Options o = options();
        o.environment["FRG9600_COM1"] = line.path();
        ProgramRun run(o);
        ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
        run.send(std::string("1") + range);
        std::mt19937 random(static_cast<std::mt19937::result_type>(range));
        const std::vector<std::string> pieces = {"\x1b",
                                                 "\x1b[",
                                                 "\x1b[999~",
                                                 "\x1bO",
                                                 "\x1b[A",
                                                 "\x1b[1;5C",
                                                 "\xc3\xa9",
                                                 "\xe2\x82\xac",
                                                 "\xf0\x9f\x93\xbb",
                                                 "e",
                                                 "1",
                                                 "0",
                                                 "9",
                                                 "\x7f",
                                                 "\b",
                                                 "\x00"};
        std::string paste;
        while (paste.size() < 1200) {
            if (random() % 2 == 0) {
                paste += pieces[random() % pieces.size()];
            } else {
                // Any byte but quit, the mode keys, Ctrl+C and Ctrl+Z, so that the program
                // goes on and the last mode command on the line is the one sent after the
                // paste.
                const char c = static_cast<char>(random() % 256);
                paste +=
                    std::string("qQuUlLaAfFnNwW\x03\x1a").find(c) == std::string::npos ? c : 'x';
            }
        }
        run.send(paste);
        // End an entry the paste may have left open (and one refused in range 3), then a mode
        // key that must still be acted on.
        run.send("\r1\rL");
        ASSERT_TRUE(run.waitFor(
            [&] {
                const Bytes& b = line.bytes();
                return b.size() >= 5 && Bytes(b.end() - 5, b.end()) == Bytes{0x10, 1, 1, 1, 1};
            },
            std::chrono::milliseconds(60000)));
        const Bytes& bytes = line.bytes();
        EXPECT_EQ(testing::invalidFrames(bytes), "");
        run.send("q");
        EXPECT_EQ(run.waitExit(std::chrono::milliseconds(10000)), 0) << run.screenText();
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, Pastes, ::testing::Values('1', '2', '3'));

TEST_F(Robustness, UnknownTerminalsAreRefusedClearly) {
    struct Case {
        const char* term;
        const char* says;
    };
    for (const Case c : {Case{"frg-no-such-terminal", "unknown terminal type"},
                         Case{"dumb", "cannot place the cursor"}}) {
        ProgramRun run(options(c.term));
        EXPECT_EQ(run.waitExit(), 1) << c.term;
        EXPECT_NE(run.screenText().find(c.says), std::string::npos) << run.screenText();
    }
    // A TERM with control characters is shown escaped: nothing of it reaches the terminal as a
    // control sequence (this one would clear the screen).
    ProgramRun::Options o = options("frg\x1b[2J\x1b[31m\\\"x");
    o.shellScreen = "earlier output\r\n";
    ProgramRun run(o);
    EXPECT_EQ(run.waitExit(), 1);
    EXPECT_EQ(run.rowText(1).substr(0, 14), "earlier output") << run.screenText();
    EXPECT_NE(run.screenText().find(R"(unknown terminal type "frg\x1B[2J\x1B[31m\\\"x")"),
              std::string::npos)
        << run.screenText();
    EXPECT_EQ(run.cell(2, 1).foreground, -1);
}

}  // namespace
}  // namespace frg::e2e
