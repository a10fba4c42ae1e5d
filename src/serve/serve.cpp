// `frg9600 serve` on the system: its loop over the listeners, the clients and the link (the
// work before each wait, the wait, a handler for each ready descriptor), and the program's run.
#include "serve/serve.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "base/environment.h"
#include "base/failure.h"
#include "base/message_text.h"
#include "base/notice_throttle.h"
#include "base/signals.h"
#include "cli/options.h"
#include "cli/run_end.h"
#include "cli/scan_extras.h"
#include "cli/system_link.h"
#include "link/receiver_link.h"
#include "net/poller.h"
#include "net/rigctl_protocol.h"
#include "net/web_server.h"
#include "scanning/activity_log.h"
#include "scanning/channel_files.h"
#include "scanning/scan_hooks.h"
#include "scanning/scan_on_link.h"
#include "scanning/scan_plan.h"
#include "serve/client_places.h"
#include "serve/due_clients.h"
#include "serve/hand_over.h"
#include "serve/page_document.h"
#include "serve/page_messages.h"
#include "serve/serve_core.h"
#include "serve/serve_scan.h"

namespace frg {
namespace {

// How long a connection that is being closed waits for its peer to close too, reading and
// dropping what still comes, before it is closed regardless.
constexpr Milliseconds kFinishWait{2000};
// How long the listener rests when there is no descriptor for another client.
constexpr Milliseconds kAcceptPause{1000};
// A page's scan request without a scan.
constexpr const char* kNoScan = "no scan: serve runs without --scan or --search";
// A page is sent the scan's picture (some hundred KiB at most) once in this long; the page asks
// every minute, or 15 s after the last once a busy period has ended.
constexpr Milliseconds kPictureSoonest{10'000};
constexpr const char* kPictureTooSoon = "the picture was sent less than 10 s ago";
// The channel being scanned goes to the pages at most this often.
constexpr Milliseconds kChannelPushInterval{100};

// A reply or request as one log line: line ends and other control characters shown as \n and
// \xNN.
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20 || u >= 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

struct Client {
    std::unique_ptr<Connection> connection;
    std::optional<Clock::TimePoint> finishingSince;
    bool requested = false;  // has made a request this program knows
};

// A web page as the loop knows it: it stands in the requests' queue as a client does.
struct OpenPage {
    ClientId client;
    std::string peer;
    // When it was last sent the scan's picture: one in kPictureSoonest, however often asked.
    std::optional<Clock::TimePoint> pictureSent;
};

// Who set what the pages show last.
struct Setter {
    enum class Kind { Start, Client, Page, Scan };
    Kind kind = Kind::Start;
    ClientId client = ServeCore::kAtStart;
    std::string address;
};

// The loop is also the scanner's input: the scanner's waits are the loop's turns, and its keys
// are what clients and pages asked of the scan. A turn whose wait the squelch's change (where
// the device waits for it) or a hook's end cut short ends the scanner's wait too.
class ServeLoop final : public ScanInput {
  public:
    ServeLoop(const ServeSettings& settings, ReceiverLink& link, Clock& clock,
              std::vector<Listener>& listeners, const LineSink& standardError, WebServer* web)
        : settings_(settings),
          link_(link),
          clock_(clock),
          listeners_(listeners),
          standardError_(standardError),
          web_(web),
          core_(settings.range),
          places_(static_cast<std::size_t>(settings.options.maxClients)) {}

    int run();

    // Turns of the loop until `deadline`, or less when the scan is to take a key.
    std::optional<char> waitForKey(Clock::TimePoint deadline) override;

  private:
    // A --verbose line: `line` builds it, only when it is written.
    template <typename Line>
    void verbose(const Line& line) {
        if (settings_.verbose) {
            standardError_("frg9600: " + line() + "\n");
        }
    }
    static std::string name(ClientId id) { return "client " + std::to_string(id); }

    void handOverWhenFree();
    void handOver();
    void deliverReplies();
    void accept(Listener& listener);
    void serviceClients();
    void serviceClient(ClientId id);
    void startFinishing(ClientId id, Client& client);
    void closeHttp(ClientId id, Client& client);
    bool makeRoom(const std::string& peer);
    void notePartialLine(ClientId id, const Connection& c);
    // `id` is to be visited (serviceClients) and its interests set again (watchClients): it had
    // an event or a reply, or has just connected.
    void mark(ClientId id);
    // Whether a visit of the client would act now (take a line, finish, close), with no event
    // to come for it.
    bool hasWork(ClientId id) const;
    // Closes the client at once, forgotten by the core, `why` said under --verbose.
    void closeClient(ClientId id, const std::string& why);
    // One turn: the stop signals, the link's pump, the hand-over, the wait (until `deadline`
    // at the latest), the hooks that have ended, then the clients. Throws StopRequested once a
    // stop signal has come.
    void turn(Clock::TimePoint deadline);
    // Whether the squelch is wanted and the device can carry it: false after saying why.
    bool squelchReady();
    // The scanner, from where the scan is to start until it ends (stopped, every channel
    // locked out); the loop turns in its waits.
    void runScanner();
    // The loop's turn: beforeSleep, the wait, then dispatch for each ready descriptor.
    void waitForEvents(Clock::TimePoint deadline);
    std::optional<Clock::TimePoint> beforeSleep(Clock::TimePoint deadline);
    void watchLink();
    void watchSquelch();
    // Watches `fd` for reading in place of `watched` (-1: none) and keeps it there.
    void watchInstead(int& watched, int fd);
    std::optional<Clock::TimePoint> watchClients();
    void dispatch(const Poller::Event& event);
    void onClientEvent(ClientId id, const Poller::Event& event);
    void stop();

    // The web pages: their events (opened, a message, gone) as one descriptor's handler, and
    // the state pushed to each once it has changed, before the wait.
    void onPageEvents();
    void pageMessage(PageId page, OpenPage& open, const std::string& text);
    std::string scanRequest(ClientId client, const PageRequest& request);
    void noteSetter();
    PageState stateFor(ClientId client) const;
    // `always`: also when nothing was set since (the line's state has changed).
    void publishState(bool always = false);

    const ServeSettings& settings_;
    ReceiverLink& link_;
    Clock& clock_;
    std::vector<Listener>& listeners_;
    const LineSink& standardError_;
    WebServer* web_;
    ServeCore core_;
    Poller poller_;
    int linkFd_ = -1;
    std::map<ClientId, Client> clients_;
    std::vector<ClientId> owners_;  // by descriptor: the client watched on it, or 0
    // The clients the next pass visits, and those whose interests are set again before the next
    // wait; only these, so that the clients with nothing to do cost a turn nothing.
    DueClients due_;
    std::vector<ClientId> rewatch_;
    std::set<ClientId> finishing_;                       // for their time limit
    std::optional<Clock::TimePoint> acceptPausedSince_;  // out of descriptors since
    ClientId nextId_ = 1;
    NoticeThrottle httpNotices_{std::chrono::minutes(1)};
    ClientPlaces places_;
    HandOverLead handOverLead_;
    // The hand-over the loop is to wake for by itself, if any.
    std::optional<Clock::TimePoint> handOverWake_;
    NoticeThrottle refusalNotices_{std::chrono::minutes(1)};
    std::map<PageId, OpenPage> pages_;
    std::map<ClientId, PageId> pageOfClient_;
    Setter setter_;
    std::uint64_t setterVersion_ = 0;     // the state version setter_ was noted at
    std::uint64_t publishedVersion_ = 0;  // the state version the pages have
    std::optional<std::string> lineFailure_;
    // The squelch line's watch, with a scan on the squelch; its descriptor as watched.
    std::optional<SquelchWatch> squelchWatch_;
    int squelchFd_ = -1;
    // The last turn's wait was cut short by what the scanner must look at: the squelch's
    // change, or a hook's end.
    bool scanWaitCut_ = false;
    std::optional<ServeScan> scan_;  // with --scan or --search
    // What the pages were last shown of the scan, and when its next channel may be shown.
    std::uint64_t scanChangesPublished_ = 0;
    std::uint64_t scanStepsPublished_ = 0;
    Clock::TimePoint scanPublishedAt_{};
    std::optional<Clock::TimePoint> scanPublishDue_;
};

int ServeLoop::run() {
    // The wake for a hand-over is timed to a fraction of a byte (HandOverLead): the system's
    // default timer slack, 50 us, would come on top of every one.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    if (settings_.options.tuneHz) {
        core_.setAtStart(*settings_.options.tuneHz);
    }
    if (settings_.options.mode) {
        core_.setAtStart(*settings_.options.mode);
    }
    noteSetter();
    link_.openLink(settings_.portSpecification);
    if (!squelchReady()) {
        link_.closeLink();
        return 1;
    }
    if (settings_.scan) {
        if (settings_.scan->squelch) {
            std::function<void(std::string)> tell;
            if (settings_.verbose) {
                tell = [this](const std::string& line) { standardError_(line); };
            }
            const SquelchLine line = settings_.scanSource.squelch;
            squelchWatch_.emplace(link_.watchModemInput(modemLineOf(line)), line, tell);
        }
        scan_.emplace(*settings_.scan, settings_.scanSource, core_, link_, clock_,
                      settings_.options.scan.squelchOpen, settings_.timestamp, settings_.activity,
                      squelchWatch_ ? &*squelchWatch_ : nullptr);
        for (ScanObserver* observer : settings_.scanObservers) {
            scan_->alsoTell(*observer);
        }
    }
    for (const Listener& l : listeners_) {
        verbose([&] { return "listening on " + l.name(); });
    }
    if (web_ != nullptr) {
        verbose([&] { return "serving the web page on http://" + web_->name() + "/"; });
    }
    try {
        for (;;) {
            if (scan_ && scan_->control().wantsToRun()) {
                runScanner();
            } else {
                turn(Clock::TimePoint::max());
            }
        }
    } catch (const StopRequested& stopRequest) {
        stop();
        return stopRequest.exitStatus();
    } catch (const Failure& failure) {
        // The adapter has gone: every waiting client and every page learns it, then the
        // failure is reported.
        core_.failWaiting();
        deliverReplies();
        clients_.clear();
        listeners_.clear();
        if (web_ != nullptr) {
            const std::string line = failureErrorLine(failure);
            lineFailure_ = line.substr(line.find(": ") + 2);
            publishState(true);
            web_->closeAll(close_code::kInternalError, *lineFailure_);
        }
        throw;
    }
}

void ServeLoop::turn(Clock::TimePoint deadline) {
    // A wait that finds a client ready returns without letting a held-back stop signal
    // through: it is let through before each wait, so that serve ends however busy its clients
    // keep it, at the latest one turn after the signal came.
    if (const int signal = letStopSignalsThrough(); signal != 0) {
        throw StopRequested(128 + signal);
    }
    if (const auto due = link_.pumpDeadline(); due && clock_.now() >= *due) {
        link_.pump();
    }
    handOverWhenFree();
    waitForEvents(deadline);
    // A hook has ended: reaped here, also while the scan is stopped or held and its own
    // reaping (after the scanner's waits) does not come.
    if (takeChildExited()) {
        scanWaitCut_ = true;
        if (settings_.hooks != nullptr) {
            settings_.hooks->reap();
        }
    }
    // A stop signal that came in the wait: nothing more is served. One held back meanwhile
    // (looked for by a system call) ends the next turn.
    if (pendingStopSignal() != 0) {
        return;
    }
    serviceClients();
}

std::optional<char> ServeLoop::waitForKey(Clock::TimePoint deadline) {
    scanWaitCut_ = false;
    for (;;) {
        if (const std::optional<char> key = scan_->control().nextKey()) {
            return key;
        }
        if (clock_.now() >= deadline || scanWaitCut_) {
            return std::nullopt;
        }
        turn(deadline);
    }
}

bool ServeLoop::squelchReady() {
    const std::optional<SquelchLine> line = settings_.options.squelchLine;
    if (!line) {
        return true;
    }
    if (!link_.modemInputs().hasLines) {
        standardError_(
            "frg9600: " + escapedForMessage(settings_.devicePath) +
            " has no modem-status lines to carry the squelch; use '--squelch-line none'" +
            (settings_.scan ? " to sweep without it" : "") + "\n");
        return false;
    }
    core_.attachSquelch([this, line = *line, polarity = settings_.options.scan.squelchOpen] {
        return isSquelchOpen(link_.modemInputs(), line, polarity);
    });
    return true;
}

void ServeLoop::runScanner() {
    verbose(
        [&] { return "scan runs from channel " + std::to_string(scan_->control().startAt() + 1); });
    const ScanEnd end = scan_->run(*this);
    if (scan_->stoppedBy()) {
        verbose([&] { return "scan stopped by " + *scan_->stoppedBy(); });
    }
    if (end == ScanEnd::AllLockedOut) {
        standardError_("frg9600: every channel is locked out: the scan has stopped\n");
    }
}

// The line takes the next command only as the one before is about to leave it (HandOverLead),
// so that it is never more than one command behind the latest request, and the line does not
// stand idle for the time it takes to wake up and hand over.
void ServeLoop::handOverWhenFree() {
    if (!core_.hasCommand() || !link_.allPassed()) {
        return;
    }
    const Clock::TimePoint now = clock_.now();
    constexpr std::size_t kBytes = std::tuple_size_v<ReceiverCommand>;
    // Where the line has stood idle for a command time by the link's own count, the device's
    // queue has drained: the room known then needs no look at the device (a request to an
    // idle line goes out a system call sooner). While the line is busy, the look tells how
    // far the device really is behind, which times the hand-over.
    const bool idle = now >= link_.lineFreeAt() + HandOverLead::kCommandTime;
    if (handOverLead_.turn(link_.lineFreeAt(), now).handOver &&
        ((idle && link_.knowsRoomFor(kBytes)) || link_.hasRoomFor(kBytes))) {
        if (handOverWake_) {
            // The loop slept until this hand-over: how late it woke tells the lead.
            handOverLead_.woke(*handOverWake_, now);
        }
        handOver();
    }
}

void ServeLoop::handOver() {
    const std::optional<ReceiverCommand> command = core_.nextCommand();
    if (!command) {
        return;
    }
    link_.handOver(*command);
    core_.commandTaken();
    verbose([&] { return "sent " + commandReport(*command); });
    deliverReplies();
}

void ServeLoop::deliverReplies() {
    for (ClientReply& reply : core_.takeReplies()) {
        const auto page = pageOfClient_.find(reply.client);
        const auto it = clients_.find(reply.client);
        if (page == pageOfClient_.end() && it == clients_.end()) {
            continue;
        }
        verbose([&] { return name(reply.client) + " reply \"" + shown(reply.bytes) + "\""; });
        if (page != pageOfClient_.end()) {
            web_->putMessage(page->second, std::move(reply.bytes));
            continue;
        }
        // Its wait may have ended, with lines already read behind it.
        mark(reply.client);
        Connection& c = *it->second.connection;
        if (!c.queueReply(reply.bytes)) {
            closeClient(reply.client, c.hasOutput() ? "does not read its replies" : "has gone");
        }
    }
}

void ServeLoop::accept(Listener& listener) {
    std::string peer;
    for (int fd; (fd = listener.accept(peer)) >= 0;) {
        if (places_.full() && !makeRoom(peer)) {
            ::close(fd);
            continue;
        }
        const ClientId id = nextId_++;
        clients_[id].connection = std::make_unique<Connection>(fd, peer);
        if (static_cast<std::size_t>(fd) >= owners_.size()) {
            owners_.resize(static_cast<std::size_t>(fd) + 1, 0);
        }
        owners_[static_cast<std::size_t>(fd)] = id;
        mark(id);
        places_.joined(id, clock_.now());
        verbose([&] { return name(id) + " connected from " + peer; });
        core_.introduce(id, "client " + peer);
    }
    // Out of descriptors (or memory): the connection stays in the backlog, and the listener,
    // still readable, would wake the loop at once for ever. It rests until a client has gone
    // or a while has passed.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if (!acceptPausedSince_) {
            verbose([&] {
                return "no descriptor for another client: " + std::string(std::strerror(errno));
            });
        }
        acceptPausedSince_ = clock_.now();
    }
}

// Every place is taken: the client idle longest gives its place to `peer` if it has been idle
// long enough (a program that leaked its connection must not lock the tracker out); else
// `peer` is refused, and that is said once a minute at most.
bool ServeLoop::makeRoom(const std::string& peer) {
    const Clock::TimePoint now = clock_.now();
    if (const std::optional<ClientId> idle = places_.placeFor(now)) {
        closeClient(*idle, "idle for a minute or more: its place goes to " + peer);
        return true;
    }
    verbose([&] {
        return peer + " refused: " + std::to_string(settings_.options.maxClients) +
               " clients already";
    });
    if (refusalNotices_.allows(now)) {
        standardError_(
            "frg9600: refused a client from " + peer + ": all " +
            std::to_string(settings_.options.maxClients) +
            " places are taken by clients active in the last minute (--max-clients; said "
            "once a minute at most)\n");
    }
    return false;
}

// A line must end within ClientPlaces::kLineTime of its first byte.
void ServeLoop::notePartialLine(ClientId id, const Connection& c) {
    places_.partialLine(id, c.hasPartialLine(), clock_.now());
}

void ServeLoop::mark(ClientId id) {
    due_.mark(id);
    rewatch_.push_back(id);
}

bool ServeLoop::hasWork(ClientId id) const {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return false;
    }
    const Connection& c = *it->second.connection;
    if (c.isFinishing()) {
        return !c.hasOutput() && c.inputEnded();
    }
    return !core_.isWaiting(id) && (c.hasLine() || c.inputEnded() || c.lineTooLong());
}

// The clients marked since their last visit, by id: a client with nothing new (no event, no
// reply) has nothing to do, its lines all taken or waiting behind its set.
void ServeLoop::serviceClients() {
    due_.startPass();
    while (const std::optional<ClientId> id = due_.next()) {
        rewatch_.push_back(*id);
        serviceClient(*id);
        // What was read, less the whole lines taken, may be the start of a line: its time
        // starts now.
        if (const auto it = clients_.find(*id);
            it != clients_.end() && !it->second.connection->isFinishing()) {
            notePartialLine(*id, *it->second.connection);
        }
    }
}

void ServeLoop::serviceClient(ClientId id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    Connection& c = *it->second.connection;
    if (c.isFinishing()) {
        if (!c.hasOutput() && c.inputEnded()) {
            closeClient(id, "closed");
        }
        return;
    }
    while (!core_.isWaiting(id)) {
        std::optional<std::string> line = c.takeLine();
        if (!line) {
            break;
        }
        // Each request of a line that holds several is answered in turn, as if on its own line.
        if (const std::size_t length = firstRequestLength(*line); length < line->size()) {
            c.putBackLine(std::string_view(*line).substr(length));
            line->resize(length);
        }
        if (!it->second.requested) {
            if (isHttpLine(*line)) {
                closeHttp(id, it->second);
                return;
            }
            const RigctlCommand command = parseRigctlRequest(*line).command;
            it->second.requested =
                command != RigctlCommand::Empty && command != RigctlCommand::Unknown;
        }
        verbose([&] { return name(id) + " request \"" + shown(*line) + "\""; });
        const bool open = core_.handle(id, *line);
        noteSetter();
        handOverWhenFree();
        deliverReplies();
        // After the hand-over, which is what the request waits for.
        places_.requested(id, clock_.now());
        if (clients_.find(id) == clients_.end()) {
            return;
        }
        if (!open) {
            startFinishing(id, it->second);
            return;
        }
    }
    if (c.lineTooLong()) {
        verbose([&] {
            return name(id) + " request longer than " + std::to_string(Connection::kLineLimit) +
                   " bytes";
        });
        // The reply of the default protocol: the line's own prefix is not read.
        if (!c.queueReply("RPRT " + std::to_string(rigctl::kInvalidParameter) + "\n")) {
            closeClient(id, "has gone");
            return;
        }
        startFinishing(id, it->second);
        return;
    }
    if (c.inputEnded() && !core_.isWaiting(id)) {
        startFinishing(id, it->second);
    }
}

void ServeLoop::startFinishing(ClientId id, Client& client) {
    core_.forget(id);
    client.connection->finishSending();
    client.finishingSince = clock_.now();
    finishing_.insert(id);
    rewatch_.push_back(id);
    if (!client.connection->hasOutput() && client.connection->inputEnded()) {
        closeClient(id, "closed");
    }
}

// A web page of any site can make the browser send a request to the port; its body would be
// run as requests. Such a connection is closed before anything on it is run.
void ServeLoop::closeHttp(ClientId id, Client& client) {
    if (httpNotices_.allows(clock_.now())) {
        standardError_(
            "frg9600: closed a connection from " + client.connection->peer() +
            " that spoke HTTP, not this protocol: a web page may have tried to reach the "
            "receiver (said once a minute at most)\n");
    }
    verbose([&] { return name(id) + " spoke HTTP"; });
    startFinishing(id, client);
}

void ServeLoop::closeClient(ClientId id, const std::string& why) {
    core_.forget(id);
    places_.left(id);
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    const int fd = it->second.connection->fd();
    poller_.unwatch(fd);
    owners_[static_cast<std::size_t>(fd)] = 0;
    finishing_.erase(id);
    clients_.erase(it);
    acceptPausedSince_.reset();
    verbose([&] { return name(id) + " " + why; });
}

// Before the wait: what each descriptor is watched for, and when the loop must wake by itself.
std::optional<Clock::TimePoint> ServeLoop::beforeSleep(Clock::TimePoint deadline) {
    if (acceptPausedSince_ && clock_.now() - *acceptPausedSince_ >= kAcceptPause) {
        acceptPausedSince_.reset();
    }
    for (const Listener& l : listeners_) {
        poller_.watch(l.fd(), acceptPausedSince_ ? 0 : Poller::kRead);
    }
    watchLink();
    watchSquelch();
    if (web_ != nullptr) {
        poller_.watch(web_->eventDescriptor(), Poller::kRead);
    }
    publishState();
    std::optional<Clock::TimePoint> wake = link_.pumpDeadline();
    const auto wakeBy = [&wake](std::optional<Clock::TimePoint> t) {
        if (t && (!wake || *t < *wake)) {
            wake = t;
        }
    };
    wakeBy(scanPublishDue_);
    // While the link still holds bytes of its own, its pump deadline is the one that counts.
    handOverWake_.reset();
    if (core_.hasCommand() && link_.allPassed()) {
        const HandOverLead::Turn turn = handOverLead_.turn(link_.lineFreeAt(), clock_.now());
        if (!turn.handOver) {
            handOverWake_ = turn.wake;
        }
        wakeBy(turn.wake);
    }
    if (acceptPausedSince_) {
        wakeBy(*acceptPausedSince_ + kAcceptPause);
    }
    wakeBy(watchClients());
    if (deadline != Clock::TimePoint::max()) {
        wakeBy(deadline);
    }
    return wake;
}

void ServeLoop::watchInstead(int& watched, int fd) {
    if (fd == watched) {
        return;
    }
    if (watched >= 0) {
        poller_.unwatch(watched);
    }
    if (fd >= 0) {
        poller_.watch(fd, Poller::kRead);
    }
    watched = fd;
}

// The link's descriptor, which the link may swap (a device opened again) or give up.
void ServeLoop::watchLink() {
    watchInstead(linkFd_, link_.waitDescriptor());
}

// The squelch watch's descriptor, given up once its wait has failed (the scan then samples).
void ServeLoop::watchSquelch() {
    watchInstead(squelchFd_, squelchWatch_ ? squelchWatch_->descriptor() : -1);
}

// Sets the interests of the clients marked or visited since the last wait and closes those
// whose finishing has lasted too long; answers the earliest instant a client needs the loop
// awake without a socket event.
std::optional<Clock::TimePoint> ServeLoop::watchClients() {
    const Clock::TimePoint now = clock_.now();
    std::optional<Clock::TimePoint> wake;
    const auto wakeBy = [&wake](Clock::TimePoint t) {
        if (!wake || t < *wake) {
            wake = t;
        }
    };
    for (const ClientId id : rewatch_) {
        const auto it = clients_.find(id);
        if (it == clients_.end()) {
            continue;
        }
        Connection& c = *it->second.connection;
        unsigned interest = 0;
        if (c.isFinishing()) {
            interest = Poller::kRead;
        } else if (!core_.isWaiting(id) && c.wantsInput()) {
            interest = Poller::kRead;
        }
        if (c.hasOutput()) {
            interest |= Poller::kWrite;
        }
        poller_.watch(c.fd(), interest);
    }
    rewatch_.clear();
    // A client whose set has just been answered may hold requests already read, or have ended
    // its side meanwhile: no socket event comes for those.
    due_.keepOnly([this](ClientId id) { return hasWork(id); });
    if (!due_.marked().empty()) {
        wakeBy(now);
    }
    std::vector<ClientId> overdue;
    for (const ClientId id : finishing_) {
        const Clock::TimePoint since = *clients_.at(id).finishingSince;
        if (now - since >= kFinishWait) {
            overdue.push_back(id);
        } else {
            wakeBy(since + kFinishWait);
        }
    }
    for (const ClientId id : overdue) {
        closeClient(id, "closed");
    }
    for (const ClientId id : places_.overdue(now)) {
        closeClient(id, "closed: its line did not end within " +
                            std::to_string(ClientPlaces::kLineTime.count() / 1000) + " s");
    }
    if (const std::optional<Clock::TimePoint> due = places_.nextDeadline()) {
        wakeBy(*due);
    }
    return wake;
}

void ServeLoop::waitForEvents(Clock::TimePoint deadline) {
    const std::optional<Clock::TimePoint> wake = beforeSleep(deadline);
    std::optional<std::chrono::nanoseconds> timeout;
    if (wake) {
        timeout = std::max(*wake - clock_.now(), Clock::TimePoint::duration::zero());
    }
    for (const Poller::Event& event : poller_.wait(timeout, waitSignalMask())) {
        dispatch(event);
    }
}

// Each ready descriptor to its own handler: the link, the web pages, the squelch watch, a
// listener or a client.
void ServeLoop::dispatch(const Poller::Event& event) {
    if (event.fd == linkFd_) {
        link_.onReadable();
        link_.checkHangUp();
        return;
    }
    if (web_ != nullptr && event.fd == web_->eventDescriptor()) {
        onPageEvents();
        return;
    }
    if (event.fd == squelchFd_) {
        // Read empty whatever the scan's state, so that it is no busy loop while stopped.
        squelchWatch_->onReadable();
        scanWaitCut_ = true;
        return;
    }
    const auto listener = std::find_if(listeners_.begin(), listeners_.end(),
                                       [&event](const Listener& l) { return l.fd() == event.fd; });
    if (listener != listeners_.end()) {
        accept(*listener);
        return;
    }
    if (const auto fd = static_cast<std::size_t>(event.fd);
        fd < owners_.size() && owners_[fd] != 0) {
        onClientEvent(owners_[fd], event);
    }
}

void ServeLoop::onClientEvent(ClientId id, const Poller::Event& event) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    mark(id);
    Connection& c = *it->second.connection;
    if (event.writable && c.hasOutput() && !c.writeOutput()) {
        closeClient(id, "has gone");
        return;
    }
    if (event.readable) {
        if (c.isFinishing()) {
            c.drainInput();
        } else if (!c.readInput()) {
            closeClient(id, "has gone");
        }
    }
}

void ServeLoop::stop() {
    listeners_.clear();
    // What clients set and the line has not taken yet still goes, before the link drains.
    while (core_.hasCommand() && link_.hasRoomFor(std::tuple_size_v<ReceiverCommand>)) {
        handOver();
    }
    link_.closeLink();
    for (auto& [id, client] : clients_) {
        client.connection->writeOutput();
    }
    clients_.clear();
    if (web_ != nullptr) {
        web_->closeAll(close_code::kGoingAway, "serve stopped");
    }
}

void ServeLoop::onPageEvents() {
    for (PageEvent& event : web_->takeEvents()) {
        switch (event.kind) {
            case PageEvent::Kind::Opened: {
                const ClientId id = nextId_++;
                pages_[event.page] = {id, event.text, std::nullopt};
                pageOfClient_[id] = event.page;
                core_.introduce(id, "page " + event.text);
                verbose([&] { return name(id) + " is a web page at " + event.text; });
                web_->putState(event.page, stateMessage(stateFor(id)));
                if (scan_) {
                    web_->putMessage(event.page, activityMessage(scan_->activity(), true));
                }
                break;
            }
            case PageEvent::Kind::Message: {
                const auto it = pages_.find(event.page);
                if (it != pages_.end()) {
                    pageMessage(event.page, it->second, event.text);
                }
                break;
            }
            case PageEvent::Kind::Closed: {
                const auto it = pages_.find(event.page);
                if (it != pages_.end()) {
                    core_.forget(it->second.client);
                    pageOfClient_.erase(it->second.client);
                    verbose([&] { return name(it->second.client) + " closed"; });
                    pages_.erase(it);
                }
                break;
            }
        }
    }
}

void ServeLoop::pageMessage(PageId page, OpenPage& open, const std::string& text) {
    verbose([&] { return name(open.client) + " message \"" + shown(text) + "\""; });
    const PageRequest request = readPageMessage(text, settings_.range);
    const auto answers = [&request] {
        return std::pair{answerMessage(request.id, true),
                         answerMessage(request.id, false, "the line has failed")};
    };
    switch (request.kind) {
        case PageRequest::Kind::Tune: {
            auto [done, failed] = answers();
            core_.setFrequency(open.client, request.hz, std::move(done), std::move(failed));
            break;
        }
        case PageRequest::Kind::Mode: {
            auto [done, failed] = answers();
            core_.setMode(open.client, request.mode, std::move(done), std::move(failed));
            break;
        }
        case PageRequest::Kind::Scan: {
            const std::string answer = scanRequest(open.client, request);
            verbose([&] { return name(open.client) + " reply \"" + shown(answer) + "\""; });
            web_->putMessage(page, answer);
            return;
        }
        case PageRequest::Kind::Picture: {
            if (!scan_) {
                const std::string refused = answerMessage(request.id, false, kNoScan);
                verbose([&] { return name(open.client) + " reply \"" + shown(refused) + "\""; });
                web_->putMessage(page, refused);
                return;
            }
            const Clock::TimePoint now = clock_.now();
            if (open.pictureSent && now - *open.pictureSent < kPictureSoonest) {
                verbose([&] { return name(open.client) + " reply \"" + kPictureTooSoon + "\""; });
                web_->putMessage(page, answerMessage(request.id, false, kPictureTooSoon));
                return;
            }
            open.pictureSent = now;
            const ScanPicture& picture = scan_->picture();
            verbose([&] {
                return name(open.client) + " reply the picture, " +
                       std::to_string(picture.svg.size()) + " bytes of SVG";
            });
            web_->putMessage(page, pictureMessage(request.id, picture.svg, picture.text));
            return;
        }
        case PageRequest::Kind::Refused:
            verbose([&] { return name(open.client) + " reply \"" + shown(request.reply) + "\""; });
            web_->putMessage(page, request.reply);
            return;
        case PageRequest::Kind::Ignored:
            return;
    }
    noteSetter();
    handOverWhenFree();
    deliverReplies();
}

// A page's Scan, Stop, Hold and Lock out: the answer. They act as scan's keys do; without a
// scan, and for Hold and Lock out while it is stopped, they are refused.
std::string ServeLoop::scanRequest(ClientId client, const PageRequest& request) {
    if (!scan_) {
        return answerMessage(request.id, false, kNoScan);
    }
    ScanControl& control = scan_->control();
    bool taken = true;
    if (request.action == "start") {
        control.start();
    } else if (request.action == "stop") {
        control.stop(core_.nameOf(client));
    } else if (request.action == "hold") {
        taken = control.hold();
    } else {
        taken = control.lockOut();
    }
    return taken ? answerMessage(request.id, true)
                 : answerMessage(request.id, false, "the scan is stopped");
}

// What the pages say of the last setter is kept from the moment of the set: the client may
// have gone by the time the state is shown.
void ServeLoop::noteSetter() {
    // Only the pages show it.
    if (web_ == nullptr || core_.stateVersion() == setterVersion_ || !core_.lastSetter()) {
        return;
    }
    setterVersion_ = core_.stateVersion();
    const ClientId id = *core_.lastSetter();
    setter_ = {Setter::Kind::Start, id, ""};
    if (id == ServeCore::kScan) {
        setter_.kind = Setter::Kind::Scan;
    } else if (const auto page = pageOfClient_.find(id); page != pageOfClient_.end()) {
        setter_.kind = Setter::Kind::Page;
        setter_.address = pages_.at(page->second).peer;
    } else if (const auto client = clients_.find(id); client != clients_.end()) {
        setter_.kind = Setter::Kind::Client;
        setter_.address = client->second.connection->peer();
    }
}

PageState ServeLoop::stateFor(ClientId client) const {
    PageState state;
    if (scan_) {
        state.scan = scan_->view();
    }
    state.hz = core_.frequency();
    state.mode = core_.mode();
    state.range = settings_.range;
    state.lineFailure = lineFailure_;
    if (core_.lastSetter()) {
        switch (setter_.kind) {
            case Setter::Kind::Start:
                state.setBy.kind = SetterView::Kind::Start;
                break;
            case Setter::Kind::Client:
                state.setBy.kind = SetterView::Kind::Client;
                break;
            case Setter::Kind::Scan:
                state.setBy.kind = SetterView::Kind::Scan;
                break;
            case Setter::Kind::Page:
                state.setBy.kind = setter_.client == client ? SetterView::Kind::ThisPage
                                                            : SetterView::Kind::AnotherPage;
                break;
        }
        state.setBy.address = setter_.address;
    }
    return state;
}

// Every page gets the state once it has changed: the loop goes on at once, each page's own
// writer sends it.
void ServeLoop::publishState(bool always) {
    if (web_ == nullptr) {
        return;
    }
    noteSetter();
    bool scanDue = false;
    if (scan_) {
        if (const std::vector<ActivityEntry> fresh = scan_->takeNewActivity(); !fresh.empty()) {
            const std::string message = activityMessage(fresh, false);
            for (const auto& [page, open] : pages_) {
                web_->putMessage(page, message);
            }
        }
        // Its state, busy, held and lockouts at once; its channel at most 10 times a second,
        // the latest winning.
        const Clock::TimePoint now = clock_.now();
        scanPublishDue_.reset();
        if (scan_->changes() != scanChangesPublished_) {
            scanDue = true;
        } else if (scan_->steps() != scanStepsPublished_) {
            if (now - scanPublishedAt_ >= kChannelPushInterval) {
                scanDue = true;
            } else {
                scanPublishDue_ = scanPublishedAt_ + kChannelPushInterval;
            }
        }
    }
    if (core_.stateVersion() == publishedVersion_ && !always && !scanDue) {
        return;
    }
    publishedVersion_ = core_.stateVersion();
    if (scan_) {
        scanChangesPublished_ = scan_->changes();
        scanStepsPublished_ = scan_->steps();
        scanPublishedAt_ = clock_.now();
    }
    // Every page is told the same but the one that set it last: two messages at most.
    const std::string others = stateMessage(stateFor(ServeCore::kAtStart));
    for (const auto& [page, open] : pages_) {
        const bool setter = setter_.kind == Setter::Kind::Page && setter_.client == open.client;
        web_->putState(page, setter ? stateMessage(stateFor(open.client)) : others);
    }
}

}  // namespace

int runServe(const ServeSettings& settings, ReceiverLink& link, Clock& clock,
             std::vector<Listener>& listeners, const LineSink& standardError, WebServer* web) {
    ServeLoop loop(settings, link, clock, listeners, standardError, web);
    return loop.run();
}

int runServeProgram(const CommandLine& commandLine) {
    const ServeArguments arguments = parseServeArguments(commandLine);
    if (arguments.arguments.action != Action::Run) {
        return answerWithoutRunning(arguments.arguments, stdout, stderr);
    }
    const LineSink standardError = toStandardError;
    const RunSettings settings = runSettingsOf(arguments.arguments, systemEnvironment);
    if (!settings.error.empty()) {
        standardError(settings.error);
        return 2;
    }
    ServeSettings serve;
    serve.portSpecification = portSpecification(arguments.arguments.port);
    serve.range = *arguments.arguments.range;
    serve.options = arguments.serve;
    serve.verbose = arguments.verbose;

    std::string error;
    const std::vector<int> handed =
        handedOverDescriptors(systemEnvironment, static_cast<long>(getpid()), error);
    if (!error.empty()) {
        standardError("frg9600: " + error + "\n");
        return 1;
    }
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!handed.empty() && serve.options.listen) {
        standardError(
            "frg9600: '--listen' does not go with the sockets systemd hands over "
            "(LISTEN_FDS)\nTry 'frg9600 --help'.\n");
        return 2;
    }
    ListenAddress address;
    if (serve.options.listen) {
        const std::optional<ListenAddress> given = parseListenAddress(*serve.options.listen, error);
        if (!given) {
            standardError("frg9600: option '--listen': " + error + "\nTry 'frg9600 --help'.\n");
            return 2;
        }
        address = *given;
    }
    std::optional<ListenAddress> http;
    if (serve.options.http) {
        http = parseListenAddress(*serve.options.http, error);
        if (!http) {
            standardError("frg9600: option '--http': " + error + "\nTry 'frg9600 --help'.\n");
            return 2;
        }
        if (handed.empty() && http->port == address.port) {
            standardError(
                "frg9600: '--http' needs a port of its own: " + std::to_string(address.port) +
                " is the port of '--listen'\nTry 'frg9600 --help'.\n");
            return 2;
        }
    }
    const ScanOptions& scanOptions = serve.options.scan;
    if (serve.options.squelchLine) {
        if (const std::string why =
                squelchLineError(*serve.options.squelchLine, settings.handshake);
            !why.empty()) {
            standardError("frg9600: " + why + "\nTry 'frg9600 --help'.\n");
            return 2;
        }
    }
    serve.devicePath = arguments.arguments.port == 2 ? settings.ports.com2 : settings.ports.com1;
    ScanChannels channels;
    ScanFiles files;
    const Charset charset = charsetOf(systemEnvironment);
    ActivityLog log;
    if (serve.options.scans) {
        channels = scanChannelsOf(serve.range, scanOptions, charset, standardError);
        if (channels.status != 0) {
            return channels.status;
        }
        serve.scan = scanPlanOf(serve.range, scanOptions, channels);
        serve.scanSource = {scanOptions.squelchLine, scanOptions.listPath, channels.search};
        files = addScanExtras(*serve.scan, serve.range, scanOptions, charset, standardError);
        if (files.status != 0) {
            return files.status;
        }
        if (!log.open(scanOptions.logPath, charset, standardError)) {
            return 1;
        }
        std::FILE* activity = log.stream();
        const std::string activityName = log.name();
        // A line that cannot be written ends serve, as it ends scan, rather than every later
        // line going the same way unseen.
        serve.activity = [activity, activityName](const std::string& line) {
            errno = 0;
            if (std::fputs(line.c_str(), activity) < 0 || std::fflush(activity) != 0) {
                const int reason = errno != 0 ? errno : EIO;
                std::clearerr(activity);
                throw Failure(message::kDeviceIoError, "write", activityName, reason);
            }
        };
    }

    SignalGuard signals;
    SystemClock clock;
    serve.timestamp = wallClockTimestamp(clock);
    // The scan's files and hooks, as scan keeps them.
    const ScanExtras& extras = scanOptions.extras;
    std::optional<LockoutFile> lockouts;
    std::optional<StoreFile> store;
    SystemHookProcesses processes;
    std::optional<ScanHooks> hooks;
    if (serve.options.scans) {
        if (!extras.lockoutsPath.empty()) {
            serve.scanObservers.push_back(
                &lockouts.emplace(extras.lockoutsPath, files.lockouts, standardError, charset));
        }
        if (!extras.storePath.empty()) {
            serve.scanObservers.push_back(&store.emplace(extras.storePath, files.stored,
                                                         serve.timestamp, standardError, charset));
        }
        if (!extras.onOpen.empty() || !extras.onClose.empty()) {
            serve.hooks =
                &hooks.emplace(processes, clock, extras.onOpen, extras.onClose, standardError);
            serve.scanObservers.push_back(serve.hooks);
        }
    }
    ReceiverLink link(clock, systemDeviceOpener(serve.verbose ? standardError : LineSink()),
                      settings.ports, settings.handshake);
    std::vector<Listener> listeners;
    std::unique_ptr<WebServer> web;
    const auto warnUnlessLoopback = [&standardError](const ListenAddress& a) {
        if (!isLoopback(a)) {
            standardError(
                "frg9600: warning: listening on " + addressText(a) +
                ", not a loopback address: anyone who can reach it can tune the receiver\n");
        }
    };
    return runClosingOnEnd(link, standardError, [&] {
        if (handed.empty()) {
            warnUnlessLoopback(address);
            listeners.push_back(Listener::open(address));
        }
        for (const int fd : handed) {
            listeners.push_back(
                Listener::adopt(fd, "descriptor " + std::to_string(fd) + " from systemd"));
        }
        if (http) {
            warnUnlessLoopback(*http);
            WebServerSettings webSettings;
            webSettings.address = *http;
            webSettings.maxPages = serve.options.maxClients;
            char host[256] = "";
            if (gethostname(host, sizeof host - 1) != 0) {
                host[0] = '\0';
            }
            webSettings.hosts = hostNamesOf(host, serve.options.httpHosts);
            webSettings.page = pageDocument();
            web = std::make_unique<WebServer>(webSettings);
        }
        return runServe(serve, link, clock, listeners, standardError, web.get());
    });
}

}  // namespace frg
