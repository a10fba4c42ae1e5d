// serve's scan in memory, on the manual clock: the scanner, the request core and the scan's
// control joined as serve's loop joins them, on a ReceiverLink over the line model, with a
// receiver at the far end whose squelch opens on a busy channel.
#include "serve/serve_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/signals.h"
#include "doubles/manual_clock.h"
#include "doubles/simulated_device.h"
#include "link/commands.h"
#include "link/modes.h"
#include "occupancy/log_time.h"
#include "occupancy/occupancy_svg.h"
#include "scanning/scan_plan.h"
#include "serve/page_messages.h"
#include "svg_elements.h"

namespace frg {
namespace {

using TimePoint = Clock::TimePoint;
constexpr FrequencyRange R1 = FrequencyRange::One;

TimePoint ms(long long count) {
    return TimePoint{} + Milliseconds(count);
}

long long msOf(TimePoint t) {
    return std::chrono::duration_cast<Milliseconds>(t.time_since_epoch()).count();
}

// Where the wall clock stands at the manual clock's start, when a test asks for one.
const std::int64_t kWallClockStart = parseLogTime("2026-12-21T01:00:00+01:00")->ms;

// The receiver opens its squelch this long after a tune to a busy channel.
constexpr Milliseconds kReceiverSettle{10};

const std::vector<Channel> kChannels = {
    {145'500'000, "fm-narrow", false, "Simplex", 1},
    {145'512'500, "fm-narrow", false, "Repeater input", 2},
    {146'000'000, "am-wide", false, "", 3},
};

class Station final : public ScanInput {
  public:
    Station() : device_(std::make_shared<SimulatedDevice::State>()) {
        device_->clock = &clock;
        device_->onLook = [this] { device_->dcd = squelchNow(); };
        link_.openLink(portSpecification(1));
        channels_.list = kChannels;
        ScanOptions options;
        options.settle = Milliseconds(30);
        options.resume = Milliseconds(500);
        plan_ = scanPlanOf(R1, options, channels_);
        core.introduce(1, "client 127.0.0.1:40112");
        core.introduce(2, "client 127.0.0.1:40113");
        core.attachSquelch([this] {
            return isSquelchOpen(link_.modemInputs(), SquelchLine::Dcd, SquelchOpen::Asserted);
        });
    }

    // `hz` carries a signal from `from` to `to` (ms).
    void busy(std::int64_t hz, long long from, long long to) { busy_[hz] = {ms(from), ms(to)}; }
    // At `when` (ms), `act` runs as a request would, between the scanner's waits.
    void at(long long when, std::function<void()> act) {
        auto it = events_.begin();
        while (it != events_.end() && it->first <= ms(when)) {
            ++it;
        }
        events_.insert(it, {ms(when), std::move(act)});
    }
    // A client's request line at `when`; its replies join `replies`. A line of a page
    // ("page:" and its JSON message) goes in as serve's loop puts a page's tune or mode in.
    void request(long long when, ClientId client, std::string line) {
        at(when, [this, client, line] {
            if (!line.starts_with("page:")) {
                core.handle(client, line);
                return;
            }
            const PageRequest r = readPageMessage(line.substr(5), R1);
            if (r.kind == PageRequest::Kind::Tune) {
                core.setFrequency(client, r.hz, "done", "failed");
            } else if (r.kind == PageRequest::Kind::Mode) {
                core.setMode(client, r.mode, "done", "failed");
            }
        });
    }
    // A key typed at `when`, for the run with keys.
    void key(long long when, char c) {
        at(when, [this, c] { keys_.push_back(c); });
    }

    // serve's scan, from the start, until `until` (ms); the scan runs again when asked.
    void serve(long long until) {
        end_ = ms(until);
        scan.emplace(plan_, source_, core, link_, clock, SquelchOpen::Asserted, timestamp(),
                     [this](const std::string& line) { activity.push_back(line); });
        try {
            for (;;) {
                if (scan->control().wantsToRun()) {
                    scan->run(*this);
                } else {
                    next(TimePoint::max());
                }
            }
        } catch (const StopRequested&) {
        }
        lineCaughtUp();
    }

    // scan's own run with keys, on the same line, until `until` (ms).
    void scanWithKeys(long long until) {
        end_ = ms(until);
        withKeys_ = true;
        ScanRecord record(clock, timestamp(),
                          [this](const std::string& line) { activity.push_back(line); });
        LinkForScan scanLink(link_, clock, SquelchLine::Dcd, SquelchOpen::Asserted);
        record.runStarted(plan_, source_);
        try {
            runScan(plan_, scanLink, *this, clock, record);
        } catch (const StopRequested&) {
            record.runEnded();
        }
        lineCaughtUp();
    }

    std::optional<char> waitForKey(TimePoint deadline) override {
        for (;;) {
            if (withKeys_ && !keys_.empty()) {
                const char c = keys_.front();
                keys_.pop_front();
                return c;
            }
            if (!withKeys_) {
                if (const std::optional<char> c = scan->control().nextKey()) {
                    return c;
                }
            }
            if (!next(deadline)) {
                return std::nullopt;
            }
        }
    }

    // What the receiver was sent, each command once its last byte left the line:
    // "1234 tune 14551250", "1200 mode FM narrow".
    std::vector<std::string> received() const {
        std::vector<std::string> commands;
        for (std::size_t i = 0; i + 5 <= device_->line.size(); i += 5) {
            ReceiverCommand command{};
            std::copy_n(device_->line.begin() + static_cast<std::ptrdiff_t>(i), 5, command.begin());
            const DecodedCommand d = decodeCommand(command);
            const std::string at = std::to_string(msOf(device_->leftAt[i + 4]));
            commands.push_back(d.kind == DecodedCommand::Kind::Tuning ? at + " tune " + d.digits
                               : d.kind == DecodedCommand::Kind::Mode
                                   ? at + " mode " + std::string(modeFacts(d.mode).name)
                                   : at + " invalid " + d.fault);
        }
        return commands;
    }
    // The same without the times.
    std::vector<std::string> receivedCommands() const {
        std::vector<std::string> commands;
        for (const std::string& c : received()) {
            commands.push_back(c.substr(c.find(' ') + 1));
        }
        return commands;
    }
    std::vector<std::string> replies() {
        std::vector<std::string> out;
        for (const ClientReply& r : core.takeReplies()) {
            out.push_back(std::to_string(r.client) + ": " + r.bytes);
        }
        return out;
    }
    std::size_t bytesOnTheLine() const { return device_->line.size(); }

    ManualClock clock;
    // The log's times as a wall clock writes them (from 2026-12-21T01:00:00+01:00), rather
    // than "t1234".
    bool wallClockTimes = false;
    ServeCore core{R1};
    std::optional<ServeScan> scan;
    std::vector<std::string> activity;

  private:
    // The line model moves the bytes on as the link looks at the device: one last look.
    void lineCaughtUp() { link_.bytesBehind(); }

    Timestamp timestamp() {
        if (wallClockTimes) {
            return [](TimePoint t) { return logTimeText(kWallClockStart + msOf(t), 3600); };
        }
        return [](TimePoint t) {
            std::string text = "t";
            text += std::to_string(msOf(t));
            return text;
        };
    }

    // Whether the receiver's squelch is open: tuned (the last tuning command has left the line)
    // to a busy channel, and settled on it.
    bool squelchNow() const {
        const std::vector<std::uint8_t>& line = device_->line;
        for (std::size_t i = line.size() / 5 * 5; i >= 5; i -= 5) {
            ReceiverCommand command{};
            std::copy_n(line.begin() + static_cast<std::ptrdiff_t>(i - 5), 5, command.begin());
            const DecodedCommand d = decodeCommand(command);
            if (d.kind != DecodedCommand::Kind::Tuning) {
                continue;
            }
            const auto it = busy_.find(std::stoll(d.digits) * 10);
            const TimePoint now = clock.now();
            return it != busy_.end() && now >= device_->leftAt[i - 1] + kReceiverSettle &&
                   now >= it->second.first && now < it->second.second;
        }
        return false;
    }

    // Does the next thing that comes before `deadline` (a request, the link's pump, a command
    // of the core handed over) and answers true; moves to `deadline` and answers false when
    // nothing does. Past the end of the run, a stop signal.
    bool next(TimePoint deadline) {
        if (const auto due = link_.pumpDeadline(); due && clock.now() >= *due) {
            link_.pump();
            return true;
        }
        if (core.hasCommand() && lineTakesNext(link_, clock)) {
            link_.handOver(*core.nextCommand());
            core.commandTaken();
            return true;
        }
        TimePoint wake = deadline;
        if (const auto due = link_.pumpDeadline()) {
            wake = std::min(wake, *due);
        }
        if (core.hasCommand() && link_.allPassed()) {
            wake = std::min(wake, link_.lineFreeAt() - ReceiverLink::lineTime(1));
        }
        if (!events_.empty() && events_.front().first <= wake) {
            moveTo(events_.front().first);
            const std::function<void()> act = std::move(events_.front().second);
            events_.pop_front();
            act();
            return true;
        }
        if (wake > end_) {
            moveTo(end_);
            throw StopRequested(143);
        }
        moveTo(wake);
        return clock.now() < deadline;
    }

    // The manual clock counts whole milliseconds: an instant within one is reached at its end.
    void moveTo(TimePoint t) {
        while (clock.now() < t) {
            clock.advance(Milliseconds(1));
        }
    }

    std::shared_ptr<SimulatedDevice::State> device_;
    // Before the link: closing it, its destructor still looks at the squelch.
    std::map<std::int64_t, std::pair<TimePoint, TimePoint>> busy_;
    ReceiverLink link_{clock, simulatedOpener(device_), PortPaths{}};
    ScanChannels channels_;
    ScanPlan plan_;
    const RunSource source_{SquelchLine::Dcd, "channels.txt", std::nullopt};
    std::deque<std::pair<TimePoint, std::function<void()>>> events_;
    std::deque<char> keys_;
    bool withKeys_ = false;
    TimePoint end_;
};

using Lines = std::vector<std::string>;

TEST(ServeScan, AClientsTuningWhileBusyStopsTheScanAndNothingMoreIsTuned) {
    Station s;
    s.busy(145'512'500, 0, 60'000);
    s.request(1000, 1, "F 146500000");
    s.serve(5000);
    EXPECT_EQ(s.receivedCommands(),
              (Lines{"mode FM narrow", "tune 14550000", "tune 14551250", "tune 14650000"}));
    EXPECT_EQ(s.replies(), Lines{"1: RPRT 0\n"});
    EXPECT_EQ(s.scan->control().state(), ScanState::Stopped);
    // The run, its busy period ended where the scan left the channel, then who stopped it.
    ASSERT_EQ(s.activity.size(), 3u);
    EXPECT_TRUE(s.activity[0].starts_with("# run-start t0 channels=3 squelch=dcd "))
        << s.activity[0];
    EXPECT_EQ(s.activity[1].substr(s.activity[1].find('\t')),
              "\t145.5125\tfm-narrow\tRepeater input\t0.9\n");
    EXPECT_EQ(s.activity[2], "# stopped-by t1000 client 127.0.0.1:40112\n");
    s.core.handle(2, "f");
    EXPECT_EQ(s.replies(), Lines{"2: 146500000\n"});
}

TEST(ServeScan, ARefusedRequestGetsAndTheVfoRequestsLeaveTheScanRunning) {
    Station s;
    s.busy(145'512'500, 0, 60'000);
    for (const char* line : {"F 1", "M XYZ 0", "f", "m", "V VFOA", "\\set_vfo_opt 0", "\\chk_vfo",
                             "v", "t", "\\get_dcd", "g PRIO 0"}) {
        s.request(1000, 1, line);
    }
    s.serve(3000);
    // Still on the busy channel, nothing sent but the scan's own.
    EXPECT_EQ(s.receivedCommands(), (Lines{"mode FM narrow", "tune 14550000", "tune 14551250"}));
    EXPECT_EQ(s.scan->control().state(), ScanState::Scanning);
    EXPECT_EQ(s.replies(), (Lines{"1: RPRT -1\n", "1: RPRT -1\n", "1: 145512500\n",
                                  "1: FM\n15000\n", "1: RPRT 0\n", "1: RPRT 0\n", "1: 0\n",
                                  "1: VFOA\n", "1: 0\n", "1: 1\n", "1: RPRT -1\n"}));
}

TEST(ServeScan, TheScanGoesOnOnlyWhenAsked) {
    Station s;
    s.busy(145'512'500, 0, 1500);
    s.request(1000, 1, "M AM 0");
    // A second stop changes nothing; a get, the VFO or a refused scan command do not start it.
    s.request(2000, 2, "g STOP 0");
    s.request(3000, 2, "f");
    s.request(3000, 2, "g VFO 7");
    s.request(4000, 2, "g VFO 0");
    s.serve(4100);
    const Lines received = s.received();
    ASSERT_GE(received.size(), 5u);
    // Stopped at 1000 ms by the mode request, nothing until the scan command at 4000 ms; it goes
    // on from the channel it was on, its mode sent again.
    EXPECT_EQ(received[3].substr(received[3].find(' ') + 1), "mode AM wide");
    EXPECT_LT(std::stoll(received[3]), 1100);
    EXPECT_GE(std::stoll(received[4]), 4000);
    EXPECT_EQ(received[4].substr(received[4].find(' ') + 1), "mode FM narrow");
    EXPECT_EQ(received[5].substr(received[5].find(' ') + 1), "tune 14551250");
    EXPECT_EQ(s.scan->control().state(), ScanState::Scanning);
    // The first run ended where it was stopped; the second began when it was asked.
    ASSERT_GE(s.activity.size(), 4u);
    EXPECT_EQ(s.activity[2], "# stopped-by t1000 client 127.0.0.1:40112\n");
    EXPECT_TRUE(s.activity[3].starts_with("# run-start t4000 ")) << s.activity[3];
}

TEST(ServeScan, GetDcdFollowsTheSquelchInput) {
    Station s;
    s.busy(145'512'500, 500, 1500);
    // Quiet before the signal, open while it lasts and the scan stays, closed after.
    for (const long long t : {300, 1000, 1400, 1600}) {
        s.request(t, 1, "\\get_dcd");
        s.request(t, 1, "f");
    }
    s.serve(1700);
    const Lines replies = s.replies();
    ASSERT_EQ(replies.size(), 8u);
    EXPECT_EQ(replies[0], "1: 0\n");
    EXPECT_EQ(replies[2], "1: 1\n");
    EXPECT_EQ(replies[3], "1: 145512500\n");
    EXPECT_EQ(replies[4], "1: 1\n");
    EXPECT_EQ(replies[6], "1: 0\n");
    // Held for the resume after the signal: still on the channel.
    EXPECT_EQ(replies[7], "1: 145512500\n");
}

// The page's picture of the scan that runs: each period the scan has logged a rectangle at its
// time in its channel's row, read back as the report's picture test reads them, and the run
// drawn up to the moment it was asked for.
TEST(ServeScan, ThePictureHasTheRunningScansPeriodsAtTheirTimes) {
    Station s;
    s.wallClockTimes = true;
    s.busy(145'512'500, 1000, 2000);
    s.busy(146'000'000, 3000, 3600);
    std::optional<ScanPicture> before, after;
    std::size_t loggedBefore = 0;
    s.at(900, [&] {
        before = s.scan->picture();
        loggedBefore = s.activity.size();
    });
    s.at(6000, [&] { after = s.scan->picture(); });
    s.serve(6500);
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(elements(before->svg, "rect", "busy").empty());
    EXPECT_NE(before->text.find(": nothing heard"), std::string::npos) << before->text;
    // The same picture as the report draws of the log so far, the run ending at 6 s, and
    // nothing drawn after 6 s.
    std::string log;
    for (const std::string& line : s.activity) {
        log += line;
    }
    const std::string now = logTimeText(kWallClockStart + 6000, 3600);
    const std::string upTo6s = log.substr(0, log.find("# run-end")) + "# run-end " + now + "\n";
    const Occupancy o = occupancyOf(readScanLog(upTo6s, "serve.log"));
    EXPECT_EQ(after->svg, occupancySvg(o, kWallClockStart + 6000));
    ASSERT_EQ(o.channels.size(), 2U);
    ASSERT_TRUE(o.span);
    EXPECT_EQ(*o.span, (Interval{kWallClockStart, kWallClockStart + 6000}));
    const PictureGeometry g = pictureGeometryOf(o);
    const auto busy = elements(after->svg, "rect", "busy");
    ASSERT_EQ(busy.size(), 2U);
    // Each period as the log has it: where it opened, its seconds, in its channel's row.
    const struct {
        std::int64_t hz;
        std::int64_t openedMs;  // after the scan's start
    } expected[] = {{145'512'500, 1000}, {146'000'000, 3000}};
    for (const auto& e : expected) {
        std::size_t row = 0;
        while (row < o.channels.size() && o.channels[row].channel.hz != e.hz) {
            ++row;
        }
        ASSERT_LT(row, o.channels.size());
        const HeardPeriod& heard = o.channels[row].heard.at(0);
        const auto rect = std::find_if(busy.begin(), busy.end(), [&](const auto& r) {
            return std::abs(number(r, "y") - g.rowTop(row)) < 0.01;
        });
        ASSERT_NE(rect, busy.end()) << e.hz;
        // Opened once the receiver had settled on the channel after the signal began.
        EXPECT_GE(heard.opened.ms, kWallClockStart + e.openedMs);
        EXPECT_LT(heard.opened.ms, kWallClockStart + e.openedMs + 200);
        EXPECT_EQ(rect->at("data-opened"), logTimeText(heard.opened.ms, 3600));
        EXPECT_NEAR(number(*rect, "x"), g.x(heard.opened.ms), 0.006);
        EXPECT_DOUBLE_EQ(number(*rect, "data-seconds"),
                         static_cast<double>(heard.within.length() / 100) / 10);
    }
    EXPECT_NE(after->text.find("2 channels heard. Busiest: "), std::string::npos) << after->text;
    EXPECT_GT(s.activity.size(), loggedBefore);
}

// Where the picture's plot puts `ms`, read back from the plot's own attributes.
double plotX(const std::string& svg, std::int64_t ms) {
    const auto plot = elements(svg, "g", "plot");
    EXPECT_EQ(plot.size(), 1U);
    const std::int64_t from = parseLogTime(plot.at(0).at("data-from"))->ms;
    const std::int64_t to = parseLogTime(plot.at(0).at("data-to"))->ms;
    return number(plot[0], "data-x") + static_cast<double>(ms - from) /
                                           static_cast<double>(to - from) *
                                           number(plot[0], "data-width");
}

// In its first minute the picture spans a minute, as the report's does; what lies after now
// has not happened: it is drawn neither as quiet nor as not scanned.
TEST(ServeScan, TheLivePictureDrawsNothingAfterNow) {
    Station s;
    s.wallClockTimes = true;
    s.busy(145'512'500, 1000, 2000);
    std::optional<ScanPicture> picture;
    s.at(6000, [&] { picture = s.scan->picture(); });
    s.serve(6500);
    ASSERT_TRUE(picture);
    const double now = plotX(picture->svg, kWallClockStart + 6000);
    const auto unscanned = elements(picture->svg, "rect", "unscanned");
    const auto quiet = elements(picture->svg, "rect", "quiet");
    ASSERT_FALSE(unscanned.empty());
    ASSERT_FALSE(quiet.empty());
    for (const auto& rects : {unscanned, quiet}) {
        for (const auto& r : rects) {
            EXPECT_LE(number(r, "x") + number(r, "width"), now + 0.01) << r.at("class");
        }
    }
}

// A busy period is logged when it ends; the picture has the one still open from its start to
// now, at once (nothing was logged since the last picture), and as logged once it closed.
TEST(ServeScan, ThePictureHasThePeriodStillOpenUpToNow) {
    Station s;
    s.wallClockTimes = true;
    s.busy(145'512'500, 1000, 5000);
    std::optional<ScanPicture> before, open, closed;
    s.at(900, [&] { before = s.scan->picture(); });
    s.at(3000, [&] { open = s.scan->picture(); });
    s.at(6000, [&] { closed = s.scan->picture(); });
    s.serve(6500);
    ASSERT_TRUE(before && open && closed);
    EXPECT_TRUE(elements(before->svg, "rect", "busy").empty());
    const auto busyOpen = elements(open->svg, "rect", "busy");
    ASSERT_EQ(busyOpen.size(), 1U);
    const std::int64_t opened = parseLogTime(busyOpen[0].at("data-opened"))->ms;
    EXPECT_GE(opened, kWallClockStart + 1000);
    EXPECT_LT(opened, kWallClockStart + 1200);
    EXPECT_NEAR(number(busyOpen[0], "x"), plotX(open->svg, opened), 0.006);
    // Up to now, as the log's whole seconds and tenths put it.
    const double end = number(busyOpen[0], "x") + number(busyOpen[0], "width");
    EXPECT_LE(end, plotX(open->svg, kWallClockStart + 3000) + 0.01);
    EXPECT_GT(end, plotX(open->svg, kWallClockStart + 3000 - 1100));
    EXPECT_NE(open->text.find("1 channel heard. Busiest: 145.5125 MHz"), std::string::npos)
        << open->text;
    // Closed: the period as the log has it, drawn once.
    const auto busyClosed = elements(closed->svg, "rect", "busy");
    ASSERT_EQ(busyClosed.size(), 1U);
    EXPECT_EQ(busyClosed[0].at("data-opened"), busyOpen[0].at("data-opened"));
    const auto logged = std::find_if(s.activity.begin(), s.activity.end(), [](const auto& line) {
        return line.find("\t145.5125\t") != std::string::npos;
    });
    ASSERT_NE(logged, s.activity.end());
    EXPECT_EQ(busyClosed[0].at("data-seconds") + "\n", logged->substr(logged->rfind('\t') + 1));
}

// The page's Hold, Scan and Lock out (the control's hold, start and lockOut) at the same
// instants as scan's keys: the same commands at the same times, the same activity.
TEST(ServeScan, LockOutAndHoldFromAPageActAsTheKeysDo) {
    const auto keys = [] {
        Station s;
        s.busy(145'512'500, 0, 60'000);
        s.key(200, ' ');
        s.key(1200, ' ');
        s.key(1500, 'l');
        s.key(2500, ' ');
        s.key(2700, 'l');
        s.scanWithKeys(4000);
        return std::pair(s.received(), s.activity);
    }();
    Station s;
    s.busy(145'512'500, 0, 60'000);
    s.at(200, [&s] { s.scan->control().hold(); });
    s.at(1200, [&s] { s.scan->control().start(); });
    s.at(1500, [&s] { s.scan->control().lockOut(); });
    s.at(2500, [&s] { s.scan->control().hold(); });
    s.at(2700, [&s] { s.scan->control().lockOut(); });
    s.serve(4000);
    EXPECT_EQ(s.received(), keys.first);
    EXPECT_EQ(s.activity, keys.second);
    EXPECT_GT(keys.first.size(), 10u);
    EXPECT_EQ(s.scan->control().lockedOut(), (std::vector<bool>{false, true, true}));
}

// Tuning and mode requests of two clients and a page, in many orders and at many instants,
// while the scan runs and once it has stopped: every command whole, the latest of each kind
// last, in order.
TEST(ServeScan, RequestsInAnyOrderLeaveTheLinesBytesWholeAndInOrder) {
    const std::vector<std::string> lines = {"F 145800000",
                                            "M AM 0",
                                            "\\set_freq 146000000",
                                            "+M FM 0",
                                            "F 430000000",
                                            "M USB 0",
                                            R"(page:{"type":"tune","mhz":"118.7"})",
                                            R"(page:{"type":"mode","mode":"fm-wide"})"};
    std::mt19937 random(28);
    for (int round = 0; round < 40; ++round) {
        Station s;
        s.busy(145'512'500, 0, 60'000);
        std::vector<std::string> order = lines;
        std::shuffle(order.begin(), order.end(), random);
        long long t = 100 + static_cast<long long>(random() % 1000);
        for (std::size_t i = 0; i < order.size(); ++i) {
            s.request(t, order[i].starts_with("page:") ? 3 : 1 + i % 2, order[i]);
            t += static_cast<long long>(random() % 8);
        }
        s.serve(t + 500);
        SCOPED_TRACE(testing::PrintToString(order));
        EXPECT_EQ(s.bytesOnTheLine() % 5, 0u);
        const Lines received = s.receivedCommands();
        for (const std::string& c : received) {
            EXPECT_EQ(c.find("invalid"), std::string::npos) << c;
        }
        // The last tuning and mode commands are the last requests' of each kind.
        std::string lastTune, lastMode;
        for (const std::string& line : order) {
            const bool tuning = line.starts_with("F") || line.find("freq") != std::string::npos ||
                                line.find("tune") != std::string::npos;
            (tuning ? lastTune : lastMode) = line;
        }
        std::string sentTune, sentMode;
        for (const std::string& c : received) {
            (c.starts_with("tune") ? sentTune : sentMode) = c;
        }
        const std::map<std::string, std::string> tunes = {{"F 145800000", "tune 14580000"},
                                                          {"\\set_freq 146000000", "tune 14600000"},
                                                          {"F 430000000", "tune 43000000"},
                                                          {lines[6], "tune 11870000"}};
        const std::map<std::string, std::string> modes = {{"M AM 0", "mode AM wide"},
                                                          {"+M FM 0", "mode FM narrow"},
                                                          {"M USB 0", "mode USB"},
                                                          {lines[7], "mode FM wide"}};
        EXPECT_EQ(sentTune, tunes.at(lastTune));
        EXPECT_EQ(sentMode, modes.at(lastMode));
        EXPECT_EQ(s.scan->control().state(), ScanState::Stopped);
    }
}

}  // namespace
}  // namespace frg
