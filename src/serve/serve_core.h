// What `frg9600 serve` knows and decides, without sockets or a line: the requests of every
// client, what was last set, and the commands still waiting for the line.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/commands.h"
#include "link/modes.h"
#include "scanning/scanner.h"
#include "serve/scan_control.h"
#include "tuning/frequency.h"

namespace frg {

using ClientId = std::uint64_t;

struct ClientReply {
    ClientId client;
    std::string bytes;  // one whole reply
};

// The line is never more than one command behind: at most one tuning command and one mode
// command wait while the line is busy, in the order they first came. A tuning request that
// comes while a tuning command waits replaces it (the latest wins) and one equal to it joins
// it; the same for modes. What has already gone to the line is not compared: a request equal
// to it is sent again.
//
// A set request that puts a command in line is answered once that command has been taken for
// the line (commandTaken) or replaced by a later one; every other request is answered at once.
// `f` and `m` answer what was last set, by any client, at the start or by the scan (the
// channel it is on), exactly as it was set.
//
// With a scan (attachScan), a tuning or mode request that is taken stops it; a refused one, a
// get request, set_vfo_opt, chk_vfo and V change nothing. The protocol's scan command
// ("g FUNCTION 0") starts it with MEM or VFO and stops it with STOP; another function or a
// channel other than 0 is refused (-1), and without a scan the command is not available (-11).
// get_dcd answers the squelch (1 open, 0 closed) where there is one (attachSquelch), else -11;
// get_ptt answers 0: the receiver never transmits.
class ServeCore {
  public:
    explicit ServeCore(FrequencyRange range);

    // The scan that requests act on; it must outlive the core.
    void attachScan(ScanControl& scan) { scan_ = &scan; }
    // Whether the receiver's squelch is open now; may throw the link's Failure.
    void attachSquelch(std::function<bool()> open) { squelch_ = std::move(open); }
    // How `client` is named where it stops the scan ("client 127.0.0.1:40112"); until forget.
    void introduce(ClientId client, std::string name);
    // How `client` was introduced ("client N" for one that was not).
    std::string nameOf(ClientId client) const;
    // The scan has tuned to `channel`: what `f` and `m` answer from now on, set by kScan.
    void scanTuned(const ScanChannel& channel);

    // Sets the frequency (Hz) and the mode as a client would, at the start, with no one waiting
    // for the reply. False, and nothing set, for a frequency outside the range.
    bool setAtStart(std::int64_t hertz);
    void setAtStart(ReceiverMode mode);

    // One request line of `client`, its line end taken off. Its reply, and those of clients
    // whose command it replaced, are in takeReplies(). Answers false when the client asked to
    // end the connection (it gets no reply).
    bool handle(ClientId client, std::string_view line);

    // A tune or mode request of a page, already checked: it joins the queue as a client's
    // set does; `done` is the client's reply once the command is taken for the line or
    // replaced, `failed` when the link fails.
    void setFrequency(ClientId client, std::int64_t hertz, std::string done, std::string failed);
    void setMode(ClientId client, ReceiverMode mode, std::string done, std::string failed);

    // What was last set, and by whom: kAtStart for --tune and --mode, kScan for the scan's
    // channel, nothing before anything was set. stateVersion() grows with every set, also one
    // that sets the same again, and when the scan takes over from another setter; not with each
    // of the scan's steps after that, which the scan counts (and the pages are shown at most
    // 10 times a second).
    static constexpr ClientId kAtStart = 0;
    static constexpr ClientId kScan = std::numeric_limits<ClientId>::max();
    const std::optional<std::int64_t>& frequency() const { return frequency_; }
    const std::optional<ReceiverMode>& mode() const { return mode_; }
    const std::optional<ClientId>& lastSetter() const { return lastSetter_; }
    std::uint64_t stateVersion() const { return stateVersion_; }

    // The command that has waited longest: the next for the line. Nothing when none waits.
    std::optional<ReceiverCommand> nextCommand() const;
    // The line has taken nextCommand(): it is taken off, and the replies of the clients
    // waiting for it join takeReplies().
    void commandTaken();
    bool hasCommand() const { return !waiting_.empty(); }
    // Whether `client` still waits for the reply to a request: its next request must wait.
    bool isWaiting(ClientId client) const;

    // The link has failed: every waiting command is dropped and its clients' replies are the
    // I/O error.
    void failWaiting();
    // The client has gone: it waits for nothing any more.
    void forget(ClientId client);

    // The replies due, in the order they became due; taken off.
    std::vector<ClientReply> takeReplies();

  private:
    struct Waiter {
        ClientId client;
        std::string done;    // the reply once the command is taken or replaced
        std::string failed;  // the reply when the link fails
    };
    enum class Kind { Tuning, Mode };
    struct Waiting {
        Kind kind;
        ReceiverCommand command;
        std::vector<Waiter> waiters;
    };

    void put(Kind kind, const ReceiverCommand& command, std::optional<Waiter> waiter);
    void reply(ClientId client, std::string bytes);
    // `client`'s tuning or mode request has been taken: the scan gives way.
    void takeOver(ClientId client);
    void setBy(ClientId client);

    FrequencyRange range_;
    std::optional<std::int64_t> frequency_;  // Hz, as last set
    std::optional<ReceiverMode> mode_;
    std::optional<ClientId> lastSetter_;
    std::uint64_t stateVersion_ = 0;
    std::vector<Waiting> waiting_;
    std::vector<ClientReply> replies_;
    ScanControl* scan_ = nullptr;
    std::function<bool()> squelch_;
    std::map<ClientId, std::string> names_;
};

// A frequency in Hz as a client sends it: an integer or a floating-point number, not negative,
// in whole Hz (the nearest). Nothing for anything else.
std::optional<std::int64_t> hertzOfText(std::string_view text);

}  // namespace frg
