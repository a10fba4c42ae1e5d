// serve's core in memory: one request line at a time, the queue of commands for the link, and
// which client waits for what.
#include "serve/serve_core.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "link/commands.h"
#include "serve/serve_modes.h"

namespace frg {
namespace {

constexpr ClientId kClient = 1;

// What one request does on a fresh core: its whole reply and the bytes that go to the line
// ("" for none), the reply coming once the command is taken for the line.
struct Served {
    std::string reply;
    std::string bytes;
};

// Plays one round of the server: hand the line to the core, take the commands it queued as the
// link would, then collect the replies. nextCommand only shows the command at the front;
// commandTaken removes it and releases the replies that wait for it, so the loop needs both, and
// the replies have to be collected last.
Served serveOne(ServeCore& core, const std::string& line) {
    Served served;
    const bool open = core.handle(kClient, line);
    while (const std::optional<ReceiverCommand> command = core.nextCommand()) {
        served.bytes += served.bytes.empty() ? "" : " ";
        served.bytes += hexBytes(command->data(), 5);
        core.commandTaken();
    }
    for (const ClientReply& r : core.takeReplies()) {
        EXPECT_EQ(r.client, kClient);
        served.reply += r.bytes;
    }
    // A false from handle means that the connection is to end. The marker lets a table row tell
    // that apart from a reply that is missing.
    if (!open) {
        served.reply += "<closed>";
    }
    return served;
}

// One row of the table below. Empty bytes mean that nothing may be queued, not that it goes
// unchecked.
struct Row {
    FrequencyRange range;
    std::string before;  // a request served first, its reply and bytes not checked
    std::string line;
    std::string reply;
    std::string bytes;
};

constexpr FrequencyRange R1 = FrequencyRange::One;
constexpr FrequencyRange R2 = FrequencyRange::Two;
constexpr FrequencyRange R3 = FrequencyRange::Three;

// Plain requests answer with bare values or with RPRT and a code: 0 for done, -1 for a request or
// argument that cannot be read or is out of range, -11 for something not available. A leading '+'
// asks for the long form, which repeats the request's long name and arguments and labels the
// values; ';', '|' or ',' do the same with that character between the parts in place of the line
// feed.
TEST(ServeRequests, EachRequestGetsItsReplyAndItsBytes) {
    // F rounds to hundreds of Hz for the command but keeps whole Hz for `f`: 145800050 goes out as
    // 145.8001 MHz, 14 58 00 10. So 59999950 passes as 60 MHz, and 59999949, rounded to 59999900,
    // does not. For AM a passband of 1 to 5999 picks narrow, and 0 or 6000 and up picks wide; -1
    // keeps the width of the AM mode set before, or takes wide if the last mode was not AM.
    const Row rows[] = {
        // Frequencies, as integers and as floating point, with runs of blanks.
        {R1, "", "F 145800000", "RPRT 0\n", "0A 14 58 00 00"},
        {R1, "", "F  145800000", "RPRT 0\n", "0A 14 58 00 00"},
        {R1, "", "F 145800000.0", "RPRT 0\n", "0A 14 58 00 00"},
        {R1, "", "F 1.458e8", "RPRT 0\n", "0A 14 58 00 00"},
        {R1, "", "\\set_freq 145525000", "RPRT 0\n", "0A 14 55 25 00"},
        {R1, "", "+F 145800000", "set_freq: 145800000\nRPRT 0\n", "0A 14 58 00 00"},
        {R1, "", ";\\set_freq 145800000", "set_freq: 145800000;RPRT 0\n", "0A 14 58 00 00"},
        // Rounded to 100 Hz, half up; `f` answers what was set, in whole Hz.
        {R1, "", "F 145800049", "RPRT 0\n", "0A 14 58 00 00"},
        {R1, "", "F 145800050", "RPRT 0\n", "0A 14 58 00 10"},
        {R1, "F 145800049", "f", "145800049\n", ""},
        {R1, "F 145800049.6", "f", "145800050\n", ""},
        {R1, "F 145800000.4", "\\get_freq", "145800000\n", ""},
        {R1, "F 145800049", "+f", "get_freq:\nFrequency: 145800049\nRPRT 0\n", ""},
        {R1, "F 145800049", "|f", "get_freq:|Frequency: 145800049|RPRT 0\n", ""},
        // Range 1: 60 to 905 MHz, the limits checked after rounding.
        {R1, "", "F 60000000", "RPRT 0\n", "0A 06 00 00 00"},
        {R1, "", "F 59999950", "RPRT 0\n", "0A 06 00 00 00"},
        {R1, "", "F 59999949", "RPRT -1\n", ""},
        {R1, "", "F 905000000", "RPRT 0\n", "0A 90 50 00 00"},
        {R1, "", "F 905000049", "RPRT 0\n", "0A 90 50 00 00"},
        {R1, "", "F 905000050", "RPRT -1\n", ""},
        // Range 2: 0 to 69.9999 MHz, 60 MHz added for the FC-965DX.
        {R2, "", "F 14234500", "RPRT 0\n", "0A 07 42 34 50"},
        {R2, "", "F 0", "RPRT 0\n", "0A 06 00 00 00"},
        {R2, "", "F 69999900", "RPRT 0\n", "0A 12 99 99 90"},
        {R2, "", "F 69999949", "RPRT 0\n", "0A 12 99 99 90"},
        {R2, "", "F 69999950", "RPRT -1\n", ""},
        {R2, "F 14234567", "f", "14234567\n", ""},
        // Range 3: 800 to 1304.9999 MHz, 400 MHz taken off for the FC-1300.
        {R3, "", "F 1296525000", "RPRT 0\n", "0A 89 65 25 00"},
        {R3, "", "F 800000000", "RPRT 0\n", "0A 40 00 00 00"},
        {R3, "", "F 799999950", "RPRT 0\n", "0A 40 00 00 00"},
        {R3, "", "F 799999949", "RPRT -1\n", ""},
        {R3, "", "F 1304999900", "RPRT 0\n", "0A 90 49 99 90"},
        {R3, "", "F 1304999950", "RPRT -1\n", ""},
        {R3, "", "F 145800000", "RPRT -1\n", ""},
        // Malformed frequencies: nothing sent, and `f` still answers what was set before.
        {R1, "", "F", "RPRT -1\n", ""},
        {R1, "", "F abc", "RPRT -1\n", ""},
        {R1, "", "F 145800000x", "RPRT -1\n", ""},
        {R1, "", "F -145800000", "RPRT -1\n", ""},
        {R1, "", "F nan", "RPRT -1\n", ""},
        {R1, "", "F inf", "RPRT -1\n", ""},
        {R1, "", "F 1e300", "RPRT -1\n", ""},
        {R1, "", "F 145800000 145900000", "RPRT -1\n", ""},
        {R1, "", "+F x", "set_freq: x\nRPRT -1\n", ""},
        {R1, "F 145800000", "F 1", "RPRT -1\n", ""},
        {R1, "", "f", "RPRT -11\n", ""},
        {R1, "", "+f", "get_freq:\nRPRT -11\n", ""},
        // Modes, each with its passbands.
        {R1, "", "M USB 2400", "RPRT 0\n", "11 01 01 01 01"},
        {R1, "", "M LSB 0", "RPRT 0\n", "10 01 01 01 01"},
        {R1, "", "M FM 15000", "RPRT 0\n", "16 01 01 01 01"},
        {R1, "", "M FM 230000", "RPRT 0\n", "16 01 01 01 01"},
        {R1, "", "M WFM 0", "RPRT 0\n", "17 01 01 01 01"},
        {R1, "", "M WFM 15000", "RPRT 0\n", "17 01 01 01 01"},
        {R1, "", "M AM 0", "RPRT 0\n", "15 01 01 01 01"},
        {R1, "", "M AM 2400", "RPRT 0\n", "14 01 01 01 01"},
        {R1, "", "M AM 5999", "RPRT 0\n", "14 01 01 01 01"},
        {R1, "", "M AM 6000", "RPRT 0\n", "15 01 01 01 01"},
        {R1, "", "M AM 1", "RPRT 0\n", "14 01 01 01 01"},
        {R1, "", "M AM -1", "RPRT 0\n", "15 01 01 01 01"},
        {R1, "", "M AM", "RPRT 0\n", "15 01 01 01 01"},
        {R1, "M AM 2400", "M AM -1", "RPRT 0\n", "14 01 01 01 01"},
        {R1, "M AM 9000", "M AM -1", "RPRT 0\n", "15 01 01 01 01"},
        {R1, "M FM 0", "M AM -1", "RPRT 0\n", "15 01 01 01 01"},
        {R1, "", "\\set_mode FM 0", "RPRT 0\n", "16 01 01 01 01"},
        {R1, "", "+M AM 2400", "set_mode: AM 2400\nRPRT 0\n", "14 01 01 01 01"},
        {R1, "", "M CW 500", "RPRT -1\n", ""},
        {R1, "", "M usb 0", "RPRT -1\n", ""},
        {R1, "", "M AM -2", "RPRT -1\n", ""},
        {R1, "", "M AM wide", "RPRT -1\n", ""},
        {R1, "", "M", "RPRT -1\n", ""},
        {R1, "", "M AM 0 0", "RPRT -1\n", ""},
        {R1, "", "M ?", "AM FM LSB USB WFM\nRPRT 0\n", ""},
        {R1, "", "+M ?", "set_mode: ?\nAM FM LSB USB WFM\nRPRT 0\n", ""},
        // `m` answers the mode line and the table's passband.
        {R1, "", "m", "RPRT -11\n", ""},
        {R1, "M USB 3000", "m", "USB\n2400\n", ""},
        {R1, "M LSB 0", "m", "LSB\n2400\n", ""},
        {R1, "M AM 2400", "m", "AM\n2400\n", ""},
        {R1, "M AM 0", "m", "AM\n15000\n", ""},
        {R1, "M FM 0", "m", "FM\n15000\n", ""},
        {R1, "M WFM 0", "\\get_mode", "WFM\n180000\n", ""},
        {R1, "M WFM 0", "+m", "get_mode:\nMode: WFM\nPassband: 180000\nRPRT 0\n", ""},
        {R1, "M AM 2400", ";m", "get_mode:;Mode: AM;Passband: 2400;RPRT 0\n", ""},
        // The one VFO, and the rest of what clients ask at the start.
        {R1, "", "v", "VFOA\n", ""},
        {R1, "", "\\get_vfo", "VFOA\n", ""},
        {R1, "", "+v", "get_vfo:\nVFO: VFOA\nRPRT 0\n", ""},
        {R1, "", "V VFOA", "RPRT 0\n", ""},
        {R1, "", "\\set_vfo currVFO", "RPRT 0\n", ""},
        {R1, "", "V VFOB", "RPRT -11\n", ""},
        {R1, "", "V", "RPRT -1\n", ""},
        {R1, "", "\\chk_vfo", "0\n", ""},
        {R1, "", "+\\chk_vfo", "chk_vfo:\nChkVFO: 0\nRPRT 0\n", ""},
        {R1, "", "\\set_vfo_opt 0", "RPRT 0\n", ""},
        {R1, "", "\\set_vfo_opt 1", "RPRT -11\n", ""},
        {R1, "", "\\set_vfo_opt", "RPRT -1\n", ""},
        {R1, "", "\\set_vfo_opt yes", "RPRT -1\n", ""},
        {R1, "", "\\get_powerstat", "1\n", ""},
        {R1, "", ",\\get_powerstat", "get_powerstat:,Power Status: 1,RPRT 0\n", ""},
        {R1, "", "\\get_info", "FRG-9600\n", ""},
        {R1, "", "_", "FRG-9600\n", ""},
        // Everything else, and the end of a connection.
        {R1, "", "\\dump_state", "RPRT -11\n", ""},
        {R1, "", "T 1", "RPRT -11\n", ""},
        // Without a squelch line, or a scan, their requests are not available.
        {R1, "", "\\get_dcd", "RPRT -11\n", ""},
        {R1, "", "+\x8b", "get_dcd:\nRPRT -11\n", ""},
        {R1, "", "g VFO 0", "RPRT -11\n", ""},
        {R1, "", "+g STOP 0", "scan: STOP 0\nRPRT -11\n", ""},
        // The receiver never transmits.
        {R1, "", "t", "0\n", ""},
        {R1, "", "+\\get_ptt", "get_ptt:\nPTT: 0\nRPRT 0\n", ""},
        {R1, "", "+\\dump_state", "RPRT -11\n", ""},
        {R1, "", "", "RPRT -1\n", ""},
        {R1, "", "  ", "RPRT -1\n", ""},
        {R1, "", "+", "RPRT -1\n", ""},
        {R1, "", "q", "<closed>", ""},
        {R1, "", "Q", "<closed>", ""},
        {R1, "", "+q", "<closed>", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("range " + std::to_string(static_cast<int>(row.range)) + ", after '" +
                     row.before + "': " + row.line);
        ServeCore core(row.range);
        if (!row.before.empty()) {
            // The command of `before` is taken here as well, so the bytes checked below are only
            // those that the tested line queued.
            serveOne(core, row.before);
        }
        const Served served = serveOne(core, row.line);
        EXPECT_EQ(served.reply, row.reply);
        EXPECT_EQ(served.bytes, row.bytes);
    }
}

// The next command, taken for the line.
std::string take(ServeCore& core) {
    const std::optional<ReceiverCommand> command = core.nextCommand();
    // Called with nothing in line too, as the checks for "none" do, so commandTaken has to accept
    // an empty queue.
    core.commandTaken();
    return command ? hexBytes(command->data(), 5) : "none";
}

// Takes the replies out of the core, so each call shows just those released since the call before,
// in the order they were released.
std::vector<std::string> repliesOf(ServeCore& core) {
    std::vector<std::string> replies;
    for (const ClientReply& r : core.takeReplies()) {
        replies.push_back(std::to_string(r.client) + ": " + r.bytes);
    }
    return replies;
}

using Replies = std::vector<std::string>;

TEST(ServeLine, TheLatestTuningRequestWinsWhileTheLineIsBusy) {
    ServeCore core(R1);
    core.handle(1, "F 145800000");
    core.handle(2, "F 145900000");
    // The first client's command has been replaced: it is answered, and nothing of it is sent.
    EXPECT_EQ(repliesOf(core), (Replies{"1: RPRT 0\n"}));
    EXPECT_FALSE(core.isWaiting(1));
    EXPECT_TRUE(core.isWaiting(2));
    core.handle(3, "+F 146000000");
    EXPECT_EQ(repliesOf(core), (Replies{"2: RPRT 0\n"}));
    EXPECT_EQ(take(core), "0A 14 60 00 00");
    EXPECT_EQ(repliesOf(core), (Replies{"3: set_freq: 146000000\nRPRT 0\n"}));
    EXPECT_EQ(take(core), "none");
}

TEST(ServeLine, ARequestEqualToTheWaitingCommandAddsNothing) {
    ServeCore core(R1);
    core.handle(1, "F 145800000");
    core.handle(2, "F 145800040");  // the same command once rounded
    // No reply yet: a replaced command would have answered client 1 at once, whereas an equal one
    // leaves both clients waiting on the command already in line.
    EXPECT_EQ(repliesOf(core), Replies{});
    EXPECT_EQ(take(core), "0A 14 58 00 00");
    EXPECT_EQ(repliesOf(core), (Replies{"1: RPRT 0\n", "2: RPRT 0\n"}));
    EXPECT_EQ(take(core), "none");
    // `f` answers what was last set, not what went out.
    core.handle(1, "f");
    EXPECT_EQ(repliesOf(core), (Replies{"1: 145800040\n"}));
}

TEST(ServeLine, ARequestEqualToWhatWasSentIsSentAgain) {
    ServeCore core(R1);
    core.handle(1, "F 145800000");
    EXPECT_EQ(take(core), "0A 14 58 00 00");
    // Only a waiting command is compared with a new request. The first one has been taken, so the
    // same frequency makes a new command and goes to the receiver again.
    core.handle(1, "F 145800000");
    EXPECT_EQ(take(core), "0A 14 58 00 00");
    core.handle(1, "M FM 0");
    EXPECT_EQ(take(core), "16 01 01 01 01");
    core.handle(1, "M FM 0");
    EXPECT_EQ(take(core), "16 01 01 01 01");
}

TEST(ServeLine, ModeAndTuningWaitSideBySideInTheOrderTheyCame) {
    ServeCore core(R1);
    core.handle(1, "M USB 0");
    core.handle(2, "F 145800000");
    core.handle(3, "M LSB 0");  // replaces the waiting mode, keeps its place
    EXPECT_EQ(take(core), "10 01 01 01 01");
    EXPECT_EQ(take(core), "0A 14 58 00 00");
    EXPECT_EQ(take(core), "none");
    // Client 1 is answered when its mode is replaced, client 3 when the mode is taken and client 2
    // after that: replies follow what happens to the commands, not the order of the requests.
    EXPECT_EQ(repliesOf(core), (Replies{"1: RPRT 0\n", "3: RPRT 0\n", "2: RPRT 0\n"}));
}

TEST(ServeLine, ALinkFailureAnswersEveryWaitingClientWithTheIoError) {
    ServeCore core(R1);
    core.handle(1, "F 145800000");
    core.handle(2, "+M FM 0");
    // A get needs no line, so it is answered at once, with the frequency that is still waiting to
    // be sent.
    core.handle(3, "f");
    EXPECT_EQ(repliesOf(core), (Replies{"3: 145800000\n"}));
    // Fails the tuning and the mode together and empties the queue, so neither goes out later. An
    // error reply keeps the long form its request asked for.
    core.failWaiting();
    EXPECT_EQ(repliesOf(core), (Replies{"1: RPRT -6\n", "2: set_mode: FM 0\nRPRT -6\n"}));
    EXPECT_FALSE(core.hasCommand());
}

TEST(ServeLine, AClientThatHasGoneWaitsForNothing) {
    ServeCore core(R1);
    core.handle(1, "F 145800000");
    core.handle(2, "f");
    // The answer to client 2 is already made but not yet collected; forgetting the client drops it
    // as well, which the empty list at the end shows.
    core.forget(2);
    core.forget(1);
    EXPECT_FALSE(core.isWaiting(1));
    // Its command still goes out: it was set.
    EXPECT_EQ(take(core), "0A 14 58 00 00");
    EXPECT_EQ(repliesOf(core), Replies{});
}

TEST(ServeLine, WhatIsSetAtTheStartIsSentAndAnswered) {
    ServeCore core(R2);
    EXPECT_FALSE(core.setAtStart(70'000'000));
    EXPECT_FALSE(core.hasCommand());
    EXPECT_TRUE(core.setAtStart(14'234'567));
    core.setAtStart(ReceiverMode::AmNarrow);
    // 14234567 Hz rounds to 14.2346 MHz, and with 60 MHz added 74.2346 goes out as 07 42 34 60,
    // while `f` below answers the Hz as given.
    EXPECT_EQ(take(core), "0A 07 42 34 60");
    EXPECT_EQ(take(core), "14 01 01 01 01");
    core.handle(1, "f");
    core.handle(1, "m");
    EXPECT_EQ(repliesOf(core), (Replies{"1: 14234567\n", "1: AM\n2400\n"}));
}

// Random lines built from the protocol's own pieces and any bytes: each gets one whole reply
// (or ends the connection), and a line answered with an error puts nothing in line.
TEST(ServeRequests, AnyLineGetsOneReplyAndABadOneSendsNothing) {
    static const std::vector<std::string> kPieces = {"F",
                                                     "f",
                                                     "M",
                                                     "m",
                                                     "V",
                                                     "v",
                                                     "q",
                                                     "_",
                                                     "\\set_freq",
                                                     "\\get_freq",
                                                     "\\set_mode",
                                                     "\\chk_vfo",
                                                     "\\set_vfo_opt",
                                                     "+",
                                                     ";",
                                                     "|",
                                                     ",",
                                                     " ",
                                                     "  ",
                                                     "\t",
                                                     "145800000",
                                                     "1.458e8",
                                                     "-1",
                                                     "0",
                                                     "AM",
                                                     "FM",
                                                     "WFM",
                                                     "USB",
                                                     "LSB",
                                                     "?",
                                                     "2400",
                                                     "VFOA",
                                                     "nan",
                                                     "1e99",
                                                     "\r",
                                                     "x"};
    // A fixed seed gives the same 20000 lines on each run, so a failure can be repeated. Taking
    // remainders keeps it so with any standard library, as the results of the library's own
    // distributions may differ between implementations.
    std::mt19937 random(21);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        const int parts = static_cast<int>(random() % 6);
        for (int k = 0; k < parts; ++k) {
            // About one part in five is a random byte, which may be zero or above 127 but never a
            // line feed: the core is given one line at a time, already cut.
            if (random() % 5 == 0) {
                char c = static_cast<char>(random() % 256);
                line += c == '\n' ? ' ' : c;
            } else {
                line += kPieces[random() % kPieces.size()];
            }
        }
        SCOPED_TRACE(line);
        for (const FrequencyRange range : {R1, R2, R3}) {
            ServeCore core(range);
            const bool open = core.handle(kClient, line);
            const bool queued = core.hasCommand();
            // A set is answered only when its command is taken; without this loop its reply would
            // be missing from the count. The loop empties the queue, so queued has to be read
            // before it.
            while (core.hasCommand()) {
                core.commandTaken();
            }
            const std::vector<ClientReply> replies = core.takeReplies();
            // The end of a connection is the one case with no reply, and it must not have left a
            // command behind.
            if (!open) {
                EXPECT_TRUE(replies.empty());
                EXPECT_FALSE(queued);
                continue;
            }
            ASSERT_EQ(replies.size(), 1u);
            const std::string& reply = replies[0].bytes;
            ASSERT_FALSE(reply.empty());
            EXPECT_EQ(reply.back(), '\n');
            const bool failed = reply.find("RPRT -") != std::string::npos;
            EXPECT_FALSE(failed && queued);
        }
    }
}

// Whole Hz are read without the floating-point reading; every text reads as it does with it.
TEST(ServeRequests, AFrequencyReadsTheSameWhetherWholeOrNot) {
    // An empty optional is a text that is refused. Halves round up, 145800000.5 to 145800001. The
    // value 1000000000000000 is still taken and one more is refused; so are twenty nines, which do
    // not fit in 64 bits and must not wrap into a plausible frequency. "-0" is taken as 0, while a
    // leading plus sign is refused.
    const struct {
        const char* text;
        std::optional<std::int64_t> hz;
    } kCases[] = {
        {"145800000", 145'800'000},
        {"0145800000", 145'800'000},
        {"145800000.0", 145'800'000},
        {"145800000.5", 145'800'001},
        {"1.458e8", 145'800'000},
        {"0", 0},
        {"-0", 0},
        {"1000000000000000", 1'000'000'000'000'000},
        {"1000000000000001", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"+145800000", std::nullopt},
        {"145800000x", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(hertzOfText(c.text), c.hz) << c.text;
    }
}

TEST(ServeSquelch, GetDcdFollowsTheSquelchInput) {
    ServeCore core(R1);
    bool open = false;
    // The core asks this function at each get_dcd and keeps no earlier answer, so a change of open
    // shows in the next reply.
    core.attachSquelch([&open] { return open; });
    // The three replies of a round, in the order of its requests: the byte 0x8b as the short form,
    // the long name after '+', and the short form after ';'.
    const Replies closed{"1: 0\n", "1: get_dcd:\nDCD: 0\nRPRT 0\n", "1: get_dcd:;DCD: 0;RPRT 0\n"};
    const Replies opened{"1: 1\n", "1: get_dcd:\nDCD: 1\nRPRT 0\n", "1: get_dcd:;DCD: 1;RPRT 0\n"};
    for (const bool now : {false, true, false, true}) {
        open = now;
        core.handle(1, "\x8b");
        core.handle(1, "+\\get_dcd");
        core.handle(1, ";\x8b");
        EXPECT_EQ(repliesOf(core), now ? opened : closed);
    }
    EXPECT_FALSE(core.hasCommand());
}

// The scan of three channels, its scanner running on channel 1.
struct ScanningCore : ::testing::Test {
    ServeCore core{R1};
    ScanControl scan{3, {}};

    // The order is that of a run: the core gets its scan and the client its name, then began
    // starts the run, before which nextKey gives no key, and visiting names the channel by an
    // index counted from 0. scanTuned tells the core what that channel is tuned to, which is where
    // `f` and `m` take their answers from while it scans.
    void SetUp() override {
        core.attachScan(scan);
        core.introduce(1, "client 127.0.0.1:40112");
        scan.began();
        scan.visiting(1);
        core.scanTuned(
            {Channel{145'525'000, "fm-narrow", false, "Calling"}, ReceiverMode::FmNarrow});
    }
};

TEST_F(ScanningCore, ATakenTuningOrModeRequestStopsTheScanAndNamesWhoStoppedIt) {
    for (const std::string line :
         {"F 145800000", "\\set_freq 145800000", "M AM 0", "+\\set_mode USB 0"}) {
        SCOPED_TRACE(line);
        // Each line gets a core and a scan of its own, since a scan already stopped would hide
        // whether the next line stops it.
        ServeCore c(R1);
        ScanControl s(3, {});
        c.attachScan(s);
        c.introduce(1, "client 127.0.0.1:40112");
        s.began();
        c.handle(1, line);
        // The scan counts as stopped from the moment the request is handled. The scanner learns of
        // it through the key 'q' and reports back with ended, which returns the name given to
        // introduce.
        EXPECT_EQ(s.state(), ScanState::Stopped);
        EXPECT_EQ(s.nextKey(), 'q');
        EXPECT_EQ(s.ended(ScanEnd::Quit), "client 127.0.0.1:40112");
        EXPECT_FALSE(s.wantsToRun());
    }
}

TEST_F(ScanningCore, RefusedSetsGetsAndTheVfoRequestsChangeNothing) {
    // These lines are refused, only ask, or set something that does not tune, such as V VFOA. None
    // may press a key, or a client that merely polls the frequency would end the scan.
    for (const std::string line :
         {"F 1", "F", "M XYZ 0", "M ?", "f", "m", "v", "V VFOA", "V VFOB", "\\set_vfo_opt 0",
          "\\chk_vfo", "\\get_info", "t", "\\get_powerstat", "\\dump_state", "g PRIO 0", "g VFO 1",
          "g STOP", "g"}) {
        SCOPED_TRACE(line);
        core.handle(1, line);
        EXPECT_EQ(scan.state(), ScanState::Scanning);
        EXPECT_EQ(scan.nextKey(), std::nullopt);
        EXPECT_FALSE(core.hasCommand());
    }
    core.takeReplies();
    core.handle(1, "g PRIO 0");
    core.handle(1, "+g VFO 1");
    // With a scan attached a scan request with a wrong argument gets -1; a core without one
    // answers -11, as the table above shows.
    EXPECT_EQ(repliesOf(core), (Replies{"1: RPRT -1\n", "1: scan: VFO 1\nRPRT -1\n"}));
}

TEST_F(ScanningCore, WhileItScansFAndMAnswerItsChannelThenWhatTheClientSet) {
    // No client has set anything yet: the frequency comes from scanTuned, and its fm-narrow reads
    // as FM with a passband of 15000.
    core.handle(1, "f");
    core.handle(1, "+m");
    EXPECT_EQ(repliesOf(core),
              (Replies{"1: 145525000\n", "1: get_mode:\nMode: FM\nPassband: 15000\nRPRT 0\n"}));
    core.handle(1, "F 145800000");
    // Releases the reply to F, which would otherwise still be waiting when `f` is answered.
    take(core);
    core.handle(1, "f");
    EXPECT_EQ(repliesOf(core), (Replies{"1: RPRT 0\n", "1: 145800000\n"}));
}

TEST_F(ScanningCore, TheScanCommandStopsAndStartsItAgain) {
    core.handle(1, "g STOP 0");
    EXPECT_EQ(scan.nextKey(), 'q');
    EXPECT_EQ(scan.ended(ScanEnd::Quit), "client 127.0.0.1:40112");
    // Stopped, it stays so until asked.
    EXPECT_FALSE(scan.wantsToRun());
    core.handle(1, "+g STOP 0");
    EXPECT_FALSE(scan.wantsToRun());
    core.handle(1, "g MEM 0");
    EXPECT_TRUE(scan.wantsToRun());
    // It runs again from the channel it was on.
    EXPECT_EQ(scan.startAt(), 1u);
    scan.began();
    // Starting a scan that already runs is answered with RPRT 0 and presses no key.
    core.handle(1, "\\scan VFO 0");
    EXPECT_EQ(scan.nextKey(), std::nullopt);
    EXPECT_EQ(repliesOf(core),
              (Replies{"1: RPRT 0\n", "1: scan: STOP 0\nRPRT 0\n", "1: RPRT 0\n", "1: RPRT 0\n"}));
}

// The page's buttons, as the scanner takes them: the keys scan's user would press.
TEST(ScanControlKeys, HoldScanLockOutAndStopAsTheKeysDo) {
    ScanControl scan(3, {false, false, true});
    // A new control wants to run without being asked; that a run has begun is a separate step,
    // which the scanner reports with began.
    EXPECT_TRUE(scan.wantsToRun());
    EXPECT_EQ(scan.lockedOut(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(scan.nextKey(), std::nullopt);  // not running yet
    scan.began();
    scan.visiting(0);
    EXPECT_TRUE(scan.hold());
    EXPECT_EQ(scan.state(), ScanState::Held);
    EXPECT_EQ(scan.nextKey(), ' ');
    // The scanner's report that it now holds. The space key both holds and releases, so the
    // control has to know which of the two states the scanner is in before it presses the key
    // again.
    scan.heldNow(true);
    // Held already: a second Hold presses nothing.
    EXPECT_TRUE(scan.hold());
    EXPECT_EQ(scan.nextKey(), std::nullopt);
    // Scan goes on from held.
    scan.start();
    EXPECT_EQ(scan.nextKey(), ' ');
    scan.heldNow(false);
    EXPECT_EQ(scan.nextKey(), std::nullopt);
    // Lock out, also from held: 'l', which ends the hold too.
    scan.hold();
    EXPECT_EQ(scan.nextKey(), ' ');
    scan.heldNow(true);
    // The lockout cancels the hold. 'l' alone does both; a space after it would put the scanner on
    // hold again, so nextKey has to be empty once both reports are in.
    EXPECT_TRUE(scan.lockOut());
    EXPECT_EQ(scan.state(), ScanState::Scanning);
    EXPECT_EQ(scan.nextKey(), 'l');
    scan.lockedOutNow();
    scan.heldNow(false);
    EXPECT_EQ(scan.nextKey(), std::nullopt);
    EXPECT_EQ(scan.lockedOut(), (std::vector<bool>{true, false, true}));
    // Stop, then nothing but Scan brings it back; the lockouts stay for the next run.
    scan.visiting(1);
    EXPECT_TRUE(scan.stop("page 127.0.0.1:51234"));
    // Hold and lock out return false once a stop has been asked for, and the key still to come
    // stays 'q'.
    EXPECT_FALSE(scan.hold());
    EXPECT_FALSE(scan.lockOut());
    EXPECT_EQ(scan.nextKey(), 'q');
    // ended gives the name of whoever stopped the run. With the run over, a second stop has
    // nothing to do and returns false.
    EXPECT_EQ(scan.ended(ScanEnd::Quit), "page 127.0.0.1:51234");
    EXPECT_FALSE(scan.stop("page 127.0.0.1:51234"));
    EXPECT_FALSE(scan.wantsToRun());
    scan.start();
    EXPECT_TRUE(scan.wantsToRun());
    EXPECT_EQ(scan.startAt(), 1u);
    EXPECT_EQ(scan.lockedOut(), (std::vector<bool>{true, false, true}));
}

TEST(ScanControlKeys, EveryChannelLockedOutStopsTheScan) {
    ScanControl scan(1, {});
    scan.began();
    EXPECT_TRUE(scan.lockOut());
    EXPECT_EQ(scan.nextKey(), 'l');
    scan.lockedOutNow();
    // Nobody asked for this end, so there is no name to give.
    EXPECT_EQ(scan.ended(ScanEnd::AllLockedOut), std::nullopt);
    EXPECT_TRUE(scan.allLockedOut());
    EXPECT_EQ(scan.state(), ScanState::Stopped);
    // With no channel left to visit, a scan that still wanted to run would be started again only
    // to end at once.
    EXPECT_FALSE(scan.wantsToRun());
}

TEST(ServeRequests, ModesAndPassbandsGoBothWays) {
    // What `m` answers for each mode, given back to `M`, sets that mode again.
    for (const NetworkMode& m : kNetworkModes) {
        SCOPED_TRACE(std::string(m.name) + " " + std::to_string(m.passband));
        // No earlier mode is passed, so name and passband alone have to decide. AM shows why that
        // works: its passbands, 2400 for narrow and 15000 for wide, fall on either side of the
        // 6000 where wide begins.
        EXPECT_EQ(receiverModeOf(m.name, m.passband, std::nullopt), m.mode);
        // Compares addresses: networkModeOf returns a reference into the table itself, and a
        // second row for the same mode would fail here.
        EXPECT_EQ(&networkModeOf(m.mode), &m);
    }
}

}  // namespace
}  // namespace frg
