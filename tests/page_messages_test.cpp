// The web page's messages as serve reads and writes them, and the page's requests in the
// clients' latest-wins queue.
#include "serve/page_messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "link/commands.h"
#include "serve/serve_core.h"

namespace frg {
namespace {

using nlohmann::json;

// Short names for the ranges, to keep the tables below to one line a case.
constexpr FrequencyRange R1 = FrequencyRange::One;
constexpr FrequencyRange R2 = FrequencyRange::Two;
constexpr FrequencyRange R3 = FrequencyRange::Three;

// One tuning request and what must come of it.
struct TuneRow {
    FrequencyRange range;
    // Put into the message as it stands, so a row can send a string, a bare number, null or true.
    std::string mhz;  // the JSON value of "mhz"
    std::int64_t hz;  // 0: refused
    // Empty means the request is accepted. This field decides it and not hz, because range 2
    // accepts 0 as a frequency.
    std::string error;
};

TEST(PageMessages, TuneRequestsTakeMegahertzAsTuneDoesWithTheScreensWordsForTheLimits) {
    // The accepted rows show what is forgiven: blanks around the number, a comma for the decimal
    // point and a JSON number in place of a string. The limits are tried from both sides, so 905
    // passes and 905.0001 does not, and a frequency between two 100 Hz steps is refused, not
    // rounded.
    const TuneRow rows[] = {
        {R1, R"("145.5")", 145'500'000, ""},
        {R1, R"(" 145.5 ")", 145'500'000, ""},
        {R1, R"("145,525")", 145'525'000, ""},
        {R1, R"("\t60\n")", 60'000'000, ""},
        {R1, R"("905")", 905'000'000, ""},
        {R1, R"(145.5)", 145'500'000, ""},
        {R1, R"("145.5251")", 145'525'100, ""},
        {R1, R"("59.9999")", 0, "TOO LOW"},
        {R1, R"("905.0001")", 0, "TOO HIGH"},
        {R1, R"("999999")", 0, "TOO HIGH"},
        {R1, R"("145.52501")", 0, "range 1 tunes in steps of 100 Hz"},
        {R1, R"("145.5250001")", 0, "range 1 tunes in steps of 100 Hz"},
        {R1, R"("")", 0, "not a frequency in MHz"},
        {R1, R"("  ")", 0, "not a frequency in MHz"},
        {R1, R"("145.5 MHz")", 0, "not a frequency in MHz"},
        {R1, R"("-145")", 0, "not a frequency in MHz"},
        {R1, R"("1e2")", 0, "not a frequency in MHz"},
        {R1, R"(null)", 0, "not a frequency in MHz"},
        {R1, R"(true)", 0, "not a frequency in MHz"},
        {R2, R"("69.9999")", 69'999'900, ""},
        {R2, R"("70")", 0, "TOO HIGH"},
        {R2, R"("0")", 0, ""},
        {R3, R"("799.9999")", 0, "TOO LOW"},
        {R3, R"("1304.9999")", 1'304'999'900, ""},
        {R3, R"("1305")", 0, "TOO HIGH"},
    };
    for (const TuneRow& row : rows) {
        SCOPED_TRACE(row.mhz);
        const PageRequest request =
            readPageMessage(R"({"type":"tune","id":7,"mhz":)" + row.mhz + "}", row.range);
        if (row.error.empty()) {
            ASSERT_EQ(request.kind, PageRequest::Kind::Tune);
            EXPECT_EQ(request.hz, row.hz);
            // The id is kept as JSON text, ready to be put back into an answer without being
            // understood.
            EXPECT_EQ(request.id, "7");
        } else {
            ASSERT_EQ(request.kind, PageRequest::Kind::Refused);
            // Compared as parsed JSON, so the order of members and the spacing in the reply do not
            // matter.
            EXPECT_EQ(json::parse(request.reply),
                      (json{{"type", "answer"}, {"id", 7}, {"ok", false}, {"error", row.error}}));
        }
    }
}

// Each word must match exactly; "FM" at the end is refused because it is neither lower case nor
// says which width.
TEST(PageMessages, ModeRequestsTakeSendsModeWords) {
    const std::pair<std::string, ReceiverMode> words[] = {
        {"usb", ReceiverMode::Usb},        {"lsb", ReceiverMode::Lsb},
        {"am-wide", ReceiverMode::AmWide}, {"am-narrow", ReceiverMode::AmNarrow},
        {"fm-wide", ReceiverMode::FmWide}, {"fm-narrow", ReceiverMode::FmNarrow},
    };
    for (const auto& [word, mode] : words) {
        const PageRequest request =
            readPageMessage(R"({"type":"mode","mode":")" + word + R"(","id":"x"})", R1);
        ASSERT_EQ(request.kind, PageRequest::Kind::Mode) << word;
        EXPECT_EQ(request.mode, mode);
        // A string id keeps its quotes in the JSON text, which is how "7" and 7 stay different in
        // the answer.
        EXPECT_EQ(request.id, "\"x\"");
    }
    const PageRequest wrong = readPageMessage(R"({"type":"mode","mode":"FM","id":3})", R1);
    ASSERT_EQ(wrong.kind, PageRequest::Kind::Refused);
    EXPECT_EQ(json::parse(wrong.reply)["error"],
              "mode takes usb, lsb, am-wide, fm-narrow, am-narrow, fm-wide");
}

TEST(PageMessages, WhatIsNotARequestGetsAnErrorAndUnknownTypesWithoutAnIdAreIgnored) {
    struct Row {
        std::string text;
        // Besides the empty string, "<tune>" is a marker of this table for a message that must be
        // accepted.
        std::string reply;  // "" : ignored
    };
    // What a refusal looks like depends on the id. With one, the page gets an answer it can match
    // to its request; without one, or when the text cannot be parsed, it gets a plain error. An
    // unknown type is refused only when it has an id, and members that are not known do no harm.
    const Row rows[] = {
        {"{bad", R"({"type":"error","error":"malformed JSON"})"},
        {"", R"({"type":"error","error":"malformed JSON"})"},
        {"\xff", R"({"type":"error","error":"malformed JSON"})"},
        {R"("tune")", R"({"type":"error","error":"a message is a JSON object with a \"type\""})"},
        {R"({"mhz":"145"})",
         R"({"type":"error","error":"a message is a JSON object with a \"type\""})"},
        {R"({"type":5,"id":1})",
         R"({"type":"answer","id":1,"ok":false,"error":"a message is a JSON object with a \"type\""})"},
        {R"({"type":"spectrum","id":[1]})",
         R"({"type":"answer","id":[1],"ok":false,"error":"unknown type"})"},
        {R"({"type":"spectrum"})", ""},
        {R"({"type":"scan","action":"pause","id":2})",
         R"({"type":"answer","id":2,"ok":false,"error":"action takes start, stop, hold or lockout"})"},
        {R"({"type":"scan","id":3})",
         R"({"type":"answer","id":3,"ok":false,"error":"action takes start, stop, hold or lockout"})"},
        {R"({"type":"tune","mhz":"145.5","extra":{}})", "<tune>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const PageRequest request = readPageMessage(row.text, R1);
        if (row.reply.empty()) {
            EXPECT_EQ(request.kind, PageRequest::Kind::Ignored);
        } else if (row.reply == "<tune>") {
            EXPECT_EQ(request.kind, PageRequest::Kind::Tune);
            // A request without an id is given JSON's null, so an answer can still be built from
            // it.
            EXPECT_EQ(request.id, "null");
        } else {
            ASSERT_EQ(request.kind, PageRequest::Kind::Refused);
            EXPECT_EQ(json::parse(request.reply), json::parse(row.reply));
        }
    }
}

// The id goes in as JSON text and not as a string: "12" becomes the number 12 and "null" becomes
// null. The error member appears only in a failed answer.
TEST(PageMessages, AnswersCarryTheRequestsId) {
    EXPECT_EQ(json::parse(answerMessage("12", true)),
              (json{{"type", "answer"}, {"id", 12}, {"ok", true}}));
    EXPECT_EQ(json::parse(answerMessage("null", false, "TOO LOW")),
              (json{{"type", "answer"}, {"id", nullptr}, {"ok", false}, {"error", "TOO LOW"}}));
}

// Members without a value are sent as null and not left out, so the page finds the same set each
// time. Only the scan is missing here, which the comparison of the whole object checks as well.
TEST(PageMessages, TheStateBeforeAnythingIsSet) {
    PageState state;
    state.range = R2;
    EXPECT_EQ(json::parse(stateMessage(state)), json::parse(R"({
        "type":"state","frequency":null,"mode":null,"modeWord":null,"range":2,
        "rangeText":"TURN ON FC-965DX CONVERTER","lowest":"0","highest":"69.9999",
        "stepHz":100,"line":{"ok":true},"setBy":null})"));
}

TEST(PageMessages, TheStateShowsFrequencyModeLineAndSetter) {
    struct Row {
        SetterView::Kind kind;
        const char* address;
        // Start and scan have no address, and then the member is left out instead of being sent
        // empty.
        const char* by;  // setBy's JSON
    };
    const Row rows[] = {
        {SetterView::Kind::Start, "", R"({"by":"start"})"},
        {SetterView::Kind::ThisPage, "127.0.0.1:5",
         R"({"by":"this page","address":"127.0.0.1:5"})"},
        {SetterView::Kind::AnotherPage, "[::1]:6", R"({"by":"another page","address":"[::1]:6"})"},
        {SetterView::Kind::Client, "127.0.0.1:7", R"({"by":"client","address":"127.0.0.1:7"})"},
        {SetterView::Kind::Scan, "", R"({"by":"scan"})"},
    };
    // Only the setter changes from row to row; the other fields are filled in so that the checks
    // below see a state with everything set.
    for (const Row& row : rows) {
        PageState state;
        state.hz = 145'525'000;
        state.mode = ReceiverMode::AmNarrow;
        state.range = R1;
        state.lineFailure = "/dev/ttyUSB0 (COM1): Input/output error";
        state.setBy = {row.kind, row.address};
        const json message = json::parse(stateMessage(state));
        EXPECT_EQ(message["frequency"], "145.525");
        EXPECT_EQ(message["mode"], "AM - N");
        EXPECT_EQ(message["modeWord"], "am-narrow");
        // Empty for range 1, where range 2 in the test above has a text to show.
        EXPECT_EQ(message["rangeText"], "");
        // A failure text in the state turns ok to false and is passed on as the message.
        EXPECT_EQ(message["line"],
                  (json{{"ok", false}, {"message", "/dev/ttyUSB0 (COM1): Input/output error"}}));
        EXPECT_EQ(message["setBy"], json::parse(row.by));
    }
}

TEST(PageMessages, TheScanInTheStateAndItsActivity) {
    PageState state;
    // Without a scan the member is missing altogether, which is different from a scan that has
    // stopped.
    EXPECT_FALSE(json::parse(stateMessage(state)).contains("scan"));
    ScanView scan;
    scan.state = "held";
    scan.hz = 145'512'500;
    scan.mode = ReceiverMode::FmNarrow;
    scan.name = "Repeater input";
    scan.busy = true;
    scan.lockedOut = 1;
    scan.channels = 3;
    scan.passes = 12;
    // Shown with one decimal and as a string: 24.06 becomes "24.1".
    scan.rate = 24.06;
    state.scan = scan;
    EXPECT_EQ(json::parse(stateMessage(state))["scan"], json::parse(R"({
        "state":"held","channel":{"frequency":"145.5125","mode":"FM - N","modeWord":"fm-narrow",
        "name":"Repeater input"},"busy":true,"lockedOut":1,"channels":3,"stoppedBy":null,
        "allLockedOut":false,"passes":12,"rate":"24.1"})"));
    // A default ScanView is a stopped scan with no channel. Setting stoppedBy on it must change
    // neither.
    state.scan = ScanView{};
    state.scan->stoppedBy = "client 127.0.0.1:40112";
    const json stopped = json::parse(stateMessage(state))["scan"];
    EXPECT_EQ(stopped["state"], "stopped");
    EXPECT_EQ(stopped["channel"], nullptr);
    EXPECT_EQ(stopped["stoppedBy"], "client 127.0.0.1:40112");

    // The seconds are shown with one decimal as well: 12.34 becomes "12.3". The 0.05 becomes "0.1"
    // because the nearest double lies a little above 0.05.
    const std::vector<ActivityEntry> lines = {
        {"2026-12-21T03:04:05+01:00", 145'512'500, ReceiverMode::FmNarrow, "Repeater input", 12.34},
        {"2026-12-21T03:00:00+01:00", 118'100'000, ReceiverMode::AmWide, "", 0.05}};
    EXPECT_EQ(json::parse(activityMessage(lines, true)), json::parse(R"({
        "type":"activity","all":true,"lines":[
        {"at":"2026-12-21T03:04:05+01:00","frequency":"145.5125","mode":"FM - N",
         "modeWord":"fm-narrow","name":"Repeater input","seconds":"12.3"},
        {"at":"2026-12-21T03:00:00+01:00","frequency":"118.1","mode":"AM - W",
         "modeWord":"am-wide","name":"","seconds":"0.1"}]})"));
    // No entries must give an empty array and not null, so that the page can go through the lines
    // without a special case.
    EXPECT_EQ(json::parse(activityMessage({}, false))["lines"], json::array());
}

// These are the four words that the refusal in the table above lists, and each is handed on
// unchanged in action.
TEST(PageMessages, ScanRequestsNameTheirAction) {
    for (const std::string action : {"start", "stop", "hold", "lockout"}) {
        const PageRequest request =
            readPageMessage(R"({"type":"scan","action":")" + action + R"(","id":7})", R1);
        EXPECT_EQ(request.kind, PageRequest::Kind::Scan);
        EXPECT_EQ(request.action, action);
        EXPECT_EQ(request.id, "7");
    }
}

TEST(PageMessages, APictureRequestAndItsAnswer) {
    const PageRequest request = readPageMessage(R"({"type":"picture","id":"p1"})", R1);
    EXPECT_EQ(request.kind, PageRequest::Kind::Picture);
    EXPECT_EQ(request.id, "\"p1\"");
    // Has quotes, line breaks and markup, to show that the picture survives the trip through a
    // JSON string byte for byte.
    const std::string svg = "<?xml version=\"1.0\"?>\n<svg><title>A & \"B\"</title></svg>\n";
    EXPECT_EQ(json::parse(pictureMessage(request.id, svg, "Scan occupancy: nothing heard")),
              (json{{"type", "picture"},
                    {"id", "p1"},
                    {"svg", svg},
                    {"text", "Scan occupancy: nothing heard"}}));
}

// Trailing zeros are dropped, with the decimal point if nothing follows it, while the zero before
// the point stays: 12,500 Hz is "0.0125".
TEST(PageMessages, FrequenciesShowAsManyDecimalsAsTheyNeed) {
    const std::pair<std::int64_t, std::string> rows[] = {{60'000'000, "60"},
                                                         {145'500'000, "145.5"},
                                                         {12'500, "0.0125"},
                                                         {1'304'999'900, "1304.9999"}};
    for (const auto& [hz, text] : rows) {
        PageState state;
        state.hz = hz;
        EXPECT_EQ(json::parse(stateMessage(state))["frequency"], text);
    }
}

TEST(PageMessages, ModeLabelsAreTheScreensWithoutPadding) {
    EXPECT_EQ(modeLabel(ReceiverMode::Usb), "USB");
    EXPECT_EQ(modeLabel(ReceiverMode::Lsb), "LSB");
    EXPECT_EQ(modeLabel(ReceiverMode::AmWide), "AM - W");
    EXPECT_EQ(modeLabel(ReceiverMode::FmWide), "FM - W");
}

// A page stands in the clients' queue: its request replaces a waiting client's (which is
// answered), a client's replaces the page's, and a repeat is sent again.
TEST(PageRequestsInTheQueue, LatestWinsBetweenPagesAndClients) {
    ServeCore core(R1);
    constexpr ClientId kClient = 1;
    constexpr ClientId kPage = 2;
    // The client's request now waits. It has no reply yet, which is why the page's request that
    // follows can still replace it.
    EXPECT_TRUE(core.handle(kClient, "F 145800000"));
    core.setFrequency(kPage, 145'500'000, "page done", "page failed");
    std::vector<ClientReply> replies = core.takeReplies();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].client, kClient);
    // The client whose request was replaced is told that it succeeded, so it does not wait for a
    // command that will never be sent.
    EXPECT_EQ(replies[0].bytes, "RPRT 0\n");
    // The command waiting is the page's 145.5 MHz, not the client's 145.8 MHz. Looking at it does
    // not remove it; commandTaken does that.
    EXPECT_EQ(hexBytes(core.nextCommand()->data(), 5), "0A 14 55 00 00");
    // Setter and frequency change as soon as the request is accepted, before the command has been
    // taken.
    EXPECT_EQ(core.lastSetter(), kPage);
    EXPECT_EQ(core.frequency(), 145'500'000);
    // Only now does the page get its success text: a request that is still waiting is answered
    // when it is taken, replaced or failed.
    core.commandTaken();
    replies = core.takeReplies();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].bytes, "page done");

    core.setMode(kPage, ReceiverMode::Lsb, "m1", "f1");
    core.commandTaken();
    // The same mode again, after the first was taken. It must give a new command and not be
    // dropped as already set.
    core.setMode(kPage, ReceiverMode::Lsb, "m2", "f2");
    ASSERT_TRUE(core.nextCommand());
    EXPECT_EQ(hexBytes(core.nextCommand()->data(), 5), "10 01 01 01 01");
    // Fails only what still waits. The first mode request was taken before, so its success stands,
    // and both replies come out in the order they arose.
    core.failWaiting();
    replies = core.takeReplies();
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_EQ(replies[0].bytes, "m1");
    EXPECT_EQ(replies[1].bytes, "f2");
}

// The version is what tells that the state has changed, so each step compares it with the value
// before.
TEST(PageRequestsInTheQueue, EverySetCountsAsAChangeAndNamesItsSetter) {
    ServeCore core(R1);
    EXPECT_FALSE(core.lastSetter());
    // Only differences from this value are checked, so the number it starts at does not matter.
    const std::uint64_t first = core.stateVersion();
    EXPECT_TRUE(core.setAtStart(145'000'000));
    EXPECT_EQ(core.lastSetter(), ServeCore::kAtStart);
    EXPECT_GT(core.stateVersion(), first);
    const std::uint64_t afterStart = core.stateVersion();
    // Asking for the frequency is no change, so the version stays.
    EXPECT_TRUE(core.handle(3, "f"));
    EXPECT_EQ(core.stateVersion(), afterStart);
    // The frequency is the one set at the start, yet it counts as a change, because the setter is
    // now a client.
    EXPECT_TRUE(core.handle(3, "F 145000000"));
    EXPECT_EQ(core.lastSetter(), 3U);
    EXPECT_GT(core.stateVersion(), afterStart);
    const std::uint64_t afterClient = core.stateVersion();
    // The return value is true for a refused request too, so it does not tell whether anything was
    // set.
    EXPECT_TRUE(core.handle(3, "F 1"));  // refused: nothing set
    EXPECT_EQ(core.stateVersion(), afterClient);
    // A mode counts as a setting like a frequency does and names its setter in the same way.
    core.setMode(4, ReceiverMode::Usb, "", "");
    EXPECT_EQ(core.lastSetter(), 4U);
    EXPECT_EQ(core.mode(), ReceiverMode::Usb);
}

// The channel the scan tunes is set by the scan: a change once it takes over from another
// setter, and not at each of its steps after that (those reach the pages as the scan's steps,
// at most 10 times a second).
TEST(PageRequestsInTheQueue, TheScanIsTheSetterOnceItTakesOverAndItsStepsAreNoChangeOfTheirOwn) {
    ServeCore core(R1);
    // Two channels that differ in frequency and mode, so that the checks can tell which of them
    // was tuned last.
    const ScanChannel first{{145'500'000, "fm-narrow", false, "Simplex", 1, false},
                            ReceiverMode::FmNarrow};
    const ScanChannel second{{146'000'000, "am-wide", false, "", 2, false}, ReceiverMode::AmWide};
    EXPECT_TRUE(core.handle(3, "F 145000000"));
    const std::uint64_t byClient = core.stateVersion();
    core.scanTuned(first);
    EXPECT_EQ(core.lastSetter(), ServeCore::kScan);
    // One step up for the change of setter, from the client to the scan.
    EXPECT_EQ(core.stateVersion(), byClient + 1);
    core.scanTuned(second);
    // The scan was the setter already, so the version stays, but the frequency and mode below
    // still follow the new channel.
    EXPECT_EQ(core.stateVersion(), byClient + 1);
    EXPECT_EQ(core.frequency(), 146'000'000);
    EXPECT_EQ(core.mode(), ReceiverMode::AmWide);
    EXPECT_TRUE(core.handle(3, "F 145000000"));
    EXPECT_EQ(core.lastSetter(), 3U);
    core.scanTuned(first);
    EXPECT_EQ(core.lastSetter(), ServeCore::kScan);
    // Three changes in all since byClient: the scan taking over, the client setting a frequency,
    // and the scan taking over again. The step to the second channel is not among them.
    EXPECT_EQ(core.stateVersion(), byClient + 3);
}

}  // namespace
}  // namespace frg
