// TCP sockets for network control: where to listen, the listening socket, the sockets systemd
// hands over, and one client's connection with its bounded buffers. Nothing here waits: every
// descriptor is non-blocking and the caller's event loop polls them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"

namespace frg {

// "[ADDR:]PORT": an IPv4 literal or an IPv6 literal in brackets, and a TCP port 1..65535.
struct ListenAddress {
    std::string host = "127.0.0.1";  // without brackets
    int port = 4532;
};
// The address, or nothing with `error` set ("'x' is not ADDR:PORT"...). Names are not looked
// up: only literal addresses.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error);
// "127.0.0.1:4532", "[::1]:4533".
std::string addressText(const ListenAddress& address);
// 127.0.0.0/8 and ::1.
bool isLoopback(const ListenAddress& address);

// A listening TCP socket, non-blocking, closed on exec, closed by the destructor.
class Listener {
  public:
    // Binds and listens at `address` (SO_REUSEADDR; IPv6 only on an IPv6 address). Throws
    // Failure with the address as the device and the system's errno ("Address already in use").
    static Listener open(const ListenAddress& address);
    // Takes over a descriptor that already listens (handed over by systemd), made non-blocking.
    // Throws Failure with `name` as the device for anything but a listening stream socket: a
    // descriptor not open (the system's "Bad file descriptor"), not a socket, a datagram
    // socket, or one that does not listen (a connection, as a unit with Accept=yes hands over),
    // which would otherwise be polled as readable for ever and serve no one. The descriptor stays
    // open then.
    static Listener adopt(int fd, std::string name);
    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&&) = delete;
    ~Listener();

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    // A new connection's descriptor (non-blocking, closed on exec), or -1 when none waits or
    // none can be taken (errno tells which: EAGAIN, or EMFILE and the like).
    int accept(std::string& peer);

  private:
    Listener(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_;
    std::string name_;
};

// The descriptors systemd hands over (sd_listen_fds): LISTEN_FDS of them from 3 on, when
// LISTEN_PID is this process. None when the variables are missing or meant for another
// process; `error` is set when they are malformed or LISTEN_FDS is above kMostHandedOver.
inline constexpr int kMostHandedOver = 64;
std::vector<int> handedOverDescriptors(const EnvironmentLookup& environment, long ownPid,
                                       std::string& error);

// One client: its socket, the request bytes not yet taken and the reply bytes not yet
// written. Input is read only while no whole line waits and at most kLineLimit bytes do, so a
// client holds at most twice that; output is bounded by kOutputLimit.
class Connection {
  public:
    static constexpr std::size_t kLineLimit = 1024;
    static constexpr std::size_t kOutputLimit = 64 * 1024;

    Connection(int fd, std::string peer);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    int fd() const { return fd_; }
    const std::string& peer() const { return peer_; }

    // Whether reading makes sense now: no whole line waits, nothing beyond the limit, the peer
    // has not ended its side.
    bool wantsInput() const;
    // Reads what has arrived. False once the peer has ended its side or the socket failed.
    bool readInput();
    // The next whole request line, its line end taken off; once the peer has ended its side,
    // also a last line without a line end.
    std::optional<std::string> takeLine();
    // Puts `text` back in front of what waits, as a line of its own: the rest of a line that
    // held more than one request.
    void putBackLine(std::string_view text);
    // Whether a whole line waits to be taken (or, once the peer has ended its side, a last
    // one without a line end).
    bool hasLine() const;
    // More than kLineLimit bytes without a line end.
    bool lineTooLong() const;
    // Whether bytes of a line without its end wait, and no whole line before them.
    bool hasPartialLine() const;
    // Whether the peer has ended its side (after the lines already read).
    bool inputEnded() const { return inputEnded_; }

    // Queues one whole reply and writes what the socket takes at once: a reply to a client
    // that keeps up leaves in one write. False, and nothing queued, when the reply would take
    // the waiting output past kOutputLimit.
    bool queueReply(std::string_view reply);
    bool hasOutput() const { return !output_.empty(); }
    // Writes what the socket takes. False when the socket failed (the peer has gone).
    bool writeOutput();
    // Ends the sending side once the output has gone (the peer then reads the end), and drops
    // what else arrives, so that closing does not reset the connection before the peer has
    // read the last reply.
    void finishSending();
    bool isFinishing() const { return finishing_; }
    // Reads and drops input while finishing. False once the peer has closed.
    bool drainInput();

  private:
    int fd_;
    std::string peer_;
    std::string input_;
    std::string output_;
    bool inputEnded_ = false;
    bool finishing_ = false;
    bool shutDown_ = false;
};

}  // namespace frg
